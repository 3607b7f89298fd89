// Loading PNG and TIFF files of 8- and 16-bit grey at a camera's size, ours beside OpenCV's
// imread of the same file (which keeps 16-bit samples as they are, where ours also narrows
// them to the 8-bit picture). The files are written once by OpenCV, camera-like (a gradient
// with noise), its default compression for each kind. Names are work/implementation/size.
#include "files/QelFileAccess.h"
#include "image/QelImage.h"

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace {

constexpr int Width = 4096;
constexpr int Height = 3000;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A picture as a camera gives it: light falling off across it, and sensor noise.
cv::Mat cameraLike(int depth)
{
    cv::Mat picture(Height, Width, depth == 16 ? CV_16UC1 : CV_8UC1);
    std::mt19937 noise(3);
    const int top = depth == 16 ? 4095 : 255;  // a 12-bit camera in 16-bit words
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const int value = std::clamp(top / 4 + (top / 2) * x / Width + int(noise() % 16) * top / 255, 0, top);
            if (depth == 16)
                picture.at<std::uint16_t>(y, x) = static_cast<std::uint16_t>(value);
            else
                picture.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(value);
        }
    return picture;
}

// The file of a kind ("png", "tif") and depth, written once.
std::string file(const std::string& kind, int depth)
{
    static std::map<std::string, std::string> made;
    std::string& path = made[kind + std::to_string(depth)];
    if (path.empty()) {
        path = folder()
                   .filePath(QStringLiteral("%1-%2.%3").arg(depth).arg(Width).arg(QString::fromStdString(kind)))
                   .toStdString();
        cv::imwrite(path, cameraLike(depth));
    }
    return path;
}

void ours(benchmark::State& state, const std::string& kind, int depth)
{
    const std::string path = file(kind, depth);
    QelFileAccess access;
    access.setFileName(QString::fromStdString(path));
    QelImage image;
    for (auto _ : state) {
        access.Load(image);
        benchmark::DoNotOptimize(image.picture().constBits());
    }
}

void opencv(benchmark::State& state, const std::string& kind, int depth)
{
    const std::string path = file(kind, depth);
    for (auto _ : state) {
        const cv::Mat picture = cv::imread(path, cv::IMREAD_UNCHANGED);
        if (picture.empty())
            state.SkipWithError("imread failed");
        benchmark::DoNotOptimize(picture.data);
    }
}

void registerAll()
{
    for (const char* kind : {"png", "tif"})
        for (int depth : {8, 16})
            for (const bool mine : {true, false}) {
                const QString name = QStringLiteral("%1%2/%3/%4x%5")
                                         .arg(QLatin1StringView(kind[0] == 'p' ? "LoadPng" : "LoadTiff"))
                                         .arg(depth)
                                         .arg(QLatin1StringView(mine ? "ours" : "opencv"))
                                         .arg(Width)
                                         .arg(Height);
                benchmark::RegisterBenchmark(name.toStdString().c_str(), mine ? ours : opencv, std::string(kind), depth)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
}

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
