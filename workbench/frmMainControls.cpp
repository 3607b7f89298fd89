// The controls of the window: their texts, names, places in twips and the tab order, as a
// form designer would hold them.
#include "frmMain.h"

#include "widgets/QelDisplayEx.h"
#include "widgets/Twips.h"
#include "EnterKey.h"
#include "FileDrop.h"
#include "LegacyFont.h"
#include "ThresholdBox.h"
#include "ViewOption.h"

#include <QButtonGroup>
#include <QDirIterator>
#include <QIcon>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <limits>

namespace {

// Twips of the layout, relative to the client area or, inside the frame, to the frame.
struct Place {
    int left, top, width, height;
};

// The resolution comes from screenOf, not from the control, so children of the frame scale exactly
// like those of the window. There are 1440 twips to the inch: at 96 dpi 15 twips make a pixel, and
// {1920, 60, 1815, 495} becomes a control of 121 by 33 pixels at (128, 4).
void place(QWidget* control, const Place& p, const QWidget& screenOf)
{
    const double dpiX = screenOf.logicalDpiX();
    const double dpiY = screenOf.logicalDpiY();
    control->setGeometry(Twips::toPixels(p.left, dpiX), Twips::toPixels(p.top, dpiY), Twips::toPixels(p.width, dpiX),
                         Twips::toPixels(p.height, dpiY));
}

}  // namespace

QIcon frmMain::Icon()
{
    QIcon icon;
    // Subfolders are searched too, and each PNG found is added to the one icon, from which Qt
    // picks a fitting size when it draws. If none is found, the icon stays null.
    for (QDirIterator file(QStringLiteral(":/icons"), {QStringLiteral("*.png")}, QDir::Files,
                           QDirIterator::Subdirectories);
         file.hasNext();)
        icon.addFile(file.next());
    return icon;
}

// Builds the child controls from fixed tables of twips. m_parts must be set before this runs,
// since the display is made through it.
void frmMain::createControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(Caption);
    setWindowIcon(Icon());
    setAccessibleName(Caption);
    setFont(legacyFont());

    // The accessible name is copied from the text, so a control must already have its text when it
    // is passed in. The control is returned so that creation, naming and placing fit in one
    // assignment.
    const auto button = [this](QPushButton* control, const char* name, const Place& p) {
        control->setObjectName(QLatin1String(name));
        control->setAccessibleName(control->text());
        place(control, p, *this);
        return control;
    };

    optDispMaster =
        button(new ViewOption(QStringLiteral("Master Image"), this), "optDispMaster", {1920, 60, 1815, 495});
    optDispSrc = button(new ViewOption(QStringLiteral("Processing Image"), this), "optDispSrc", {3840, 60, 1815, 495});
    optDispDst = button(new ViewOption(QStringLiteral("Result Image"), this), "optDispDst", {5880, 60, 1815, 495});
    // A button group is exclusive by default, so checking one view option unchecks the one checked
    // before.
    m_views = new QButtonGroup(this);
    for (QPushButton* option : {optDispMaster, optDispSrc, optDispDst}) {
        m_views->addButton(option);
        // Events for the option reach frmMain::eventFilter before the option itself handles them.
        option->installEventFilter(this);
    }

    Frame2 = new QGroupBox(QStringLiteral("Binarization"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    Frame2->setAccessibleName(Frame2->title());
    place(Frame2, {120, 720, 1575, 1035}, *this);

    Label1 = new QLabel(QStringLiteral("Threshold(0-255)"), Frame2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAccessibleName(Label1->text());
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Relative to Frame2, which is at (120, 720), so the label starts at (240, 1020) twips in the
    // window.
    place(Label1, {120, 300, 1215, 195}, *this);

    txtBinLevel = new ThresholdBox(QStringLiteral("128"), Frame2);
    txtBinLevel->setObjectName(QStringLiteral("txtBinLevel"));
    txtBinLevel->setAccessibleName(QStringLiteral("Threshold"));
    txtBinLevel->setAlignment(Qt::AlignRight);
    // The box has no length limit of its own (a line edit's default is 32767 characters).
    txtBinLevel->setMaxLength(std::numeric_limits<int>::max());
    place(txtBinLevel, {360, 540, 975, 330}, *this);
    Label1->setBuddy(txtBinLevel);

    cmdAnd = button(new QPushButton(QStringLiteral("AND"), this), "cmdAnd", {120, 1920, 1575, 495});
    cmdEor = button(new QPushButton(QStringLiteral("EOR"), this), "cmdEor", {120, 2520, 1575, 495});
    cmdOr = button(new QPushButton(QStringLiteral("OR"), this), "cmdOr", {120, 3120, 1575, 495});
    cmdExeRegion =
        button(new QPushButton(QStringLiteral("Select Process Area"), this), "cmdExeRegion", {120, 3780, 1575, 495});
    cmdGrab = button(new QPushButton(QStringLiteral("Grab"), this), "cmdGrab", {120, 6300, 1575, 495});
    cmdLoadImage = button(new QPushButton(QStringLiteral("Load Image"), this), "cmdLoadImage", {120, 6900, 1575, 495});
    cmdSaveImage =
        button(new QPushButton(QStringLiteral("Save Binary Image"), this), "cmdSaveImage", {120, 7560, 1575, 495});

    // The window is passed as the parent and owns the display, hence the plain pointer with no
    // delete.
    QelDisplayEx1 = m_parts->makeDisplay(this);
    QelDisplayEx1->setObjectName(QStringLiteral("QelDisplayEx1"));
    QelDisplayEx1->setAccessibleName(QStringLiteral("Display"));
    place(QelDisplayEx1, {1800, 660, 7935, 7455}, *this);
    // A file of a kind the component loads, dropped on the display, is loaded as if it had been
    // chosen in the load dialog, where "Load Image" could be clicked: not in the result view.
    new FileDrop(
        *QelDisplayEx1, [this] { return cmdLoadImage->isEnabled(); },
        [this](const QString& path) { loadImageFile(path); });

    const QWidget* tabOrder[] = {cmdGrab,    cmdLoadImage, cmdSaveImage, cmdExeRegion, txtBinLevel, optDispMaster,
                                 optDispSrc, optDispDst,   cmdAnd,       cmdOr,        cmdEor};
    // Each call puts the second control directly after the first, so the pairs must be linked from
    // front to back. Tab goes from AND to OR and then to EOR, although EOR is placed between them
    // on screen.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(const_cast<QWidget*>(tabOrder[i - 1]), const_cast<QWidget*>(tabOrder[i]));

    // At 96 dpi this is 659 by 547 pixels. The display ends at 9735 by 8115 twips, which leaves a
    // margin of 150 twips on the right and 90 below.
    resize(Twips::toPixels(9885, logicalDpiX()), Twips::toPixels(8205, logicalDpiY()));
    enterPressesFocusedButton(*this);
}
