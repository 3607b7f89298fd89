/*
 * Picks the row loops that suit the CPU and runs them over an image in bands of rows. Each pixel
 * operation brings its arguments into the ranges its job struct promises, looks up the function
 * table of options.target, describes the work of one row for the splitting into threads, and hands
 * forRowBands a lambda that calls the table's row loop. Bands share the job read-only; the
 * counting operations also share a total, guarded by a mutex or held in an atomic. CPU checks and
 * the choice of a default target sit in function-local statics, so their answers hold for the life
 * of the process.
 */
#include "kernels/Kernels.h"

#include "kernels/KernelTargets.h"
#include "kernels/RowBands.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace qel::kernels {
namespace {

#if defined(__x86_64__)
// AVX-512 with BW, VL, VBMI and GFNI as the CPU reports them, and a system that saves the opmask
// and zmm registers on a switch of threads (XCR0 bits 5 to 7, with the SSE and AVX state of bits
// 1 and 2): without that, a CPU that has the instructions still may not run them.
bool runsAvx512()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The OSXSAVE bit has to be tested before xgetbv runs, because that instruction faults where
    // the system has not enabled it.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0)
        return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    // Bits 1, 2, 5, 6 and 7: 2 + 4 + 32 + 64 + 128 = 230 = 0xE6. All must be set, so one missing
    // state rules the target out.
    constexpr unsigned kZmmState = 0xE6;
    if ((low & kZmmState) != kZmmState)
        return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return false;
    const unsigned ebx = bit_AVX2 | bit_BMI2 | bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    const unsigned ecx = bit_AVX512VBMI | bit_GFNI;
    return (b & ebx) == ebx && (c & ecx) == ecx;
}
#endif

// The kernels of a target, or null where this build or this CPU has none.
const detail::TargetKernels* kernelsIfRun(Target target)
{
    switch (target) {
    case Target::Scalar: return &detail::scalarKernels();
#if defined(__x86_64__)
    // SSE2 is part of the x86-64 baseline, so it needs no check at run time.
    case Target::Sse2: return &detail::sse2Kernels();
    case Target::Avx2: {
        static const bool has = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return has ? &detail::avx2Kernels() : nullptr;
    }
    case Target::Avx512: {
        static const bool has = runsAvx512();
        return has ? &detail::avx512Kernels() : nullptr;
    }
#elif defined(__aarch64__)
    case Target::Neon: return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0 ? &detail::neonKernels() : nullptr;
#endif
    // Targets of another processor family end up here, such as Neon in an x86-64 build.
    default: return nullptr;
    }
}

// Slowest first.
constexpr Target kTargets[] = {Target::Scalar, Target::Sse2, Target::Avx2, Target::Avx512, Target::Neon};

Target bestTarget()
{
    // The last entry is the fastest only because kTargets is ordered by speed. The list is never
    // empty, since Scalar always has kernels, so back() is valid.
    static const Target best = supportedTargets().back();
    return best;
}

}  // namespace

const detail::TargetKernels& detail::kernelsOf(Target target)
{
    const detail::TargetKernels* kernels = kernelsIfRun(target);
    // The second lookup cannot give null: bestTarget() comes from the targets that passed this
    // same check.
    return kernels != nullptr ? *kernels : *kernelsIfRun(bestTarget());
}

Target activeTarget()
{
    static const Target active = [] {
        const char* force = std::getenv("QEL_FORCE_SCALAR");
        // Tested first, so it wins over QEL_TARGET when both are set.
        if (force != nullptr && std::strcmp(force, "1") == 0)
            return Target::Scalar;
        const char* named = std::getenv("QEL_TARGET");
        // Without a name the loop runs over an empty list, so strcmp never sees a null pointer. A
        // name that is unknown or not supported here matches nothing and leaves the best target.
        for (Target target : named != nullptr ? supportedTargets() : std::vector<Target>{})
            if (std::strcmp(named, targetName(target)) == 0)
                return target;
        return bestTarget();
    }();
    return active;
}

bool isSupported(Target target)
{
    return kernelsIfRun(target) != nullptr;
}

std::vector<Target> supportedTargets()
{
    std::vector<Target> targets;
    for (Target target : kTargets)
        if (kernelsIfRun(target) != nullptr)
            targets.push_back(target);
    return targets;
}

const char* targetName(Target target)
{
    switch (target) {
    case Target::Scalar: return "scalar";
    case Target::Sse2: return "sse2";
    case Target::Avx2: return "avx2";
    case Target::Avx512: return "avx512";
    case Target::Neon: return "neon";
    }
    return "?";
}

void binarize(GreyPixels src, MonoOutput dst, Size size, int threshold, Options options)
{
    // A threshold of 300 becomes the band 300 .. 255, which is empty and sets no pixel.
    binarize(src, dst, size, GreyBand{threshold, 255}, options);
}

void binarize(GreyPixels src, MonoOutput dst, Size size, GreyBand band, Options options)
{
    // The limits reach one past the grey values on the outer side so that a band wholly outside
    // them stays empty: 300 .. 400 becomes 256 .. 255, and -9 .. -3 becomes 0 .. -1. Clamping both
    // ends to 0 .. 255 would make them match 255 or 0.
    const detail::BinarizeJob job{src, dst, size.width, std::clamp(band.low, 0, 256), std::clamp(band.high, -1, 255)};
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    const detail::RowWork work{detail::Work::Binarize, size.height, std::size_t(size.width) + std::size_t(dst.stride),
                               options.threads};
    detail::forRowBands(work, [&](int y0, int y1) { kernels.binarizeRows(job, y0, y1); });
}

void logic(LogicOp op, MonoPixels a, MonoPixels b, MonoOutput dst, Size size, Corners area, Options options)
{
    // Clipped here, once; the row loops trust the area.
    detail::LogicJob job{op,
                         a,
                         b,
                         dst,
                         size.width,
                         std::max(std::min(area.x1, area.x2), 0),
                         std::max(std::min(area.y1, area.y2), 0),
                         std::min(std::max(area.x1, area.x2), size.width - 1),
                         std::min(std::max(area.y1, area.y2), size.height - 1)};
    // With a width of 100, corners at x 120 and 150 give left 120 and right 99, which is how an
    // area wholly outside shows itself.
    if (job.left > job.right || job.top > job.bottom) {
        // Nothing of the area is inside: every row black.
        job.left = job.right = 0;
        // Top above bottom marks every row as outside the area, while left and right of 0 still
        // keep the promise 0 <= left <= right < width.
        job.top = 1;
        job.bottom = 0;
    }
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    // Two source rows read and one written, each taken as long as a destination row.
    const detail::RowWork work{detail::Work::Logic, size.height, 3 * std::size_t(dst.stride), options.threads};
    detail::forRowBands(work, [&](int y0, int y1) { kernels.logicRows(job, y0, y1); });
}

void toDisplay(GreyPixels src, DisplayOutput dst, Size size, const GreyBand* band, Options options)
{
    detail::DisplayJob job{src, dst, size.width, band != nullptr, 0, 255};
    if (band != nullptr) {
        job.low = std::clamp(band->low, 0, 256);
        job.high = std::clamp(band->high, -1, 255);
    }
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    // One grey byte read and four display bytes written for each pixel.
    const detail::RowWork work{detail::Work::Display, size.height, 5 * std::size_t(size.width), options.threads};
    detail::forRowBands(work, [&](int y0, int y1) { kernels.displayRows(job, y0, y1); });
}

void histogram(GreyPixels src, Size size, std::uint64_t* counts, Options options)
{
    // Cleared before the bands start, since each of them adds to what is there.
    std::fill(counts, counts + 256, std::uint64_t(0));
    const detail::HistogramJob job{src, size.width};
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    const detail::RowWork work{detail::Work::Histogram, size.height, std::size_t(size.width), options.threads};
    std::mutex sum;
    detail::forRowBands(work, [&](int y0, int y1) {
        // Each band counts into its own array and takes the lock only to add the 256 sums, so
        // threads do not contend for every pixel.
        std::uint64_t band[256] = {};
        kernels.histogramRows(job, y0, y1, band);
        const std::lock_guard<std::mutex> lock(sum);
        for (int v = 0; v < 256; ++v)
            counts[v] += band[v];
    });
}

std::uint64_t whitePixels(MonoPixels src, Size size, Options options)
{
    const detail::WhiteJob job{src, size.width};
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    // Rounded up to whole bytes: 10 pixels take (10 + 7) / 8 = 2.
    const detail::RowWork work{detail::Work::White, size.height, std::size_t(size.width + 7) / 8, options.threads};
    std::atomic<std::uint64_t> white{0};
    // One atomic addition per band, after its rows are counted; the order in which bands finish
    // does not change the sum.
    detail::forRowBands(work, [&](int y0, int y1) { white += kernels.whiteRows(job, y0, y1); });
    return white.load();
}

}  // namespace qel::kernels
