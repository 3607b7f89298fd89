// The statistics of a grey histogram against the same figures computed from the list of its
// pixels, one by one.
#include "GreyStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// GoogleTest takes name as the suffix of the test's name, so it must be unique and hold only
// letters, digits or underscores. pixels must not be empty, as the test divides by its size, and
// each value must lie in 0 to 255.
struct Case {
    std::string name;
    std::vector<int> pixels;  // grey values
};

// GoogleTest finds this by argument-dependent lookup, so a failure prints the name and not up to
// 20000 grey values.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<int> randomPixels(unsigned seed, std::size_t n, int lo, int hi)
{
    // The fixed seed repeats the same list on each run. Another standard library may draw other
    // values from the distribution, which does no harm, since the expected figures come from the
    // list itself.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grey(lo, hi);
    std::vector<int> pixels(n);
    for (int& p : pixels)
        p = grey(random);
    return pixels;
}

class FromPixels : public ::testing::TestWithParam<Case> {};

TEST_P(FromPixels, AgreeWithTheFiguresOfThePixelList)
{
    const std::vector<int>& pixels = GetParam().pixels;
    ThresholdMethods::Histogram counts{};
    for (int p : pixels)
        ++counts[std::size_t(p)];

    double mean = 0;
    for (int p : pixels)
        mean += p;
    mean /= double(pixels.size());
    double variance = 0;
    for (int p : pixels)
        variance += (p - mean) * (p - mean);
    // Divided by n, not n - 1: {0, 0, 0, 255} has mean 63.75 and variance 12192.1875, and a single
    // pixel gives 0.
    variance /= double(pixels.size());
    std::map<int, int> seen;
    for (int p : pixels)
        ++seen[p];
    // The most frequent value, the lowest of a tie: the map is ordered, and only a larger count wins.
    int mode = seen.begin()->first;
    // For {10, 10, 200, 200, 100} mode starts at 10 with count 2; 100 has 1 and 200 only equals
    // it, so 10 stays.
    for (const auto& [grey, n] : seen)
        if (n > seen[mode])
            mode = grey;

    const std::optional<GreyStatistics> s = GreyStatistics::of(counts);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->pixels, pixels.size());
    // The tolerance is relative above 1 and absolute below, so an expected 0 still leaves room for
    // rounding.
    EXPECT_NEAR(s->mean, mean, 1e-9 * std::max(1.0, mean));
    EXPECT_NEAR(s->standardDeviation, std::sqrt(variance), 1e-9 * std::max(1.0, std::sqrt(variance)));
    EXPECT_EQ(s->minimum, *std::min_element(pixels.begin(), pixels.end()));
    EXPECT_EQ(s->maximum, *std::max_element(pixels.begin(), pixels.end()));
    EXPECT_EQ(s->mode, mode);
}

INSTANTIATE_TEST_SUITE_P(Histograms, FromPixels,
                         ::testing::Values(Case{"OnePixel", {137}}, Case{"OneLevel", std::vector<int>(50, 255)},
                                           Case{"TwoLevelsTiedModeIsTheLower", {10, 10, 200, 200, 100}},
                                           Case{"BlackAndWhite", {0, 0, 0, 255}},
                                           Case{"EveryLevelOnce",
                                                [] {
                                                    std::vector<int> all(256);
                                                    for (int v = 0; v < 256; ++v)
                                                        all[std::size_t(v)] = v;
                                                    return all;
                                                }()},
                                           Case{"RandomNarrow", randomPixels(1, 5000, 90, 110)},
                                           Case{"RandomWide", randomPixels(2, 20000, 0, 255)}),
                         [](const ::testing::TestParamInfo<Case>& p) { return p.param.name; });

TEST(GreyStatistics, NoPixelsHaveNone)
{
    EXPECT_FALSE(GreyStatistics::of(ThresholdMethods::Histogram{}).has_value());
}

// A picture of 2^30 pixels keeps its figures: the deviation about the mean, not from sums of
// squares that lose their digits.
TEST(GreyStatistics, LargeCountsKeepTheirDigits)
{
    ThresholdMethods::Histogram counts{};
    counts[200] = (std::uint64_t(1) << 30) - 1;
    counts[201] = 1;
    const std::optional<GreyStatistics> s = GreyStatistics::of(counts);
    ASSERT_TRUE(s.has_value());
    const double n = double(std::uint64_t(1) << 30);
    // One pixel in n lies 1 higher, so the variance is (1/n)(1 - 1/n) and the deviation about
    // 3.05e-5. A difference of mean squares near 40000, where doubles lie about 7e-12 apart, would
    // miss the 1e-12 allowed here.
    EXPECT_NEAR(s->standardDeviation, std::sqrt((n - 1) / (n * n)), 1e-12);
    EXPECT_EQ(s->mode, 200);
}

}  // namespace
