// Live mode through the real window and the real video input, from the test pattern at
// 1920 x 1080: the frames the source delivered beside the frames live showed (each grabbed,
// binarized and painted), at several requested rates; and how long an edit of the threshold
// box waits to be handled with live on beside live off.
//
// BM_LiveFrames: one iteration is one second of live mode, with the tools that follow the
// frames off or on (tools:1), the master view binarized plainly or with Sauvola at radius
// 15 (local:1), which prepares every frame before it is binarized, from an 8-bit source or a
// 16-bit one (bits:16, 12 significant bits, narrowed as each frame is grabbed). The counters are per second of the
// whole run; shown_share is shown / delivered (1 when every frame is shown). A frame is shown when it is handed to the
// display; painted_per_s counts the display's paints. BM_ThresholdEditLatency: an edit is queued as a key press is,
// behind whatever the window has to do already (a frame, a paint), and the time is until its handling has run.
#include "ViewBinarization.h"
#include "frmMain.h"
#include "kernels/LocalThreshold.h"
#include "frmSelectVideoConfFile.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Camera : public frmSelectVideoConfFile {
public:
    explicit Camera(QString path) : m_path(std::move(path)) {}
    void ShowModal(QWidget*) override { strVideoConfFilePath = m_path; }

private:
    QString m_path;
};

class CameraParts : public frmMainParts {
public:
    explicit CameraParts(QString path) : m_path(std::move(path)) {}
    std::unique_ptr<frmSelectVideoConfFile> makeSelectVideoConfFile() override
    {
        return std::make_unique<Camera>(m_path);
    }

private:
    QString m_path;
};

// The window started on the test pattern at 1920 x 1080 and the given frame rate, in 8-bit
// grey as the pattern makes it, or in 16-bit grey with 12 significant bits as an industrial
// camera delivers it; null when the camera is not ready (the benchmark then says so and skips).
std::unique_ptr<frmMain> windowOnTestPattern(QTemporaryDir& dir, int frameRate, int bits = 8)
{
    const QString path = dir.filePath(QStringLiteral("live.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    const QString source = bits == 16 ? QStringLiteral("\"videotestsrc pattern=ball ! video/x-raw,format=GRAY16_LE\"\n"
                                                       "SignificantBits=12")
                                      : QStringLiteral("videotestsrc pattern=ball");
    file.write(QStringLiteral("[Video]\nSource=%1\nWidth=1920\nHeight=1080\nFrameRate=%2\n")
                   .arg(source)
                   .arg(frameRate)
                   .toUtf8());
    file.close();
    auto window = std::make_unique<frmMain>(std::make_unique<CameraParts>(path));
    window->Form_Load();
    if (!window->cameraReady())
        return nullptr;
    return window;
}

void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Counts the paints of the display's picture.
class PaintCounter : public QObject {
public:
    std::uint64_t paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

QAction* liveAction(frmMain& window)
{
    return window.findChild<QAction*>(QStringLiteral("actLive"));
}

void BM_LiveFrames(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto window = windowOnTestPattern(dir, int(state.range(0)), int(state.range(3)));
    if (!window) {
        state.SkipWithError("the test pattern did not open");
        return;
    }
    if (state.range(1) != 0) {
        // Every tool that follows the frames: the histogram with its six thresholds, the grey
        // beneath the binary and the fragile band.
        for (const char* tool : {"actHistogram", "actGreyBeneath", "actFragileBand"})
            window->findChild<QAction*>(QLatin1String(tool))->trigger();
    }
    if (state.range(2) != 0) {
        ViewBinarization sauvola;
        sauvola.local = qel::kernels::LocalThresholdSettings::defaults(qel::kernels::LocalMethod::Sauvola);
        window->setBinarization(frmMain::View::Master, sauvola);
    }
    PaintCounter painted;
    window->findChild<QWidget*>(QStringLiteral("view"))->installEventFilter(&painted);
    liveAction(*window)->trigger();
    runEvents(300);  // the first frames, while the pipeline settles
    const frmMain::LiveCounts start = window->liveCounts();
    const std::uint64_t paintsBefore = painted.paints;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state)
        runEvents(1000);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const frmMain::LiveCounts end = window->liveCounts();
    const auto delivered = double(end.delivered - start.delivered);
    const auto shown = double(end.shown - start.shown);
    state.counters["delivered_per_s"] = delivered / seconds;
    state.counters["shown_per_s"] = shown / seconds;
    state.counters["painted_per_s"] = double(painted.paints - paintsBefore) / seconds;
    state.counters["shown_share"] = delivered > 0 ? shown / delivered : 0;
    state.counters["still_live"] = liveAction(*window)->isChecked() ? 1 : 0;
}
BENCHMARK(BM_LiveFrames)
    ->ArgNames({"fps", "tools", "local", "bits"})
    ->Args({30, 0, 0, 8})
    ->Args({60, 0, 0, 8})
    ->Args({60, 1, 0, 8})
    ->Args({60, 0, 1, 8})
    ->Args({60, 1, 1, 8})
    ->Args({120, 0, 0, 8})
    ->Args({60, 0, 0, 16})
    ->Args({60, 1, 0, 16})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ThresholdEditLatency(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto window = windowOnTestPattern(dir, 60);
    if (!window) {
        state.SkipWithError("the test pattern did not open");
        return;
    }
    const bool live = state.range(0) != 0;
    if (live)
        liveAction(*window)->trigger();
    runEvents(300);
    auto* box = window->findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
    std::size_t run = 0;
    for (auto _ : state) {
        const QString text = run++ % 2 ? QStringLiteral("101") : QStringLiteral("100");
        QMetaObject::invokeMethod(
            box, [box, text] { box->setText(text); }, Qt::QueuedConnection);
        while (box->text() != text)
            QCoreApplication::processEvents();
        state.PauseTiming();
        // Between two edits the window goes on as it would between two keys.
        runEvents(7);
        state.ResumeTiming();
    }
    state.counters["live"] = live && liveAction(*window)->isChecked() ? 1 : 0;
}
BENCHMARK(BM_ThresholdEditLatency)
    ->ArgName("live")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
