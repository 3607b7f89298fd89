#include "GreyStatistics.h"

#include <cmath>

std::optional<GreyStatistics> GreyStatistics::of(const ThresholdMethods::Histogram& counts)
{
    GreyStatistics s;
    double sum = 0;
    bool any = false;
    for (int v = 0; v < 256; ++v) {
        const std::uint64_t n = counts[v];
        if (n == 0)
            continue;
        if (!any)
            s.minimum = v;
        any = true;
        s.maximum = v;
        s.pixels += n;
        sum += double(n) * v;
        if (n > counts[s.mode])
            s.mode = v;
    }
    if (!any)
        return std::nullopt;
    s.mean = sum / double(s.pixels);
    // About the mean, in a second pass: the sum of squares less the squared sum loses digits.
    double squares = 0;
    for (int v = s.minimum; v <= s.maximum; ++v)
        squares += double(counts[v]) * (v - s.mean) * (v - s.mean);
    s.standardDeviation = std::sqrt(squares / double(s.pixels));
    return s;
}
