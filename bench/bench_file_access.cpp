// BMP loading and saving at the workbench's largest and a typical camera size, beside the
// floor (reading the file's bytes) and Qt's own reader and writer on the same files.
#include "QelFileAccess.h"
#include "QelImage.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <tuple>

namespace {

enum Kind { Binary = 1, Grey = 8, InvertedGrey = -8 };

QImage picture(int width, int height, int kind)
{
    QImage p(width, height, kind == Binary ? QImage::Format_Mono : QImage::Format_Grayscale8);
    std::memset(p.bits(), 0x5A, static_cast<size_t>(p.sizeInBytes()));
    if (kind == Binary)
        p.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return p;
}

// A file per size and kind, written once. The inverted grey file has the palette white to
// black, which Load maps pixel by pixel instead of taking the grey ramp as it is.
QString file(int width, int height, int kind)
{
    static QTemporaryDir dir;
    static std::map<std::tuple<int, int, int>, QString> made;
    QString& path = made[{width, height, kind}];
    if (path.isEmpty()) {
        path = dir.filePath(QStringLiteral("%1x%2-%3.bmp").arg(width).arg(height).arg(kind));
        QImage p = picture(width, height, kind);
        if (kind == InvertedGrey) {
            p = p.convertToFormat(QImage::Format_Indexed8);
            QList<QRgb> table;
            for (int i = 0; i < 256; ++i)
                table.append(qRgb(255 - i, 255 - i, 255 - i));
            p.setColorTable(table);
        }
        QImageWriter(path, "bmp").write(p);
    }
    return path;
}

void args(benchmark::internal::Benchmark* b)
{
    for (auto [w, h] : {std::pair{4096, 3000}, std::pair{16384, 16384}})
        for (int kind : {Binary, Grey, InvertedGrey})
            b->Args({w, h, kind});
    b->ArgNames({"w", "h", "kind"});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

QString fileFor(const benchmark::State& state)
{
    return file(int(state.range(0)), int(state.range(1)), int(state.range(2)));
}

void setBytes(benchmark::State& state, const QString& path)
{
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}

void BM_ReadFileBytes(benchmark::State& state)
{
    const QString path = fileFor(state);
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(f.readAll());
    }
    setBytes(state, path);
}

void BM_QImageReader(benchmark::State& state)
{
    QImageReader::setAllocationLimit(4096);
    const QString path = fileFor(state);
    for (auto _ : state) {
        QImageReader reader(path, "bmp");
        benchmark::DoNotOptimize(reader.read());
    }
    setBytes(state, path);
}

void BM_Load(benchmark::State& state)
{
    const QString path = fileFor(state);
    QelFileAccess access;
    access.setFileName(path);
    for (auto _ : state) {
        QelImage image;
        access.Load(image);
        benchmark::DoNotOptimize(image.picture().constBits());
    }
    setBytes(state, path);
}

void saveArgs(benchmark::internal::Benchmark* b)
{
    for (auto [w, h] : {std::pair{4096, 3000}, std::pair{16384, 16384}})
        for (int kind : {Binary, Grey})
            b->Args({w, h, kind});
    b->ArgNames({"w", "h", "kind"});
    b->Unit(benchmark::kMillisecond);
    b->UseRealTime();
}

void BM_QImageWriter(benchmark::State& state)
{
    static QTemporaryDir dir;
    const QImage p = picture(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    const QString path = dir.filePath(QStringLiteral("out.bmp"));
    for (auto _ : state)
        QImageWriter(path, "bmp").write(p);
}

void BM_Save(benchmark::State& state)
{
    static QTemporaryDir dir;
    const int kind = int(state.range(2));
    QelImage image;
    image.setPicture(picture(int(state.range(0)), int(state.range(1)), kind), kind, 0);
    QelFileAccess access;
    access.setFileName(dir.filePath(QStringLiteral("out.bmp")));
    for (auto _ : state)
        access.Save(image);
}

}  // namespace

BENCHMARK(BM_ReadFileBytes)->Apply(args);
BENCHMARK(BM_QImageReader)->Apply(args);
BENCHMARK(BM_Load)->Apply(args);
BENCHMARK(BM_QImageWriter)->Apply(saveArgs);
BENCHMARK(BM_Save)->Apply(saveArgs);

BENCHMARK_MAIN();
