#include "Kernels.h"

#include "KernelTargets.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <mutex>
#include <new>

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace qel::kernels {
namespace {

// The kernels of a target, or null where this build or this CPU has none.
const detail::TargetKernels* kernelsIfRun(Target target)
{
    switch (target) {
    case Target::Scalar: return &detail::scalarKernels();
#if defined(__x86_64__)
    case Target::Sse2: return &detail::sse2Kernels();
    case Target::Avx2: {
        static const bool has = [] {
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
        }();
        return has ? &detail::avx2Kernels() : nullptr;
    }
#elif defined(__aarch64__)
    case Target::Neon: return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0 ? &detail::neonKernels() : nullptr;
#endif
    default: return nullptr;
    }
}

// Slowest first.
constexpr Target kTargets[] = {Target::Scalar, Target::Sse2, Target::Avx2, Target::Neon};

Target bestTarget()
{
    static const Target best = supportedTargets().back();
    return best;
}

// A target the CPU cannot run falls back to the best one it can.
const detail::TargetKernels& kernelsOf(Target target)
{
    const detail::TargetKernels* kernels = kernelsIfRun(target);
    return kernels != nullptr ? *kernels : *kernelsIfRun(bestTarget());
}

// Waking a pool thread costs some 10 to 20 us here, as much as binarizing a megapixel, so a
// thread gets at least this many bytes of pixels to read and write. bench_kernels' *Threads
// runs: binarizing 2896 x 2172 (7 MB) gains from 2 threads, 2048 x 1536 (3.5 MB) does not;
// AND at 4096 x 3000 (4.6 MB) does not either. Beyond kMaxThreads memory bandwidth is the
// limit.
constexpr std::size_t kMinBytesPerThread = std::size_t(3) << 20;
constexpr int kMaxThreads = 12;

// Threads for automatic splitting: the calling one and the pool's.
int automaticThreads()
{
    static const int n = std::max(1, std::min(kMaxThreads, QThread::idealThreadCount()));
    return n;
}

// A pool of its own, so that long tasks others give the global pool never hold up a kernel.
// It is never destroyed: its idle threads end with the process, whatever the order in which
// static objects go.
QThreadPool& kernelPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, automaticThreads() - 1));
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

int threadsFor(int requested, int rows, std::size_t bytesPerRow)
{
    std::size_t n = std::size_t(requested);
    if (requested <= 0)
        n = std::min(std::size_t(rows) * bytesPerRow / kMinBytesPerThread, std::size_t(automaticThreads()));
    return int(std::clamp<std::size_t>(n, 1, std::size_t(std::max(rows, 1))));
}

// Runs band(y0, y1) on `threads` bands of rows, the first on the calling thread, and returns
// when all are done. A band that cannot be handed to the pool runs here.
void forRowBands(int rows, int threads, const std::function<void(int, int)>& band)
{
    if (threads <= 1) {
        band(0, rows);
        return;
    }
    auto bandStart = [rows, threads](int i) { return int(std::int64_t(rows) * i / threads); };
    std::latch done(threads - 1);
    for (int i = 1; i < threads; ++i) {
        const int y0 = bandStart(i);
        const int y1 = bandStart(i + 1);
        auto task = [&band, &done, y0, y1] {
            band(y0, y1);
            done.count_down();
        };
        try {
            kernelPool().start(task);
        } catch (const std::bad_alloc&) {
            task();
        }
    }
    band(0, bandStart(1));
    done.wait();
}

}  // namespace

Target activeTarget()
{
    static const Target active = [] {
        const char* force = std::getenv("QEL_FORCE_SCALAR");
        return force != nullptr && std::strcmp(force, "1") == 0 ? Target::Scalar : bestTarget();
    }();
    return active;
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
    case Target::Neon: return "neon";
    }
    return "?";
}

void binarize(GreyPixels src, MonoOutput dst, Size size, int threshold, Options options)
{
    const detail::BinarizeJob job{src, dst, size.width, std::clamp(threshold, 0, 256)};
    const detail::TargetKernels& kernels = kernelsOf(options.target);
    const std::size_t bytesPerRow = std::size_t(size.width) + std::size_t(dst.stride);
    forRowBands(size.height, threadsFor(options.threads, size.height, bytesPerRow),
                [&](int y0, int y1) { kernels.binarizeRows(job, y0, y1); });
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
    if (job.left > job.right || job.top > job.bottom) {
        // Nothing of the area is inside: every row black.
        job.left = job.right = 0;
        job.top = 1;
        job.bottom = 0;
    }
    const detail::TargetKernels& kernels = kernelsOf(options.target);
    const std::size_t bytesPerRow = 3 * std::size_t(dst.stride);
    forRowBands(size.height, threadsFor(options.threads, size.height, bytesPerRow),
                [&](int y0, int y1) { kernels.logicRows(job, y0, y1); });
}

void histogram(GreyPixels src, Size size, std::uint64_t* counts, Options options)
{
    std::fill(counts, counts + 256, std::uint64_t(0));
    const detail::HistogramJob job{src, size.width};
    const detail::TargetKernels& kernels = kernelsOf(options.target);
    std::mutex sum;
    forRowBands(size.height, threadsFor(options.threads, size.height, std::size_t(size.width)), [&](int y0, int y1) {
        std::uint64_t band[256] = {};
        kernels.histogramRows(job, y0, y1, band);
        const std::lock_guard<std::mutex> lock(sum);
        for (int v = 0; v < 256; ++v)
            counts[v] += band[v];
    });
}

}  // namespace qel::kernels
