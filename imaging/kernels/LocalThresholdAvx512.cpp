// AVX-512: 16 pixels a step where the windows are whole, in the same operations as the scalar
// pixel (LocalThresholdPixel.h) and the AVX2 row, so that the bytes are the same.
#include "kernels/LocalThreshold.h"
#include "kernels/LocalThresholdPixel.h"

#include <algorithm>
#include <cstdint>
// GCC 12 takes the undefined upper lanes inside its own 512-bit conversion intrinsics for
// uninitialized values; no value of ours is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "kernels/Avx512Begin.h"

namespace qel::kernels::detail {
namespace {

__m512i load(const void* p)
{
    return _mm512_loadu_si512(p);
}

// count * squares - sum^2 of eight pixels, exact in double (both products are integers below
// 2^53), then rounded to float.
[[gnu::always_inline]] inline __m256 spread8(__m256i sums, __m512d count, __m256i squares)
{
    const __m512d s = _mm512_cvtepi32_pd(sums);
    return _mm512_cvtpd_ps(_mm512_sub_pd(_mm512_mul_pd(count, _mm512_cvtepu32_pd(squares)), _mm512_mul_pd(s, s)));
}

// The pixel counts of 16 windows, as the pixel needs them: each half as doubles, and their
// reciprocals in float.
struct Counts16 {
    __m512d low, high;
    __m512 inverse;

    explicit Counts16(__m512i counts)
        : low(_mm512_cvtepi32_pd(_mm512_castsi512_si256(counts))),
          high(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(counts, 1))),
          inverse(_mm512_div_ps(_mm512_set1_ps(1.0F), _mm512_cvtepi32_ps(counts)))
    {}
};

// The prepared values of the 16 pixels from x, whose windows span prefix entries x - r to
// x + r + 1: beyond the row's ends the prefix sums hold nothing before it and its totals after
// it, so that only the counts tell a clipped window from a whole one.
[[gnu::always_inline]] inline void prepare16(const LocalThresholdRow<std::uint32_t>& row,
                                             const LocalThresholdParameters& p, int x, const Counts16& counts)
{
    const int r = row.radius;
    const __m512i sums = _mm512_sub_epi32(load(row.sums + x + r + 1), load(row.sums + x - r));  // exact modulo 2^32
    const __m512i squares = _mm512_sub_epi32(load(row.squares + x + r + 1), load(row.squares + x - r));
    const __m256 low = spread8(_mm512_castsi512_si256(sums), counts.low, _mm512_castsi512_si256(squares));
    const __m256 high = spread8(_mm512_extracti64x4_epi64(sums, 1), counts.high, _mm512_extracti64x4_epi64(squares, 1));
    const __m512 spread =
        _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
    const __m512 one = _mm512_set1_ps(1.0F);
    const __m512 mean = _mm512_mul_ps(_mm512_cvtepi32_ps(sums), counts.inverse);
    const __m512 deviation = _mm512_mul_ps(_mm512_sqrt_ps(spread), counts.inverse);
    __m512 t = mean;
    if (p.method == LocalMethod::Niblack) {
        t = _mm512_add_ps(mean, _mm512_mul_ps(_mm512_set1_ps(p.k), deviation));
    } else {
        const __m512 contrast = _mm512_mul_ps(_mm512_set1_ps(p.k),
                                              _mm512_sub_ps(_mm512_mul_ps(deviation, _mm512_set1_ps(p.inverseR)), one));
        __m512 factor = one;
        if (p.method == LocalMethod::Phansalkar) {
            const __m512 u = _mm512_mul_ps(mean, _mm512_set1_ps(16.0F));
            const __m512i i = _mm512_min_epi32(_mm512_cvttps_epi32(u), _mm512_set1_epi32(4079));
            const __m512 fraction = _mm512_sub_ps(u, _mm512_cvtepi32_ps(i));
            const __m512 e0 = _mm512_i32gather_ps(i, p.exponentials, 4);
            const __m512 e1 = _mm512_i32gather_ps(i, p.exponentials + 1, 4);
            factor = _mm512_add_ps(one, _mm512_add_ps(e0, _mm512_mul_ps(fraction, _mm512_sub_ps(e1, e0))));
        }
        t = _mm512_mul_ps(mean, _mm512_add_ps(factor, contrast));
    }
    const __m512 grey =
        _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.grey + x))));
    const __m512 below = _mm512_min_ps(
        _mm512_max_ps(_mm512_roundscale_ps(_mm512_sub_ps(grey, t), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC),
                      _mm512_set1_ps(-128.0F)),
        _mm512_set1_ps(127.0F));
    const __m512i value = _mm512_add_epi32(_mm512_cvttps_epi32(below), _mm512_set1_epi32(128));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row.out + x), _mm512_cvtepi32_epi8(value));
}

// The widths of the windows of the 16 pixels from x, clipped to the row.
__m512i windowWidths16(int x, int radius, int width)
{
    const __m512i lane =
        _mm512_add_epi32(_mm512_set1_epi32(x), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m512i first = _mm512_max_epi32(_mm512_sub_epi32(lane, _mm512_set1_epi32(radius)), _mm512_setzero_si512());
    const __m512i end =
        _mm512_min_epi32(_mm512_add_epi32(lane, _mm512_set1_epi32(radius + 1)), _mm512_set1_epi32(width));
    return _mm512_sub_epi32(end, first);
}

// The 16 pixels from x, whatever their windows.
void clipped16(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p, int x)
{
    prepare16(row, p, x,
              Counts16(_mm512_mullo_epi32(windowWidths16(x, row.radius, row.width), _mm512_set1_epi32(row.height))));
}

// Prefix sums of 16 columns continued from `carry`, which then holds the total so far in every
// lane. Each lane gains the lanes 1, 2, 4 and 8 below it; the total so far follows by one
// addition, so that the steps do not wait for each other's shuffles.
[[gnu::always_inline]] inline __m512i prefix16(__m512i v, __m512i& carry)
{
    const __m512i zero = _mm512_setzero_si512();
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 15));
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 14));
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 12));
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 8));
    const __m512i sums = _mm512_add_epi32(v, carry);
    carry = _mm512_add_epi32(carry, _mm512_permutexvar_epi32(_mm512_set1_epi32(15), v));
    return sums;
}

__m512i bytes16(const std::uint8_t* p)
{
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The column sums of the 16 columns from x moved down by a row, and their prefix sums continued
// from `carry`: prefix entries x + 1 .. x + 16.
[[gnu::always_inline]] inline __m512i columnPrefix16(const std::uint8_t* entering, const std::uint8_t* leaving,
                                                     std::uint32_t* columns, int x, __m512i& carry)
{
    const __m512i v =
        _mm512_add_epi32(load(columns + x), _mm512_sub_epi32(bytes16(entering + x), bytes16(leaving + x)));
    _mm512_storeu_si512(columns + x, v);
    return prefix16(v, carry);
}

// The same for the column sums of squares: a byte's square is its one 16-bit product with itself.
[[gnu::always_inline]] inline __m512i squaresPrefix16(const std::uint8_t* entering, const std::uint8_t* leaving,
                                                      std::uint32_t* columns, int x, __m512i& carry)
{
    const __m512i in = bytes16(entering + x), out = bytes16(leaving + x);
    const __m512i v =
        _mm512_add_epi32(load(columns + x), _mm512_sub_epi32(_mm512_madd_epi16(in, in), _mm512_madd_epi16(out, out)));
    _mm512_storeu_si512(columns + x, v);
    return prefix16(v, carry);
}

// The row of a method that uses the deviation: the column sums, their squares' and the prefix
// sums of both in one pass, so that the columns are read once; then the whole windows without a
// test per group, and the groups near the ends placed as the mean's row places them.
void deviationRow16(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p)
{
    const MeanRowFields f(row);
    std::uint32_t* const columnSquares = row.columnSquares;
    std::uint32_t* const squares = row.squares;
    const int r = f.radius, w = f.width;
    __m512i carry = _mm512_setzero_si512(), carrySquares = _mm512_setzero_si512();
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        _mm512_storeu_si512(f.sums + x + 1, columnPrefix16(f.entering, f.leaving, f.columns, x, carry));
        _mm512_storeu_si512(squares + x + 1, squaresPrefix16(f.entering, f.leaving, columnSquares, x, carrySquares));
    }
    moveColumns(row, x);
    prefixSums(row, x);
    std::fill(f.sums + w + 1, f.sums + w + r + 1, f.sums[w]);
    std::fill(squares + w + 1, squares + w + r + 1, squares[w]);
    const Counts16 whole(_mm512_set1_epi32((2 * r + 1) * row.height));
    x = r;
    for (; x + 15 + r + 1 <= w; x += 16)
        prepare16(row, p, x, whole);
    for (int left = 0; left < std::min(r, w); left += 16)
        clipped16(row, p, std::min(left, w - 16));
    for (int right = std::max(std::min(x, w - 16), 0);; right = std::min(right + 16, w - 16)) {
        clipped16(row, p, right);
        if (right == w - 16)
            break;
    }
}

// floor(dividend multiplier / 2^shift) in each lane, the products in 64 bits.
[[gnu::always_inline]] inline __m512i multiplyShift(__m512i dividend, __m512i multiplier, int shift)
{
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(dividend, multiplier), shift);
    const __m512i odd =
        _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(dividend, 32), _mm512_srli_epi64(multiplier, 32)), shift);
    return _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
}

// 128 + grey - the rounded-up means of the 16 pixels from x; values below 0 are raised to it and
// the conversion saturates above 255, as the scalar pixel clamps.
[[gnu::always_inline]] inline void storeMean16(const std::uint8_t* grey, std::uint8_t* out, int x, __m512i means)
{
    const __m512i g = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x)));
    const __m512i value = _mm512_sub_epi32(_mm512_add_epi32(g, _mm512_set1_epi32(128)), means);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm512_cvtusepi32_epi8(_mm512_max_epi32(value, _mm512_setzero_si512())));
}

// The windows of the row, which all have its height, divided by it once for the row; the width
// of each window near the row's ends divides what is left: ceil(ceil(sum / h) / w) = ceil(sum /
// (h w)).
struct MeanDivision16 {
    __m512i countLess1, multiplier, heightLess1, heightMultiplier;
    int shift, heightShift;

    explicit MeanDivision16(const LocalThresholdRow<std::uint32_t>& row)
    {
        const std::int32_t count = (2 * row.radius + 1) * row.height;
        const MeanReciprocal whole(count), height(row.height);
        countLess1 = _mm512_set1_epi32(count - 1);
        multiplier = _mm512_set1_epi32(std::int32_t(whole.multiplier));
        shift = whole.shift;
        heightLess1 = _mm512_set1_epi32(row.height - 1);
        heightMultiplier = _mm512_set1_epi32(std::int32_t(height.multiplier));
        heightShift = height.shift;
    }

    // The means of 16 whole windows.
    [[gnu::always_inline]] __m512i whole(__m512i sums) const
    {
        return multiplyShift(_mm512_add_epi32(sums, countLess1), multiplier, shift);
    }
};

// The 16 pixels from x, whatever their windows: the sums beyond the row's ends hold nothing
// before it and the row's total after it, so that only the widths are clipped.
void clippedMean16(const LocalThresholdRow<std::uint32_t>& row, int x, const MeanDivision16& d)
{
    const int r = row.radius;
    const __m512i widthsLess1 = _mm512_sub_epi32(windowWidths16(x, r, row.width), _mm512_set1_epi32(1));
    const __m512i sums = _mm512_sub_epi32(load(row.sums + x + r + 1), load(row.sums + x - r));
    const __m512i columnMeans = multiplyShift(_mm512_add_epi32(sums, d.heightLess1), d.heightMultiplier, d.heightShift);
    storeMean16(row.grey, row.out, x,
                multiplyShift(_mm512_add_epi32(columnMeans, widthsLess1), load(row.widthMultipliers + x), 27));
}

void meanRow16(const LocalThresholdRow<std::uint32_t>& row)
{
    const MeanRowFields f(row);
    const int r = f.radius, w = f.width;
    __m512i carry = _mm512_setzero_si512();
    int x = 0;
    for (; x + 16 <= w; x += 16)
        _mm512_storeu_si512(f.sums + x + 1, columnPrefix16(f.entering, f.leaving, f.columns, x, carry));
    moveColumns(row, x);
    prefixSums(row, x);
    std::fill(f.sums + w + 1, f.sums + w + r + 1, f.sums[w]);
    const MeanDivision16 division(row);
    // Whole windows from x = r while x + r + 1 <= width; the groups near the ends are placed to
    // end at the row's ends or to meet the whole ones, and may write some pixels twice, alike.
    x = r;
    for (; x + 15 + r + 1 <= w; x += 16)
        storeMean16(f.grey, f.out, x, division.whole(_mm512_sub_epi32(load(f.sums + x + r + 1), load(f.sums + x - r))));
    for (int left = 0; left < std::min(r, w); left += 16)
        clippedMean16(row, std::min(left, w - 16), division);
    for (int right = std::max(std::min(x, w - 16), 0);; right = std::min(right + 16, w - 16)) {
        clippedMean16(row, right, division);
        if (right == w - 16)
            break;
    }
}

}  // namespace

void localThresholdRowAvx512(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p)
{
    if (p.method == LocalMethod::LocalMean && row.width >= 16) {
        meanRow16(row);
        return;
    }
    if (p.method == LocalMethod::LocalMean || row.width < 16) {
        localThresholdRowAvx2(row, p);
        return;
    }
    deviationRow16(row, p);
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
