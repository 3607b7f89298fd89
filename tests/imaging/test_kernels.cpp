// The pixel kernels on every target the CPU runs, against a per-pixel reference and against
// the scalar target; then binarization and the logic operations through their classes.
#include "kernels/QelBinFilter.h"
#include "kernels/QelChangeImage.h"
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "image/QelImage.h"
#include "kernels/Kernels.h"
#include "kernels/RowBands.h"

#include "EveryTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using qel::kernels::Corners;
using qel::kernels::LogicOp;
using qel::kernels::Target;

using Bytes = std::vector<std::uint8_t>;
using PixelRule = std::function<bool(int x, int y)>;

constexpr LogicOp kOps[] = {LogicOp::And, LogicOp::Or, LogicOp::Eor};

bool bitAt(const std::uint8_t* row, int x)
{
    return MonoRow::bit(row, x);
}

bool apply(LogicOp op, bool a, bool b)
{
    switch (op) {
    case LogicOp::And: return a && b;
    case LogicOp::Or: return a || b;
    case LogicOp::Eor: return a != b;
    }
    return false;
}

const char* opName(LogicOp op)
{
    return op == LogicOp::And ? "AND" : op == LogicOp::Or ? "OR" : "EOR";
}

// Every pixel of a packed image as the rule says, and every bit after the last pixel of a row
// (up to the stride) zero.
::testing::AssertionResult monoMatches(const std::uint8_t* bits, std::ptrdiff_t stride, int width, int height,
                                       const PixelRule& expected)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bits + y * stride;
        for (int x = 0; x < width; ++x)
            if (bitAt(row, x) != expected(x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << bitAt(row, x);
        for (int x = width; x < 8 * stride; ++x)
            if (bitAt(row, x))
                return ::testing::AssertionFailure() << "padding bit " << x << " of row " << y << " is set";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult monoMatches(const QImage& mono, const PixelRule& expected)
{
    if (mono.format() != QImage::Format_Mono)
        return ::testing::AssertionFailure() << "format " << mono.format() << " is not Format_Mono";
    return monoMatches(mono.constBits(), mono.bytesPerLine(), mono.width(), mono.height(), expected);
}

// Random grey or packed pixels; packed rows get zero padding, as every binary picture has.
struct Pixels {
    Bytes bytes;
    std::ptrdiff_t stride;
};

Pixels randomGrey(std::mt19937& rng, int width, int height, int extraStride)
{
    Pixels p{Bytes(std::size_t(width + extraStride) * std::size_t(height)), width + extraStride};
    for (auto& b : p.bytes)
        b = static_cast<std::uint8_t>(rng());
    return p;
}

Pixels randomMono(std::mt19937& rng, int width, int height, int extraStride)
{
    const std::ptrdiff_t stride = (width + 7) / 8 + extraStride;
    Pixels p{Bytes(std::size_t(stride) * std::size_t(height), 0), stride};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rng() & 1)
                MonoRow::set(p.bytes.data() + y * stride, x);
    return p;
}

// An output buffer full of a pattern, so that a byte the kernel does not write shows.
Bytes garbage(std::ptrdiff_t stride, int height)
{
    return Bytes(std::size_t(stride) * std::size_t(height), 0xA5);
}

class KernelTargets : public ::testing::TestWithParam<Target> {};

INSTANTIATE_TEST_SUITE_P(EveryTarget, KernelTargets, ::testing::ValuesIn(qel::kernels::supportedTargets()),
                         targetLabel);

// Binarizes with the target under test and with the scalar target (run(output, options)) and
// checks both against the per-pixel rule white(x, y).
template <class Run, class White>
::testing::AssertionResult binarizedMatches(Target target, int width, int height, int threads, const Run& run,
                                            const White& white)
{
    const std::ptrdiff_t stride = (width + 7) / 8 + 3;
    Bytes fast = garbage(stride, height);
    Bytes oracle = garbage(stride, height);
    run(qel::kernels::MonoOutput{fast.data(), stride}, on(target, threads));
    run(qel::kernels::MonoOutput{oracle.data(), stride}, on(Target::Scalar));
    if (fast != oracle)
        return ::testing::AssertionFailure() << "differs from the scalar target";
    return monoMatches(fast.data(), stride, width, height, white);
}

::testing::AssertionResult binarizeMatches(Target target, const Pixels& grey, int width, int height, int threshold,
                                           int threads = 1)
{
    return binarizedMatches(
        target, width, height, threads,
        [&](qel::kernels::MonoOutput out, qel::kernels::Options options) {
            qel::kernels::binarize({grey.bytes.data(), grey.stride}, out, {width, height}, threshold, options);
        },
        [&](int x, int y) { return grey.bytes[std::size_t(y * grey.stride + x)] >= threshold; });
}

::testing::AssertionResult bandMatches(Target target, const Pixels& grey, int width, int height,
                                       qel::kernels::GreyBand band, int threads = 1)
{
    return binarizedMatches(
        target, width, height, threads,
        [&](qel::kernels::MonoOutput out, qel::kernels::Options options) {
            qel::kernels::binarize({grey.bytes.data(), grey.stride}, out, {width, height}, band, options);
        },
        [&](int x, int y) {
            const int value = grey.bytes[std::size_t(y * grey.stride + x)];
            return band.low <= value && value <= band.high;
        });
}

TEST_P(KernelTargets, BinarizeSetsThePixelsAtOrAboveTheThreshold)
{
    std::mt19937 rng(1);
    const int thresholds[] = {INT_MIN, -1, 0, 1, 127, 128, 254, 255, 256, INT_MAX};
    for (int width = 1; width <= 130; ++width)
        for (int height = 1; height <= 5; ++height) {
            const Pixels grey = randomGrey(rng, width, height, width % 5);
            for (int threshold : thresholds)
                ASSERT_TRUE(binarizeMatches(GetParam(), grey, width, height, threshold))
                    << width << " x " << height << " at threshold " << threshold;
        }
}

// A band sets the pixels from its low to its high grey value, both included: dark objects
// (0 .. t - 1), ranges, single values, empty bands (low above high) and ends beyond 0 .. 255;
// the padding bits stay zero.
TEST_P(KernelTargets, BinarizeToABandSetsThePixelsWithinIt)
{
    std::mt19937 rng(7);
    const qel::kernels::GreyBand bands[] = {{0, -1},    {0, 0},     {0, 127},           {0, 254},   {1, 254},
                                            {100, 100}, {127, 129}, {200, 100},         {255, 255}, {128, 255},
                                            {-5, 300},  {0, 255},   {INT_MIN, INT_MAX}, {256, 255}, {40, 41}};
    for (int width = 1; width <= 130; ++width)
        for (int height = 1; height <= 3; ++height) {
            const Pixels grey = randomGrey(rng, width, height, width % 5);
            for (const auto& band : bands)
                ASSERT_TRUE(bandMatches(GetParam(), grey, width, height, band))
                    << width << " x " << height << " in " << band.low << " .. " << band.high;
        }
    const Pixels large = randomGrey(rng, 4099, 700, 3);
    for (int threads : {0, 3})
        ASSERT_TRUE(bandMatches(GetParam(), large, 4099, 700, {30, 200}, threads)) << threads << " threads";
}

// Display pixels are each grey value as that grey, or with a band white within it and black
// elsewhere, all opaque, at every width and wherever a row starts against the vector stores'
// alignment; the bytes around each row's pixels are left alone.
TEST_P(KernelTargets, DisplayPixelsAreTheGreyOrTheBandInBlackAndWhite)
{
    std::mt19937 rng(11);
    const qel::kernels::GreyBand bands[] = {{128, 255}, {0, 255},   {40, 41},           {200, 100},
                                            {0, -1},    {256, 255}, {INT_MIN, INT_MAX}, {-5, 300}};
    constexpr std::uint32_t Untouched = 0x12345678u;
    for (int width = 1; width <= 130; ++width) {
        const int height = 3;
        const Pixels grey = randomGrey(rng, width, height, width % 5);
        for (int skew = 0; skew < 4; ++skew) {
            // Rows of width + 9 pixels, the first at skew pixels into the buffer.
            const auto stride = std::ptrdiff_t(width + 9) * 4;
            for (int b = -1; b < int(std::size(bands)); ++b) {
                const qel::kernels::GreyBand* band = b < 0 ? nullptr : &bands[b];
                std::vector<std::uint32_t> out(std::size_t(stride / 4 * height + 8), Untouched);
                qel::kernels::toDisplay({grey.bytes.data(), grey.stride}, {out.data() + skew, stride}, {width, height},
                                        band, {GetParam()});
                for (int y = 0; y < height; ++y)
                    for (int x = -skew; x < stride / 4 - skew; ++x) {
                        const std::uint32_t got = out[std::size_t(skew + y * stride / 4 + x)];
                        std::uint32_t want = Untouched;
                        if (x >= 0 && x < width) {
                            const int v = grey.bytes[std::size_t(y * grey.stride + x)];
                            const std::uint32_t shown = !band                               ? std::uint32_t(v)
                                                        : band->low <= v && v <= band->high ? 0xFFu
                                                                                            : 0u;
                            want = 0xFF000000u | shown * 0x010101u;
                        }
                        ASSERT_EQ(got, want)
                            << width << " wide, " << skew << " skewed, band " << b << ", pixel " << x << "," << y;
                    }
            }
        }
    }
}

// Splitting the rows across threads gives the same image, whatever the number of bands, also
// with the automatic choice (0) on an image large enough to be split.
TEST_P(KernelTargets, BinarizeInBandsOfRows)
{
    std::mt19937 rng(2);
    const Pixels grey = randomGrey(rng, 1031, 41, 1);
    for (int threads : {2, 3, 8, 64})
        ASSERT_TRUE(binarizeMatches(GetParam(), grey, 1031, 41, 100, threads)) << threads << " threads";
    const Pixels large = randomGrey(rng, 4099, 1200, 5);
    for (int threads : {0, 5})
        ASSERT_TRUE(binarizeMatches(GetParam(), large, 4099, 1200, 77, threads)) << threads << " threads, 4099 x 1200";
}

struct LogicCase {
    int width, height;
    Corners area;
    int threads = 1;
};

std::ostream& operator<<(std::ostream& os, const LogicCase& c)
{
    return os << c.width << " x " << c.height << ", area (" << c.area.x1 << ", " << c.area.y1 << ") - (" << c.area.x2
              << ", " << c.area.y2 << "), " << c.threads << " threads";
}

bool inside(const Corners& area, int x, int y)
{
    return x >= std::min(area.x1, area.x2) && x <= std::max(area.x1, area.x2) && y >= std::min(area.y1, area.y2)
           && y <= std::max(area.y1, area.y2);
}

// How the destination relates to the sources.
enum class Aliasing { None, DestinationIsA, DestinationIsB };

// a and b: random pixels of the case's size; with aliasing, of the same stride.
// The destination has their stride when they agree, a stride of its own otherwise.
::testing::AssertionResult logicMatches(Target target, LogicOp op, const LogicCase& c, const Pixels& a, const Pixels& b,
                                        Aliasing aliasing = Aliasing::None)
{
    // Rows of the same stride everywhere take the path that runs whole rows end to end.
    const std::ptrdiff_t stride = a.stride == b.stride ? a.stride : (c.width + 7) / 8 + 3;
    Bytes fast = aliasing == Aliasing::DestinationIsA   ? a.bytes
                 : aliasing == Aliasing::DestinationIsB ? b.bytes
                                                        : garbage(stride, c.height);
    Bytes oracle = garbage(stride, c.height);
    const std::uint8_t* aBits = aliasing == Aliasing::DestinationIsA ? fast.data() : a.bytes.data();
    const std::uint8_t* bBits = aliasing == Aliasing::DestinationIsB ? fast.data() : b.bytes.data();
    const qel::kernels::Size size{c.width, c.height};
    qel::kernels::logic(op, {aBits, a.stride}, {bBits, b.stride}, {fast.data(), stride}, size, c.area,
                        on(target, c.threads));
    qel::kernels::logic(op, {a.bytes.data(), a.stride}, {b.bytes.data(), b.stride}, {oracle.data(), stride}, size,
                        c.area, on(Target::Scalar));
    if (aliasing == Aliasing::None && fast != oracle)
        return ::testing::AssertionFailure() << "differs from the scalar target";
    return monoMatches(fast.data(), stride, c.width, c.height, [&](int x, int y) {
        return inside(c.area, x, y)
               && apply(op, bitAt(&a.bytes[std::size_t(y * a.stride)], x),
                        bitAt(&b.bytes[std::size_t(y * b.stride)], x));
    });
}

// Bytes after the last used byte of each row, in the two sources: different strides, and one
// stride for all three images (0 to 3 spare bytes).
struct StrideLayout {
    int aExtra, bExtra;
};
std::vector<StrideLayout> layoutsFor(int width)
{
    return {{1, 2}, {width % 4, width % 4}};
}

// Left and right edges at every bit phase and at every distance that changes the shape of
// the row loop: one byte, two bytes, whole bytes between, edges outside the image.
TEST_P(KernelTargets, LogicWithinAreasAtEveryBitPhase)
{
    std::mt19937 rng(3);
    const int reaches[] = {0, 1, 6, 7, 8, 9, 15, 16, 17, 63, 64, 65};
    const Corners rows[] = {{0, 0, 0, 2}, {0, 1, 0, 1}, {0, 2, 0, 0}, {0, -3, 0, 1}, {0, 2, 0, 9}};
    for (int width = 1; width <= 130; ++width)
        for (const StrideLayout& layout : layoutsFor(width)) {
            const Pixels a = randomMono(rng, width, 3, layout.aExtra);
            const Pixels b = randomMono(rng, width, 3, layout.bExtra);
            for (int x1 = -2; x1 <= std::min(width + 1, 9); ++x1) {
                std::vector<int> x2s{width - 1, width, width + 4, x1 - 9};
                for (int reach : reaches)
                    x2s.push_back(x1 + reach);
                for (int x2 : x2s)
                    for (LogicOp op : kOps) {
                        const Corners& r = rows[std::size_t(x2 + width) % std::size(rows)];
                        const LogicCase c{width, 3, {x1, r.y1, x2, r.y2}};
                        ASSERT_TRUE(logicMatches(GetParam(), op, c, a, b)) << opName(op) << ' ' << c;
                    }
            }
        }
}

TEST_P(KernelTargets, LogicOnWholeAndOddImages)
{
    std::mt19937 rng(4);
    std::vector<LogicCase> cases;
    for (int width = 1; width <= 130; ++width)
        for (int height = 1; height <= 5; ++height)
            cases.push_back({width, height, {0, 0, width - 1, height - 1}});
    // Wide rows reach the unrolled vector loops; several bands of rows on threads.
    for (int width : {255, 256, 257, 1023, 1031, 2053, 4100})
        cases.push_back({width, 7, {width - 1, 6, 0, 0}});
    cases.push_back({2053, 5, {3, 1, 2050, 3}});
    cases.push_back({1031, 41, {13, 2, 1020, 39}, 3});
    cases.push_back({1031, 41, {0, 0, 1030, 40}, 64});
    // Nothing of the area inside the image.
    cases.push_back({40, 4, {40, 0, 50, 3}});
    cases.push_back({40, 4, {-9, -9, -1, 3}});
    cases.push_back({40, 4, {0, 4, 39, 7}});
    cases.push_back({40, 4, {-1, -1, -1, -1}});
    for (const LogicCase& c : cases)
        for (const StrideLayout& layout : layoutsFor(c.width)) {
            const Pixels a = randomMono(rng, c.width, c.height, layout.aExtra);
            const Pixels b = randomMono(rng, c.width, c.height, layout.bExtra);
            for (LogicOp op : kOps)
                ASSERT_TRUE(logicMatches(GetParam(), op, c, a, b)) << opName(op) << ' ' << c;
        }
}

TEST_P(KernelTargets, LogicIntoEitherSource)
{
    std::mt19937 rng(5);
    const LogicCase cases[] = {{77, 4, {3, 1, 70, 2}}, {1031, 9, {0, 0, 1030, 8}}, {1031, 9, {9, 2, 1000, 7}, 3}};
    for (const LogicCase& c : cases) {
        const Pixels a = randomMono(rng, c.width, c.height, 1);
        const Pixels b = randomMono(rng, c.width, c.height, 1);
        for (LogicOp op : kOps)
            for (Aliasing aliasing : {Aliasing::DestinationIsA, Aliasing::DestinationIsB})
                ASSERT_TRUE(logicMatches(GetParam(), op, c, a, b, aliasing))
                    << opName(op) << ' ' << c << (aliasing == Aliasing::DestinationIsA ? " into a" : " into b");
    }
}

using Counts = std::vector<std::uint64_t>;

Counts histogramOf(Target target, const Pixels& grey, int width, int height, int threads = 1)
{
    Counts counts(256, 0xA5A5);
    qel::kernels::histogram({grey.bytes.data(), grey.stride}, {width, height}, counts.data(), on(target, threads));
    return counts;
}

// A plain count of the pixels, leaving out the bytes between a row's end and the next row.
Counts countedOnePixelAtATime(const Pixels& grey, int width, int height)
{
    Counts counts(256, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ++counts[grey.bytes[std::size_t(y * grey.stride + x)]];
    return counts;
}

::testing::AssertionResult histogramMatches(Target target, const Pixels& grey, int width, int height, int threads = 1)
{
    const Counts expected = countedOnePixelAtATime(grey, width, height);
    if (histogramOf(Target::Scalar, grey, width, height) != expected)
        return ::testing::AssertionFailure() << "the scalar target differs from a plain count";
    const Counts fast = histogramOf(target, grey, width, height, threads);
    for (int v = 0; v < 256; ++v)
        if (fast[std::size_t(v)] != expected[std::size_t(v)])
            return ::testing::AssertionFailure()
                   << "bin " << v << " holds " << fast[std::size_t(v)] << " instead of " << expected[std::size_t(v)];
    return ::testing::AssertionSuccess();
}

// Rows with and without spare bytes between them (the spare bytes hold values of their own,
// which must not be counted), random pixels and images where one value takes every bin's
// share, at every width up to past the 16-pixel steps.
TEST_P(KernelTargets, HistogramCountsEveryPixelOnce)
{
    std::mt19937 rng(6);
    for (int width = 1; width <= 130; ++width)
        for (int extraStride : {0, 1, 7})
            for (int height : {1, 3}) {
                const Pixels grey = randomGrey(rng, width, height, extraStride);
                ASSERT_TRUE(histogramMatches(GetParam(), grey, width, height))
                    << width << " x " << height << ", " << extraStride << " spare bytes a row";
                Pixels constant = grey;
                for (int y = 0; y < height; ++y)
                    std::memset(&constant.bytes[std::size_t(y * grey.stride)], width % 256, std::size_t(width));
                ASSERT_TRUE(histogramMatches(GetParam(), constant, width, height))
                    << width << " x " << height << " of value " << width % 256 << ", " << extraStride
                    << " spare bytes a row";
            }
}

// Bands of rows on threads add up to the counts of the whole image, also with more bands than
// rows. Bands of a million pixels and more are counted by another loop than short ones: odd
// and even widths, rows end to end and apart, a bin whose count passes 2^16 and 2^20.
TEST_P(KernelTargets, HistogramInBandsOfRows)
{
    struct Case {
        int width, height, extraStride;
        std::vector<int> threads;
    };
    const Case cases[] = {
        {1031, 97, 5, {2, 3, 8, 200}},
        {1031, 1100, 3, {1, 2}},
        {2048, 2100, 0, {1, 3, 0}},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        const Pixels grey = randomGrey(rng, c.width, c.height, c.extraStride);
        Pixels even = grey;
        std::fill(even.bytes.begin(), even.bytes.end(), std::uint8_t(255));
        for (int threads : c.threads) {
            ASSERT_TRUE(histogramMatches(GetParam(), grey, c.width, c.height, threads))
                << c.width << " x " << c.height << ", " << threads << " threads";
            ASSERT_TRUE(histogramMatches(GetParam(), even, c.width, c.height, threads))
                << c.width << " x " << c.height << ", " << threads << " threads, all 255";
        }
    }
}

// Kinds of picture that load the counting loops differently: every pixel a new bin (random),
// one bin for all (constant), two bins in turn (two-valued, where the pairs of neighbours are
// always the same two), neighbours that are alike (camera-like: a gradient of light and a
// little noise), and both in one band, which the loops count in two ways. Sizes below and above the length from which
// bands count pairs of pixels, and one whose bins pass 2^16 and 2^24 (16- and 24-bit counters would wrap).
TEST_P(KernelTargets, HistogramOfEveryKindOfPicture)
{
    struct Kind {
        const char* name;
        std::function<std::uint8_t(int x, int y, std::mt19937& rng)> value;
    };
    const Kind kinds[] = {
        {"random", [](int, int, std::mt19937& rng) { return static_cast<std::uint8_t>(rng()); }},
        {"constant", [](int, int, std::mt19937&) { return std::uint8_t(200); }},
        {"two-valued", [](int x, int y, std::mt19937&) { return std::uint8_t((x + y) % 2 == 0 ? 17 : 240); }},
        {"camera-like",
         [](int x, int y, std::mt19937& rng) { return static_cast<std::uint8_t>(40 + x / 32 + y / 64 + (rng() & 7)); }},
        {"even and random by turns, 64 rows each",
         [](int, int y, std::mt19937& rng) {
             return y / 64 % 2 == 0 ? std::uint8_t(128) : static_cast<std::uint8_t>(rng());
         }},
    };
    struct Size {
        int width, height, extraStride;
    };
    const Size sizes[] = {{333, 7, 3}, {1024, 600, 0}, {4099, 300, 5}, {4096, 4200, 0}};
    for (const Size& size : sizes)
        for (const Kind& kind : kinds) {
            std::mt19937 rng(21);
            Pixels grey{Bytes(std::size_t(size.width + size.extraStride) * std::size_t(size.height), 0xEE),
                        size.width + size.extraStride};
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x)
                    grey.bytes[std::size_t(y * grey.stride + x)] = kind.value(x, y, rng);
            for (int threads : {1, 0})
                ASSERT_TRUE(histogramMatches(GetParam(), grey, size.width, size.height, threads))
                    << kind.name << ", " << size.width << " x " << size.height << ", " << threads << " threads";
        }
}

// Bytes that end where the address space stops being readable: a page that may not be read
// follows them, so that a kernel that loads a byte past the last row ends the test.
class BytesBeforeAGuardPage {
public:
    explicit BytesBeforeAGuardPage(std::size_t size)
        : m_page(std::size_t(sysconf(_SC_PAGESIZE))), m_mapped((size + m_page - 1) / m_page * m_page + m_page)
    {
        void* map = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            throw std::bad_alloc();
        m_base = static_cast<std::uint8_t*>(map);
        mprotect(m_base + m_mapped - m_page, m_page, PROT_NONE);
        m_bytes = m_base + m_mapped - m_page - size;
    }
    ~BytesBeforeAGuardPage() { munmap(m_base, m_mapped); }
    BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
    BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;

    std::uint8_t* data() const { return m_bytes; }

private:
    std::size_t m_page, m_mapped;
    std::uint8_t* m_base = nullptr;
    std::uint8_t* m_bytes = nullptr;
};

// The last row's tail is read with loads that stop at the image's last byte, whatever the
// width (every count of pixels past the last whole vector) and however the rows lie (end to
// end or with spare bytes between them); the result is the scalar target's.
TEST_P(KernelTargets, BinarizeAndCountReadNothingPastTheImage)
{
    std::mt19937 rng(12);
    for (int width = 1; width <= 200; ++width)
        for (int extraStride : {0, 3})
            for (int height : {1, 2}) {
                const Pixels grey = randomGrey(rng, width, height, extraStride);
                // The last row ends at its last pixel: its spare bytes are not part of the image.
                const std::size_t size = grey.bytes.size() - std::size_t(extraStride);
                const BytesBeforeAGuardPage edge(size);
                std::memcpy(edge.data(), grey.bytes.data(), size);
                const std::ptrdiff_t stride = (width + 7) / 8;
                Bytes fast = garbage(stride, height);
                Bytes oracle = garbage(stride, height);
                for (auto [out, target] : {std::pair{&fast, GetParam()}, std::pair{&oracle, Target::Scalar}})
                    qel::kernels::binarize({edge.data(), grey.stride}, {out->data(), stride}, {width, height},
                                           qel::kernels::GreyBand{40, 200}, on(target));
                ASSERT_EQ(fast, oracle) << width << " x " << height << ", " << extraStride << " spare bytes a row";
                Counts counts(256);
                qel::kernels::histogram({edge.data(), grey.stride}, {width, height}, counts.data(), on(GetParam()));
                ASSERT_EQ(counts, countedOnePixelAtATime(grey, width, height)) << width << " x " << height;
            }
}

// The white pixels of packed rows, at widths that end within a byte, a word and each target's
// vector, on rows whose bits past the width and spare bytes are all set: those are not
// pixels. The last row ends at its last byte, before a page that may not be read; a tall image
// is counted in bands on threads as well.
TEST_P(KernelTargets, WhitePixelsCountsOnlyThePixels)
{
    std::mt19937 rng(13);
    struct Case {
        int width, height, extraStride, threads;
    };
    std::vector<Case> cases;
    for (int width = 1; width <= 1100; width += width < 140 ? 1 : 37)
        for (int extraStride : {0, 5})
            cases.push_back({width, width % 3 + 1, extraStride, 1});
    cases.push_back({1920, 1080, 0, 4});
    cases.push_back({1031, 700, 3, 3});
    for (const Case& c : cases) {
        Pixels mono = randomMono(rng, c.width, c.height, c.extraStride);
        std::uint64_t expected = 0;
        for (int y = 0; y < c.height; ++y) {
            std::uint8_t* row = mono.bytes.data() + y * mono.stride;
            for (int x = 0; x < c.width; ++x)
                expected += MonoRow::bit(row, x) ? 1 : 0;
            for (std::ptrdiff_t x = c.width; x < 8 * mono.stride; ++x)
                MonoRow::set(row, int(x));
        }
        const std::size_t size = mono.bytes.size() - std::size_t(c.extraStride);
        const BytesBeforeAGuardPage edge(size);
        std::memcpy(edge.data(), mono.bytes.data(), size);
        EXPECT_EQ(qel::kernels::whitePixels({edge.data(), mono.stride}, {c.width, c.height}, on(GetParam(), c.threads)),
                  expected)
            << c.width << " x " << c.height << ", " << c.extraStride << " spare bytes a row, " << c.threads
            << " threads";
    }
}

// Rows handed to bands: each row exactly once, whether the split is automatic (by measured
// costs: few rows of much work, many of little) or a count of threads, more than the rows
// or not. Each case runs six times: an automatic job of a new size is done alone at first,
// then with more threads, later with the cheapest count.
TEST(RowBands, EveryRowOnceWhateverTheSplit)
{
    struct Case {
        int rows;
        std::size_t bytesPerRow;
        int threads;
    };
    const Case cases[] = {{1, 10, 0},     {7, 1 << 20, 0}, {3000, 4096, 0}, {100000, 64, 0},
                          {97, 100, 200}, {5000, 4096, 3}, {1, 1 << 22, 8}, {64, 1 << 18, 1}};
    for (const Case& c : cases) {
        const qel::kernels::detail::RowWork work{qel::kernels::detail::Work::Logic, c.rows, c.bytesPerRow, c.threads};
        for (int job = 1; job <= 6; ++job) {
            std::vector<std::atomic<int>> seen(std::size_t(c.rows));
            qel::kernels::detail::forRowBands(work, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    ++seen[std::size_t(y)];
            });
            for (int y = 0; y < c.rows; ++y)
                ASSERT_EQ(seen[std::size_t(y)].load(), 1) << "row " << y << " of " << c.rows << " x " << c.bytesPerRow
                                                          << " bytes, " << c.threads << " threads, job " << job;
        }
    }
}

// Run with QEL_FORCE_SCALAR=1 (a second registration of this program does), everything that
// follows goes through the scalar target; with QEL_TARGET naming a target the CPU runs (a third
// registration names avx2), through that one; a name it does not run leaves the fastest.
TEST(KernelDispatch, TargetIsChosenByTheEnvironment)
{
    const char* force = std::getenv("QEL_FORCE_SCALAR");
    const char* named = std::getenv("QEL_TARGET");
    const std::vector<Target> supported = qel::kernels::supportedTargets();
    ASSERT_FALSE(supported.empty());
    EXPECT_EQ(supported.front(), Target::Scalar);
    Target expected = supported.back();
    for (Target target : supported)
        if (named != nullptr && std::strcmp(named, qel::kernels::targetName(target)) == 0)
            expected = target;
    if (force != nullptr && std::strcmp(force, "1") == 0)
        expected = Target::Scalar;
    EXPECT_EQ(qel::kernels::activeTarget(), expected);
}

// ---- Through the classes -------------------------------------------------------------------

QImage greyPicture(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage grey(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(rng());
    return grey;
}

QImage monoPicture(int width, int height, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage mono(width, height, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    std::memset(mono.bits(), 0, std::size_t(mono.sizeInBytes()));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rng() & 1)
                MonoRow::set(mono.scanLine(y), x);
    return mono;
}

bool monoPixel(const QImage& mono, int x, int y)
{
    return bitAt(mono.constScanLine(y), x);
}

PixelRule greyAtLeast(const QImage& grey, int threshold)
{
    return [grey, threshold](int x, int y) { return grey.constScanLine(y)[x] >= threshold; };
}

PixelRule samePixels(const QImage& mono)
{
    return [mono](int x, int y) { return monoPixel(mono, x, y); };
}

TEST(QelChangeImage, BinarizeGivesABinaryImageOfTheSameSize)
{
    const QImage grey = greyPicture(37, 5, 11);
    for (int threshold : {-20, 0, 128, 255, 300}) {
        QelImage source;
        source.setPicture(grey, 8, 0);
        QelImage destination;
        QelChangeImage().Binarize(source, destination, threshold);
        ASSERT_TRUE(destination.isBinary());
        EXPECT_EQ(destination.Bpp(), 1);
        EXPECT_EQ(destination.ColorMode(), 0);
        EXPECT_EQ(destination.Width(), 37);
        EXPECT_EQ(destination.Height(), 5);
        EXPECT_TRUE(monoMatches(destination.picture(), greyAtLeast(grey, threshold))) << threshold;
    }
}

// A band on an image large enough for Binarize to defer is deferred as well (the display
// samples the band from the grey picture meanwhile), and its finished pixels are the band's.
TEST(QelChangeImage, BinarizeBandDefersLikeBinarizeWithThePixelsOfTheBand)
{
    const QImage grey = greyPicture(1500, 1500, 5);
    QelImage source;
    source.setPicture(grey, 8, 0);
    QelImage destination;
    QelChangeImage binarizer(0, 1);
    binarizer.BinarizeBand(source, destination, 40, 90);
    ASSERT_NE(destination.pendingPicture(), nullptr);
    ASSERT_NE(destination.pendingPicture()->thresholded(), nullptr);
    EXPECT_EQ(destination.pendingPicture()->thresholded()->threshold, 40);
    EXPECT_EQ(destination.pendingPicture()->thresholded()->high, 90);
    EXPECT_TRUE(monoMatches(destination.picture(), [&](int x, int y) {
        const int value = grey.constScanLine(y)[x];
        return value >= 40 && value <= 90;
    }));
}

// A 4-bit grey picture holds the grey values of its palette and binarizes like 8-bit grey.
TEST(QelChangeImage, BinarizesA4BitGreyPicture)
{
    QImage grey(9, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 9; ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(17 * ((x + y) % 16));
    QelImage source;
    source.setPicture(grey, 4, 0);
    QelImage destination;
    QelChangeImage().Binarize(source, destination, 68);
    EXPECT_TRUE(monoMatches(destination.picture(), greyAtLeast(grey, 68)));
}

// Counted against a plain loop over a picture whose rows carry padding, and in 4-bit grey.
TEST(QelChangeImage, GreyHistogramCountsEveryPixelOnce)
{
    for (int bpp : {8, 4}) {
        const QImage grey = bpp == 8 ? greyPicture(37, 5, 15) : greyPicture(9, 3, 16);
        QelImage source;
        source.setPicture(grey, bpp, 0);
        const QelChangeImage::Histogram counts = QelChangeImage().GreyHistogram(source);
        QelChangeImage::Histogram expected{};
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x)
                ++expected[grey.constScanLine(y)[x]];
        EXPECT_EQ(counts, expected) << bpp;
    }
    EXPECT_EQ(QelChangeImage().GreyHistogram(QelImage()), QelChangeImage::Histogram{});
    QelImage binary;
    binary.setPicture(monoPicture(8, 2, 17), 1, 0);
    EXPECT_THROW(QelChangeImage().GreyHistogram(binary), QelError);
}

TEST(QelChangeImage, SourceMayBeTheDestination)
{
    const QImage grey = greyPicture(70, 3, 12);
    QelImage image;
    image.setPicture(grey, 8, 0);
    QelChangeImage().Binarize(image, image, 100);
    ASSERT_TRUE(image.isBinary());
    EXPECT_TRUE(monoMatches(image.picture(), greyAtLeast(grey, 100)));
}

// A binary picture loaded straight from a file must survive a later threshold change on the
// empty grey slot; a failed call leaves the destination as it was.
TEST(QelChangeImage, DestinationKeptWhenTheSourceHasNoPictureOrTheWrongFormat)
{
    const QImage loaded = monoPicture(21, 4, 13);
    QImage colour(21, 4, QImage::Format_RGB32);
    colour.fill(qRgb(200, 200, 200));
    struct Case {
        const char* what;
        QImage picture;
        int bpp, colorMode;
        bool fails;
    };
    const Case cases[] = {
        {"no picture", QImage(), 8, 0, false},
        {"binary", monoPicture(21, 4, 14), 1, 0, true},
        {"colour", colour, 24, 1, true},
    };
    for (const Case& c : cases) {
        QelImage source;
        if (!c.picture.isNull())
            source.setPicture(c.picture, c.bpp, c.colorMode);
        QelImage destination;
        destination.setPicture(loaded, 1, 0);
        if (c.fails) {
            try {
                QelChangeImage().Binarize(source, destination, 128);
                ADD_FAILURE() << c.what << ": no failure";
            } catch (const QelError& e) {
                EXPECT_EQ(e.Number(), QelError::WrongFormat) << c.what;
            }
        } else {
            EXPECT_NO_THROW(QelChangeImage().Binarize(source, destination, 128)) << c.what;
        }
        ASSERT_TRUE(destination.isBinary()) << c.what;
        EXPECT_TRUE(monoMatches(destination.picture(), samePixels(loaded))) << c.what;
    }
}

// Each threshold change binarizes again: into the same memory while nobody else holds the
// picture, into new memory while someone (the display) still shows the old one.
TEST(QelChangeImage, ReusesTheDestinationBufferUnlessItIsShared)
{
    const QImage grey = greyPicture(300, 20, 15);
    QelImage source;
    source.setPicture(grey, 8, 0);
    QelImage destination;
    QelChangeImage binarizer;
    binarizer.Binarize(source, destination, 50);
    const uchar* first = destination.picture().constBits();

    binarizer.Binarize(source, destination, 60);
    EXPECT_EQ(destination.picture().constBits(), first);
    EXPECT_TRUE(monoMatches(destination.picture(), greyAtLeast(grey, 60)));

    const QImage shown = destination.picture();
    binarizer.Binarize(source, destination, 200);
    EXPECT_NE(destination.picture().constBits(), shown.constBits());
    EXPECT_TRUE(monoMatches(shown, greyAtLeast(grey, 60))) << "the picture on show was written";
    EXPECT_TRUE(monoMatches(destination.picture(), greyAtLeast(grey, 200)));
}

// The workbench's three images: master, processing, result.
class BinFilterTest : public ::testing::Test {
protected:
    static constexpr int W = 45;
    static constexpr int H = 7;

    BinFilterTest()
    {
        master.setPicture(pictureA, 1, 0);
        processing.setPicture(pictureB, 1, 0);
    }

    static void run(QelBinFilter& f, LogicOp op, const QelImage& a, const QelImage& b, QelImage& destination)
    {
        switch (op) {
        case LogicOp::And: return f.LogicAnd(a, b, destination);
        case LogicOp::Or: return f.LogicOr(a, b, destination);
        case LogicOp::Eor: return f.LogicEor(a, b, destination);
        }
    }
    void run(LogicOp op, const QelImage& a, const QelImage& b, QelImage& destination)
    {
        run(filter, op, a, b, destination);
    }

    static void setRect(QelBinFilter& f, double x1, double y1, double x2, double y2)
    {
        QelRect rect;
        rect.setX1(x1);
        rect.setY1(y1);
        rect.setX2(x2);
        rect.setY2(y2);
        f.SetRect(rect);
    }
    void setRect(double x1, double y1, double x2, double y2) { setRect(filter, x1, y1, x2, y2); }

    PixelRule combined(LogicOp op, Corners area) const
    {
        return [this, op, area](int x, int y) {
            return inside(area, x, y) && apply(op, monoPixel(pictureA, x, y), monoPixel(pictureB, x, y));
        };
    }

    QImage pictureA = monoPicture(W, H, 21);
    QImage pictureB = monoPicture(W, H, 22);
    QelImage master, processing, result;
    QelBinFilter filter;
};

TEST_F(BinFilterTest, CombinesWithinTheArea)
{
    struct Case {
        const char* what;
        bool set;
        double x1, y1, x2, y2;
        Corners area;  // the pixels expected inside
    };
    const Case cases[] = {
        {"before SetRect", false, 0, 0, 0, 0, {0, 0, W - 1, H - 1}},
        {"all -1", true, -1, -1, -1, -1, {0, 0, W - 1, H - 1}},
        {"inside", true, 3, 1, 40, 5, {3, 1, 40, 5}},
        {"corners reversed", true, 40, 5, 3, 1, {3, 1, 40, 5}},
        {"one pixel", true, 9, 2, 9, 2, {9, 2, 9, 2}},
        {"rounded to the nearest pixel", true, 2.5, 0.4, 9.49, 3.6, {3, 0, 9, 4}},
        {"partly outside", true, -10, -3, 20, 100, {0, 0, 20, H - 1}},
        {"wholly outside", true, W, 0, W + 10, H - 1, {-1, -1, -1, -1}},
        {"only X at -1", true, -1, 0, -1, H - 1, {-1, -1, -1, -1}},
        {"huge", true, -1e300, -1e300, 1e300, 1e300, {0, 0, W - 1, H - 1}},
        {"not a number", true, std::numeric_limits<double>::quiet_NaN(), 0, 10, 3, {-1, -1, -1, -1}},
        {"infinite", true, 0, 0, std::numeric_limits<double>::infinity(), 3, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases)
        for (LogicOp op : kOps) {
            QelBinFilter fresh;
            if (c.set)
                setRect(fresh, c.x1, c.y1, c.x2, c.y2);
            run(fresh, op, master, processing, result);
            ASSERT_TRUE(result.isBinary()) << c.what;
            EXPECT_EQ(result.Width(), W);
            EXPECT_EQ(result.Height(), H);
            EXPECT_TRUE(monoMatches(result.picture(), combined(op, c.area))) << c.what << ", " << opName(op);
        }
}

TEST_F(BinFilterTest, SetRectKeepsACopy)
{
    QelRect rect;
    rect.setX1(2);
    rect.setY1(1);
    rect.setX2(30);
    rect.setY2(4);
    filter.SetRect(rect);
    rect.setX2(5);
    filter.LogicOr(master, processing, result);
    EXPECT_TRUE(monoMatches(result.picture(), combined(LogicOp::Or, {2, 1, 30, 4})));
}

TEST_F(BinFilterTest, DestinationMayBeEitherSource)
{
    setRect(5, 1, 33, 5);
    for (LogicOp op : kOps) {
        for (QelImage* into : {&master, &processing}) {
            // Pictures nobody else holds, so that the result is written in place.
            master.setPicture(pictureA.copy(), 1, 0);
            processing.setPicture(pictureB.copy(), 1, 0);
            const uchar* memory = into->picture().constBits();
            run(op, master, processing, *into);
            const char* what = into == &master ? " into image 1" : " into image 2";
            EXPECT_TRUE(monoMatches(into->picture(), combined(op, {5, 1, 33, 5}))) << opName(op) << what;
            EXPECT_EQ(into->picture().constBits(), memory) << opName(op) << what;
        }
        QelImage both;
        both.setPicture(pictureA, 1, 0);
        run(op, both, both, both);
        EXPECT_TRUE(monoMatches(
            both.picture(),
            [&](int x, int y) {
                return inside({5, 1, 33, 5}, x, y) && apply(op, monoPixel(pictureA, x, y), monoPixel(pictureA, x, y));
            }))
            << opName(op) << " of an image with itself";
    }
    EXPECT_TRUE(monoMatches(pictureA, samePixels(monoPicture(W, H, 21)))) << "a shared source was written";
}

// A slot without a picture is an all-black image of the other's size.
TEST_F(BinFilterTest, SourceWithoutAPictureIsBlack)
{
    setRect(4, 1, 30, 6);
    QelImage empty;
    for (LogicOp op : kOps) {
        run(op, empty, processing, result);
        EXPECT_TRUE(monoMatches(result.picture(),
                                [&](int x, int y) {
                                    return inside({4, 1, 30, 6}, x, y) && apply(op, false, monoPixel(pictureB, x, y));
                                }))
            << opName(op) << " with image 1 empty";
        run(op, master, empty, result);
        EXPECT_TRUE(monoMatches(result.picture(),
                                [&](int x, int y) {
                                    return inside({4, 1, 30, 6}, x, y) && apply(op, monoPixel(pictureA, x, y), false);
                                }))
            << opName(op) << " with image 2 empty";
        run(op, empty, empty, result);
        EXPECT_FALSE(result.hasPicture()) << opName(op) << " of two empty images";
    }
}

TEST_F(BinFilterTest, FailuresWriteNothing)
{
    QelImage small;
    small.setPicture(monoPicture(W - 1, H, 23), 1, 0);
    QelImage grey;
    grey.setPicture(greyPicture(W, H, 24), 8, 0);
    const QImage before = monoPicture(W, H, 25);
    struct Case {
        const char* what;
        const QelImage& a;
        const QelImage& b;
        int number;
        const char* text;
    };
    const Case cases[] = {
        {"sizes differ", master, small, QelError::SizeMismatch, "45 x 7 and 44 x 7"},
        {"image 1 grey", grey, processing, QelError::WrongFormat, "Image 1"},
        {"image 2 grey", master, grey, QelError::WrongFormat, "Image 2"},
    };
    for (const Case& c : cases)
        for (LogicOp op : kOps) {
            result.setPicture(before, 1, 0);
            try {
                run(op, c.a, c.b, result);
                ADD_FAILURE() << c.what << ": no failure";
            } catch (const QelError& e) {
                EXPECT_EQ(e.Number(), c.number) << c.what;
                EXPECT_TRUE(e.Description().contains(QLatin1String(c.text))) << e.Description().toStdString();
            }
            EXPECT_TRUE(monoMatches(result.picture(), samePixels(before))) << c.what;
        }
}

}  // namespace
