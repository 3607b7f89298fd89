#pragma once

#include "kernels/Kernels.h"

// What each target's translation unit provides: the row loops of the kernels, called on a
// band of rows [y0, y1) so that bands can run on different threads.
namespace qel::kernels::detail {

struct BinarizeJob {
    GreyPixels src;
    MonoOutput dst;
    int width;
    int threshold;  // 0 .. 256; 256 sets no pixel
};

// The area is already clipped to the image: 0 <= left <= right < width. Rows outside
// [top, bottom] are black; an empty area has top > bottom.
struct LogicJob {
    LogicOp op;
    MonoPixels a;
    MonoPixels b;
    MonoOutput dst;
    int width;
    int left, top, right, bottom;
};

struct HistogramJob {
    GreyPixels src;
    int width;
};

struct TargetKernels {
    void (*binarizeRows)(const BinarizeJob& job, int y0, int y1);
    void (*logicRows)(const LogicJob& job, int y0, int y1);
    // Adds the counts of the band's pixels to counts[0 .. 255].
    void (*histogramRows)(const HistogramJob& job, int y0, int y1, std::uint64_t* counts);
};

// Each target's file is compiled only for the processors that run it.
const TargetKernels& scalarKernels();
#if defined(__x86_64__)
const TargetKernels& sse2Kernels();
const TargetKernels& avx2Kernels();
#elif defined(__aarch64__)
const TargetKernels& neonKernels();
#endif

}  // namespace qel::kernels::detail
