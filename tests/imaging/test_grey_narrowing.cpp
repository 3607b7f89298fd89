// The one rule that turns grey values of more than 8 bits into 8-bit grey: the rule against
// its definition, and its row kernels on every target against the rule.
#include "kernels/GreyNarrowing.h"
#include "image/QelError.h"

#include "EveryTarget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using qel::kernels::ByteOrder;
using qel::kernels::GreyNarrowing;
using qel::kernels::Target;

// The definition in plain fractions: 256 equal bins of a range of at least 256 values, a
// stretch of a narrower one.
int exactLevel(int low, int high, int value)
{
    const std::int64_t d = std::clamp(value, low, high) - low;
    const std::int64_t span = high - low;
    const std::int64_t level = span >= 255 ? d * 256 / (span + 1) : d * 255 / span;
    return int(std::min<std::int64_t>(level, 255));
}

// With b significant bits the rule is a shift by b - 8, for every 16-bit value; bits above the
// significant ones (a camera's noise) give white.
TEST(GreyNarrowing, SignificantBitsKeepTheTopEightBits)
{
    for (int bits = GreyNarrowing::MinBits; bits <= GreyNarrowing::MaxBits; ++bits) {
        SCOPED_TRACE(bits);
        const GreyNarrowing rule = GreyNarrowing::significantBits(bits);
        EXPECT_EQ(rule.low(), 0);
        EXPECT_EQ(rule.high(), (1 << bits) - 1);
        int wrong = 0;
        for (int v = 0; v <= 65535; ++v)
            wrong += rule(std::uint16_t(v)) != std::min(v >> (bits - 8), 255);
        EXPECT_EQ(wrong, 0);
    }
}

struct RangeCase {
    const char* name;
    int low;
    int high;
};

class GreyRange : public ::testing::TestWithParam<RangeCase> {};

// Every native value: low and below give black, high and above white, and in between the rule
// never falls below the exact fraction and rises above it by one level only just below that
// level (the factor is rounded up).
TEST_P(GreyRange, MapsTheRangeOntoAllLevelsWithinOneOfTheExactFraction)
{
    const RangeCase& c = GetParam();
    const GreyNarrowing rule = GreyNarrowing::range(c.low, c.high);
    EXPECT_EQ(rule(std::uint16_t(c.low)), 0);
    EXPECT_EQ(rule(std::uint16_t(c.high)), 255);
    std::vector<bool> seen(256);
    int previous = 0;
    for (int v = 0; v <= 65535; ++v) {
        const int level = rule(std::uint16_t(v));
        const int exact = exactLevel(c.low, c.high, v);
        ASSERT_GE(level, exact) << v;
        ASSERT_LE(level, exact + 1) << v;
        ASSERT_GE(level, previous) << "not monotonic at " << v;
        previous = level;
        seen[size_t(level)] = true;
    }
    const int span = c.high - c.low;
    if (span >= 255) {
        for (int level = 0; level < 256; ++level)
            EXPECT_TRUE(seen[size_t(level)]) << "level " << level << " never given";
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, GreyRange,
                         ::testing::Values(RangeCase{"Twelve", 0, 4095}, RangeCase{"Whole", 0, 65535},
                                           RangeCase{"Window", 1000, 3000}, RangeCase{"Odd", 17, 40000},
                                           RangeCase{"ExactlyEightBits", 300, 555},
                                           RangeCase{"JustAboveEightBits", 300, 556}, RangeCase{"Stretched", 100, 200},
                                           RangeCase{"TwoValues", 7, 8}, RangeCase{"TopEnd", 65000, 65535}),
                         [](const ::testing::TestParamInfo<RangeCase>& p) { return std::string(p.param.name); });

// What a configuration or a file may say wrongly: refused with the component's own failure.
TEST(GreyNarrowing, RefusesBitsAndRangesOutsideTheRule)
{
    for (int bits : {-1, 0, 7, 17, 32}) {
        SCOPED_TRACE(bits);
        try {
            GreyNarrowing::significantBits(bits);
            ADD_FAILURE() << "accepted";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), QelError::InvalidArgument);
        }
    }
    for (auto [low, high] : {std::pair{100, 100}, std::pair{200, 100}, std::pair{-1, 10}, std::pair{0, 65536}}) {
        SCOPED_TRACE(std::to_string(low) + " .. " + std::to_string(high));
        try {
            GreyNarrowing::range(low, high);
            ADD_FAILURE() << "accepted";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), QelError::InvalidArgument);
            EXPECT_TRUE(e.Description().contains(QString::number(low))) << e.what();
        }
    }
}

class NarrowingTargets : public ::testing::TestWithParam<Target> {};

// Each target's rows against the rule, value by value: random native values in both byte
// orders, every width up to beyond a few vector steps, rows that start at an odd place, with
// ranges on both sides of the factor's two forms (a shift below and above 16).
TEST_P(NarrowingTargets, RowsMatchTheRuleInBothByteOrders)
{
    const Target target = GetParam();
    const GreyNarrowing rules[] = {GreyNarrowing::significantBits(8),  GreyNarrowing::significantBits(12),
                                   GreyNarrowing::significantBits(16), GreyNarrowing::range(1000, 3000),
                                   GreyNarrowing::range(100, 200),     GreyNarrowing::range(7, 8)};
    std::mt19937 random(7);
    std::vector<std::uint16_t> native(200);
    std::vector<std::uint8_t> grey(200);
    for (const GreyNarrowing& rule : rules)
        for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big})
            for (int width = 1; width <= 130; ++width)
                for (int start : {0, 1}) {
                    for (std::uint16_t& v : native)
                        v = std::uint16_t(random());
                    std::fill(grey.begin(), grey.end(), std::uint8_t(0xA5));
                    rule.row(native.data() + start, grey.data() + start, width, order, target);
                    for (int x = 0; x < width; ++x) {
                        const std::uint16_t stored = native[size_t(start) + size_t(x)];
                        const auto value = order == ByteOrder::Big ? std::uint16_t(stored >> 8 | stored << 8) : stored;
                        ASSERT_EQ(grey[size_t(start) + size_t(x)], rule(value))
                            << "range " << rule.low() << " .. " << rule.high() << ", width " << width << ", x " << x;
                    }
                    ASSERT_EQ(grey[size_t(start) + size_t(width)], 0xA5) << "written past the row";
                }
}

// A picture's rows against the rule, whether they follow one another without a gap (narrowed
// as one row) or with a gap in the native values, the grey or both; the gaps stay untouched.
TEST_P(NarrowingTargets, PictureRowsMatchTheRuleWithAndWithoutGaps)
{
    const Target target = GetParam();
    const GreyNarrowing rule = GreyNarrowing::range(300, 2900);
    const int width = 37;
    const int height = 5;
    std::mt19937 random(11);
    const struct {
        int nativeGap;  // values after each row
        int greyGap;    // bytes after each row
    } layouts[] = {{0, 0}, {3, 0}, {0, 2}, {1, 7}};
    for (const auto& l : layouts) {
        SCOPED_TRACE("gaps " + std::to_string(l.nativeGap) + ", " + std::to_string(l.greyGap));
        const int nativeStride = width + l.nativeGap;
        const int greyStride = width + l.greyGap;
        std::vector<std::uint16_t> native(size_t(nativeStride) * height);
        for (std::uint16_t& v : native)
            v = std::uint16_t(random() % 4096);
        std::vector<std::uint8_t> grey(size_t(greyStride) * height + 1, 0xA5);
        rule.rows(native.data(), std::ptrdiff_t(nativeStride) * 2, grey.data(), greyStride, width, height,
                  ByteOrder::Little, target);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < greyStride; ++x) {
                const std::uint8_t got = grey[size_t(y) * size_t(greyStride) + size_t(x)];
                if (x < width)
                    ASSERT_EQ(got, rule(native[size_t(y) * size_t(nativeStride) + size_t(x)])) << x << ", " << y;
                else
                    ASSERT_EQ(got, 0xA5) << "the gap after row " << y << " was written";
            }
        EXPECT_EQ(grey.back(), 0xA5) << "written past the picture";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTarget, NarrowingTargets, ::testing::ValuesIn(qel::kernels::supportedTargets()),
                         targetLabel);

}  // namespace
