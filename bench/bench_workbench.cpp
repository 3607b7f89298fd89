// A keystroke in the threshold box, whole (reading the text, binarizing the master image and
// showing it) beside the component calls it makes alone: what the window adds to them.
#include "kernels/QelChangeImage.h"
#include "widgets/QelDisplayEx.h"
#include "image/QelImage.h"
#include "widgets/QelImageView.h"
#include "frmMain.h"
#include "frmSelectVideoConfFile.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <random>

namespace {

QImage greyPicture(int width, int height)
{
    QImage grey(width, height, QImage::Format_Grayscale8);
    std::mt19937_64 random(7);
    auto* words = reinterpret_cast<quint64*>(grey.bits());
    for (qsizetype i = 0; i < grey.sizeInBytes() / 8; ++i)
        words[i] = random();
    return grey;
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (auto [w, h] : {std::pair{512, 480}, std::pair{4096, 3000}, std::pair{16384, 16384}})
        b->Args({w, h});
    b->ArgNames({"w", "h"});
    b->Unit(benchmark::kMillisecond);
}

// Two thresholds in turn, so that every run really binarizes again.
int threshold(std::size_t run)
{
    return run % 2 ? 101 : 100;
}

void BM_BinarizeAlone(benchmark::State& state)
{
    QelImage grey;
    grey.setPicture(greyPicture(int(state.range(0)), int(state.range(1))), 8, 0);
    QelImage binary;
    QelChangeImage binarizer;
    std::size_t run = 0;
    for (auto _ : state)
        binarizer.Binarize(grey, binary, threshold(run++));
}
BENCHMARK(BM_BinarizeAlone)->Apply(sizes);

void BM_BinarizeAndShow(benchmark::State& state)
{
    QelImage grey;
    grey.setPicture(greyPicture(int(state.range(0)), int(state.range(1))), 8, 0);
    QelImage binary;
    QelChangeImage binarizer;
    QelDisplayEx display;
    display.Init();
    std::size_t run = 0;
    for (auto _ : state) {
        binarizer.Binarize(grey, binary, threshold(run++));
        display.SetImage(binary);
    }
}
BENCHMARK(BM_BinarizeAndShow)->Apply(sizes);

// The window on the real component, started without a camera.
class NoCamera : public frmSelectVideoConfFile {
public:
    void ShowModal(QWidget*) override { strVideoConfFilePath.clear(); }
};

class BenchParts : public frmMainParts {
public:
    std::map<QString, QelImage*> images;
    std::unique_ptr<QelImage> makeImage(const QString& name) override
    {
        auto image = std::make_unique<QelImage>();
        images[name] = image.get();
        return image;
    }
    std::unique_ptr<frmSelectVideoConfFile> makeSelectVideoConfFile() override { return std::make_unique<NoCamera>(); }
};

void BM_ThresholdKeystroke(benchmark::State& state)
{
    auto parts = std::make_unique<BenchParts>();
    BenchParts& kept = *parts;
    frmMain window(std::move(parts));
    kept.images.at(QStringLiteral("QelImageMaster"))
        ->setPicture(greyPicture(int(state.range(0)), int(state.range(1))), 8, 0);
    window.Form_Load();
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
    std::size_t run = 0;
    for (auto _ : state)
        box->setText(QString::number(threshold(run++)));
}
BENCHMARK(BM_ThresholdKeystroke)->Apply(sizes);

// From a change of the threshold text to the new picture painted in a 1280 x 1024 window
// (rendered offscreen, the image fitted), beside one frame at 60 Hz: with the binarization
// finished in the background ("deferred", the display sampling the grey pixels) and done at
// once before the paint ("at-once", as before). "deferred-after-idle" leaves the window idle
// for a while before each keystroke, as between a person's keystrokes, so that the background
// has finished the previous binarization. "KeystrokeThenRead" also reads the binary image
// afterwards, as a save or a logic operation would: the whole binarization, finished.
constexpr double FrameMs = 1000.0 / 60.0;

class DisplayPaints : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

class KeystrokeParts : public BenchParts {
public:
    explicit KeystrokeParts(bool deferred) : m_deferred(deferred) {}
    std::unique_ptr<QelChangeImage> makeChangeImage() override
    {
        return m_deferred ? std::make_unique<QelChangeImage>()
                          : std::make_unique<QelChangeImage>(0, std::numeric_limits<std::int64_t>::max());
    }

private:
    bool m_deferred;
};

void keystrokeToPixels(benchmark::State& state, int width, int height, bool deferred, bool thenRead,
                       bool idleBefore = false)
{
    auto parts = std::make_unique<KeystrokeParts>(deferred);
    KeystrokeParts& kept = *parts;
    frmMain window(std::move(parts));
    QelImage& master = *kept.images.at(QStringLiteral("QelImageMaster"));
    const QelImage& masterBinary = *kept.images.at(QStringLiteral("QelImageMasterBin"));
    master.setPicture(greyPicture(width, height), 8, 0);
    window.Form_Load();
    window.resize(1280, 1024);
    QApplication::processEvents();
    auto* box = window.findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
    auto* view = window.findChild<QelImageView*>();
    DisplayPaints paints;
    view->installEventFilter(&paints);
    const auto keystroke = [&](std::size_t run) {
        const int before = paints.count;
        box->setText(QString::number(threshold(run)));
        QApplication::processEvents();
        if (thenRead)
            benchmark::DoNotOptimize(masterBinary.picture().constBits());
        return paints.count > before;
    };
    // The first keystrokes allocate the buffers that the later ones reuse.
    std::size_t run = 0;
    for (int i = 0; i < 3; ++i)
        keystroke(run++);
    const auto start = std::chrono::steady_clock::now();
    double idleMs = 0;
    for (auto _ : state) {
        if (idleBefore) {
            state.PauseTiming();
            const auto idleStart = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            idleMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - idleStart).count();
            state.ResumeTiming();
        }
        if (!keystroke(run++)) {
            state.SkipWithError("the display was not painted");
            break;
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() - idleMs;
    state.counters["of_60Hz_frame"] =
        ms / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations())) / FrameMs;
    state.counters["display_width"] = view->width();
    state.counters["display_height"] = view->height();
}

const bool keystrokeRegistered = [] {
    for (auto [w, h] : {std::pair{4096, 3000}, std::pair{16384, 16384}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        for (const bool deferred : {true, false})
            benchmark::RegisterBenchmark(
                ("Keystroke/" + std::string(deferred ? "deferred" : "at-once") + "/" + size).c_str(),
                [=](benchmark::State& s) { keystrokeToPixels(s, w, h, deferred, false); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark(("Keystroke/deferred-after-idle/" + size).c_str(),
                                     [=](benchmark::State& s) { keystrokeToPixels(s, w, h, true, false, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(40);
        benchmark::RegisterBenchmark(("KeystrokeThenRead/deferred/" + size).c_str(),
                                     [=](benchmark::State& s) { keystrokeToPixels(s, w, h, true, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
