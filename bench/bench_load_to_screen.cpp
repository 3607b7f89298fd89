// From "Load Image" OK to the window painted with the new binary image: the window's load
// handling on the real component (read the file, copy it into the view's grey image,
// binarize, show) and the paint of the display, in a 1280 x 1024 window on the offscreen
// platform, beside the floor: reading the file into a new buffer.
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

#include <memory>
#include <random>

namespace {

class NoCamera : public frmSelectVideoConfFile {
public:
    void ShowModal(QWidget*) override { strVideoConfFilePath.clear(); }
};

// The load dialog, answered with the file at once.
class ChosenFile : public frmFileLoad {
public:
    explicit ChosenFile(QString file) : m_file(std::move(file)) {}
    void ShowModal(QWidget*) override { strFilePath = m_file; }

private:
    QString m_file;
};

class BenchParts : public frmMainParts {
public:
    explicit BenchParts(QString file) : m_file(std::move(file)) {}
    std::unique_ptr<frmSelectVideoConfFile> makeSelectVideoConfFile() override { return std::make_unique<NoCamera>(); }
    std::unique_ptr<frmFileLoad> makeFileLoad() override { return std::make_unique<ChosenFile>(m_file); }

private:
    QString m_file;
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

void BM_LoadToScreen(benchmark::State& state, int width, int height)
{
    const QString file = greyFile(width, height);
    frmMain window(std::make_unique<BenchParts>(file));
    window.Form_Load();
    window.resize(1280, 1024);
    window.show();
    auto* load = window.findChild<QPushButton*>(QStringLiteral("cmdLoadImage"));
    auto* view = window.findChild<QelImageView*>();
    QApplication::processEvents();
    for (auto _ : state) {
        load->click();
        view->repaint();
    }
}

void BM_ReadIntoNewBuffer(benchmark::State& state, int width, int height)
{
    const QString file = greyFile(width, height);
    const auto size = static_cast<size_t>(QFile(file).size());
    for (auto _ : state)
        readIntoNewBuffer(file, size);
}

const int registered = [] {
    for (auto [w, h] : {std::pair{4096, 3000}, std::pair{16384, 16384}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(("LoadToScreen/ours/" + size).c_str(), BM_LoadToScreen, w, h)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("LoadToScreen/read/" + size).c_str(), BM_ReadIntoNewBuffer, w, h)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}();

}  // namespace
