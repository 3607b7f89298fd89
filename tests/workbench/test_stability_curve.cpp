// The rules behind the stability curve: the widest plateau of the blob count and the test for
// a histogram of one mode, on histograms and blob counts made up for each case.
#include "StabilityCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

using Histogram = ThresholdMethods::Histogram;
using Blobs = StabilityCurve::Blobs;

// Blob counts in runs: {count, up to threshold}, each run from where the one before ended.
Blobs runs(std::initializer_list<std::pair<std::uint32_t, int>> parts)
{
    // Starts with all counts at zero. t runs on from one part to the next, so the parts must come
    // in rising order; thresholds after the last part keep the count 0.
    Blobs blobs{};
    int t = 0;
    for (const auto& [count, last] : parts)
        for (; t <= last; ++t)
            blobs[std::size_t(t)] = count;
    return blobs;
}

// A histogram with pixels at two greys only. Equal arguments give a single grey with 10 pixels,
// since the second assignment hits the same entry.
Histogram present(int darkest, int brightest)
{
    Histogram counts{};
    counts[std::size_t(darkest)] = 10;
    counts[std::size_t(brightest)] = 10;
    return counts;
}

// One case for widestPlateau; the expected pair holds the first and last threshold, both
// inclusive, and is empty when there is no plateau.
struct PlateauCase {
    const char* what;
    Histogram counts;
    Blobs blobs;
    std::optional<std::pair<int, int>> plateau;
};

TEST(StabilityCurve, TheWidestPlateauIsTheLongestRunOfOneNonZeroBlobCountBetweenTheGreysPresent)
{
    // Only thresholds above the darkest grey up to the brightest count. For greys 20 and 60 the
    // run of 7 blobs reaches 255 but is cut to 21 to 60, and with the single grey 90 no threshold
    // is left. In the tie, 1 to 50 and 51 to 100 are both 50 long and the first wins.
    const PlateauCase cases[] = {
        {"one run", present(10, 200), runs({{1, 10}, {5, 200}, {0, 255}}), std::pair{11, 200}},
        {"the longer of two", present(0, 255), runs({{1, 0}, {3, 40}, {2, 180}, {0, 255}}), std::pair{41, 180}},
        {"a tie goes to the lower", present(0, 255), runs({{1, 0}, {3, 50}, {2, 100}, {0, 255}}), std::pair{1, 50}},
        {"no blobs is no plateau", present(0, 255), runs({{1, 0}, {0, 200}, {4, 210}, {0, 255}}), std::pair{201, 210}},
        {"bounded by the brightest grey", present(20, 60), runs({{1, 20}, {7, 255}}), std::pair{21, 60}},
        {"one grey value", present(90, 90), runs({{1, 90}, {0, 255}}), std::nullopt},
        {"never a blob", present(0, 255), runs({{0, 255}}), std::nullopt},
    };
    for (const PlateauCase& c : cases) {
        const auto plateau = StabilityCurve::widestPlateau(c.counts, c.blobs);
        ASSERT_EQ(plateau.has_value(), c.plateau.has_value()) << c.what;
        if (plateau) {
            EXPECT_EQ(std::pair(plateau->first, plateau->last), *c.plateau) << c.what;
            EXPECT_EQ(plateau->blobs, c.blobs[std::size_t(c.plateau->first)]) << c.what;
            // The centre is rounded down: 11 to 200 gives 105.
            EXPECT_EQ(plateau->centre(), (c.plateau->first + c.plateau->second) / 2) << c.what;
        }
    }
}

// Samples a bell curve whose peak is weight. With deviation 10 and weight 1e6 the counts round to
// 0 from 54 greys away, so modes at 60 and 190 leave empty greys between them.
Histogram normal(double mean, double deviation, double weight = 1e6)
{
    Histogram counts{};
    for (int v = 0; v < 256; ++v)
        counts[std::size_t(v)] =
            std::uint64_t(std::llround(weight * std::exp(-0.5 * std::pow((v - mean) / deviation, 2))));
    return counts;
}

TEST(StabilityCurve, OneModeIsOtsusSeparabilityBelowItsBound)
{
    Histogram two = normal(60, 10);
    const Histogram other = normal(190, 10);
    for (std::size_t v = 0; v < 256; ++v)
        two[v] += other[v];
    Histogram flat{};
    flat.fill(100);
    // Separability is the variance between the two classes divided by the total variance, at
    // Otsu's threshold. For the two modes the means lie 65 from the middle, which gives 4225 /
    // (4225 + 100), or about 0.977. The expected answers place the bound for one mode between 2 /
    // pi and 3 / 4.
    const struct {
        const char* what;
        Histogram counts;
        double separability;
        bool singleMode;
    } cases[] = {
        {"one normal mode: 2 / pi", normal(128, 20), 2 / M_PI, true},
        {"an even spread: 3 / 4", flat, 0.75, false},
        {"two modes far apart", two, 0.977, false},
    };
    for (const auto& c : cases) {
        const StabilityCurve curve = StabilityCurve::of(c.counts, Blobs{});
        ASSERT_TRUE(curve.separability) << c.what;
        EXPECT_NEAR(*curve.separability, c.separability, 0.01) << c.what;
        EXPECT_EQ(curve.singleMode(), c.singleMode) << c.what;
    }
    // With one grey the total variance is zero and the ratio has no value, so the optional stays
    // empty.
    EXPECT_FALSE(StabilityCurve::of(present(7, 7), Blobs{}).separability) << "one grey value";
}

TEST(StabilityCurve, TheWhiteFractionIsOfThePixelsAtOrAboveEachThreshold)
{
    // Four pixels in all. From threshold 11 the one at grey 10 drops out and 3 / 4 remain;
    // quarters are exact in binary, so EXPECT_EQ can compare them.
    Histogram counts{};
    counts[10] = 1;
    counts[20] = 3;
    const StabilityCurve curve = StabilityCurve::of(counts, Blobs{});
    EXPECT_EQ(curve.whiteFraction[0], 1.0);
    EXPECT_EQ(curve.whiteFraction[10], 1.0);
    EXPECT_EQ(curve.whiteFraction[11], 0.75);
    EXPECT_EQ(curve.whiteFraction[20], 0.75);
    EXPECT_EQ(curve.whiteFraction[21], 0.0);
}

// With dark objects white is below the threshold; with a range, between it and the high end.
TEST(StabilityCurve, TheWhiteFractionFollowsDarkObjectsAndARange)
{
    Histogram counts{};
    counts[10] = 1;
    counts[20] = 3;
    // The sense holds the dark flag and then the high end. Dark excludes the threshold itself:
    // grey 10 is not yet white at 10 but is at 11. A range includes its high end, so 5 to 20 takes
    // in both greys, and a threshold above the high end gives 0.
    const struct {
        const char* what;
        StabilityCurve::Sense sense;
        int t;
        double white;
    } cases[] = {
        {"dark at 0", {true, 255}, 0, 0.0},    {"dark at 10", {true, 255}, 10, 0.0},
        {"dark at 11", {true, 255}, 11, 0.25}, {"dark at 21", {true, 255}, 21, 1.0},
        {"range at 0", {false, 15}, 0, 0.25},  {"range at 11", {false, 15}, 11, 0.0},
        {"range at 5", {false, 20}, 5, 1.0},   {"range above high", {false, 5}, 10, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StabilityCurve::of(counts, Blobs{}, c.sense).whiteFraction[std::size_t(c.t)], c.white) << c.what;
}

}  // namespace
