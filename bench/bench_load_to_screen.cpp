// From "Load Image" OK to the window painted with the new picture: the window's load handling
// on the real component (read the file, copy it into the view's grey image, binarize, show)
// and the paint of the display, in a 1280 x 1024 window on the offscreen platform, beside the
// floor: reading the file into a new buffer. Between two samples another image is loaded, as
// a user loading file after file does, so that no buffer of the size is left over to reuse.
// "ours" times the first picture on the screen; "ours-then-binary" also waits for the whole
// binary image, as a save or a logic operation right after the load would.
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "read_floor.h"
#include "widgets/QelImageView.h"
#include "frmFileLoad.h"
#include "frmMain.h"
#include "frmSelectVideoConfFile.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

class NoCamera : public frmSelectVideoConfFile {
public:
    void ShowModal(QWidget*) override { strVideoConfFilePath.clear(); }
};

// The load dialog, answered at once with the file the benchmark chose.
class ChosenFile : public frmFileLoad {
public:
    explicit ChosenFile(const QString& file) : m_file(file) {}
    void ShowModal(QWidget*) override { strFilePath = m_file; }

private:
    const QString& m_file;
};

class BenchParts : public frmMainParts {
public:
    QString file;
    std::map<QString, QelImage*> images;
    std::unique_ptr<QelImage> makeImage(const QString& name) override
    {
        auto image = std::make_unique<QelImage>();
        images[name] = image.get();
        return image;
    }
    std::unique_ptr<frmSelectVideoConfFile> makeSelectVideoConfFile() override { return std::make_unique<NoCamera>(); }
    std::unique_ptr<frmFileLoad> makeFileLoad() override { return std::make_unique<ChosenFile>(file); }
};

// A grey camera-like file: noise around a gradient, so that the binary image is not flat.
QString greyFile(int width, int height)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("%1x%2.bmp").arg(width).arg(height));
    if (!QFile::exists(path)) {
        QImage grey(width, height, QImage::Format_Grayscale8);
        std::mt19937 random(3);
        for (int y = 0; y < height; ++y) {
            uchar* row = grey.scanLine(y);
            for (int x = 0; x < width; ++x)
                row[x] = static_cast<uchar>((x * 255 / width + static_cast<int>(random() % 32)) & 0xFF);
        }
        QelImage image;
        image.setPicture(grey, 8, 0);
        QelFileAccess access;
        access.setFileName(path);
        access.Save(image);
    }
    return path;
}

// The other image loaded between two samples: of another size than the one measured.
QSize otherSize(int width, int height)
{
    return width == 4096 && height == 3000 ? QSize(3000, 4096) : QSize(4096, 3000);
}

void BM_LoadToScreen(benchmark::State& state, int width, int height, bool thenBinary)
{
    const QString file = greyFile(width, height);
    const QSize other = otherSize(width, height);
    const QString otherFile = greyFile(other.width(), other.height());
    auto parts = std::make_unique<BenchParts>();
    BenchParts& kept = *parts;
    frmMain window(std::move(parts));
    window.Form_Load();
    window.resize(1280, 1024);
    window.show();
    auto* load = window.findChild<QPushButton*>(QStringLiteral("cmdLoadImage"));
    auto* view = window.findChild<QelImageView*>();
    const QelImage& binary = *kept.images.at(QStringLiteral("QelImageMasterBin"));
    QApplication::processEvents();
    const auto loadOther = [&] {
        kept.file = otherFile;
        load->click();
        view->repaint();
        benchmark::DoNotOptimize(binary.picture().constBits());
        kept.file = file;
    };
    // The first loads take memory the process has never had, which costs far more than a
    // user's later loads (and varies with what the system did before).
    for (int i = 0; i < 2; ++i) {
        loadOther();
        load->click();
        benchmark::DoNotOptimize(binary.picture().constBits());
    }
    for (auto _ : state) {
        state.PauseTiming();
        loadOther();
        state.ResumeTiming();
        load->click();
        view->repaint();
        if (thenBinary)
            benchmark::DoNotOptimize(binary.picture().constBits());
    }
}

void BM_ReadIntoNewBuffer(benchmark::State& state, int width, int height, bool largePages)
{
    const QString file = greyFile(width, height);
    const auto size = static_cast<size_t>(QFile(file).size());
    for (auto _ : state) {
        if (largePages)
            readIntoNewLargePages(file, size);
        else
            readIntoNewBuffer(file, size);
    }
}

const int registered = [] {
    for (auto [w, h] : {std::pair{4096, 3000}, std::pair{16384, 16384}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        const auto add = [&](const std::string& name, auto function, bool option) {
            benchmark::RegisterBenchmark(("LoadToScreen/" + name + "/" + size).c_str(), function, w, h, option)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        };
        add("ours", BM_LoadToScreen, false);
        add("ours-then-binary", BM_LoadToScreen, true);
        add("read", BM_ReadIntoNewBuffer, false);
        add("read-large-pages", BM_ReadIntoNewBuffer, true);
    }
    return 0;
}();

}  // namespace
