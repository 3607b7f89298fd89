// Local thresholds and the all-threshold blob count against plain references written from
// their definitions: window statistics summed pixel by pixel, blobs found by flood fill.
#include "kernels/LocalThreshold.h"
#include "kernels/ThresholdSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using qel::kernels::GreyPixels;
using qel::kernels::LocalMethod;
using qel::kernels::LocalThreshold;
using qel::kernels::LocalThresholdSettings;
using qel::kernels::Target;
using qel::kernels::ThresholdSweep;

struct Grey {
    int width, height;
    std::vector<std::uint8_t> pixels;
    GreyPixels view() const { return {pixels.data(), width}; }
    int at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Grey make(int w, int h, const std::function<int(int, int)>& value)
{
    Grey g{w, h, std::vector<std::uint8_t>(std::size_t(w) * std::size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            g.pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                static_cast<std::uint8_t>(std::clamp(value(x, y), 0, 255));
    return g;
}

Grey noise(int w, int h, unsigned seed, int levels = 256)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, levels - 1);
    return make(w, h, [&](int, int) { return value(random) * (255 / std::max(1, levels - 1)); });
}

struct Fixture {
    std::string name;
    Grey grey;
};

std::vector<Fixture> fixtures()
{
    return {
        {"flat", make(37, 23, [](int, int) { return 90; })},
        {"ramp", make(61, 17, [](int x, int y) { return 2 * x + y; })},
        {"noise", noise(130, 41, 7)},
        {"unevenLight", make(97, 33, [](int x, int y) { return 40 + x + ((x / 6 + y / 5) % 2) * (30 + x / 2); })},
        {"oneColumn", noise(1, 29, 3)},
        {"oneRow", noise(45, 1, 4)},
        {"onePixel", make(1, 1, [](int, int) { return 200; })},
        {"smallerThanTheRadius", noise(5, 4, 9)},
    };
}

// The definition: mean and standard deviation of the window clipped to the image.
double referenceThreshold(const Grey& g, const LocalThresholdSettings& s, int x, int y)
{
    const int r = s.radius;
    double sum = 0, squares = 0, n = 0;
    for (int j = std::max(0, y - r); j <= std::min(g.height - 1, y + r); ++j)
        for (int i = std::max(0, x - r); i <= std::min(g.width - 1, x + r); ++i) {
            sum += g.at(i, j);
            squares += double(g.at(i, j)) * g.at(i, j);
            ++n;
        }
    const double m = sum / n;
    const double sd = std::sqrt(std::max(0.0, squares / n - m * m));
    switch (s.method) {
    case LocalMethod::Niblack: return m + s.k * sd;
    case LocalMethod::Sauvola: return m * (1 + s.k * (sd / s.r - 1));
    case LocalMethod::Phansalkar: {
        const double mn = m / 255, sdn = sd / 255;
        return 255 * mn * (1 + 2 * std::exp(-10 * mn) + s.k * (sdn / (s.r / 255) - 1));
    }
    default: return m;
    }
}

std::vector<std::uint8_t> prepared(const Grey& g, const LocalThresholdSettings& s, Target target)
{
    // A stride wider than the row, so that a write past a row's end shows.
    const int stride = g.width + 3;
    std::vector<std::uint8_t> out(std::size_t(stride) * std::size_t(g.height), 0xA5);
    LocalThreshold kernel;
    kernel.prepare(g.view(), {g.width, g.height}, s, out.data(), stride, {target, 1});
    for (int y = 0; y < g.height; ++y)
        for (int x = g.width; x < stride; ++x)
            EXPECT_EQ(out[std::size_t(y) * std::size_t(stride) + std::size_t(x)], 0xA5)
                << "wrote past the row at y " << y;
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < g.height; ++y) {
        const auto begin = out.begin() + std::ptrdiff_t(y) * stride;
        rows.insert(rows.end(), begin, begin + g.width);
    }
    return rows;
}

struct MethodCase {
    LocalMethod method;
    const char* name;
};
constexpr MethodCase kMethods[] = {{LocalMethod::LocalMean, "LocalMean"},
                                   {LocalMethod::Niblack, "Niblack"},
                                   {LocalMethod::Sauvola, "Sauvola"},
                                   {LocalMethod::Phansalkar, "Phansalkar"}};

class LocalThresholdTargets : public ::testing::TestWithParam<Target> {};

// Every pixel is 128 + floor(grey - t), within 0 .. 255. Where grey - t lies within a hair of a
// whole number, single and double precision may fall on either side of it; such pixels may
// differ by one and no more.
TEST_P(LocalThresholdTargets, PreparedValuesFollowTheDefinitions)
{
    for (const Fixture& f : fixtures())
        for (const MethodCase& m : kMethods)
            for (int radius : {3, 8, 40}) {
                LocalThresholdSettings s = LocalThresholdSettings::defaults(m.method);
                s.radius = radius;
                const std::vector<std::uint8_t> out = prepared(f.grey, s, GetParam());
                for (int y = 0; y < f.grey.height; ++y)
                    for (int x = 0; x < f.grey.width; ++x) {
                        const double below = f.grey.at(x, y) - referenceThreshold(f.grey, s, x, y);
                        const int expected = std::clamp(int(std::floor(below)) + 128, 0, 255);
                        const int got = out[std::size_t(y) * std::size_t(f.grey.width) + std::size_t(x)];
                        const bool nearWhole = std::abs(below - std::round(below)) < 2e-3;
                        if (nearWhole ? std::abs(got - expected) > 1 : got != expected)
                            ADD_FAILURE() << f.name << ' ' << m.name << " radius " << radius << " at " << x << ',' << y
                                          << ": " << got << " instead of " << expected << " (grey - t " << below << ')';
                    }
            }
}

// Recipes and batch runs must give the same bytes whatever the processor. Narrow images clip
// windows at both ends of a row at once, and widths around a vector's width leave groups at the
// row's ends that overlap the whole ones.
TEST_P(LocalThresholdTargets, EveryTargetGivesTheScalarBytes)
{
    const std::vector<Fixture> images = {
        {"big", noise(301, 67, 11)},           {"sixteenWide", noise(16, 40, 8)},
        {"seventeenWide", noise(17, 300, 6)},  {"thirtyThreeWide", noise(33, 21, 9)},
        {"tallerThanWide", noise(47, 290, 7)}, {"blackAndWhite", noise(290, 31, 5, 2)},
    };
    for (const Fixture& f : images)
        for (const MethodCase& m : kMethods)
            for (int radius : {3, 15, 16, 127, 128}) {
                LocalThresholdSettings s = LocalThresholdSettings::defaults(m.method);
                s.radius = radius;
                EXPECT_EQ(prepared(f.grey, s, GetParam()), prepared(f.grey, s, Target::Scalar))
                    << f.name << ' ' << m.name << ' ' << radius;
            }
}

// 128 + grey - ceil(sum / count) of every pixel in integers, the window sums taken from a table
// of sums over the rectangles from the image's corner.
std::vector<std::uint8_t> exactMeans(const Grey& g, int radius)
{
    const std::size_t w = std::size_t(g.width) + 1;
    std::vector<std::int64_t> corner(w * (std::size_t(g.height) + 1), 0);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            corner[std::size_t(y + 1) * w + std::size_t(x + 1)] =
                g.at(x, y) + corner[std::size_t(y) * w + std::size_t(x + 1)]
                + corner[std::size_t(y + 1) * w + std::size_t(x)] - corner[std::size_t(y) * w + std::size_t(x)];
    const auto at = [&](int x, int y) { return corner[std::size_t(y) * w + std::size_t(x)]; };
    std::vector<std::uint8_t> out;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const int x0 = std::max(0, x - radius), x1 = std::min(g.width, x + radius + 1);
            const int y0 = std::max(0, y - radius), y1 = std::min(g.height, y + radius + 1);
            const std::int64_t sum = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
            const std::int64_t count = std::int64_t(x1 - x0) * (y1 - y0);
            const std::int64_t mean = (sum + count - 1) / count;
            out.push_back(static_cast<std::uint8_t>(std::clamp<std::int64_t>(128 + g.at(x, y) - mean, 0, 255)));
        }
    return out;
}

// The local mean has no rounding at all. Bright flat images put the means on whole numbers at
// the largest sums, where a division off by a hair shows; narrow images clip windows at both
// ends of a row at once, and widths around a vector's width leave groups at the row's ends.
TEST_P(LocalThresholdTargets, LocalMeanIsExact)
{
    const std::vector<Fixture> images = {
        {"white", make(300, 260, [](int, int) { return 255; })},
        {"whiteAndNearWhite", make(290, 270, [](int x, int y) { return 254 + (7 * x + 3 * y) % 2; })},
        {"blackAndWhite", noise(301, 259, 5, 2)},
        {"sixteenWide", noise(16, 40, 8)},
        {"seventeenWide", noise(17, 300, 6)},
        {"thirtyThreeWide", noise(33, 21, 9)},
    };
    for (const Fixture& f : images)
        for (int radius : {3, 15, 16, 100, 127, 128, 255}) {
            LocalThresholdSettings s = LocalThresholdSettings::defaults(LocalMethod::LocalMean);
            s.radius = radius;
            EXPECT_EQ(prepared(f.grey, s, GetParam()), exactMeans(f.grey, radius)) << f.name << " radius " << radius;
        }
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, LocalThresholdTargets, ::testing::ValuesIn(qel::kernels::supportedTargets()),
                         [](const ::testing::TestParamInfo<Target>& p) {
                             return std::string(qel::kernels::targetName(p.param));
                         });

TEST(LocalThreshold, GlobalLeavesTheGreyValues)
{
    const Grey g = noise(33, 9, 5);
    EXPECT_EQ(prepared(g, {}, qel::kernels::activeTarget()), g.pixels);
}

TEST(LocalThreshold, ThresholdAtOnePixelIsTheDefinition)
{
    const Grey g = noise(50, 30, 2);
    for (const MethodCase& m : kMethods) {
        const LocalThresholdSettings s = LocalThresholdSettings::defaults(m.method);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{25, 14}, std::pair{49, 29}})
            EXPECT_NEAR(LocalThreshold::thresholdAt(g.view(), {g.width, g.height}, s, x, y),
                        referenceThreshold(g, s, x, y), 1e-9)
                << m.name << " at " << x << ',' << y;
    }
}

// A window wider than the image is the whole image: the radius is cut to what the image can use.
TEST(LocalThreshold, RadiusBeyondTheImageActsAsTheWholeImage)
{
    const Grey g = noise(9, 6, 8);
    LocalThresholdSettings wide = LocalThresholdSettings::defaults(LocalMethod::Sauvola);
    wide.radius = LocalThresholdSettings::MaxRadius;
    LocalThresholdSettings whole = wide;
    whole.radius = LocalThreshold::usableRadius({g.width, g.height}, wide.radius);
    EXPECT_EQ(whole.radius, 8);
    EXPECT_EQ(prepared(g, wide, Target::Scalar), prepared(g, whole, Target::Scalar));
}

// The blob count of the pixels that threshold t makes white (grey >= t unless sense says
// otherwise) for every t, by flood fill.
ThresholdSweep::Counts referenceCounts(const Grey& g, int minArea, ThresholdSweep::Sense sense = {})
{
    const auto white = [&](int p, int t) { return sense.white(g.pixels[std::size_t(p)], t); };
    ThresholdSweep::Counts counts{};
    for (int t = 0; t < 256; ++t) {
        std::vector<char> seen(g.pixels.size(), 0);
        for (int start = 0; start < int(g.pixels.size()); ++start) {
            if (seen[std::size_t(start)] || !white(start, t))
                continue;
            int area = 0;
            std::vector<int> stack{start};
            seen[std::size_t(start)] = 1;
            while (!stack.empty()) {
                const int p = stack.back();
                stack.pop_back();
                ++area;
                const int px = p % g.width, py = p / g.width;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = px + dx, y = py + dy;
                        if (x < 0 || y < 0 || x >= g.width || y >= g.height)
                            continue;
                        const int q = y * g.width + x;
                        if (!seen[std::size_t(q)] && white(q, t)) {
                            seen[std::size_t(q)] = 1;
                            stack.push_back(q);
                        }
                    }
            }
            counts[std::size_t(t)] += area >= minArea ? 1 : 0;
        }
    }
    return counts;
}

// A path winding down a 12 x 9 picture, brightest at both ends and darker towards its middle:
// falling thresholds grow two long chains of pixels, each joining one neighbour, until they meet.
Grey windingPath()
{
    return make(12, 9, [](int x, int y) {
        constexpr int W = 12, Length = 5 * W + 4;
        const int turn = y / 2;
        int i = 0;
        if (y % 2 == 0)
            i = turn * (W + 1) + (turn % 2 == 0 ? x : W - 1 - x);
        else if (x == (turn % 2 == 0 ? W - 1 : 0))
            i = turn * (W + 1) + W;
        else
            return 0;
        return 250 - 3 * std::min(i, Length - 1 - i);
    });
}

// The pictures the sweep is checked on: few and many levels, a ramp, a checker, one pixel, a
// winding path.
std::vector<Fixture> sweepPictures()
{
    return {
        {"windingPath", windingPath()},
        {"fewLevels", noise(53, 31, 1, 5)},
        {"manyLevels", noise(40, 22, 2)},
        {"ramp", make(70, 9, [](int x, int y) { return (x * 7 + y * 13) % 256; })},
        {"checker", make(16, 16, [](int x, int y) { return ((x + y) % 2) * 255; })},
        {"onePixel", make(1, 1, [](int, int) { return 77; })},
    };
}

TEST(ThresholdSweep, BlobCountsAtEveryThresholdMatchFloodFill)
{
    ThresholdSweep sweep;  // one object for all cases: its buffers are reused across sizes
    std::vector<Fixture> cases = sweepPictures();
    cases.push_back({"oneRow", noise(33, 1, 3, 3)});
    for (const Fixture& f : cases)
        for (int minArea : {0, 1, 3, 12}) {
            ThresholdSweep::Counts counts{};
            sweep.blobCounts(f.grey.view(), {f.grey.width, f.grey.height}, minArea, counts);
            EXPECT_EQ(counts, referenceCounts(f.grey, std::max(minArea, 1))) << f.name << " min area " << minArea;
        }
}

// Every target settles the raster pass's pixels alike. Rows of 64 pixels and more take the vector
// steps, the rest of a row the plain one; a little noise on steps of grey makes many blobs meet.
TEST(ThresholdSweep, EveryTargetCountsTheFloodFillsBlobs)
{
    const std::vector<Fixture> cases = {
        {"wideNoise", noise(131, 23, 4)},
        {"wideFewLevels", noise(64, 17, 7, 4)},
        {"wideSteps", make(150, 20, [](int x, int y) { return (x / 5 + y / 3) % 4 * 60 + (x * 7 + y * 3) % 5; })},
        {"wideAndZero", make(70, 12, [](int x, int y) { return (x * 13 + y * 29) % 7 == 0 ? 0 : (x * y) % 200; })},
    };
    ThresholdSweep sweep;
    for (Target target : qel::kernels::supportedTargets())
        for (const Fixture& f : cases)
            for (const ThresholdSweep::Sense sense :
                 {ThresholdSweep::Sense{}, ThresholdSweep::Sense{true, 255}, ThresholdSweep::Sense{false, 150}}) {
                ThresholdSweep::Counts counts{};
                sweep.blobCounts(f.grey.view(), {f.grey.width, f.grey.height}, 1, counts, sense, target);
                EXPECT_EQ(counts, referenceCounts(f.grey, 1, sense))
                    << f.name << ' ' << qel::kernels::targetName(target) << " dark " << sense.dark << " high "
                    << sense.high;
            }
}

// Dark objects count what lies below the threshold, a range what lies between it and the high end.
TEST(ThresholdSweep, BlobCountsFollowDarkObjectsAndARange)
{
    ThresholdSweep sweep;
    const std::vector<Fixture> cases = sweepPictures();
    const struct {
        const char* what;
        ThresholdSweep::Sense sense;
    } senses[] = {{"dark", {true, 255}},
                  {"range to 160", {false, 160}},
                  {"range to 0", {false, 0}},
                  {"range to 254", {false, 254}}};
    for (const Fixture& f : cases)
        for (const auto& s : senses)
            for (int minArea : {1, 3}) {
                ThresholdSweep::Counts counts{};
                sweep.blobCounts(f.grey.view(), {f.grey.width, f.grey.height}, minArea, counts, s.sense);
                EXPECT_EQ(counts, referenceCounts(f.grey, minArea, s.sense))
                    << f.name << " " << s.what << " min area " << minArea;
            }
}

}  // namespace
