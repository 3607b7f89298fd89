// Local thresholds and the blob count at every threshold: ours beside OpenCV, one thread, in one
// process on the same camera-like image. Each side does the whole work a user waits for, grey
// image in, binary image (or the 256 counts) out. Names are "<operation>/<implementation>/<size>"
// for scripts/bench-table.
#include "kernels/Kernels.h"
#include "kernels/LocalThreshold.h"
#include "kernels/ThresholdSweep.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qel::kernels::LocalMethod;
using qel::kernels::LocalThresholdSettings;

constexpr int kWidth = 1920, kHeight = 1080;
// This text only ends up in the benchmark names and is not derived from kWidth and kHeight, so a
// change of either has to be repeated here.
const std::string kSize = "1920x1080";

// A printed label lit from one side: dark strokes on a background whose light falls off to the
// right, with a little sensor noise.
const cv::Mat& label()
{
    // Built on the first call and shared afterwards. Each benchmark calls label() before its loop,
    // so drawing the picture is never timed.
    static const cv::Mat grey = [] {
        cv::Mat g(kHeight, kWidth, CV_8UC1);
        std::uint32_t noise = 1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Unsigned arithmetic wraps at 32 bits, and the fixed start value gives the same
                // noise in every run.
                noise = noise * 1664525U + 1013904223U;
                // Integer arithmetic: 220 at x = 0, down to 220 - 149 = 71 at x = 1919.
                const int light = 220 - x * 150 / kWidth;
                // Strokes are 9 columns wide and repeat every 36; down the image they run for 80
                // rows, then pause for 40.
                const bool stroke = (x / 9) % 4 == 0 && (y / 40) % 3 != 2;
                // The top three bits add 0 to 7. The extremes are 71 - 35 + 0 = 36 and 220 + 7 =
                // 227, so the cast never wraps.
                g.at<std::uint8_t>(y, x) =
                    static_cast<std::uint8_t>(light - (stroke ? light / 2 : 0) + int(noise >> 29));
            }
        return g;
    }();
    return grey;
}

struct LocalCase {
    const char* name;
    LocalMethod method;
    int opencvKind;  // -1: cv::adaptiveThreshold
};

constexpr LocalCase kLocal[] = {{"LocalMean", LocalMethod::LocalMean, -1},
                                {"Niblack", LocalMethod::Niblack, cv::ximgproc::BINARIZATION_NIBLACK},
                                {"Sauvola", LocalMethod::Sauvola, cv::ximgproc::BINARIZATION_SAUVOLA}};

// Ours: the grey image relative to its local thresholds, binarized at 128 into packed rows.
void ours(benchmark::State& state, LocalMethod method, int radius)
{
    const cv::Mat& grey = label();
    LocalThresholdSettings settings = LocalThresholdSettings::defaults(method);
    settings.radius = radius;
    qel::kernels::LocalThreshold kernel;
    std::vector<std::uint8_t> prepared(std::size_t(kWidth) * kHeight);
    // Packed rows are padded to whole 32-bit words: 1920 pixels take 60 words, 240 bytes; 1921
    // would take 244.
    const std::ptrdiff_t monoStride = (kWidth + 31) / 32 * 4;
    std::vector<std::uint8_t> mono(std::size_t(monoStride) * kHeight);
    const qel::kernels::Options one{qel::kernels::activeTarget(), 1};
    for (auto _ : state) {
        kernel.prepare({grey.data, std::ptrdiff_t(grey.step)}, {kWidth, kHeight}, settings, prepared.data(), kWidth,
                       one);
        qel::kernels::binarize({prepared.data(), kWidth}, {mono.data(), monoStride}, {kWidth, kHeight}, 128, one);
        // Handing over the pointer and then clobbering memory keeps the compiler from dropping
        // writes that nothing here reads.
        benchmark::DoNotOptimize(mono.data());
        benchmark::ClobberMemory();
    }
}

void opencv(benchmark::State& state, const LocalCase& c, int radius)
{
    // This setting holds for the whole process, not just for this run.
    cv::setNumThreads(1);
    const cv::Mat& grey = label();
    // Already of the result's size and type, so OpenCV writes into it instead of allocating inside
    // the timed loop.
    cv::Mat out(kHeight, kWidth, CV_8UC1);
    const LocalThresholdSettings settings = LocalThresholdSettings::defaults(c.method);
    for (auto _ : state) {
        // Niblack's constant is 0, so only a negative kind may select the plain mean. OpenCV wants
        // an odd window side: radius 15 gives 31, radius 127 gives 255.
        if (c.opencvKind < 0)
            cv::adaptiveThreshold(grey, out, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, 2 * radius + 1, 0);
        else
            cv::ximgproc::niBlackThreshold(grey, out, 255, cv::THRESH_BINARY, 2 * radius + 1, settings.k, c.opencvKind,
                                           settings.r);
        benchmark::DoNotOptimize(out.data);
        benchmark::ClobberMemory();
    }
}

void sweepOurs(benchmark::State& state)
{
    const cv::Mat& grey = label();
    qel::kernels::ThresholdSweep sweep;
    qel::kernels::ThresholdSweep::Counts counts{};
    for (auto _ : state) {
        sweep.blobCounts({grey.data, std::ptrdiff_t(grey.step)}, {kWidth, kHeight}, 1, counts);
        benchmark::DoNotOptimize(counts.data());
    }
}

// The same counts by 256 labellings, each after its own threshold.
void sweepOpencv(benchmark::State& state)
{
    cv::setNumThreads(1);
    const cv::Mat& grey = label();
    cv::Mat binary, labels;
    std::vector<int> counts(256);
    for (auto _ : state) {
        for (int t = 0; t < 256; ++t) {
            // THRESH_BINARY keeps pixels strictly above its level, so t - 1 keeps those at or
            // above t. At t = 0 the level is -1 and the whole image is foreground.
            cv::threshold(grey, binary, t - 1, 255, cv::THRESH_BINARY);
            // OpenCV counts the background as a label, hence the - 1: the full image at t = 0
            // gives 2 - 1 = 1 blob. The 8 joins diagonal neighbours.
            counts[std::size_t(t)] = cv::connectedComponents(binary, labels, 8, CV_32S) - 1;
        }
        benchmark::DoNotOptimize(counts.data());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (const LocalCase& c : kLocal)
        for (int radius : {15, 127}) {
            const std::string op = std::string(c.name) + "-r" + std::to_string(radius);
            // Captured by value, because the benchmarks run only after these loops have ended.
            benchmark::RegisterBenchmark((op + "/ours-1T/" + kSize).c_str(), [c, radius](benchmark::State& s) {
                ours(s, c.method, radius);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((op + "/opencv-1T/" + kSize).c_str(), [c, radius](benchmark::State& s) {
                opencv(s, c, radius);
            })->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark(("BlobSweep/ours-1T/" + kSize).c_str(), sweepOurs)->Unit(benchmark::kMillisecond);
    // Three iterations already mean 768 thresholds and labellings.
    benchmark::RegisterBenchmark(("BlobSweep/opencv-256x-1T/" + kSize).c_str(), sweepOpencv)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    // Takes the library's own flags, such as a name filter, out of the arguments, so it has to
    // come before the run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
