#include "frmMain.h"

#include "kernels/QelBinFilter.h"
#include "kernels/QelChangeImage.h"
#include "widgets/QelDisplayEx.h"
#include "image/QelError.h"
#include "image/QelFileAccess.h"
#include "image/QelImage.h"
#include "widgets/QelROI.h"
#include "image/QelRect.h"
#include "video/QelVideo.h"
#include "Log.h"
#include "Threshold.h"
#include "ThresholdMethods.h"
#include "ThresholdBox.h"
#include "ViewOption.h"
#include "widgets/Twips.h"
#include "frmHistogram.h"
#include "EnterKey.h"
#include "InputDuringWait.h"
#include "LegacyFont.h"
#include "Message.h"
#include "Paths.h"
#include "frmFileLoad.h"
#include "frmFileSave.h"
#include "frmSelectVideoConfFile.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QMimeData>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <limits>
#include <utility>

namespace {

// RGB(0, 0, 255) packed as red + 256 * green + 65536 * blue.
constexpr int Blue = 255 * 65536;
constexpr int StartThreshold = 128;
constexpr int CameraSettleMilliseconds = 350;

// Twips of the layout, relative to the client area or, inside the frame, to the frame.
struct Place {
    int left, top, width, height;
};

void place(QWidget* control, const Place& p, const QWidget& screenOf)
{
    const double dpiX = screenOf.logicalDpiX();
    const double dpiY = screenOf.logicalDpiY();
    control->setGeometry(Twips::toPixels(p.left, dpiX), Twips::toPixels(p.top, dpiY), Twips::toPixels(p.width, dpiX),
                         Twips::toPixels(p.height, dpiY));
}

QString describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QelError& e) {
        return QStringLiteral("%1 (error %2)").arg(e.Description()).arg(e.Number());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unknown failure.");
    }
}

// The reason of a failed load or save: the component's description, which names the file;
// when a later step failed, one that does not, the file is named in front of it.
QString fileReason(const QString& path, const std::exception_ptr& failure)
{
    const QString reason = describe(failure);
    const QString shown = QDir::toNativeSeparators(path);
    return path.isEmpty() || reason.contains(shown) ? reason : shown + QStringLiteral(": ") + reason;
}

}  // namespace

frmMainParts::~frmMainParts() = default;

std::unique_ptr<QelImage> frmMainParts::makeImage(const QString&)
{
    return std::make_unique<QelImage>();
}
std::unique_ptr<QelChangeImage> frmMainParts::makeChangeImage()
{
    return std::make_unique<QelChangeImage>();
}
std::unique_ptr<QelBinFilter> frmMainParts::makeBinFilter()
{
    return std::make_unique<QelBinFilter>();
}
std::unique_ptr<QelROI> frmMainParts::makeROI()
{
    return std::make_unique<QelROI>();
}
std::unique_ptr<QelVideo> frmMainParts::makeVideo()
{
    return std::make_unique<QelVideo>();
}
std::unique_ptr<QelFileAccess> frmMainParts::makeFileAccess()
{
    return std::make_unique<QelFileAccess>();
}
QelDisplayEx* frmMainParts::makeDisplay(QWidget* window)
{
    return new QelDisplayEx(window);
}
std::unique_ptr<QelRect> frmMainParts::makeRect()
{
    return std::make_unique<QelRect>();
}

std::unique_ptr<frmSelectVideoConfFile> frmMainParts::makeSelectVideoConfFile()
{
    return std::make_unique<frmSelectVideoConfFile>();
}

std::unique_ptr<frmFileLoad> frmMainParts::makeFileLoad()
{
    return std::make_unique<frmFileLoad>();
}
std::unique_ptr<frmFileSave> frmMainParts::makeFileSave()
{
    return std::make_unique<frmFileSave>();
}

void frmMainParts::Sleep(int milliseconds)
{
    QThread::msleep(static_cast<unsigned long>(milliseconds));
}

const QString frmMain::Caption = QStringLiteral("QELSample - Binary Logic Operation");

frmMain::frmMain(std::unique_ptr<frmMainParts> parts, QWidget* parent)
    : QWidget(parent, Qt::Window), m_parts(parts ? std::move(parts) : std::make_unique<frmMainParts>())
{
    QelImageMaster = m_parts->makeImage(QStringLiteral("QelImageMaster"));
    QelImageSrc = m_parts->makeImage(QStringLiteral("QelImageSrc"));
    QelImageMasterBin = m_parts->makeImage(QStringLiteral("QelImageMasterBin"));
    QelImageSrcBin = m_parts->makeImage(QStringLiteral("QelImageSrcBin"));
    QelImageDstBin = m_parts->makeImage(QStringLiteral("QelImageDstBin"));
    QelImageTemp = m_parts->makeImage(QStringLiteral("QelImageTemp"));
    QelChangeImage1 = m_parts->makeChangeImage();
    QelBinFilter1 = m_parts->makeBinFilter();
    QelROI1 = m_parts->makeROI();
    QelVideo1 = m_parts->makeVideo();
    QelVideo1->setWaitHook(InputDuringWait::hook());
    QelFileAccess1 = m_parts->makeFileAccess();
    // The selection window opens over this window, whichever window is active.
    QelROI1->setDialogParent(this);

    createControls();
    m_viewTable = {{{optDispMaster, QelImageMaster.get(), QelImageMasterBin.get(), &intBinLevelMaster},
                    {optDispSrc, QelImageSrc.get(), QelImageSrcBin.get(), &intBinLevelSrc},
                    {optDispDst, nullptr, QelImageDstBin.get(), nullptr}}};
    connectHandlings();
    createTools();
}

frmMain::~frmMain()
{
    // The camera's threads call into the window while live; they stop calling first.
    setLive(false);
}

void frmMain::createControls()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(Caption);
    setAccessibleName(Caption);
    setFont(legacyFont());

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
    m_views = new QButtonGroup(this);
    for (QPushButton* option : {optDispMaster, optDispSrc, optDispDst}) {
        m_views->addButton(option);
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

    QelDisplayEx1 = m_parts->makeDisplay(this);
    QelDisplayEx1->setObjectName(QStringLiteral("QelDisplayEx1"));
    QelDisplayEx1->setAccessibleName(QStringLiteral("Display"));
    place(QelDisplayEx1, {1800, 660, 7935, 7455}, *this);
    // A .bmp file dropped on the display is loaded as if it had been chosen in the load dialog.
    QelDisplayEx1->setAcceptDrops(true);
    QelDisplayEx1->installEventFilter(this);

    const QWidget* tabOrder[] = {cmdGrab,    cmdLoadImage, cmdSaveImage, cmdExeRegion, txtBinLevel, optDispMaster,
                                 optDispSrc, optDispDst,   cmdAnd,       cmdOr,        cmdEor};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(const_cast<QWidget*>(tabOrder[i - 1]), const_cast<QWidget*>(tabOrder[i]));

    resize(Twips::toPixels(9885, logicalDpiX()), Twips::toPixels(8205, logicalDpiY()));
    enterPressesFocusedButton(*this);
}

void frmMain::connectHandlings()
{
    const auto onSelected = [this](QPushButton* option, const QString& command, Handling handling) {
        connect(option, &QAbstractButton::toggled, this, [this, command, handling](bool checked) {
            if (checked) {
                setLive(false);
                handle(command, handling);
            }
        });
    };
    onSelected(optDispMaster, optDispMaster->text(), &frmMain::optDispMaster_Click);
    onSelected(optDispSrc, optDispSrc->text(), &frmMain::optDispSrc_Click);
    onSelected(optDispDst, optDispDst->text(), &frmMain::optDispDst_Click);

    connect(txtBinLevel, &QLineEdit::textChanged, this,
            [this] { handle(QStringLiteral("Threshold"), &frmMain::txtBinLevel_Change); });
    connect(txtBinLevel, &ThresholdBox::stepped, this,
            [this](int steps) { handle(QStringLiteral("Threshold"), [this, steps] { txtBinLevel_Step(steps); }); });

    const auto onClick = [this](QPushButton* command, Handling handling) {
        connect(command, &QAbstractButton::clicked, this, [this, command, handling] {
            setLive(false);
            handle(command->text(), handling);
            if (handling == &frmMain::cmdGrab_Click)
                noteGrab();
        });
    };
    onClick(cmdAnd, &frmMain::cmdAnd_Click);
    onClick(cmdEor, &frmMain::cmdEor_Click);
    onClick(cmdOr, &frmMain::cmdOr_Click);
    onClick(cmdExeRegion, &frmMain::cmdExeRegion_Click);
    onClick(cmdGrab, &frmMain::cmdGrab_Click);
    onClick(cmdLoadImage, &frmMain::cmdLoadImage_Click);
    onClick(cmdSaveImage, &frmMain::cmdSaveImage_Click);
}

// --- Running handlings ------------------------------------------------------------------

void frmMain::handle(const QString& command, Handling handling)
{
    handle(command, [this, handling] { (this->*handling)(); });
}

void frmMain::handle(const QString& command, const std::function<void()>& handling)
{
    const bool outermost = m_handlingsRunning == 0;
    // Raised by a control that a handling at this level is setting: its failure goes back to
    // that handling. Any other handling that runs while others are under way (inside a
    // dialog's event loop, say) reports its own failure.
    const bool raised = m_raisingAt == m_handlingsRunning;
    std::exception_ptr failure;
    ++m_handlingsRunning;
    try {
        handling();
    } catch (...) {
        failure = std::current_exception();
    }
    --m_handlingsRunning;
    if (outermost)
        refreshTools();
    if (!failure)
        return;
    if (raised)
        m_raisedFailure = failure;
    else
        reportFailure(command, failure);
}

void frmMain::reportFailure(const QString& command, const std::exception_ptr& failure)
{
    try {
        const QString text = QStringLiteral("\"%1\" failed.\n%2").arg(command, describe(failure));
        logLine(text);
        showMessage(this, text, QMessageBox::Warning);
    } catch (...) {
        // Nothing may leave a handling into the event loop, not even a message that failed.
    }
}

void frmMain::raising(const std::function<void()>& setControl)
{
    const int outer = std::exchange(m_raisingAt, m_handlingsRunning);
    m_raisedFailure = nullptr;
    try {
        setControl();
    } catch (...) {
        m_raisingAt = outer;
        throw;
    }
    m_raisingAt = outer;
    if (m_raisedFailure)
        std::rethrow_exception(std::exchange(m_raisedFailure, nullptr));
}

void frmMain::setBinLevelText(const QString& text)
{
    // Only a different text counts as a change.
    if (txtBinLevel->text() != text)
        raising([&] { txtBinLevel->setText(text); });
}

void frmMain::select(QPushButton* option)
{
    raising([option] { option->setChecked(true); });
}

void frmMain::skipOnFailure(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        // The step is skipped; its handling goes on without a word.
    }
}

void frmMain::message(const QString& text, const QString& title, bool warning, const QString& reason)
{
    logLine(text + QLatin1Char(' ') + reason);
    showMessage(this, text, warning ? QMessageBox::Warning : QMessageBox::NoIcon, title, reason);
}

QString frmMain::videoReason(int status) const
{
    QString reason;
    try {
        reason = QelVideo1->LastReason();
    } catch (...) {
        // The status and the path below still say what is known.
    }
    if (reason.isEmpty())
        reason = QStringLiteral("Video configuration \"%1\": the video input reported status %2.")
                     .arg(QDir::toNativeSeparators(strVideoConfPath))
                     .arg(status);
    return reason;
}

// --- Parts made on first use ---------------------------------------------------------------

QelRect& frmMain::processArea()
{
    return madeOnFirstUse(rectProcessArea, &frmMainParts::makeRect);
}

frmSelectVideoConfFile& frmMain::selectVideoConfFile()
{
    return madeOnFirstUse(m_selectVideoConfFile, &frmMainParts::makeSelectVideoConfFile);
}

frmFileLoad& frmMain::fileLoad()
{
    return madeOnFirstUse(m_fileLoad, &frmMainParts::makeFileLoad);
}
frmFileSave& frmMain::fileSave()
{
    return madeOnFirstUse(m_fileSave, &frmMainParts::makeFileSave);
}

// --- The window's own events -------------------------------------------------------------

void frmMain::Form_Load()
{
    // Every step is skipped when it fails; only the two video checks speak.
    ++m_handlingsRunning;
    m_starting = true;
    const auto step = skipOnFailure;

    step([&] { blnCameraReady = false; });
    step([&] { cmdGrab->setEnabled(false); });
    step([&] { raising([&] { show(); }); });
    step([&] { selectVideoConfFile().ShowModal(this); });
    step([&] { strVideoConfPath = selectVideoConfFile().strVideoConfFilePath; });

    if (!strVideoConfPath.isEmpty()) {
        int status = 0;
        // A status query that fails leaves the status as it was.
        const auto queryStatus = [&] {
            int queried = status;
            QelVideo1->GetStatus(queried);
            status = queried;
        };
        step([&] { QelVideo1->setConfFile(strVideoConfPath); });
        step([&] { QelVideo1->Open(); });
        step(queryStatus);
        if (status != 0) {
            step([&] {
                message(QStringLiteral("Opening of a video device went wrong.\r\n"
                                       "It becomes use of only a image file."),
                        QStringLiteral("Error"), true, videoReason(status));
            });
        } else {
            step([&] { m_parts->Sleep(CameraSettleMilliseconds); });
            step([&] { QelVideo1->SetupImage(*QelImageMaster); });
            step([&] { QelVideo1->SetupImage(*QelImageSrc); });
            step([&] { QelVideo1->Grab(*QelImageMaster); });
            step(queryStatus);
            if (status == 0) {
                step([&] { blnCameraReady = true; });
                step([&] { cmdGrab->setEnabled(true); });
            } else {
                step([&] {
                    message(QStringLiteral("Taking in of video went wrong.\r\n"
                                           "It becomes use of only a image file."),
                            QStringLiteral("Error"), true, videoReason(status));
                });
            }
        }
    }

    step([&] { QelDisplayEx1->Init(); });
    step([&] { QelDisplayEx1->SetImage(*QelImageMaster); });
    step([&] { processArea().setX1(-1.0); });
    step([&] { processArea().setX2(-1.0); });
    step([&] { processArea().setY1(-1.0); });
    step([&] { processArea().setY2(-1.0); });
    step([&] { QelDisplayEx1->ClearGraphics(); });
    step([&] { QelDisplayEx1->setDrawColor(Blue); });
    step([&] { QelDisplayEx1->DrawRect(0, processArea()); });
    step([&] { setBinLevelText(Threshold::shown(StartThreshold)); });
    step([&] { intBinLevelMaster = StartThreshold; });
    step([&] { intBinLevelSrc = StartThreshold; });
    step([&] { select(optDispMaster); });
    step([&] { binarize(*QelImageMaster, *QelImageMasterBin, StartThreshold); });
    step([&] { QelDisplayEx1->SetImage(*QelImageMasterBin); });
    step([&] { binarize(*QelImageSrc, *QelImageSrcBin, StartThreshold); });
    step([&] { refreshTools(); });

    m_starting = false;
    --m_handlingsRunning;
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    handle(QStringLiteral("Resize"), &frmMain::Form_Resize);
}

void frmMain::Form_Resize()
{
    if (windowState() & Qt::WindowMinimized)
        return;
    // The display keeps its place and fills the window up to fixed margins; the display
    // itself never takes a size below zero.
    const QRect outer = frameGeometry();
    const auto outerWidth = static_cast<float>(Twips::fromPixels(outer.width(), logicalDpiX()));
    const auto outerHeight = static_cast<float>(Twips::fromPixels(outer.height(), logicalDpiY()));
    const float left = QelDisplayEx1->Left();
    QelDisplayEx1->setWidth(outerWidth - left - 200.0f);
    const float top = QelDisplayEx1->Top();
    QelDisplayEx1->setHeight(outerHeight - top - 500.0f);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QelDisplayEx1) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: return QelDisplayEx1_Drag(event);
        default: break;
        }
    }
    if (event->type() == QEvent::FocusIn && m_views->buttons().contains(watched)) {
        // Tab enters the view options at the selected one, as it enters a group of options.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QAbstractButton* selected = m_views->checkedButton();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && selected && selected != watched)
            selected->setFocus(reason);
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    setLive(false);
    handle(QStringLiteral("Close"), &frmMain::Form_Unload);
    event->accept();
    // Closing the last window ends the program only once its event loop runs. During
    // start-up the camera's opening waits in a loop of its own: asking the application to
    // exit ends that wait and every later one, and the program ends after start-up.
    if (m_starting) {
        m_closedWhileStarting = true;
        QCoreApplication::exit(0);
    }
}

void frmMain::Form_Unload()
{
    if (blnCameraReady)
        QelVideo1->Close();
}

// --- Views and threshold ----------------------------------------------------------------------

int frmMain::readBinLevel() const
{
    return Threshold::read(txtBinLevel->text());
}

const frmMain::ViewSlots* frmMain::selectedView() const
{
    for (const ViewSlots& view : m_viewTable)
        if (view.option->isChecked())
            return &view;
    return nullptr;
}

QelImage* frmMain::viewGrey() const
{
    const ViewSlots* view = selectedView();
    return view ? view->grey : nullptr;
}

QelImage* frmMain::viewBinary() const
{
    const ViewSlots* view = selectedView();
    return view ? view->binary : nullptr;
}

void frmMain::optDispMaster_Click()
{
    showView(m_viewTable[0]);
}

void frmMain::optDispSrc_Click()
{
    showView(m_viewTable[1]);
}

void frmMain::showView(const ViewSlots& view)
{
    QelDisplayEx1->SetImage(*view.binary);
    setBinLevelText(Threshold::shown(*view.binLevel));
    cmdLoadImage->setEnabled(true);
    cmdExeRegion->setEnabled(true);
    if (blnCameraReady)
        cmdGrab->setEnabled(true);
}

void frmMain::optDispDst_Click()
{
    QelDisplayEx1->SetImage(*QelImageDstBin);
    cmdGrab->setEnabled(false);
    cmdLoadImage->setEnabled(false);
    cmdExeRegion->setEnabled(false);
}

void frmMain::txtBinLevel_Change()
{
    const int threshold = readBinLevel();
    const ViewSlots* view = selectedView();
    if (!view || !view->grey)
        return;
    *view->binLevel = static_cast<short>(threshold);
    binarize(*view->grey, *view->binary, threshold);
    QelDisplayEx1->SetImage(*view->binary);
}

void frmMain::txtBinLevel_Step(int steps)
{
    // From the value the box reads now, written back as the view handlings write it, so that
    // the change handling does the rest.
    const int threshold = std::clamp(readBinLevel() + steps, Threshold::Min, Threshold::Max);
    setBinLevelText(Threshold::shown(threshold));
}

// --- Acquisition and saving -------------------------------------------------------------------

void frmMain::cmdGrab_Click()
{
    // Every step is skipped when it fails, without a message.
    const auto step = skipOnFailure;
    step([&] { QelVideo1->SetupImage(*QelImageMaster); });
    step([&] { QelVideo1->SetupImage(*QelImageSrc); });
    int threshold = 0;
    step([&] { threshold = readBinLevel(); });
    QelImage* grey = viewGrey();
    QelImage* binary = viewBinary();
    if (!grey)
        return;
    step([&] { QelVideo1->Grab(*grey); });
    step([&] { binarize(*grey, *binary, threshold); });
    step([&] { QelDisplayEx1->SetImage(*binary); });
}

void frmMain::selectView(View view)
{
    (view == View::Master ? optDispMaster : optDispSrc)->click();
}

void frmMain::loadImageFile(const QString& path)
{
    handle(cmdLoadImage->text(), [this, path] { loadImage(&path); });
}

void frmMain::cmdLoadImage_Click()
{
    loadImage(nullptr);
}

void frmMain::loadImage(const QString* chosen)
{
    QString path;
    try {
        const int threshold = readBinLevel();
        if (chosen) {
            path = *chosen;
        } else {
            frmFileLoad& dialog = fileLoad();
            dialog.strPattern = QStringLiteral("*.bmp");
            dialog.ShowModal(this);
            path = dialog.strFilePath;
        }
        if (path.isEmpty())
            return;
        QelFileAccess1->setFileName(path);
        QelFileAccess1->Load(*QelImageTemp);

        const QString shown = QDir::toNativeSeparators(path);
        if (const int colorMode = QelImageTemp->ColorMode(); colorMode != 0) {
            message(QStringLiteral("It is not a gray image."), QStringLiteral("error"), false,
                    QStringLiteral("%1 is a colour image (colour mode %2); an empty grey image of 512 x 480 "
                                   "pixels takes its place.")
                        .arg(shown)
                        .arg(colorMode));
            QelImageTemp->setBpp(8);
            QelImageTemp->setColorMode(0);
            QelImageTemp->setWidth(QelImage::DefaultWidth);
            QelImageTemp->setHeight(QelImage::DefaultHeight);
        }

        const int bpp = QelImageTemp->Bpp();
        if (bpp != 1 && bpp != 8) {
            message(QStringLiteral("BPP = They are bmp other than 1 bit or 8 bit."), QStringLiteral("Reading error"),
                    false,
                    QStringLiteral("%1 has %2 bits per pixel; only files of 1 or 8 bits per pixel are read.")
                        .arg(shown)
                        .arg(bpp));
            return;
        }
        QelImage* grey = viewGrey();
        QelImage* binary = viewBinary();
        if (!grey)
            return;
        if (bpp == 1) {
            // The file is the binary image itself; its grey image is left empty.
            grey->Clear();
            QelImageTemp->CopyTo(*binary);
            madeFrom(*binary, QImage());
        } else {
            QelImageTemp->CopyTo(*grey);
            binarize(*grey, *binary, threshold);
        }
        QelDisplayEx1->SetImage(*binary);
        // A file stands where a stale frame was.
        if (QString* stale = viewStaleReason())
            stale->clear();
    } catch (...) {
        message(QStringLiteral("Reading went wrong."), QStringLiteral("Reading failure"), true,
                fileReason(path, std::current_exception()));
    }
}

QString frmMain::droppableFile(const QMimeData* mime) const
{
    // Taken where "Load Image" could be clicked: not in the result view, not while a modal
    // window holds the input.
    if (!cmdLoadImage->isEnabled() || QApplication::activeModalWidget() || !mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    const QFileInfo file(urls.front().toLocalFile());
    if (!file.isFile() || file.suffix().compare(QLatin1String("bmp"), Qt::CaseInsensitive) != 0)
        return {};
    // The form in which the load dialog hands out the path of a file it lists.
    return nativeAbsolutePath(file.absoluteFilePath());
}

bool frmMain::QelDisplayEx1_Drag(QEvent* event)
{
    auto* drop = static_cast<QDropEvent*>(event);
    const QString path = droppableFile(drop->mimeData());
    if (path.isEmpty()) {
        // Refused: the cursor shows that nothing would happen here.
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop)
        loadImageFile(path);
    return true;
}

void frmMain::cmdSaveImage_Click()
{
    QString path;
    try {
        frmFileSave& dialog = fileSave();
        dialog.strPattern = QStringLiteral("*.bmp");
        dialog.strDefaultExtension = QStringLiteral("bmp");
        dialog.ShowModal(this);
        path = dialog.strFilePath;
        if (path.isEmpty())
            return;
        QelFileAccess1->setFileName(path);
        if (const QelImage* binary = viewBinary())
            QelFileAccess1->Save(*binary);
    } catch (...) {
        message(QStringLiteral("Preservation went wrong."), QStringLiteral("Preservation failure"), true,
                fileReason(path, std::current_exception()));
    }
}

// --- Processing area and logic operations -----------------------------------------------------

void frmMain::cmdExeRegion_Click()
{
    QelRect& area = processArea();
    QelROI1->SetRect(area);
    QelROI1->setSquare(false);
    int status = 0;
    // Not in the result view, where the command is disabled.
    if (const ViewSlots* view = selectedView(); view && view->grey)
        QelROI1->SelectRegion(*view->binary, status);
    const int regions = QelROI1->RegionCount();
    if (regions == 1 && status == 1) {
        QelROI1->GetRect(area);
        // The first corner becomes the one with the smaller coordinates.
        const double x1 = area.X1();
        const double x2 = area.X2();
        if (x2 < x1) {
            area.setX1(x2);
            area.setX2(x1);
        }
        const double y1 = area.Y1();
        const double y2 = area.Y2();
        if (y2 < y1) {
            area.setY1(y2);
            area.setY2(y1);
        }
    }
    QelBinFilter1->SetRect(area);
    drawProcessArea();
}

void frmMain::drawProcessArea()
{
    QelDisplayEx1->ClearGraphics();
    QelDisplayEx1->setDrawColor(Blue);
    QelDisplayEx1->DrawRect(0, processArea());
}

void frmMain::cmdAnd_Click()
{
    runLogic(&QelBinFilter::LogicAnd);
}
void frmMain::cmdOr_Click()
{
    runLogic(&QelBinFilter::LogicOr);
}
void frmMain::cmdEor_Click()
{
    runLogic(&QelBinFilter::LogicEor);
}

void frmMain::runLogic(void (QelBinFilter::*operation)(const QelImage&, const QelImage&, QelImage&))
{
    ((*QelBinFilter1).*operation)(*QelImageMasterBin, *QelImageSrcBin, *QelImageDstBin);
    select(optDispDst);
    // Again when the result view was already selected, so that the new result is on show.
    optDispDst_Click();
}

// --- Beside the specified window ----------------------------------------------------------------

struct frmMain::Tools {
    // The grey pictures that the binary master and processing images were made from (shared).
    QImage masterMadeFrom;
    QImage srcMadeFrom;
    // Why the last grab into the master or processing image failed; empty after a good one.
    QString masterStale;
    QString srcStale;

    bool greyBeneath = false;
    bool fragileBand = false;
    int band = frmHistogram::DefaultBand;
    QPointer<frmHistogram> histogram;
    // The histogram of the grey picture on view and its automatic thresholds, made once per
    // picture.
    qint64 statsKey = 0;
    ThresholdMethods::Histogram counts{};
    std::array<ThresholdMethods::Outcome, ThresholdMethods::Methods.size()> methods{};

    QAction* actHistogram = nullptr;
    QAction* actGreyBeneath = nullptr;
    QAction* actFragileBand = nullptr;
    QAction* actLive = nullptr;

    // Live: the camera's threads ask for one grab at a time; frames that come while one is
    // asked for are taken by it, as Grab takes the newest frame.
    bool live = false;
    std::shared_ptr<std::atomic_bool> frameAsked = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_uint64_t> delivered = std::make_shared<std::atomic_uint64_t>(0);
    std::uint64_t shown = 0;
    QElapsedTimer liveClock;
    std::deque<qint64> shownAt;  // milliseconds on liveClock of the frames of the last second
};

void frmMain::createTools()
{
    m_tools = std::make_unique<Tools>();
    Tools& t = *m_tools;
    const auto action = [this](QAction*& made, const char* name, const QString& text, const QKeySequence& key,
                               bool checkable) {
        made = new QAction(text, this);
        made->setObjectName(QLatin1String(name));
        made->setShortcut(key);
        made->setCheckable(checkable);
        if (!key.isEmpty())
            made->setToolTip(QStringLiteral("%1 (%2)").arg(text, key.toString(QKeySequence::NativeText)));
        QelDisplayEx1->addContextAction(made);
    };
    action(t.actHistogram, "actHistogram", QStringLiteral("Histogram..."), QKeySequence(Qt::CTRL | Qt::Key_H), false);
    action(t.actGreyBeneath, "actGreyBeneath", QStringLiteral("Grey Beneath the Binary"), {}, true);
    action(t.actFragileBand, "actFragileBand", QStringLiteral("Fragile Band"), {}, true);
    action(t.actLive, "actLive", QStringLiteral("Live"), QKeySequence(Qt::CTRL | Qt::Key_L), true);

    connect(t.actHistogram, &QAction::triggered, this, &frmMain::actHistogram_Triggered);
    connect(t.actGreyBeneath, &QAction::toggled, this, [this](bool on) {
        m_tools->greyBeneath = on;
        refreshTools();
    });
    connect(t.actFragileBand, &QAction::toggled, this, [this](bool on) {
        m_tools->fragileBand = on;
        refreshTools();
    });
    connect(t.actLive, &QAction::triggered, this, &frmMain::setLive);

    QelDisplayEx1->addReadoutPart(QStringLiteral("pixel"),
                                  [this](const std::optional<QPoint>& pixel) { return pixelReadout(pixel); });
    QelDisplayEx1->addReadoutPart(QStringLiteral("status"),
                                  [this](const std::optional<QPoint>&) { return statusReadout(); });
}

void frmMain::binarize(const QelImage& grey, QelImage& binary, int threshold)
{
    QelChangeImage1->Binarize(grey, binary, threshold);
    madeFrom(binary, grey.picture());
}

void frmMain::madeFrom(const QelImage& binary, const QImage& grey)
{
    if (&binary == QelImageMasterBin.get())
        m_tools->masterMadeFrom = grey;
    else if (&binary == QelImageSrcBin.get())
        m_tools->srcMadeFrom = grey;
}

QImage frmMain::viewMadeFrom() const
{
    if (optDispMaster->isChecked())
        return m_tools->masterMadeFrom;
    if (optDispSrc->isChecked())
        return m_tools->srcMadeFrom;
    return {};
}

QString* frmMain::viewStaleReason() const
{
    if (optDispMaster->isChecked())
        return &m_tools->masterStale;
    if (optDispSrc->isChecked())
        return &m_tools->srcStale;
    return nullptr;
}

int frmMain::viewBinLevel() const
{
    const ViewSlots* view = selectedView();
    return view && view->binLevel ? *view->binLevel : intBinLevelMaster;
}

void frmMain::refreshTools()
{
    try {
        Tools& t = *m_tools;
        const QImage grey = viewMadeFrom();
        const bool greyView = optDispMaster->isChecked() || optDispSrc->isChecked();
        QelDisplayEx1->setUnderlay(grey);
        QelImageView::BinaryLook look;
        look.overGrey = t.greyBeneath;
        look.band = t.fragileBand ? t.band : 0;
        look.bandThreshold = viewBinLevel();
        QelDisplayEx1->setBinaryLook(look);
        t.actLive->setEnabled(blnCameraReady && greyView);

        if (t.histogram) {
            if (!greyView) {
                t.histogram->showNothing(optDispDst->isChecked() ? frmHistogram::Subject::ResultImage
                                                                 : frmHistogram::Subject::NoPicture);
            } else if (grey.isNull()) {
                t.histogram->showNothing(QelDisplayEx1->picture().isNull() ? frmHistogram::Subject::NoPicture
                                                                           : frmHistogram::Subject::BinaryFile);
            } else {
                if (grey.cacheKey() != t.statsKey) {
                    QelImage held;
                    held.setPicture(grey, 8, 0);
                    t.counts = QelChangeImage1->GreyHistogram(held);
                    for (std::size_t i = 0; i < t.methods.size(); ++i)
                        t.methods[i] = ThresholdMethods::compute(ThresholdMethods::Methods[i], t.counts);
                    t.statsKey = grey.cacheKey();
                }
                t.histogram->showGrey(t.counts, t.methods, viewBinLevel());
            }
        }
        QelDisplayEx1->updateReadout();
    } catch (...) {
        // What is beside the window never ends a handling; the tools show what they had.
    }
}

QString frmMain::pixelReadout(const std::optional<QPoint>& pixel) const
{
    const QImage& shown = QelDisplayEx1->picture();
    if (!pixel || shown.isNull())
        return {};
    const QString at = QStringLiteral("x %1, y %2: ").arg(pixel->x()).arg(pixel->y());
    const uchar* line = shown.constScanLine(pixel->y());
    if (shown.format() == QImage::Format_Grayscale8)
        return at + QStringLiteral("grey %1").arg(line[pixel->x()]);
    if (shown.format() != QImage::Format_Mono)
        return {};
    const bool white = (line[pixel->x() >> 3] >> (7 - (pixel->x() & 7))) & 1;
    const QString binary = white ? QStringLiteral("white") : QStringLiteral("black");
    const QImage grey = viewMadeFrom();
    if (grey.size() != shown.size())
        return at + binary;
    return at + QStringLiteral("grey %1, ").arg(grey.constScanLine(pixel->y())[pixel->x()]) + binary;
}

QString frmMain::statusReadout() const
{
    const Tools& t = *m_tools;
    if (t.live) {
        const qint64 span = std::clamp<qint64>(t.liveClock.elapsed(), 1, 1000);
        return QStringLiteral("live %1 fps").arg(double(t.shownAt.size()) * 1000.0 / double(span), 0, 'f', 1);
    }
    const QString* stale = viewStaleReason();
    if (!stale || stale->isEmpty())
        return {};
    return QStringLiteral("last good frame; the grab failed: %1").arg(*stale);
}

void frmMain::actHistogram_Triggered()
{
    Tools& t = *m_tools;
    if (!t.histogram) {
        t.histogram = new frmHistogram(this);
        t.histogram->setBandValue(t.band);
        connect(t.histogram, &frmHistogram::thresholdChosen, this, &frmMain::histogram_ThresholdChosen);
        connect(t.histogram, &frmHistogram::bandChanged, this, &frmMain::histogram_BandChanged);
        refreshTools();
    }
    t.histogram->show();
    t.histogram->raise();
    t.histogram->activateWindow();
}

void frmMain::histogram_ThresholdChosen(int threshold)
{
    // As if typed: a different text runs the threshold change handling, the same text nothing.
    const QString text = Threshold::shown(threshold);
    if (txtBinLevel->text() != text)
        txtBinLevel->setText(text);
}

void frmMain::histogram_BandChanged(int band)
{
    m_tools->band = band;
    refreshTools();
}

void frmMain::setLive(bool on)
{
    Tools& t = *m_tools;
    on = on && t.actLive->isEnabled();
    t.actLive->setChecked(on);
    if (on == t.live)
        return;
    t.live = on;
    if (on) {
        t.shownAt.clear();
        t.liveClock.start();
        t.frameAsked->store(false);
        QelVideo1->setFrameListener([this, asked = t.frameAsked, delivered = t.delivered] {
            ++*delivered;
            if (!asked->exchange(true))
                QMetaObject::invokeMethod(this, &frmMain::liveFrame, Qt::QueuedConnection);
        });
    } else {
        QelVideo1->setFrameListener({});
    }
    QelDisplayEx1->updateReadout();
}

void frmMain::liveFrame()
{
    Tools& t = *m_tools;
    t.frameAsked->store(false);
    if (!t.live)
        return;
    handle(cmdGrab->text(), &frmMain::cmdGrab_Click);
    noteGrab();
    int status = 0;
    QelVideo1->GetStatus(status);
    if (status != 0) {
        setLive(false);
        return;
    }
    ++t.shown;
    const qint64 now = t.liveClock.elapsed();
    t.shownAt.push_back(now);
    while (!t.shownAt.empty() && t.shownAt.front() <= now - 1000)
        t.shownAt.pop_front();
    QelDisplayEx1->updateReadout();
}

void frmMain::noteGrab()
{
    QString* stale = viewStaleReason();
    if (!stale)
        return;
    QString reason;
    try {
        reason = QelVideo1->LastReason();
    } catch (...) {
        reason = QStringLiteral("the video input gives no reason.");
    }
    if (!reason.isEmpty())
        logLine(QStringLiteral("\"%1\": the frame on display is the last good one. %2").arg(cmdGrab->text(), reason));
    *stale = reason;
    QelDisplayEx1->updateReadout();
}

frmMain::LiveCounts frmMain::liveCounts() const
{
    return {m_tools->delivered->load(), m_tools->shown};
}

bool frmMain::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked)
        setLive(false);
    return QWidget::event(event);
}
