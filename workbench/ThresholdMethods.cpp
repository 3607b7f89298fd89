#include "ThresholdMethods.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ThresholdMethods {

namespace {

// The occupied range of a histogram (its lowest and highest grey value with pixels), the
// number of pixels and the sum of their grey values.
struct Range {
    int lo = 0;
    int hi = -1;
    std::uint64_t total = 0;
    std::uint64_t sum = 0;
};

Range occupied(const Histogram& counts)
{
    Range range;
    for (int v = 0; v < 256; ++v)
        if (counts[v] != 0) {
            if (range.hi < 0)
                range.lo = v;
            range.hi = v;
            range.total += counts[v];
            range.sum += std::uint64_t(v) * counts[v];
        }
    return range;
}

// The outcome for histograms that no method can threshold, or nothing when it has at least
// two grey values.
std::optional<Outcome> degenerate(const Range& range)
{
    if (range.hi < 0)
        return Outcome{std::nullopt, Undefined::NoPixels};
    if (range.lo == range.hi)
        return Outcome{std::nullopt, Undefined::OneGreyLevel};
    return std::nullopt;
}

Outcome at(double t)
{
    return Outcome{t, {}};
}

}  // namespace

Outcome otsu(const Histogram& counts)
{
    const Range r = occupied(counts);
    if (auto none = degenerate(r))
        return *none;
    // Both classes hold pixels for every t in lo..hi-1: lo is in the lower, hi in the upper one.
    std::uint64_t below = 0;
    std::uint64_t belowSum = 0;
    double best = -1;
    int bestT = r.lo;
    for (int t = r.lo; t < r.hi; ++t) {
        below += counts[t];
        belowSum += std::uint64_t(t) * counts[t];
        const auto w0 = double(below);
        const auto w1 = double(r.total - below);
        const double difference = double(belowSum) / w0 - double(r.sum - belowSum) / w1;
        const double variance = w0 * w1 * difference * difference;
        if (variance > best) {
            best = variance;
            bestT = t;
        }
    }
    return at(bestT);
}

Outcome triangle(const Histogram& counts)
{
    const Range r = occupied(counts);
    if (auto none = degenerate(r))
        return *none;
    const int peak = int(std::max_element(counts.begin() + r.lo, counts.begin() + r.hi + 1) - counts.begin());
    // Work on the longer tail; step from its end towards the peak.
    const bool upper = peak - r.lo < r.hi - peak;
    const int end = upper ? r.hi : r.lo;
    const int step = upper ? -1 : 1;
    const int width = upper ? r.hi - peak : peak - r.lo;
    const auto height = double(counts[peak]);
    double best = 0;
    int bestLevel = end;
    for (int x = 0; x < width; ++x) {
        const int level = end + step * x;
        // Proportional to the distance below the line from (end, 0) to (peak, height).
        const double length = height * x - width * double(counts[level]);
        if (x == 0 || length > best) {
            best = length;
            bestLevel = level;
        }
    }
    return at(bestLevel);
}

Outcome li(const Histogram& counts)
{
    const Range r = occupied(counts);
    if (auto none = degenerate(r))
        return *none;
    // Grey values less the lowest one, so that the lowest class mean is 0 exactly when the class
    // holds only the lowest grey value, where its logarithm is not defined.
    const auto classMean = [&](double t, bool upperClass) {
        double n = 0;
        double sum = 0;
        for (int v = r.lo; v <= r.hi; ++v)
            if ((v - r.lo > t) == upperClass) {
                n += double(counts[v]);
                sum += double(v - r.lo) * double(counts[v]);
            }
        return sum / n;
    };
    constexpr double Tolerance = 0.5;
    double next = classMean(-1, true);
    double current = -2 * Tolerance;
    // The step is a non-decreasing function of t that takes at most 256 values, so the
    // sequence is monotone and settles within as many steps.
    while (std::abs(next - current) > Tolerance) {
        current = next;
        const double upperMean = classMean(current, true);
        const double lowerMean = classMean(current, false);
        if (lowerMean == 0)
            break;
        next = (lowerMean - upperMean) / (std::log(lowerMean) - std::log(upperMean));
    }
    return at(next + r.lo);
}

Outcome isodata(const Histogram& counts)
{
    const Range r = occupied(counts);
    if (auto none = degenerate(r))
        return *none;
    // (lower mean + upper mean) / 2 - t falls by at most 1 from one t to the next (both means
    // grow with t), is above 0 at lo and below 1 at hi - 1. So the first t where it is below 1
    // is at least 0 there too, and hi - 1 is the last candidate.
    std::uint64_t below = 0;
    std::uint64_t belowSum = 0;
    for (int t = r.lo; t < r.hi - 1; ++t) {
        below += counts[t];
        belowSum += std::uint64_t(t) * counts[t];
        const double middle =
            (double(belowSum) / double(below) + double(r.sum - belowSum) / double(r.total - below)) / 2;
        if (middle - t < 1)
            return at(t);
    }
    return at(r.hi - 1);
}

Outcome mean(const Histogram& counts)
{
    const Range r = occupied(counts);
    if (auto none = degenerate(r))
        return *none;
    return at(double(r.sum) / double(r.total));
}

Outcome minimum(const Histogram& counts)
{
    const Range r = occupied(counts);
    if (auto none = degenerate(r))
        return *none;
    const auto n = std::size_t(r.hi - r.lo) + 1;
    std::vector<double> smooth(counts.begin() + r.lo, counts.begin() + r.hi + 1);
    std::vector<double> previous(n);
    std::vector<std::size_t> maxima;
    const auto findMaxima = [&] {
        maxima.clear();
        bool rising = true;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (rising && smooth[i + 1] < smooth[i]) {
                rising = false;
                maxima.push_back(i);
            } else if (!rising && smooth[i + 1] > smooth[i]) {
                rising = true;
            }
        }
    };
    constexpr int Rounds = 10000;
    int round = 0;
    for (; round < Rounds; ++round) {
        previous.swap(smooth);
        for (std::size_t i = 0; i < n; ++i) {
            const double left = previous[i == 0 ? 0 : i - 1];
            const double right = previous[i + 1 == n ? i : i + 1];
            smooth[i] = (left + previous[i] + right) / 3;
        }
        findMaxima();
        if (maxima.size() < 3)
            break;
    }
    if (maxima.size() != 2 || round >= Rounds - 1)
        return Outcome{std::nullopt, Undefined::NeverBimodal};
    const auto lowest =
        std::min_element(smooth.begin() + std::ptrdiff_t(maxima[0]), smooth.begin() + std::ptrdiff_t(maxima[1]) + 1);
    return at(r.lo + int(lowest - smooth.begin()));
}

Outcome compute(Method method, const Histogram& counts)
{
    return Table.at(std::size_t(method)).compute(counts);
}

const char* name(Method method)
{
    return Table.at(std::size_t(method)).name;
}

int boxThreshold(double t)
{
    return int(std::clamp(std::floor(t) + 1, 0.0, 255.0));
}

}  // namespace ThresholdMethods
