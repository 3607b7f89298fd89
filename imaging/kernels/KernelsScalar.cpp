// The reference target: plain C++ that every CPU runs and that the others are tested against.
#include "kernels/RowLoops.h"

namespace qel::kernels::detail {
namespace {

struct Scalar {
    using Vec = std::uint64_t;
    static constexpr std::ptrdiff_t kBytes = 8;
    // The plain loop, one increment a pixel into one histogram.
    static constexpr int kHistogramLanes = 1;

    static Vec load(const std::uint8_t* p) { return load64(p); }
    static void store(std::uint8_t* p, Vec v) { store64(p, v); }
    static int binarizeBytes(const std::uint8_t*, std::uint8_t*, int, int) { return 0; }
};

}  // namespace

const TargetKernels& scalarKernels()
{
    return kernelsFor<Scalar>;
}

}  // namespace qel::kernels::detail
