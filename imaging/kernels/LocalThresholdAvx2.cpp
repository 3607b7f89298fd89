// AVX2: 8 pixels a step, in the same operations as the scalar pixel (LocalThresholdPixel.h).
#include "kernels/LocalThreshold.h"
#include "kernels/LocalThresholdPixel.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

#include "kernels/Avx2Begin.h"

namespace qel::kernels::detail {
namespace {

__m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Window sums of squares as exact doubles, four lanes at a time: 32-bit sums are moved into the
// signed range and back, 64-bit ones (below 2^52) go through the bits of 2^52 + v.
[[gnu::always_inline]] inline __m256d exactDouble(__m128i squares32)
{
    return _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(squares32, _mm_set1_epi32(INT32_MIN))),
                         _mm256_set1_pd(2147483648.0));
}

[[gnu::always_inline]] inline __m256d exactDouble(__m256i squares64)
{
    const __m256d magic = _mm256_set1_pd(0x1p52);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(squares64, _mm256_castpd_si256(magic))), magic);
}

// count * squares - sum^2 of four pixels, exact in double, then rounded to float.
[[gnu::always_inline]] inline __m128 spread4(__m128i sums, __m256d counts, __m256d squares)
{
    const __m256d s = _mm256_cvtepi32_pd(sums);
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(counts, squares), _mm256_mul_pd(s, s)));
}

// The window sums of 8 pixels whose windows run from prefix entry first to entry end: loaded
// where the windows are whole and their ends follow each other, gathered near the row's ends.
struct Windows8 {
    __m256i sums;
    __m256 spread;
    __m256i counts;
};

// The counts of 8 windows as doubles, each half.
struct Counts8 {
    __m256d low, high;

    explicit Counts8(__m256i counts)
        : low(_mm256_cvtepi32_pd(_mm256_castsi256_si128(counts))),
          high(_mm256_cvtepi32_pd(_mm256_extracti128_si256(counts, 1)))
    {}
};

// The windows span prefix entries first to end; beyond the row's ends the prefix sums hold
// nothing before it and its totals after it, so that only the counts tell a clipped window.
[[gnu::always_inline]] inline Windows8 windows8(const LocalThresholdRow<std::uint32_t>& row, int first, int end,
                                                __m256i counts, const Counts8& c)
{
    const __m256i sums = _mm256_sub_epi32(load(row.sums + end), load(row.sums + first));  // exact modulo 2^32
    const __m256i squares = _mm256_sub_epi32(load(row.squares + end), load(row.squares + first));
    return {sums,
            _mm256_set_m128(
                spread4(_mm256_extracti128_si256(sums, 1), c.high, exactDouble(_mm256_extracti128_si256(squares, 1))),
                spread4(_mm256_castsi256_si128(sums), c.low, exactDouble(_mm256_castsi256_si128(squares)))),
            counts};
}

[[gnu::always_inline]] inline Windows8 windows8(const LocalThresholdRow<std::uint64_t>& row, int first, int end,
                                                __m256i counts, const Counts8& c)
{
    const __m256i sums = _mm256_sub_epi32(load(row.sums + end), load(row.sums + first));
    const __m256d low = exactDouble(_mm256_sub_epi64(load(row.squares + end), load(row.squares + first)));
    const __m256d high = exactDouble(_mm256_sub_epi64(load(row.squares + end + 4), load(row.squares + first + 4)));
    return {sums,
            _mm256_set_m128(spread4(_mm256_extracti128_si256(sums, 1), c.high, high),
                            spread4(_mm256_castsi256_si128(sums), c.low, low)),
            counts};
}

// The windows of 8 pixels near a row's end, clipped to the row: their prefix entries and counts.
struct Clipped8 {
    __m256i first, end, counts;
};

Clipped8 clipped8(int x, int radius, int width, std::int32_t height)
{
    const __m256i lane = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i first = _mm256_max_epi32(_mm256_sub_epi32(lane, _mm256_set1_epi32(radius)), _mm256_setzero_si256());
    const __m256i end =
        _mm256_min_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(radius + 1)), _mm256_set1_epi32(width));
    return {first, end, _mm256_mullo_epi32(_mm256_sub_epi32(end, first), _mm256_set1_epi32(height))};
}

// The prepared values of 8 pixels from their windows.
template <typename Square>
[[gnu::always_inline]] inline void prepare8(const LocalThresholdRow<Square>& row, const LocalThresholdParameters& p,
                                            int x, const Windows8& windows, __m256 inverse)
{
    const __m256 one = _mm256_set1_ps(1.0F);
    const __m256 mean = _mm256_mul_ps(_mm256_cvtepi32_ps(windows.sums), inverse);
    const __m256 deviation = _mm256_mul_ps(_mm256_sqrt_ps(windows.spread), inverse);
    __m256 t = mean;
    if (p.method == LocalMethod::Niblack) {
        t = _mm256_add_ps(mean, _mm256_mul_ps(_mm256_set1_ps(p.k), deviation));
    } else if (p.method == LocalMethod::Sauvola || p.method == LocalMethod::Phansalkar) {
        const __m256 contrast = _mm256_mul_ps(_mm256_set1_ps(p.k),
                                              _mm256_sub_ps(_mm256_mul_ps(deviation, _mm256_set1_ps(p.inverseR)), one));
        __m256 factor = one;
        if (p.method == LocalMethod::Phansalkar) {
            const __m256 u = _mm256_mul_ps(mean, _mm256_set1_ps(16.0F));
            const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(u), _mm256_set1_epi32(4079));
            const __m256 fraction = _mm256_sub_ps(u, _mm256_cvtepi32_ps(i));
            const __m256 e0 = _mm256_i32gather_ps(p.exponentials, i, 4);
            const __m256 e1 = _mm256_i32gather_ps(p.exponentials + 1, i, 4);
            factor = _mm256_add_ps(one, _mm256_add_ps(e0, _mm256_mul_ps(fraction, _mm256_sub_ps(e1, e0))));
        }
        t = _mm256_mul_ps(mean, _mm256_add_ps(factor, contrast));
    }
    const __m256 grey =
        _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.grey + x))));
    const __m256 below = _mm256_min_ps(_mm256_max_ps(_mm256_floor_ps(_mm256_sub_ps(grey, t)), _mm256_set1_ps(-128.0F)),
                                       _mm256_set1_ps(127.0F));
    const __m256i value = _mm256_add_epi32(_mm256_cvttps_epi32(below), _mm256_set1_epi32(128));
    const __m256i words = _mm256_packus_epi32(value, value);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row.out + x),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
}

// 16 columns a step; what is left, scalar.
template <typename Square> void moveColumnsAvx2(const LocalThresholdRow<Square>& row)
{
    int x = 0;
    for (; x + 16 <= row.width; x += 16) {
        const __m256i in = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.entering + x)));
        const __m256i out = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.leaving + x)));
        // Squares of bytes fit 16 bits; their difference is taken in 32.
        const __m256i in2 = _mm256_mullo_epi16(in, in), out2 = _mm256_mullo_epi16(out, out);
        for (int half = 0; half < 2; ++half) {
            const auto widen = [half](__m256i v) {
                return _mm256_cvtepu16_epi32(half == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
            };
            std::uint32_t* c = row.columns + x + 8 * half;
            std::uint32_t* c2 = row.columnSquares + x + 8 * half;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(c),
                                _mm256_add_epi32(load(c), _mm256_sub_epi32(widen(in), widen(out))));
            if (row.deviation)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(c2),
                                    _mm256_add_epi32(load(c2), _mm256_sub_epi32(widen(in2), widen(out2))));
        }
    }
    moveColumns(row, x);
}

// Prefix sums of 8 columns in a register: two shifted adds within each half, then the lower
// half's total into the upper half, then the total so far.
__m256i prefix8(__m256i v, __m256i carry)
{
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const __m256i lowTotal = _mm256_permutevar8x32_epi32(v, _mm256_set1_epi32(3));
    v = _mm256_add_epi32(v, _mm256_blend_epi32(_mm256_setzero_si256(), lowTotal, 0xF0));
    return _mm256_add_epi32(v, carry);
}

// The local mean of 8 pixels whose windows are whole, exactly: 128 + grey - ceil(sum / count),
// the division by the row's one count done as MeanReciprocal's multiplication.
struct MeanDivision {
    __m256i countLess1, reciprocal;
    int shift;

    explicit MeanDivision(std::int32_t count) : countLess1(_mm256_set1_epi32(count - 1))
    {
        const MeanReciprocal r(count);
        reciprocal = _mm256_set1_epi64x(r.multiplier);
        shift = r.shift;
    }

    __m256i ceil(__m256i sums) const
    {
        const __m256i dividend = _mm256_add_epi32(sums, countLess1);
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(dividend, reciprocal), shift);
        const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(dividend, 32), reciprocal), shift);
        return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    }
};

// 128 + grey - the rounded-up means of 8 pixels; the packs saturate to 0 .. 255 as the scalar
// pixel clamps.
[[gnu::always_inline]] inline void storeMean8(const std::uint8_t* grey, std::uint8_t* out, int x, __m256i means)
{
    const __m256i g = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(grey + x)));
    const __m256i value = _mm256_sub_epi32(_mm256_add_epi32(g, _mm256_set1_epi32(128)), means);
    const __m256i words = _mm256_packs_epi32(value, value);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                     _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
}

// The rounded-up means of 8 pixels with clipped windows, by division in double: dividends
// below 2^27 and divisors below 2^18 keep its rounding far from the next whole number.
template <typename Square> __m256i clippedMeans(const LocalThresholdRow<Square>& row, int x)
{
    const Clipped8 windows = clipped8(x, row.radius, row.width, row.height);
    const auto* prefix = reinterpret_cast<const int*>(row.sums);
    const __m256i sums = _mm256_sub_epi32(_mm256_i32gather_epi32(prefix, windows.end, 4),
                                          _mm256_i32gather_epi32(prefix, windows.first, 4));
    const __m256i dividend = _mm256_sub_epi32(_mm256_add_epi32(sums, windows.counts), _mm256_set1_epi32(1));
    const auto half = [&](int upper) {
        const auto pick = [upper](__m256i v) {
            return upper != 0 ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v);
        };
        return _mm256_cvttpd_epi32(_mm256_floor_pd(
            _mm256_div_pd(_mm256_cvtepi32_pd(pick(dividend)), _mm256_cvtepi32_pd(pick(windows.counts)))));
    };
    return _mm256_set_m128i(half(1), half(0));
}

// The local mean of the pixels [from, to), in groups of 8 as pixelsAvx2 places them.
template <typename Square> void meansAvx2(const LocalThresholdRow<Square>& row, int from, int to)
{
    if (from >= to)
        return;
    const int r = row.radius;
    const MeanDivision division((2 * r + 1) * row.height);
    const int end = std::max(to, 8);
    for (int x = std::max(0, std::min(from, end - 8));; x = std::min(x + 8, end - 8)) {
        if (x >= r && x + 7 + r + 1 <= row.width) {
            storeMean8(row.grey, row.out, x,
                       division.ceil(_mm256_sub_epi32(load(row.sums + x + r + 1), load(row.sums + x - r))));
        } else {
            storeMean8(row.grey, row.out, x, clippedMeans(row, x));
        }
        if (x == end - 8)
            break;
    }
}

__m256i bytes8(const std::uint8_t* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// The 8 column sums from x moved down by a row by `change`, and their prefix sums continued
// from `carry`, which then holds the total so far in every lane: prefix entries x + 1 .. x + 8.
[[gnu::always_inline]] inline __m256i columnPrefix8(__m256i change, std::uint32_t* columns, int x, __m256i& carry)
{
    const __m256i v = _mm256_add_epi32(load(columns + x), change);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + x), v);
    // The total so far follows by one addition, so that the steps do not wait for each other's
    // shuffles.
    const __m256i own = prefix8(v, _mm256_setzero_si256());
    const __m256i sums = _mm256_add_epi32(own, carry);
    carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(own, _mm256_set1_epi32(7)));
    return sums;
}

// The local mean's row as the AVX-512 one runs it: the column sums and their prefix sums in one
// pass, so that the columns are read once, then the whole windows without a test per group;
// the groups near the ends as meansAvx2 places them. The squares are left alone.
template <typename Square> void meanRowAvx2(const LocalThresholdRow<Square>& row)
{
    const MeanRowFields f(row);
    const int r = f.radius, w = f.width;
    __m256i carry = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= w; x += 8)
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(f.sums + x + 1),
            columnPrefix8(_mm256_sub_epi32(bytes8(f.entering + x), bytes8(f.leaving + x)), f.columns, x, carry));
    moveColumns(row, x);
    prefixSums(row, x);
    const MeanDivision division((2 * r + 1) * row.height);
    // Whole windows from x = r while x + r + 1 <= width.
    for (x = r; x + 7 + r + 1 <= w; x += 8)
        storeMean8(f.grey, f.out, x, division.ceil(_mm256_sub_epi32(load(f.sums + x + r + 1), load(f.sums + x - r))));
    meansAvx2(row, 0, std::min(r, w));
    meansAvx2(row, x, w);
}

// The window sums of a method that uses the deviation: with 32-bit squares the column sums, their
// squares' (a byte's square is its one 16-bit product with itself) and both prefix sums in one
// pass, so that the columns are read once.
void deviationSumsAvx2(const LocalThresholdRow<std::uint32_t>& row)
{
    const MeanRowFields f(row);
    std::uint32_t* const columnSquares = row.columnSquares;
    std::uint32_t* const squares = row.squares;
    __m256i carry = _mm256_setzero_si256(), carrySquares = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= f.width; x += 8) {
        const __m256i in = bytes8(f.entering + x), out = bytes8(f.leaving + x);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(f.sums + x + 1),
                            columnPrefix8(_mm256_sub_epi32(in, out), f.columns, x, carry));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(squares + x + 1),
                            columnPrefix8(_mm256_sub_epi32(_mm256_madd_epi16(in, in), _mm256_madd_epi16(out, out)),
                                          columnSquares, x, carrySquares));
    }
    moveColumns(row, x);
    prefixSums(row, x);
}

void deviationSumsAvx2(const LocalThresholdRow<std::uint64_t>& row)
{
    moveColumnsAvx2(row);
    prefixSums(row, 0);
}

// The pixels [from, to) of a method that uses the deviation; the last group is moved back to
// end at `to`, and a span shorter than a group starts early: some pixels are written twice, alike.
template <typename Square>
void pixelsAvx2(const LocalThresholdRow<Square>& row, const LocalThresholdParameters& p, int from, int to)
{
    if (from >= to)
        return;
    const int r = row.radius;
    const std::int32_t count = (2 * r + 1) * row.height;
    const __m256i counts = _mm256_set1_epi32(count);
    const Counts8 wholeCounts(counts);
    const __m256 inverse = _mm256_set1_ps(1.0F / static_cast<float>(count));
    // A group needs 8 pixels of the row (width >= 8).
    const int end = std::max(to, 8);
    for (int x = std::max(0, std::min(from, end - 8));; x = std::min(x + 8, end - 8)) {
        if (x >= r && x + 7 + r + 1 <= row.width)
            prepare8(row, p, x, windows8(row, x - r, x + r + 1, counts, wholeCounts), inverse);
        else {
            const Clipped8 c = clipped8(x, r, row.width, row.height);
            prepare8(row, p, x, windows8(row, x - r, x + r + 1, c.counts, Counts8(c.counts)),
                     _mm256_div_ps(_mm256_set1_ps(1.0F), _mm256_cvtepi32_ps(c.counts)));
        }
        if (x == end - 8)
            break;
    }
}

template <typename Square> void rowAvx2(const LocalThresholdRow<Square>& row, const LocalThresholdParameters& p)
{
    if (p.method == LocalMethod::LocalMean && row.width >= 8) {
        meanRowAvx2(row);
        return;
    }
    deviationSumsAvx2(row);
    std::fill(row.sums + row.width + 1, row.sums + row.width + row.radius + 1, row.sums[row.width]);
    std::fill(row.squares + row.width + 1, row.squares + row.width + row.radius + 1, row.squares[row.width]);
    if (row.width < 8) {
        for (int x = 0; x < row.width; ++x)
            row.out[x] = windowPixel(row, p, x);
        return;
    }
    pixelsAvx2(row, p, 0, row.width);
}

}  // namespace

void localThresholdRowAvx2(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p)
{
    rowAvx2(row, p);
}

void localThresholdRowAvx2(const LocalThresholdRow<std::uint64_t>& row, const LocalThresholdParameters& p)
{
    rowAvx2(row, p);
}

void localThresholdColumnsAvx2(const LocalThresholdRow<std::uint32_t>& row)
{
    moveColumnsAvx2(row);
}

void localThresholdColumnsAvx2(const LocalThresholdRow<std::uint64_t>& row)
{
    moveColumnsAvx2(row);
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
