// The batch command's whole work over 1000 camera-sized files (load, binarize both, EOR, with or
// without the inspection, the CSV row), through the function the command calls, beside read()
// of each file into a new buffer on the same number of threads. The files are 1920 x 1080
// 8-bit BMP made here in a temporary folder and read once before timing, so that they are in
// the page cache. Names are "<work>/<threads>T/1920x1080" for scripts/bench-table.
#include "files/QelFileAccess.h"
#include "BatchRun.h"
#include "Recipe.h"
#include "read_floor.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFiles = 1000;
constexpr int kMovedX = 3, kMovedY = -2;

// A machined plate on a dark, noisy background: a grid of holes; the processing images are
// moved by (3, -2), and each has a speck of its own in a different place.
int plateGrey(int x, int y, std::minstd_rand& noise)
{
    const bool plate = x >= 200 && x < 1720 && y >= 130 && y < 950;
    const int hx = (x - 200) % 160;
    const int hy = (y - 130) % 160;
    const bool hole = (hx - 80) * (hx - 80) + (hy - 80) * (hy - 80) < 30 * 30;
    return (plate && !hole ? 190 : 40) + int(noise() % 24);
}

QByteArray bmpFile(int speck)
{
    constexpr int kPalette = 256 * 4;
    constexpr int kPixels = 54 + kPalette;
    QByteArray bytes(kPixels + kWidth * kHeight, '\0');
    auto* b = reinterpret_cast<uchar*>(bytes.data());
    const auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uchar(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, std::uint32_t(bytes.size()));
    put32(10, kPixels);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    b[26] = 1;
    b[28] = 8;
    put32(34, std::uint32_t(kWidth * kHeight));
    put32(46, 256);
    for (int i = 0; i < 256; ++i)
        put32(54 + 4 * i, std::uint32_t(i * 0x010101));
    std::minstd_rand noise(std::uint32_t(speck + 7));
    const int sx = 300 + (speck * 37) % 1300;
    const int sy = 200 + (speck * 53) % 700;
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = b + kPixels + std::ptrdiff_t(kHeight - 1 - y) * kWidth;  // bottom-up
        for (int x = 0; x < kWidth; ++x) {
            const bool moved = speck >= 0;
            int grey = plateGrey(moved ? x - kMovedX : x, moved ? y - kMovedY : y, noise);
            if (moved && std::abs(x - sx) < 4 && std::abs(y - sy) < 4)
                grey = 255 - grey;
            row[x] = uchar(grey);
        }
    }
    return bytes;
}

struct Files {
    QTemporaryDir dir;
    QString master;
    QStringList images;
    std::vector<std::size_t> sizes;
};

const Files& files()
{
    static const std::unique_ptr<Files> made = [] {
        auto f = std::make_unique<Files>();
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            QFile file(f->dir.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::abort();
            return file.fileName();
        };
        f->master = write(QStringLiteral("master.bmp"), bmpFile(-1));
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray bytes = bmpFile(i);
            f->images << write(QStringLiteral("part-%1.bmp").arg(i, 4, 10, QLatin1Char('0')), bytes);
            f->sizes.push_back(std::size_t(bytes.size()));
        }
        // Into the page cache before any timing.
        for (int i = 0; i < kFiles; ++i)
            readIntoNewBuffer(f->images[i], f->sizes[std::size_t(i)]);
        return f;
    }();
    return *made;
}

Recipe recipe(bool inspect)
{
    Recipe r;
    r.operation = Recipe::Operation::Eor;
    r.inspect = inspect;
    r.inspection.search = 16;
    r.inspection.tolerance = 2;
    return r;
}

// The command's work: rows into a CSV text, as --csv collects them.
void batch(benchmark::State& state, bool inspect, int jobs)
{
    const Files& f = files();
    const BatchSetup setup(recipe(inspect), f.master);
    std::int64_t failed = 0;
    for (auto _ : state) {
        QByteArray csv = batchCsvHeader();
        runBatch(setup, f.images, jobs, [&](const BatchRow& row) {
            csv += batchCsvRow(row);
            failed += row.verdict != BatchRow::Verdict::Pass;
        });
        benchmark::DoNotOptimize(csv.data());
    }
    state.counters["images/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["not passed"] = double(failed) / double(state.iterations());
}

void readEach(benchmark::State& state, int jobs)
{
    const Files& f = files();
    for (auto _ : state) {
        std::atomic<int> next = 0;
        const auto work = [&] {
            for (int i = next++; i < kFiles; i = next++)
                readIntoNewBuffer(f.images[i], f.sizes[std::size_t(i)]);
        };
        std::vector<std::jthread> pool;
        for (int t = 0; t < jobs; ++t)
            pool.emplace_back(work);
    }
    state.counters["images/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}

void configure(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

}  // namespace

BENCHMARK_CAPTURE(batch, plain1, false, 1)->Apply(configure)->Name("Batch/plain-1T/1920x1080");
BENCHMARK_CAPTURE(batch, plain4, false, 4)->Apply(configure)->Name("Batch/plain-4T/1920x1080");
BENCHMARK_CAPTURE(batch, inspect1, true, 1)->Apply(configure)->Name("Batch/inspect-1T/1920x1080");
BENCHMARK_CAPTURE(batch, inspect4, true, 4)->Apply(configure)->Name("Batch/inspect-4T/1920x1080");
BENCHMARK_CAPTURE(readEach, read1, 1)->Apply(configure)->Name("Batch/read-1T/1920x1080");
BENCHMARK_CAPTURE(readEach, read4, 4)->Apply(configure)->Name("Batch/read-4T/1920x1080");

BENCHMARK_MAIN();
