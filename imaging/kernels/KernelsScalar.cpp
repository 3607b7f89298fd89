// The reference target: plain C++ that every CPU runs and that the others are tested against.
#include "kernels/RowLoops.h"

namespace qel::kernels::detail {
namespace {

// 64-bit words, as every target does in its loops' tails.
struct Scalar : WordOps, PlainDisplay {
    // The plain loop, one increment a pixel into one histogram.
    static constexpr int kHistogramLanes = 1;

    static int binarizeBytes(const std::uint8_t*, std::uint8_t*, int, int, int) { return 0; }
};

}  // namespace

const TargetKernels& scalarKernels()
{
    return kernelsFor<Scalar>;
}

}  // namespace qel::kernels::detail
