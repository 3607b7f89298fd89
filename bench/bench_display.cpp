// Painting and SetImage of the display on large binary pictures, beside Qt's own scaled
// drawImage of the same Mono picture and beside converting the whole picture per paint.
#include "widgets/QelDisplayEx.h"
#include "image/QelImage.h"
#include "widgets/QelImageView.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

namespace {

const QSize ViewSize(1024, 768);

// A noisy binary picture, made once per size.
const QImage& picture(int width, int height)
{
    static std::map<std::pair<int, int>, QImage> made;
    QImage& mono = made[{width, height}];
    if (mono.isNull()) {
        mono = QImage(width, height, QImage::Format_Mono);
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        std::mt19937_64 random(42);
        auto* words = reinterpret_cast<quint64*>(mono.bits());
        for (qsizetype i = 0; i < mono.sizeInBytes() / 8; ++i)
            words[i] = random();
    }
    return mono;
}

// Arguments: width, height, zoom (0 = fitted, 1 = one device pixel per image pixel).
void args(benchmark::internal::Benchmark* b)
{
    for (auto [w, h] : {std::pair{4096, 3000}, std::pair{16384, 16384}})
        for (int zoom : {0, 1})
            b->Args({w, h, zoom});
    b->ArgNames({"w", "h", "zoom"});
    b->Unit(benchmark::kMicrosecond);
}

void BM_DisplayPaint(benchmark::State& state)
{
    QelImage image;
    image.setPicture(picture(int(state.range(0)), int(state.range(1))), 1, 0);
    QelDisplayEx display;
    display.resize(ViewSize);
    display.SetImage(image);
    display.setDrawColor(16711680);
    QImage target(ViewSize, QImage::Format_RGB32);
    display.render(&target);  // lays the view out
    if (state.range(2) == 1) {
        auto* view = display.findChild<QelImageView*>();
        view->zoomAt(QPointF(ViewSize.width() / 2.0, ViewSize.height() / 2.0), 1.0 / view->scale());
    }
    for (auto _ : state) {
        display.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DisplayPaint)->Apply(args);

// A grey picture shown thresholded, in a view of the workbench window's size: with the samples
// made anew (another picture of the size at every paint, as after a load) or kept (another
// threshold at every paint, as after a keystroke).
void BM_DisplayPaintThresholdedGrey(benchmark::State& state)
{
    const QSize size(int(state.range(0)), int(state.range(1)));
    std::array<QImage, 2> greys;
    std::mt19937 random(7);
    for (QImage& grey : greys) {
        grey = QImage(size, QImage::Format_Grayscale8);
        for (int y = 0; y < size.height(); ++y)
            std::generate_n(grey.scanLine(y), size.width(), [&] { return static_cast<uchar>(random()); });
    }
    const QSize viewSize(1151, 951);
    QelImageView view;
    view.resize(viewSize);
    QImage target(viewSize, QImage::Format_RGB32);
    view.setThresholdedPicture(greys[0], 128);
    view.render(&target);
    const bool fresh = state.range(2) == 1;
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        view.setThresholdedPicture(greys[fresh ? turn % 2 : 0], fresh ? 128 : 100 + turn % 2);
        view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DisplayPaintThresholdedGrey)
    ->Args({4096, 3000, 1})
    ->Args({4096, 3000, 0})
    ->ArgNames({"w", "h", "fresh"})
    ->Unit(benchmark::kMicrosecond);

// Qt's drawImage of the visible source area, nearest neighbour, onto the same target.
void BM_QtDrawImage(benchmark::State& state)
{
    const QImage& mono = picture(int(state.range(0)), int(state.range(1)));
    QImage target(ViewSize, QImage::Format_RGB32);
    const QSizeF shown =
        state.range(2) == 1 ? QSizeF(ViewSize) : QSizeF(mono.size()).scaled(QSizeF(ViewSize), Qt::KeepAspectRatio);
    const QRectF source =
        state.range(2) == 1
            ? QRectF(QPointF(mono.width() - ViewSize.width(), mono.height() - ViewSize.height()) / 2, QSizeF(ViewSize))
            : QRectF(QPointF(0, 0), QSizeF(mono.size()));
    for (auto _ : state) {
        QPainter painter(&target);
        painter.fillRect(target.rect(), Qt::darkGray);
        painter.drawImage(QRectF(QPointF(0, 0), shown), mono, source);  // Qt may use several threads
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_QtDrawImage)->Apply(args);

// What a paint costs when it converts the whole picture to 32 bits first (4096 x 3000 only:
// at 16384 x 16384 that is a 1 GiB buffer per paint).
void BM_ConvertWholeThenDraw(benchmark::State& state)
{
    const QImage& mono = picture(int(state.range(0)), int(state.range(1)));
    QImage target(ViewSize, QImage::Format_RGB32);
    const QSizeF shown = QSizeF(mono.size()).scaled(QSizeF(ViewSize), Qt::KeepAspectRatio);
    for (auto _ : state) {
        const QImage argb = mono.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&target);
        painter.fillRect(target.rect(), Qt::darkGray);
        painter.drawImage(QRectF(QPointF(0, 0), shown), argb);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_ConvertWholeThenDraw)->Args({4096, 3000, 0})->ArgNames({"w", "h", "zoom"})->Unit(benchmark::kMicrosecond);

// SetImage shares the picture; a deep copy of it is the alternative it avoids.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({4096, 3000})->Args({16384, 16384})->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);
}

void BM_DisplaySetImage(benchmark::State& state)
{
    QelImage image;
    image.setPicture(picture(int(state.range(0)), int(state.range(1))), 1, 0);
    QelDisplayEx display;
    display.resize(ViewSize);
    for (auto _ : state)
        display.SetImage(image);
}
BENCHMARK(BM_DisplaySetImage)->Apply(sizes);

void BM_DeepCopy(benchmark::State& state)
{
    const QImage& mono = picture(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        QImage copy = mono.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(BM_DeepCopy)->Apply(sizes);

}  // namespace
