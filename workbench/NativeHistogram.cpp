#include "NativeHistogram.h"

#include "kernels/GreyNarrowing.h"

#include <algorithm>

NativeHistogram NativeHistogram::of(const QImage& native, int top)
{
    NativeHistogram histogram;
    histogram.top = top;
    histogram.binWidth = (top + MaxBins) / MaxBins;  // (top + 1) / MaxBins, rounded up
    histogram.counts.assign(std::size_t(top / histogram.binWidth) + 1, 0);
    // One count a value first, then the bins: a division a pixel would cost more than the pass.
    std::vector<std::uint64_t> values(65536, 0);
    for (int y = 0; y < native.height(); ++y) {
        const auto* row = reinterpret_cast<const quint16*>(native.constScanLine(y));
        for (int x = 0; x < native.width(); ++x)
            ++values[row[x]];
    }
    for (int v = 0; v < int(values.size()); ++v)
        histogram.counts[std::size_t(std::min(v, top) / histogram.binWidth)] += values[std::size_t(v)];
    return histogram;
}

int NativeHistogram::lowestAtLevel(int low, int high, int level)
{
    if (level <= 0)
        return 0;
    const auto narrowing = qel::kernels::GreyNarrowing::range(low, high);
    // The rule rises with the value: the first value of the level by bisection.
    int below = low;  // narrows to 0
    int at = high;    // narrows to 255
    while (at - below > 1) {
        const int middle = below + (at - below) / 2;
        (narrowing(std::uint16_t(middle)) >= level ? at : below) = middle;
    }
    return at;
}
