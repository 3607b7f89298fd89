/*
 * Turns a grey image into one relative to local thresholds, by sliding a window of column sums
 * down the image. prepare settles the radius and the width of the square sums, and prepareRows
 * sets up the buffers and calls the row functions chosen for the target. The column sums carry
 * over from one row to the next, so rows must run from top to bottom, after the first windows have
 * been filled. localThreshold and thresholdAt compute the same thresholds directly in double
 * precision, without those buffers.
 */
#include "kernels/LocalThreshold.h"

#include "kernels/LocalThresholdPixel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qel::kernels {
namespace {

// Shared by the table below and localThreshold, so that the kernel and its double-precision
// reference keep the same constants.
constexpr double PhansalkarP = 2.0;
constexpr double PhansalkarQ = 10.0;

// p e^(-q m / 255) at every sixteenth of a grey value: the kernel interpolates between them,
// which stays within 1e-6 of the exponential and gives the same bits on every processor.
const float* phansalkarExponentials()
{
    // Built once, on the first call. 255 * 16 + 1 = 4081 entries: a mean of 255 falls on entry
    // 4080, which interpolation from entry 4079 also reads as its upper neighbour.
    static const std::array<float, 4081> table = [] {
        std::array<float, 4081> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(PhansalkarP * std::exp(-PhansalkarQ * (double(i) / 16.0) / 255.0));
        return t;
    }();
    return table.data();
}

// ceil(n / w) for window widths w = 1 .. 511 and n + w - 1 below 2^18, as floor((n + w - 1)
// m_w / 2^27) with m_w = ceil(2^27 / w): the round-up of m_w adds less than 2^18 / 2^27 = 1 / 512
// to the quotient, too little to reach the next whole number, which is at least 1 / w away.
const std::uint32_t* widthMultipliers()
{
    // Indexed by the width itself, so 2 * 255 + 2 = 512 entries reach width 511; entry 0 stays
    // zero, as no window is empty.
    static const std::array<std::uint32_t, 2 * LocalThresholdSettings::MaxRadius + 2> table = [] {
        std::array<std::uint32_t, 2 * LocalThresholdSettings::MaxRadius + 2> t{};
        for (std::uint32_t w = 1; w < t.size(); ++w)
            t[w] = ((std::uint32_t(1) << 27) + w - 1) / w;
        return t;
    }();
    return table.data();
}

// What a target runs: each row, and the column sums alone for the rows that fill the first windows.
template <typename Square> struct RowFunctions {
    detail::LocalThresholdRowFunction<Square> row;
    void (*columns)(const detail::LocalThresholdRow<Square>&);
};

// Picks by the requested target but also checks the CPU, so an unsupported request falls through
// to a narrower row and in the end to the scalar one.
template <typename Square> RowFunctions<Square> rowFunctions(Target target)
{
#if defined(__x86_64__)
    // The AVX-512 row has 32-bit squares only; with 64-bit ones a CPU with AVX-512 runs the AVX2 row.
    if constexpr (sizeof(Square) == 4)
        if (target == Target::Avx512 && isSupported(Target::Avx512))
            return {detail::localThresholdRowAvx512, detail::localThresholdColumnsAvx2};
    if ((target == Target::Avx2 || target == Target::Avx512) && isSupported(Target::Avx2))
        return {detail::localThresholdRowAvx2, detail::localThresholdColumnsAvx2};
#else
    (void)target;
#endif
    return {detail::localThresholdRowScalar,
            [](const detail::LocalThresholdRow<Square>& row) { detail::moveColumns(row, 0); }};
}

}  // namespace

LocalThresholdSettings LocalThresholdSettings::defaults(LocalMethod method)
{
    LocalThresholdSettings s;
    s.method = method;
    // Niblack and Sauvola keep the struct's r of 128; the methods not listed keep k = 0 as well.
    switch (method) {
    case LocalMethod::Niblack: s.k = -0.2; break;
    case LocalMethod::Sauvola: s.k = 0.5; break;
    case LocalMethod::Phansalkar:
        s.k = 0.25;
        s.r = 127.5;
        break;
    default: break;
    }
    return s;
}

double localThreshold(const LocalThresholdSettings& s, double mean, double deviation)
{
    // Global has no window formula and lands in the default with LocalMean.
    switch (s.method) {
    case LocalMethod::Niblack: return mean + s.k * deviation;
    case LocalMethod::Sauvola: return mean * (1 + s.k * (deviation / s.r - 1));
    case LocalMethod::Phansalkar:
        return mean * (1 + PhansalkarP * std::exp(-PhansalkarQ * mean / 255) + s.k * (deviation / s.r - 1));
    default: return mean;
    }
}

int LocalThreshold::usableRadius(Size size, int radius)
{
    // A 100 x 40 image limits a radius of 255 to 99, which already spans the longer side from any
    // pixel. An empty image would give -1, which the clamp raises to 0. MinRadius is not applied
    // here.
    return std::clamp(std::min(radius, std::max(size.width, size.height) - 1), 0, LocalThresholdSettings::MaxRadius);
}

double LocalThreshold::thresholdAt(GreyPixels src, Size size, const LocalThresholdSettings& settings, int x, int y)
{
    const int r = usableRadius(size, settings.radius);
    const int x0 = std::max(0, x - r), x1 = std::min(size.width - 1, x + r);
    const int y0 = std::max(0, y - r), y1 = std::min(size.height - 1, y + r);
    double sum = 0, squares = 0;
    for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i) {
            const double g = src.bits[j * src.stride + i];
            sum += g;
            squares += g * g;
        }
    // The count is that of the clipped window: with r = 3, the corner pixel of a large image has 4
    // * 4 = 16 pixels, not 49.
    const double n = double(x1 - x0 + 1) * (y1 - y0 + 1);
    const double mean = sum / n;
    // Rounding can take the variance of a flat window slightly below zero, and the square root
    // would then be NaN.
    return localThreshold(settings, mean, std::sqrt(std::max(0.0, squares / n - mean * mean)));
}

template <typename Square>
void LocalThreshold::prepareRows(GreyPixels src, Size size, int r, const detail::LocalThresholdParameters& parameters,
                                 std::uint8_t* dst, std::ptrdiff_t dstStride, Target target)
{
    const int w = size.width, h = size.height;
    // assign both sizes and clears: the column sums are updated by differences, so anything left
    // from an earlier image would stay in every window. Capacity is kept for the next call.
    m_zeros.assign(std::size_t(w), 0);
    m_columnSums.assign(std::size_t(w), 0);
    m_columnSquares.assign(std::size_t(w), 0);
    constexpr std::size_t margin = detail::LocalThresholdRow<Square>::SumsMargin;
    m_prefixSums.assign(std::size_t(w) + 1 + 2 * margin, 0);
    m_prefixSquares.assign(std::size_t(w) + 1 + 2 * margin, 0);
    m_widthMultipliers.resize(std::size_t(w));
    // With w = 10 and r = 3, column 0 has a window 4 - 0 = 4 wide and column 5 one 9 - 2 = 7 wide.
    for (int x = 0; x < w; ++x)
        m_widthMultipliers[std::size_t(x)] = widthMultipliers()[std::min(w, x + r + 1) - std::max(0, x - r)];
    const RowFunctions<Square> run = rowFunctions<Square>(target);
    // Rows above or below the image read as zeros, so the column update needs no special case at
    // the edges.
    const auto rowAt = [&](int y) { return y >= 0 && y < h ? src.bits + y * src.stride : m_zeros.data(); };
    detail::LocalThresholdRow<Square> row{nullptr,
                                          nullptr,
                                          m_zeros.data(),
                                          m_columnSums.data(),
                                          m_columnSquares.data(),
                                          m_prefixSums.data() + margin,
                                          reinterpret_cast<Square*>(m_prefixSquares.data()) + margin,
                                          m_widthMultipliers.data(),
                                          r,
                                          0,
                                          w,
                                          nullptr,
                                          parameters.method != LocalMethod::LocalMean};
    // Adds rows 0 .. r - 1 with nothing leaving. The main loop's first step then adds row r, which
    // completes the window of row 0. Where r exceeds h, as in a wide, low image, all the rows are
    // added here.
    for (int y = 0; y < std::min(r, h); ++y) {
        row.entering = rowAt(y);
        run.columns(row);
    }
    for (int y = 0; y < h; ++y) {
        row.grey = src.bits + y * src.stride;
        row.entering = rowAt(y + r);
        // With r = 3, row 4 takes in row 7 and drops row 0, leaving rows 1 .. 7 in the sums.
        row.leaving = rowAt(y - r - 1);
        // Must match the rows now in the column sums, since it scales the pixel count: for h = 10
        // and r = 3 it is 4 at y = 0 and 7 at y = 5.
        row.height = std::min(h - 1, y + r) - std::max(0, y - r) + 1;
        row.out = dst + y * dstStride;
        run.row(row, parameters);
    }
}

void LocalThreshold::prepare(GreyPixels src, Size size, const LocalThresholdSettings& settings, std::uint8_t* dst,
                             std::ptrdiff_t dstStride, Options options)
{
    // Copied row by row because the two strides may differ.
    if (settings.method == LocalMethod::Global) {
        for (int y = 0; y < size.height; ++y)
            std::memcpy(dst + y * dstStride, src.bits + y * src.stride, std::size_t(size.width));
        return;
    }
    // The limited radius, not the requested one, chooses the width of the squares below: 200 on a
    // 100 x 80 image becomes 99 and runs with 32-bit squares.
    const int r = usableRadius(size, settings.radius);
    const detail::LocalThresholdParameters parameters{settings.method, static_cast<float>(settings.k),
                                                      static_cast<float>(1.0 / settings.r), phansalkarExponentials()};
    // A window of up to 255 x 255 pixels sums its squares below 2^32.
    if (r <= 127)
        prepareRows<std::uint32_t>(src, size, r, parameters, dst, dstStride, options.target);
    else
        prepareRows<std::uint64_t>(src, size, r, parameters, dst, dstStride, options.target);
}

namespace detail {

template <typename Square>
void localThresholdRowScalar(const LocalThresholdRow<Square>& row, const LocalThresholdParameters& p)
{
    // The order matters: the prefix sums are taken over the updated columns, and windowPixel reads
    // its window from the prefix sums.
    moveColumns(row, 0);
    prefixSums(row, 0);
    for (int x = 0; x < row.width; ++x)
        row.out[x] = windowPixel(row, p, x);
}

void localThresholdRowScalar(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p)
{
    // The explicit template argument is needed: a plain call would prefer this overload and
    // recurse without end.
    localThresholdRowScalar<std::uint32_t>(row, p);
}

void localThresholdRowScalar(const LocalThresholdRow<std::uint64_t>& row, const LocalThresholdParameters& p)
{
    localThresholdRowScalar<std::uint64_t>(row, p);
}

}  // namespace detail
}  // namespace qel::kernels
