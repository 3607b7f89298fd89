#pragma once

#include "SoakFiles.h"
#include "ViewBinarization.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

class FileListBox;
class QEventLoop;
class QPushButton;
class QWidget;
class QelImage;
class Watchdog;
class frmMain;

struct SoakOptions {
    std::chrono::seconds duration{120};
    std::uint32_t seed = 1;
    // The video configuration that the start-up dialog is answered with; empty: no camera.
    QString videoConf;
    // Commands on one window before it is closed and a new one started.
    int sessionActions = 400;
};

// Drives the real workbench window with random input: commands, threshold typing, the mouse on
// the display, and every window that opens (start-up dialog, file dialogs, the area
// selection, message boxes) answered with random choices, good and bad. After every command
// it checks what the user can see: each binary image is its grey image thresholded at the
// level the window holds for it, and the display shows the binary image of the chosen view.
//
// Both kinds of input are tables: a new command of the window is one more row of actions,
// a new window one more row of responders.
class SoakDriver : public QObject {
public:
    SoakDriver(SoakOptions options, Watchdog& watchdog);
    ~SoakDriver() override;

    // Runs windows one after the other until the time is up; returns the number of findings.
    int run();
    void printSummary() const;

private:
    struct Action {
        const char* name;
        int weight;
        std::function<void()> run;
    };
    struct Responder {
        const char* name;
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> respond;
    };

    void buildActions();
    void buildResponders();
    void runSession(std::chrono::steady_clock::time_point end);
    void tick();
    void respondToModal(QWidget* modal);
    void runAction();
    void doing(const std::string& what);
    void count(const std::string& what) { ++m_counts[what]; }
    void finding(const std::string& what);
    void checkWhatIsShown();
    void checkBinary(const char* greyName, const char* binaryName, int level, const ViewBinarization& how);
    void progress(std::chrono::steady_clock::time_point start);

    // Random choices.
    int uniform(int low, int high);
    bool chance(double p);
    template <class T> const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<size_t>(uniform(0, static_cast<int>(from.size()) - 1))];
    }
    QString randomThresholdText();
    QPointF randomPointIn(const QWidget* widget);

    // Actions on the window.
    void click(const char* button);
    void typeThreshold();
    void editThreshold();
    void wheelOnDisplay();
    void dragOnDisplay();
    void keysOnDisplay();
    void resizeWindow();
    void triggerMenuCommand();
    void toolWindowControl();

    // Answers to the windows that open.
    void answerMessage(QWidget* modal);
    void answerStartUp(QWidget* modal);
    void answerToolFileDialog(QWidget* modal);
    struct FileDialog {
        FileListBox* files;
        QPushButton* ok;
        QPushButton* cancel;
    };
    // The controls of a load or save dialog once it lists the soak's folder; until then each
    // answer brings it there.
    std::optional<FileDialog> fileDialogInFolder(QWidget* form, const std::string& what);
    // Leaves the dialog by Cancel, Escape or the close box for some rolls.
    bool leftFileDialog(QWidget* form, const FileDialog& dialog, const std::string& what, int roll);
    void answerLoad(QWidget* modal);
    void answerSave(QWidget* modal);
    void answerSelection(QWidget* modal);
    void answerUnknown(QWidget* modal);
    // Brings a file dialog's lists to the soak's folder by double clicks from the root.
    bool browseToFiles(QWidget* dialog, const char* folderList, const QString& folder);
    void escapeOrClose(QWidget* modal);

    SoakOptions m_options;
    Watchdog& m_watchdog;
    std::mt19937 m_random;
    SoakFiles m_files;
    std::vector<Action> m_actions;
    std::vector<Responder> m_responders;
    int m_totalWeight = 0;

    std::unique_ptr<frmMain> m_window;
    std::map<QString, QelImage*> m_images;
    QEventLoop* m_session = nullptr;
    int m_actionsLeft = 0;
    int m_actionDepth = 0;
    std::chrono::steady_clock::time_point m_end;
    QPointer<QWidget> m_modal;
    int m_modalTicks = 0;

    std::map<std::string, std::int64_t> m_counts;
    std::map<std::string, std::int64_t> m_messages;
    std::vector<std::string> m_findings;
    // What each pair of images held when last found right: grey and binary picture, level.
    std::map<std::string, std::tuple<qint64, qint64, int>> m_checked;
    // Binary images that came from a file, not from their grey image, while they are unchanged.
    std::map<std::string, qint64> m_loadedBinary;
    std::int64_t m_actionNumber = 0;
    std::string m_doing;
    std::chrono::steady_clock::time_point m_nextProgress;
};
