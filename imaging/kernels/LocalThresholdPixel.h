#pragma once

#include "kernels/LocalThreshold.h"

#include <algorithm>
#include <cmath>

// The prepared value of one pixel, written once for the scalar target; the vector targets do
// the same operations in the same order, so that every target gives the same bytes.
namespace qel::kernels::detail {

inline float phansalkarTerm(const float* exponentials, float mean)
{
    const float u = mean * 16.0F;
    const int i = std::min(static_cast<int>(u), 4079);
    const float fraction = u - static_cast<float>(i);
    return exponentials[i] + fraction * (exponentials[i + 1] - exponentials[i]);
}

inline std::uint8_t preparedPixel(const LocalThresholdParameters& p, std::uint8_t grey, std::int32_t sum,
                                  std::int64_t squares, std::int32_t count)
{
    // The mean needs no rounding at all: floor(grey - sum / count) = grey - ceil(sum / count).
    if (p.method == LocalMethod::LocalMean)
        return static_cast<std::uint8_t>(std::clamp(128 + grey - (sum + count - 1) / count, 0, 255));
    // count * squares - sum^2 is count^2 times the variance; both products are integers below
    // 2^53, so double holds them and their difference exactly.
    const double spread =
        static_cast<double>(count) * static_cast<double>(squares) - static_cast<double>(sum) * static_cast<double>(sum);
    const float inverse = 1.0F / static_cast<float>(count);
    const float mean = static_cast<float>(sum) * inverse;
    const float deviation = std::sqrt(static_cast<float>(spread)) * inverse;
    float t = mean;
    switch (p.method) {
    case LocalMethod::Niblack: t = mean + p.k * deviation; break;
    case LocalMethod::Sauvola: t = mean * (1.0F + p.k * (deviation * p.inverseR - 1.0F)); break;
    case LocalMethod::Phansalkar:
        t = mean * (1.0F + phansalkarTerm(p.exponentials, mean) + p.k * (deviation * p.inverseR - 1.0F));
        break;
    default: break;
    }
    const float below = std::clamp(std::floor(static_cast<float>(grey) - t), -128.0F, 127.0F);
    return static_cast<std::uint8_t>(static_cast<int>(below) + 128);
}

// ceil(sum / count) as a multiplication: with l = ceil(log2 count), shift = 27 + l and
// multiplier = ceil(2^shift / count), floor(n multiplier / 2^shift) = floor(n / count) for every
// n below 2^27 (the round-up error n (multiplier count - 2^shift) / (count 2^shift) stays below
// 1 / count), which holds every window of up to 511 x 511 bytes plus count - 1. The multiplier
// is below 2^28 + 1, so the product fits 64 bits.
struct MeanReciprocal {
    std::uint32_t multiplier;
    int shift;

    explicit MeanReciprocal(std::int32_t count)
        : shift(27 + (count > 1 ? 32 - __builtin_clz(std::uint32_t(count - 1)) : 0))
    {
        const std::uint64_t power = std::uint64_t(1) << shift;
        multiplier = std::uint32_t((power + std::uint64_t(count) - 1) / std::uint64_t(count));
    }
};

// The pixel x of a row, its window sums taken from the row's prefix sums.
template <typename Square>
inline std::uint8_t windowPixel(const LocalThresholdRow<Square>& row, const LocalThresholdParameters& p, int x)
{
    const int first = std::max(0, x - row.radius), end = std::min(row.width, x + row.radius + 1);
    const Square squares = static_cast<Square>(row.squares[end] - row.squares[first]);
    return preparedPixel(p, row.grey[x], static_cast<std::int32_t>(row.sums[end] - row.sums[first]),
                         static_cast<std::int64_t>(squares), (end - first) * row.height);
}

// A row's pointers and sizes as a local copy: a byte store through one of the row's pointers could
// otherwise change its fields, and the compiler would load them again after every store.
struct MeanRowFields {
    const std::uint8_t *entering, *leaving, *grey;
    std::uint32_t *columns, *sums;
    std::uint8_t* out;
    int radius, width;

    template <typename Square>
    explicit MeanRowFields(const LocalThresholdRow<Square>& row)
        : entering(row.entering), leaving(row.leaving), grey(row.grey), columns(row.columns), sums(row.sums),
          out(row.out), radius(row.radius), width(row.width)
    {}
};

// The column sums of the window moved down by a row, for columns [from, width); the squares
// only for the methods that use the deviation.
template <typename Square> inline void moveColumns(const LocalThresholdRow<Square>& row, int from)
{
    // The row's fields in locals and two loops rather than a test per column: a store through a
    // column pointer could otherwise change them, and the compiler would read them again at every
    // column instead of vectorizing.
    const std::uint8_t *entering = row.entering, *leaving = row.leaving;
    const int width = row.width;
    std::uint32_t* columns = row.columns;
    for (int x = from; x < width; ++x)
        columns[x] += std::uint32_t(entering[x]) - leaving[x];
    if (row.deviation) {
        std::uint32_t* squares = row.columnSquares;
        for (int x = from; x < width; ++x) {
            const std::uint32_t in = entering[x], out = leaving[x];
            squares[x] += in * in - out * out;
        }
    }
}

// Prefix entries (from, width], continuing from entry `from`.
template <typename Square> inline void prefixSums(const LocalThresholdRow<Square>& row, int from)
{
    std::uint32_t sum = row.sums[from];
    Square squares = row.squares[from];
    for (int x = from; x < row.width; ++x) {
        sum += row.columns[x];
        row.sums[x + 1] = sum;
        if (row.deviation) {
            squares += row.columnSquares[x];
            row.squares[x + 1] = squares;
        }
    }
}

}  // namespace qel::kernels::detail
