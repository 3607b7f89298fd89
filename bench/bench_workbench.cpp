// A keystroke in the threshold box, whole (reading the text, binarizing the master image and
// showing it) beside the component calls it makes alone: what the window adds to them.
#include "QelChangeImage.h"
#include "QelDisplayEx.h"
#include "QelImage.h"
#include "frmMain.h"
#include "frmSelectVideoConfFile.h"

#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <map>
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

}  // namespace
