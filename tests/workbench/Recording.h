#pragma once

#include "kernels/QelBinFilter.h"
#include "kernels/QelChangeImage.h"
#include "widgets/QelDisplayEx.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "widgets/QelROI.h"
#include "image/QelRect.h"
#include "video/QelVideo.h"
#include "frmFileLoad.h"
#include "frmFileSave.h"
#include "frmMain.h"
#include "frmSelectVideoConfFile.h"

#include <QStringList>

#include <ostream>

#include <deque>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>

// Readable failure output for the log's strings and lists.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << "{\n";
    for (const QString& item : list)
        *out << "  \"" << item.toStdString() << "\"\n";
    *out << '}';
}

// One ordered log of the calls that the window makes on its parts, shared by all recording
// parts. Calls that a part makes on other parts while it runs (the display reading the
// rectangle it draws, say) are neither logged nor failed.
class CallLog {
public:
    class Scope {
    public:
        explicit Scope(CallLog* log) : m_log(log) {}
        Scope(Scope&& other) noexcept : m_log(std::exchange(other.m_log, nullptr)) {}
        Scope(const Scope&) = delete;
        ~Scope()
        {
            if (m_log)
                --m_log->m_depth;
        }

    private:
        CallLog* m_log;
    };

    QStringList calls;

    // The occurrence-th call logged as `call` throws QelError instead of running.
    void failAt(const QString& call, int occurrence = 1);
    // Logs a call; throws when it is the chosen failing one.
    [[nodiscard]] Scope enter(const QString& call);
    // Logs what is not a call on a part (a message box, say).
    void note(const QString& what) { calls << what; }

private:
    QString m_failing;
    int m_remaining = 0;
    int m_depth = 0;
};

// The slot name of a recording image, for the log.
QString nameOf(const QelImage& image);

class RecImage : public QelImage {
public:
    RecImage(CallLog& log, QString name) : m_log(log), m_name(std::move(name)) {}
    const QString& name() const { return m_name; }

    int Width() const override;
    int Height() const override;
    int Bpp() const override;
    int ColorMode() const override;
    void setWidth(int width) override;
    void setHeight(int height) override;
    void setBpp(int bpp) override;
    void setColorMode(int colorMode) override;
    void Clear() override;
    void CopyTo(QelImage& destination) const override;

private:
    CallLog& m_log;
    QString m_name;
};

class RecRect : public QelRect {
public:
    explicit RecRect(CallLog& log) : m_log(log) {}
    // "(X1, Y1, X2, Y2)", read without logging.
    QString coordinates() const;
    double X1() const override;
    double Y1() const override;
    double X2() const override;
    double Y2() const override;
    void setX1(double v) override;
    void setY1(double v) override;
    void setX2(double v) override;
    void setY2(double v) override;

private:
    CallLog& m_log;
};

class RecChangeImage : public QelChangeImage {
public:
    explicit RecChangeImage(CallLog& log) : m_log(log) {}
    void Binarize(const QelImage& source, QelImage& destination, int threshold) override;
    void BinarizeBand(const QelImage& source, QelImage& destination, int low, int high) override;

private:
    CallLog& m_log;
};

class RecBinFilter : public QelBinFilter {
public:
    explicit RecBinFilter(CallLog& log) : m_log(log) {}
    void SetRect(const QelRect& rect) override;
    void LogicAnd(const QelImage& image1, const QelImage& image2, QelImage& destination) override;
    void LogicOr(const QelImage& image1, const QelImage& image2, QelImage& destination) override;
    void LogicEor(const QelImage& image1, const QelImage& image2, QelImage& destination) override;

private:
    static QString logicCall(const char* name, const QelImage& image1, const QelImage& image2,
                             const QelImage& destination);

    CallLog& m_log;
};

// A selector that lets no window open: each SelectRegion gives the scripted outcome.
class FakeROI : public QelROI {
public:
    explicit FakeROI(CallLog& log) : m_log(log) {}
    int status = 0;                         // written by SelectRegion
    int regionCount = 0;                    // read as the region count
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // written by GetRect, in this order

    void SetRect(const QelRect& rect) override;
    void setSquare(bool square) override;
    void SelectRegion(const QelImage& image, int& status) override;
    int RegionCount() const override;
    void GetRect(QelRect& rect) const override;

private:
    CallLog& m_log;
};

// The video input, either a scripted one or the real one behind the log.
class RecVideo : public QelVideo {
public:
    RecVideo(CallLog& log, bool real) : m_log(log), m_real(real) {}
    std::deque<int> statuses;  // scripted: what each GetStatus writes (0 when none is left)

    void setConfFile(const QString& path) override;
    void Open() override;
    void GetStatus(int& status) override;
    void SetupImage(QelImage& image) override;
    void Grab(QelImage& image) override;
    void Close() override;

private:
    CallLog& m_log;
    bool m_real;
};

class RecFileAccess : public QelFileAccess {
public:
    explicit RecFileAccess(CallLog& log) : m_log(log) {}
    void setFileName(const QString& path) override;
    void Load(QelImage& image) override;
    void Save(const QelImage& image) override;

private:
    CallLog& m_log;
};

class RecDisplay : public QelDisplayEx {
public:
    RecDisplay(CallLog& log, QWidget* parent) : QelDisplayEx(parent), m_log(log) {}
    void Init() override;
    void SetImage(const QelImage& image) override;
    void ClearGraphics() override;
    void setDrawColor(int colour) override;
    void DrawRect(int index, const QelRect& rect) override;
    float Left() const override;
    float Top() const override;
    void setWidth(float twips) override;
    void setHeight(float twips) override;

private:
    CallLog& m_log;
};

// What happens while a dialog is open: nothing, or a step run inside a modal window's event
// loop, as events arrive while a real dialog's window is open.
using WhileOpen = std::function<void()>;
void runWhileOpen(const WhileOpen& step, QWidget* parent);

// Dialogs that open no window: each use hands back the next scripted path ("" when none).
class FakeSelectVideoConfFile : public frmSelectVideoConfFile {
public:
    FakeSelectVideoConfFile(CallLog& log, const WhileOpen& whileOpen) : m_log(log), m_whileOpen(whileOpen) {}
    QString path;
    void ShowModal(QWidget* parent) override;

private:
    CallLog& m_log;
    const WhileOpen& m_whileOpen;
};

template <class Dialog> class FakeFileDialog : public Dialog {
public:
    FakeFileDialog(CallLog& log, std::deque<QString>& paths, const WhileOpen& whileOpen)
        : m_log(log), m_paths(paths), m_whileOpen(whileOpen)
    {}

    // Logs the inputs as they stand when the dialog opens.
    void ShowModal(QWidget* parent) override
    {
        QString inputs = this->strPattern;
        if constexpr (requires { this->strDefaultExtension; })
            inputs += ", " + this->strDefaultExtension;
        {
            auto s = m_log.enter(QStringLiteral("%1.ShowModal(%2)").arg(QLatin1String(Name), inputs));
        }
        runWhileOpen(m_whileOpen, parent);
        this->strFilePath = m_paths.empty() ? QString() : m_paths.front();
        if (!m_paths.empty())
            m_paths.pop_front();
    }

private:
    static constexpr const char* Name = std::is_same_v<Dialog, frmFileLoad> ? "frmFileLoad" : "frmFileSave";
    CallLog& m_log;
    std::deque<QString>& m_paths;
    const WhileOpen& m_whileOpen;
};

// The parts of a window under test. The objects stay reachable here after the window has
// taken them over.
class RecParts : public frmMainParts {
public:
    CallLog log;
    bool realVideo = false;
    QString videoConfPath;          // what the video configuration dialog hands back
    std::deque<QString> loadPaths;  // what the load dialog hands back, one a use
    std::deque<QString> savePaths;
    WhileOpen whileDialogOpen;  // run inside each dialog while it is open

    RecVideo* video = nullptr;
    FakeROI* roi = nullptr;
    RecDisplay* display = nullptr;
    RecRect* rect = nullptr;
    std::map<QString, RecImage*> images;

    std::unique_ptr<QelImage> makeImage(const QString& name) override;
    std::unique_ptr<QelChangeImage> makeChangeImage() override;
    std::unique_ptr<QelBinFilter> makeBinFilter() override;
    std::unique_ptr<QelROI> makeROI() override;
    std::unique_ptr<QelVideo> makeVideo() override;
    std::unique_ptr<QelFileAccess> makeFileAccess() override;
    QelDisplayEx* makeDisplay(QWidget* window) override;
    std::unique_ptr<QelRect> makeRect() override;
    std::unique_ptr<frmSelectVideoConfFile> makeSelectVideoConfFile() override;
    std::unique_ptr<frmFileLoad> makeFileLoad() override;
    std::unique_ptr<frmFileSave> makeFileSave() override;
    void Sleep(int milliseconds) override;
};
