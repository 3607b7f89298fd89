/*
 * Sums up how a binary image depends on its threshold, working from a grey histogram and ready
 * blob counts instead of the image. It gives the share of white at each level, the widest run of
 * thresholds with an unchanged blob count, and how clearly Otsu's split separates the greys. The
 * last two can be absent.
 */
#include "StabilityCurve.h"

#include <cmath>

StabilityCurve StabilityCurve::of(const ThresholdMethods::Histogram& counts, const Blobs& blobs, Sense sense)
{
    StabilityCurve curve;
    curve.blobs = blobs;
    std::uint64_t total = 0;
    for (std::uint64_t n : counts)
        total += n;
    for (int t = 0; t < 256; ++t) {
        std::uint64_t white = 0;
        for (int v = 0; v < 256; ++v)
            white += sense.white(v, t) ? counts[v] : 0;
        // An empty histogram gives 0 throughout instead of a division by zero.
        curve.whiteFraction[t] = total ? double(white) / double(total) : 0.0;
    }
    curve.plateau = widestPlateau(counts, blobs);
    curve.separability = otsuSeparability(counts);
    return curve;
}

std::optional<StabilityCurve::Plateau> StabilityCurve::widestPlateau(const ThresholdMethods::Histogram& counts,
                                                                     const Blobs& blobs)
{
    int darkest = 0;
    while (darkest < 256 && counts[darkest] == 0)
        ++darkest;
    int brightest = 255;
    while (brightest > darkest && counts[brightest] == 0)
        --brightest;
    std::optional<Plateau> best;
    // With greys from 10 to 200 the thresholds 11 to 200 are searched. An empty or single-grey
    // histogram leaves none.
    for (int first = darkest + 1; first <= brightest;) {
        int last = first;
        while (last < brightest && blobs[last + 1] == blobs[first])
            ++last;
        // Runs without blobs do not count, and of equally wide runs the first stays.
        if (blobs[first] != 0 && (!best || last - first > best->last - best->first))
            best = Plateau{first, last, blobs[first]};
        first = last + 1;
    }
    return best;
}

std::optional<double> StabilityCurve::otsuSeparability(const ThresholdMethods::Histogram& counts)
{
    const ThresholdMethods::Outcome otsu = ThresholdMethods::otsu(counts);
    if (!otsu.t)
        return std::nullopt;
    // The classes grey <= t and grey > t, as Otsu's method splits them.
    const auto split = static_cast<int>(std::floor(*otsu.t));
    double n = 0, sum = 0, below = 0, belowSum = 0;
    for (int v = 0; v < 256; ++v) {
        const auto c = double(counts[v]);
        n += c;
        sum += c * v;
        if (v <= split) {
            below += c;
            belowSum += c * v;
        }
    }
    const double mean = sum / n;
    double total = 0;
    for (int v = 0; v < 256; ++v)
        total += double(counts[v]) * (v - mean) * (v - mean);
    const double difference = belowSum / below - (sum - belowSum) / (n - below);
    // Ten pixels at 50 and ten at 150 give 10 * 10 * 100 * 100 / 20 = 50000, equal to the total,
    // so the result is 1.
    const double between = below * (n - below) * difference * difference / n;
    return between / total;
}
