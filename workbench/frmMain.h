#pragma once

#include "Handlings.h"
#include "ViewSlots.h"
#include "frmMainParts.h"

#include <QRect>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QIcon;
class QImage;
class QPoint;
class QMimeData;
class QGroupBox;
class QLabel;
class QPushButton;
class ThresholdBox;
class InspectionTool;
class LiveMode;
class ViewTools;
class RecipeTool;
struct Recipe;
// The component objects and dialogs are declared with the parts that make them.

// The workbench window: a master and a processing grey image, each binarized with its own
// threshold, a processing area, and AND / OR / EOR of the two binary images into a result.
//
// Every handling runs to its end on the UI thread. A failure that a handling does not deal
// with itself ends that handling and is shown by one general message; the window goes on.
class frmMain : public QWidget {
public:
    static const QString Caption;
    // The program's icon, in every size it is packaged in; the window and the program's
    // dialogs show it in their title bars.
    static QIcon Icon();

    explicit frmMain(std::unique_ptr<frmMainParts> parts = nullptr, QWidget* parent = nullptr);
    ~frmMain() override;

    // Start-up: shows the window, asks for the video configuration, opens the camera when
    // one is wanted, and binarizes and shows the master image. Call once after construction.
    void Form_Load();
    // Whether the window was closed while start-up ran (while the camera opened). The
    // program then ends once Form_Load has returned, without running its event loop.
    bool closedWhileStarting() const { return m_closedWhileStarting; }

    enum class View { Master, Processing };
    // Inputs from beside the window (the command line, a dropped file) go through the same
    // handlings as the user's clicks. selectView clicks the view's option, which runs its
    // handling unless it is selected already; loadImageFile runs "Load Image" in the view on
    // show with its dialog answered by path, messages included.
    void selectView(View view);
    void loadImageFile(const QString& path);

    // How a view makes its binary image beside the threshold box: a local threshold method,
    // dark objects or a range (ViewBinarization; all off by default). Setting new ones runs the
    // binarization change handling of that view, which makes its binary image as a threshold
    // change does (the same component calls, in the same order) and shows it when the view is
    // on display. Settings that cannot apply at the view's threshold change nothing: returns
    // why (ViewBinarization::refusal), or an empty text when they applied.
    QString setBinarization(View view, const ViewBinarization& binarization);
    const ViewBinarization& binarization(View view) const;
    // Sets the processing area as an accepted selection in the area window sets it, within the
    // picture of the view on display (null: the whole picture). Returns why the area was
    // clamped to the picture, or empty.
    QString setProcessArea(const std::optional<QRect>& pixels);
    // The processing area in pixels, or null while none has been set.
    std::optional<QRect> processAreaPixels() const;
    // Applies a recipe through the controls (RecipeTool); returns the notes for the user.
    QStringList applyRecipe(const Recipe& recipe);
    // The window's settings as a recipe; saved by "Save Recipe...".
    Recipe currentRecipe() const;

    // The state that the commands share, read-only.
    bool cameraReady() const { return blnCameraReady; }
    const QString& videoConfPath() const { return strVideoConfPath; }
    int binLevelMaster() const { return intBinLevelMaster; }
    int binLevelSrc() const { return intBinLevelSrc; }

    // Frames the camera delivered while live and frames that live showed, since start-up.
    struct LiveCounts {
        std::uint64_t delivered = 0;
        std::uint64_t shown = 0;
    };
    LiveCounts liveCounts() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // A modal dialog or message box that opens over the window ends live mode.
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Handling = void (frmMain::*)();

    void createControls();
    void connectHandlings();

    // Runs a handling for a command under the window's failure policy (Handlings).
    void handle(const QString& command, Handling handling);
    void handle(const QString& command, const std::function<void()>& handling);
    void setBinLevelText(const QString& text);
    void select(QPushButton* option);

    template <class Part>
    Part& madeOnFirstUse(std::unique_ptr<Part>& part, std::unique_ptr<Part> (frmMainParts::*make)())
    {
        if (!part)
            part = ((*m_parts).*make)();
        return *part;
    }
    QelRect& processArea();
    frmSelectVideoConfFile& selectVideoConfFile();
    frmFileLoad& fileLoad();
    frmFileSave& fileSave();

    int readBinLevel() const;
    void drawProcessArea();
    // Shows a message with the reason behind it as its details, and logs both.
    void message(const QString& text, const QString& title, bool warning, const QString& reason);
    // Why the video input failed, for the details of the two start-up messages.
    QString videoReason(int status) const;

    void Form_Resize();
    void Form_Unload();
    void optDispMaster_Click();
    void optDispSrc_Click();
    void optDispDst_Click();
    void showView(const ViewSlots::View& view);
    void txtBinLevel_Change();
    void txtBinLevel_Step(int steps);
    QString setBinarization(ViewSlots::View& view, const ViewBinarization& binarization);
    void binarization_Change(const ViewSlots::View& view);
    void cmdGrab_Click();
    // A Grab press: the handling, then what a failed grab leaves on display.
    void grab();
    void cmdLoadImage_Click();
    // Loads a file into the view: path is the file chosen, or null to ask the load dialog.
    void loadImage(const QString* chosen);
    void cmdSaveImage_Click();
    void cmdExeRegion_Click();
    void cmdAnd_Click();
    void cmdOr_Click();
    void cmdEor_Click();
    void runLogic(void (QelBinFilter::*operation)(const QelImage&, const QelImage&, QelImage&));

    // Binarize through the binarizer, remembering the grey picture the binary one was made from.
    void binarize(const QelImage& grey, QelImage& binary, int threshold);
    // Beside the specified window: live mode and the tools, brought up to date after every
    // handling.
    void createTools();
    void refreshTools();
    void setLive(bool on);

    std::unique_ptr<frmMainParts> m_parts;

    QPushButton* optDispMaster = nullptr;
    QPushButton* optDispSrc = nullptr;
    QPushButton* optDispDst = nullptr;
    QButtonGroup* m_views = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLabel* Label1 = nullptr;
    ThresholdBox* txtBinLevel = nullptr;
    QPushButton* cmdAnd = nullptr;
    QPushButton* cmdEor = nullptr;
    QPushButton* cmdOr = nullptr;
    QPushButton* cmdExeRegion = nullptr;
    QPushButton* cmdGrab = nullptr;
    QPushButton* cmdLoadImage = nullptr;
    QPushButton* cmdSaveImage = nullptr;
    QelDisplayEx* QelDisplayEx1 = nullptr;

    std::unique_ptr<QelImage> QelImageMaster;
    std::unique_ptr<QelImage> QelImageSrc;
    std::unique_ptr<QelImage> QelImageMasterBin;
    std::unique_ptr<QelImage> QelImageSrcBin;
    std::unique_ptr<QelImage> QelImageDstBin;
    std::unique_ptr<QelImage> QelImageTemp;
    std::unique_ptr<QelChangeImage> QelChangeImage1;
    std::unique_ptr<QelBinFilter> QelBinFilter1;
    std::unique_ptr<QelROI> QelROI1;
    std::unique_ptr<QelVideo> QelVideo1;
    std::unique_ptr<QelFileAccess> QelFileAccess1;

    std::unique_ptr<QelRect> rectProcessArea;
    bool blnCameraReady = false;
    QString strVideoConfPath;
    short intBinLevelMaster = 0;
    short intBinLevelSrc = 0;

    ViewSlots m_viewTable;
    Handlings m_handlings;
    std::unique_ptr<LiveMode> m_live;
    std::unique_ptr<ViewTools> m_tools;
    std::unique_ptr<InspectionTool> m_inspection;
    std::unique_ptr<RecipeTool> m_recipes;

    std::unique_ptr<frmSelectVideoConfFile> m_selectVideoConfFile;
    std::unique_ptr<frmFileLoad> m_fileLoad;
    std::unique_ptr<frmFileSave> m_fileSave;

    bool m_starting = false;
    bool m_closedWhileStarting = false;
};
