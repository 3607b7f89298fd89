// The native histogram against counts made value by value, and where a threshold of the 8-bit
// grey stands in native values against a search over every value.
#include "NativeHistogram.h"
#include "kernels/GreyNarrowing.h"

#include <QImage>

#include <gtest/gtest.h>

#include <random>

namespace {

QImage nativePicture(int width, int height, unsigned seed, int maxValue)
{
    QImage picture(width, height, QImage::Format_Grayscale16);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(0, maxValue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<quint16*>(picture.scanLine(y))[x] = quint16(value(random));
    return picture;
}

// Bins of equal width, as many as fit in MaxBins, each counting its own values; values above the
// top (a camera whose High key is below its words) fall in the last bin.
TEST(NativeHistogram, CountsEachValueInItsBin)
{
    const struct {
        int top;
        int values;  // the largest value in the picture
        int binWidth;
        int bins;
    } cases[] = {
        {1023, 1023, 1, 1024}, {4095, 4095, 4, 1024}, {65535, 65535, 64, 1024},
        {1000, 1000, 1, 1001}, {1024, 1024, 2, 513},  {3000, 65535, 3, 1001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        const QImage picture = nativePicture(37, 23, unsigned(c.top), c.values);
        const NativeHistogram histogram = NativeHistogram::of(picture, c.top);
        EXPECT_EQ(histogram.top, c.top);
        EXPECT_EQ(histogram.binWidth, c.binWidth);
        ASSERT_EQ(histogram.bins(), c.bins);
        std::vector<std::uint64_t> expected(std::size_t(c.bins), 0);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const int v = reinterpret_cast<const quint16*>(picture.constScanLine(y))[x];
                ++expected[std::size_t(std::min(v, c.top) / c.binWidth)];
            }
        EXPECT_EQ(histogram.counts, expected);
    }
}

// The lowest native value that narrows to a level or above, for windows narrow and wide, of
// significant bits and not, at every level.
TEST(NativeHistogram, LowestValueAtALevelIsTheFirstThatTheRuleMakesThatLevel)
{
    const struct {
        int low, high;
    } windows[] = {{0, 255}, {0, 4095}, {1024, 3071}, {100, 3000}, {7, 90}, {0, 65535}, {60000, 65535}};
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << w.low << " to " << w.high);
        const auto narrowing = qel::kernels::GreyNarrowing::range(w.low, w.high);
        int wrong = 0;
        for (int level = 0; level <= 255; ++level) {
            int first = 0;
            while (narrowing(std::uint16_t(first)) < level)
                ++first;
            wrong += NativeHistogram::lowestAtLevel(w.low, w.high, level) != first;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
