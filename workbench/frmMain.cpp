/*
 * Drives the main window: two grey images, master and processing, are each thresholded into a
 * binary image, the two binary images are combined into a result, and one display shows the
 * selected view. User actions reach their handlings through handle, which passes them to
 * m_handlings, while changes the code itself makes to the threshold text or the selected option go
 * through raising. m_viewTable links each view's option, images and threshold, so that shared
 * handlings work on whichever view is on display. Form_Load comes after construction: it opens the
 * camera and puts the first images on show.
 */
#include "frmMain.h"

#include "kernels/QelBinFilter.h"
#include "kernels/QelChangeImage.h"
#include "widgets/QelDisplayEx.h"
#include "image/QelError.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "widgets/QelROI.h"
#include "image/PixelArea.h"
#include "image/QelRect.h"
#include "video/QelVideo.h"
#include "Log.h"
#include "Threshold.h"
#include "ThresholdMethods.h"
#include "ThresholdBox.h"
#include "ViewOption.h"
#include "ViewTools.h"
#include "InspectionTool.h"
#include "RecipeTool.h"
#include "ProcessArea.h"
#include "LiveMode.h"
#include "widgets/Twips.h"
#include "frmHistogram.h"
#include "InputDuringWait.h"
#include "Message.h"
#include "frmFileLoad.h"
#include "frmFileSave.h"
#include "frmSelectVideoConfFile.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace {

// RGB(0, 0, 255) packed as red + 256 * green + 65536 * blue.
constexpr int Blue = 255 * 65536;
constexpr int StartThreshold = 128;
constexpr int CameraSettleMilliseconds = 350;

// The reason of a failed load or save: the component's description, which names the file;
// when a later step failed, one that does not, the file is named in front of it.
QString fileReason(const QString& path, const std::exception_ptr& failure)
{
    const QString reason = Handlings::describe(failure);
    const QString shown = QDir::toNativeSeparators(path);
    // The search uses the path with native separators, the form shown to the user. For b.bmp the
    // reason Disk full becomes b.bmp: Disk full, while one that already holds the path stays as it
    // is. An empty path, from a failure before a file was chosen, adds nothing.
    return path.isEmpty() || reason.contains(shown) ? reason : shown + QStringLiteral(": ") + reason;
}

}  // namespace

const QString frmMain::Caption = QStringLiteral("QELSample - Binary Logic Operation");

// Null parts are replaced by a plain frmMainParts. Images and controls have to exist before
// m_viewTable takes pointers to them and before the signals are connected.
frmMain::frmMain(std::unique_ptr<frmMainParts> parts, QWidget* parent)
    : QWidget(parent, Qt::Window), m_parts(parts ? std::move(parts) : std::make_unique<frmMainParts>()),
      m_handlings(*this, [this] { refreshTools(); })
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
    QelVideo1->setNoteHook(logLine);
    QelFileAccess1 = m_parts->makeFileAccess();
    // The selection window opens over this window, whichever window is active.
    QelROI1->setDialogParent(this);

    createControls();
    // The table keeps plain pointers, so these images must not be replaced while it is in use. The
    // result view has neither grey image nor threshold; handlings that need them test
    // greyOnDisplay for null and stop.
    m_viewTable = ViewSlots({optDispMaster, QelImageMaster.get(), QelImageMasterBin.get(), &intBinLevelMaster},
                            {optDispSrc, QelImageSrc.get(), QelImageSrcBin.get(), &intBinLevelSrc},
                            {optDispDst, nullptr, QelImageDstBin.get(), nullptr});
    connectHandlings();
    createTools();
}

frmMain::~frmMain()
{
    // The camera's threads call into the window while live; they stop calling first.
    setLive(false);
}

void frmMain::connectHandlings()
{
    // Selecting one option unchecks another, and both emit toggled; acting only on checked runs
    // one handling per change. The signal also fires when code checks an option, so select reaches
    // the same handling as a click.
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

    // Unlike the options and the commands, a change of threshold does not end live mode.
    connect(txtBinLevel, &QLineEdit::textChanged, this,
            [this] { handle(QStringLiteral("Threshold"), &frmMain::txtBinLevel_Change); });
    connect(txtBinLevel, &ThresholdBox::stepped, this,
            [this](int steps) { handle(QStringLiteral("Threshold"), [this, steps] { txtBinLevel_Step(steps); }); });

    // Each command ends live mode before it runs. Grab goes through grab() so that the tools are
    // told of it too.
    const auto onClick = [this](QPushButton* command, Handling handling) {
        connect(command, &QAbstractButton::clicked, this, [this, command, handling] {
            setLive(false);
            if (handling == &frmMain::cmdGrab_Click)
                grab();
            else
                handle(command->text(), handling);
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
    m_handlings.handle(command, handling);
}

void frmMain::setBinLevelText(const QString& text)
{
    // Only a different text counts as a change.
    if (txtBinLevel->text() != text)
        m_handlings.raising([&] { txtBinLevel->setText(text); });
}

// An option already checked emits nothing, so a caller that needs the view refreshed in that case
// has to run its handling itself, as runLogic does.
void frmMain::select(QPushButton* option)
{
    m_handlings.raising([option] { option->setChecked(true); });
}

void frmMain::message(const QString& text, const QString& title, bool warning, const QString& reason)
{
    logLine(text + QLatin1Char(' ') + reason);
    showMessage(this, text, warning ? QMessageBox::Warning : QMessageBox::NoIcon, title, reason);
}

// Prefers the video input's own words; if asking for them fails or gives nothing, the
// configuration path and the status make up the reason, so the result is not left empty.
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
    const Handlings::Running running(m_handlings);
    // closeEvent reads this flag, since the window can be closed while a step below waits; it is
    // lowered only after the last step.
    m_starting = true;
    const auto step = Handlings::skipOnFailure;

    // The camera counts as absent until a trial grab has succeeded; showView and Form_Unload go by
    // this flag.
    step([&] { blnCameraReady = false; });
    step([&] { cmdGrab->setEnabled(false); });
    step([&] { m_handlings.raising([&] { show(); }); });
    step([&] { selectVideoConfFile().ShowModal(this); });
    step([&] { strVideoConfPath = selectVideoConfFile().strVideoConfFilePath; });

    if (!strVideoConfPath.isEmpty()) {
        int status = 0;
        // A status query that fails leaves the status as it was.
        const auto queryStatus = [&] {
            // The query writes to a copy, so that a call that throws after touching its argument
            // cannot spoil status.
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
            // This trial frame decides whether the camera is usable and also serves as the first
            // master image.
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
    // Both levels must hold the start value before the master view is selected, because showView
    // writes the view's own level back into the box.
    step([&] { intBinLevelMaster = StartThreshold; });
    step([&] { intBinLevelSrc = StartThreshold; });
    step([&] { select(optDispMaster); });
    step([&] { binarize(*QelImageMaster, *QelImageMasterBin, StartThreshold); });
    step([&] { QelDisplayEx1->SetImage(*QelImageMasterBin); });
    // The processing image is not on show yet, but And, Or and Eor read its binary image, so it is
    // made now.
    step([&] { binarize(*QelImageSrc, *QelImageSrcBin, StartThreshold); });
    step([&] { refreshTools(); });

    m_starting = false;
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
    // The display is measured in twips, 1440 to the inch, so 15 to a pixel at 96 dpi. An outer
    // width of 800 pixels is 12000; with the display's left at 2000 its width becomes 12000 - 2000
    // - 200 = 9800.
    const auto outerWidth = static_cast<float>(Twips::fromPixels(outer.width(), logicalDpiX()));
    const auto outerHeight = static_cast<float>(Twips::fromPixels(outer.height(), logicalDpiY()));
    const float left = QelDisplayEx1->Left();
    QelDisplayEx1->setWidth(outerWidth - left - 200.0f);
    const float top = QelDisplayEx1->Top();
    QelDisplayEx1->setHeight(outerHeight - top - 500.0f);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && m_views->buttons().contains(watched)) {
        // Tab enters the view options at the selected one, as it enters a group of options.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        QAbstractButton* selected = m_views->checkedButton();
        // The test against watched ends the chain: setFocus sends another FocusIn through this
        // filter, and by then the selected button is the one watched. A mouse click has another
        // reason and keeps the focus where it landed.
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && selected && selected != watched)
            selected->setFocus(reason);
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // Live mode has to end before Form_Unload closes the camera.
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

void frmMain::optDispMaster_Click()
{
    showView(m_viewTable[ViewSlots::Master]);
}

void frmMain::optDispSrc_Click()
{
    showView(m_viewTable[ViewSlots::Processing]);
}

// Each view keeps its own threshold: with the master at 128 and the processing image at 90,
// switching to the latter writes 90 into the box. If that changes the text, txtBinLevel_Change
// follows and binarizes the view on display, so the view's option must already be checked, or the
// level would go to the other image. If the text is the same nothing follows, and the SetImage
// here is what changes the picture.
void frmMain::showView(const ViewSlots::View& view)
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
    // Grabbing, loading and selecting a region work on a view with a grey image, which the result
    // lacks; showView enables them again.
    cmdGrab->setEnabled(false);
    cmdLoadImage->setEnabled(false);
    cmdExeRegion->setEnabled(false);
}

void frmMain::txtBinLevel_Change()
{
    const int threshold = readBinLevel();
    // The result view has none, so text typed there changes neither image's level, and showView
    // later writes the stored one back.
    const ViewSlots::View* view = m_viewTable.greyOnDisplay();
    if (!view)
        return;
    *view->binLevel = static_cast<short>(threshold);
    // Works from the grey image each time, so moving the threshold up and back again loses
    // nothing.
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
    const auto step = Handlings::skipOnFailure;
    step([&] { QelVideo1->SetupImage(*QelImageMaster); });
    step([&] { QelVideo1->SetupImage(*QelImageSrc); });
    int threshold = 0;
    step([&] { threshold = readBinLevel(); });
    const ViewSlots::View* view = m_viewTable.greyOnDisplay();
    if (!view)
        return;
    step([&] { QelVideo1->Grab(*view->grey); });
    // Each step stands alone: after a failed grab the grey image is still binarized and shown as
    // it then is.
    step([&] { binarize(*view->grey, *view->binary, threshold); });
    step([&] { QelDisplayEx1->SetImage(*view->binary); });
}

void frmMain::grab()
{
    handle(cmdGrab->text(), &frmMain::cmdGrab_Click);
    m_tools->noteGrab(cmdGrab->text());
}

// click() takes the same road as the user's click, so a change of view ends live mode and runs the
// view's handling. If the option is already checked, no toggled with true is emitted and neither
// happens.
void frmMain::selectView(View view)
{
    (view == View::Master ? optDispMaster : optDispSrc)->click();
}

// The lambda holds its own copy of the path, so the pointer given to loadImage stays valid for as
// long as the handling exists.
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
    // Declared outside the try so that the catch can name the file; it is still empty if choosing
    // one failed.
    QString path;
    try {
        const int threshold = readBinLevel();
        if (chosen) {
            path = *chosen;
        } else {
            frmFileLoad& dialog = fileLoad();
            dialog.strPattern = QelFileAccess::savedPattern();
            dialog.ShowModal(this);
            path = dialog.strFilePath;
        }
        if (path.isEmpty())
            return;
        QelFileAccess1->setFileName(path);
        // Loaded into a scratch image first, so a file that fails to load or is refused below
        // leaves the view on display untouched.
        QelFileAccess1->Load(*QelImageTemp);

        const QString shown = QDir::toNativeSeparators(path);
        if (const int colorMode = QelImageTemp->ColorMode(); colorMode != 0) {
            message(QStringLiteral("It is not a gray image."), QStringLiteral("error"), false,
                    QStringLiteral("%1 is a colour image (colour mode %2); its grey values take its place, "
                                   "from the top-left corner, cut to %3 x %4 pixels (filled out with black where "
                                   "the file is smaller).")
                        .arg(shown)
                        .arg(colorMode)
                        .arg(QelImage::DefaultWidth)
                        .arg(QelImage::DefaultHeight));
            QelImageTemp->setBpp(8);
            QelImageTemp->setColorMode(0);
            QelImageTemp->setWidth(QelImage::DefaultWidth);
            QelImageTemp->setHeight(QelImage::DefaultHeight);
        }

        const int bpp = QelImageTemp->Bpp();
        // Comes after the colour case, which has set 8 bits: a 24-bit colour file therefore goes
        // on as grey, while a grey file of 4 bits is refused.
        if (bpp != 1 && bpp != 8) {
            message(QStringLiteral("BPP = They are bmp other than 1 bit or 8 bit."), QStringLiteral("Reading error"),
                    false,
                    QStringLiteral("%1 has %2 bits per pixel; only files of 1 or 8 bits per pixel are read.")
                        .arg(shown)
                        .arg(bpp));
            return;
        }
        ViewSlots::View* view = m_viewTable.greyOnDisplay();
        if (!view)
            return;
        if (bpp == 1) {
            // The file is the binary image itself; its grey image is left empty.
            view->grey->Clear();
            QelImageTemp->CopyTo(*view->binary);
            view->madeFrom = QImage();
            view->binarizedFrom = QImage();
        } else {
            QelImageTemp->CopyTo(*view->grey);
            binarize(*view->grey, *view->binary, threshold);
        }
        QelDisplayEx1->SetImage(*view->binary);
        // A file stands where a stale frame was.
        view->staleReason.clear();
        view->source = shown;
    } catch (...) {
        message(QStringLiteral("Reading went wrong."), QStringLiteral("Reading failure"), true,
                fileReason(path, std::current_exception()));
    }
}

void frmMain::cmdSaveImage_Click()
{
    QString path;
    try {
        frmFileSave& dialog = fileSave();
        dialog.strPattern = QelFileAccess::savedPattern();
        dialog.strDefaultExtension = QelFileAccess::savedExtension();
        dialog.ShowModal(this);
        path = dialog.strFilePath;
        if (path.isEmpty())
            return;
        QelFileAccess1->setFileName(path);
        // What is saved is the binary image of the view, not its grey one, so the result view can
        // be saved as well.
        if (const ViewSlots::View* view = m_viewTable.onDisplay())
            QelFileAccess1->Save(*view->binary);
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
    if (const ViewSlots::View* view = m_viewTable.greyOnDisplay())
        QelROI1->SelectRegion(*view->binary, status);
    const int regions = QelROI1->RegionCount();
    // Any other outcome leaves the corners as they were, and the former area is handed to the
    // filter and drawn again.
    if (regions == 1 && status == 1) {
        QelROI1->GetRect(area);
        // The first corner becomes the one with the smaller coordinates.
        const double x1 = area.X1();
        const double x2 = area.X2();
        // Corners that come as X1 = 200 and X2 = 50 leave as 50 and 200; both old values are read
        // before either is written. Y is ordered in the same way.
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

// The note comes out of the lambda by reference. It stays empty, and the area unchanged, when the
// result view is on display or the picture has no size.
QString frmMain::setProcessArea(const std::optional<QRect>& pixels)
{
    QString note;
    handle(QStringLiteral("Process Area"), [&] {
        const ViewSlots::View* view = m_viewTable.greyOnDisplay();
        const QSize size = view ? view->binary->picture().size() : QSize();
        if (size.isEmpty())
            return;
        const ClampedArea clamped = clampProcessArea(pixels, size);
        const QRect& area = clamped.pixels;
        note = clamped.note;
        // The right and bottom of a QRect are the last pixels inside it, so a left of 10 with a
        // width of 100 gives a second corner at 109.
        processArea().setCorners(QelRect(area.left(), area.top(), area.right(), area.bottom()));
        QelBinFilter1->SetRect(processArea());
        drawProcessArea();
    });
    return note;
}

QStringList frmMain::applyRecipe(const Recipe& recipe)
{
    return m_recipes->apply(recipe);
}

Recipe frmMain::currentRecipe() const
{
    return m_recipes->current();
}

std::optional<QRect> frmMain::processAreaPixels() const
{
    // The pointer is tested first, since asking must not create the area as processArea() would;
    // corners that are unset or not finite are turned away before the conversion to whole pixels.
    if (!rectProcessArea || rectProcessArea->isUnset() || !rectProcessArea->isFinite())
        return std::nullopt;
    return PixelArea(*rectProcessArea).pixels();
}

void frmMain::drawProcessArea()
{
    // Without clearing, the former rectangle could stay beside the new one; the colour has to be
    // set before drawing.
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

// The operands are the two binary images, whichever view is on show. The result is computed before
// the view changes, so if the operation throws, the selected view stays as it was.
void frmMain::runLogic(void (QelBinFilter::*operation)(const QelImage&, const QelImage&, QelImage&))
{
    ((*QelBinFilter1).*operation)(*QelImageMasterBin, *QelImageSrcBin, *QelImageDstBin);
    select(optDispDst);
    // Again when the result view was already selected, so that the new result is on show.
    optDispDst_Click();
}
