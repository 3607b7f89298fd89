// AVX2: 8 pixels a step where the whole window lies within the row, in the same operations as
// the scalar pixel (LocalThresholdPixel.h); the pixels near the ends of the row are scalar.
#include "kernels/LocalThreshold.h"
#include "kernels/LocalThresholdPixel.h"

#include <cstdint>
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace qel::kernels::detail {
namespace {

__m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Four window sums of squares, exact as doubles: from 32-bit sums by moving them into the
// signed range and back, from 64-bit ones (below 2^52) through the bits of 2^52 + v.
__m256d squaresAt(const std::uint32_t* end, const std::uint32_t* first)
{
    const __m128i v = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
    const __m256d moved = _mm256_cvtepi32_pd(_mm_xor_si128(v, _mm_set1_epi32(INT32_MIN)));
    return _mm256_add_pd(moved, _mm256_set1_pd(2147483648.0));
}

__m256d squaresAt(const std::uint64_t* end, const std::uint64_t* first)
{
    const __m256i v = _mm256_sub_epi64(load(end), load(first));
    const __m256d magic = _mm256_set1_pd(0x1p52);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, _mm256_castpd_si256(magic))), magic);
}

template <typename Square> __m128 spread4(__m128i sums, __m256d count, const Square* end, const Square* first)
{
    const __m256d s = _mm256_cvtepi32_pd(sums);
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(count, squaresAt(end, first)), _mm256_mul_pd(s, s)));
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

void prefixSumsAvx2(const LocalThresholdRow<std::uint32_t>& row)
{
    __m256i sum = _mm256_setzero_si256(), squares = _mm256_setzero_si256();
    const __m256i last = _mm256_set1_epi32(7);
    int x = 0;
    for (; x + 8 <= row.width; x += 8) {
        sum = prefix8(load(row.columns + x), sum);
        squares = prefix8(load(row.columnSquares + x), squares);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.sums + x + 1), sum);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.squares + x + 1), squares);
        sum = _mm256_permutevar8x32_epi32(sum, last);
        squares = _mm256_permutevar8x32_epi32(squares, last);
    }
    prefixSums(row, x);
}

void prefixSumsAvx2(const LocalThresholdRow<std::uint64_t>& row)
{
    prefixSums(row, 0);
}

template <typename Square> void rowAvx2(const LocalThresholdRow<Square>& row, const LocalThresholdParameters& p)
{
    moveColumnsAvx2(row);
    prefixSumsAvx2(row);
    const int r = row.radius;
    const int interiorEnd = row.width - r - 1;  // the last pixel whose window the row holds whole
    int x = 0;
    for (; x < r && x < row.width; ++x)
        row.out[x] = windowPixel(row, p, x);
    const std::int32_t count = (2 * r + 1) * row.height;
    const __m256d countD = _mm256_set1_pd(double(count));
    const __m256 inverse = _mm256_set1_ps(1.0F / static_cast<float>(count));
    const __m256 one = _mm256_set1_ps(1.0F), k = _mm256_set1_ps(p.k), inverseR = _mm256_set1_ps(p.inverseR);
    const __m256 low = _mm256_set1_ps(-128.0F), high = _mm256_set1_ps(127.0F), sixteen = _mm256_set1_ps(16.0F);
    const __m256i bias = _mm256_set1_epi32(128), lastIndex = _mm256_set1_epi32(4079);
    for (; x + 7 <= interiorEnd; x += 8) {
        const int first = x - r, end = x + r + 1;
        const __m256i sums = _mm256_sub_epi32(load(row.sums + end), load(row.sums + first));  // exact modulo 2^32
        const __m256 spread = _mm256_set_m128(
            spread4(_mm256_extracti128_si256(sums, 1), countD, row.squares + end + 4, row.squares + first + 4),
            spread4(_mm256_castsi256_si128(sums), countD, row.squares + end, row.squares + first));
        const __m256 mean = _mm256_mul_ps(_mm256_cvtepi32_ps(sums), inverse);
        const __m256 deviation = _mm256_mul_ps(_mm256_sqrt_ps(spread), inverse);
        __m256 t = mean;
        if (p.method == LocalMethod::Niblack) {
            t = _mm256_add_ps(mean, _mm256_mul_ps(k, deviation));
        } else if (p.method == LocalMethod::Sauvola || p.method == LocalMethod::Phansalkar) {
            const __m256 contrast = _mm256_mul_ps(k, _mm256_sub_ps(_mm256_mul_ps(deviation, inverseR), one));
            __m256 factor = one;
            if (p.method == LocalMethod::Phansalkar) {
                const __m256 u = _mm256_mul_ps(mean, sixteen);
                const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(u), lastIndex);
                const __m256 fraction = _mm256_sub_ps(u, _mm256_cvtepi32_ps(i));
                const __m256 e0 = _mm256_i32gather_ps(p.exponentials, i, 4);
                const __m256 e1 = _mm256_i32gather_ps(p.exponentials + 1, i, 4);
                factor = _mm256_add_ps(one, _mm256_add_ps(e0, _mm256_mul_ps(fraction, _mm256_sub_ps(e1, e0))));
            }
            t = _mm256_mul_ps(mean, _mm256_add_ps(factor, contrast));
        }
        const __m256 grey =
            _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row.grey + x))));
        const __m256 below = _mm256_min_ps(_mm256_max_ps(_mm256_floor_ps(_mm256_sub_ps(grey, t)), low), high);
        const __m256i value = _mm256_add_epi32(_mm256_cvttps_epi32(below), bias);
        const __m256i words = _mm256_packus_epi32(value, value);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row.out + x),
                         _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    for (; x < row.width; ++x)
        row.out[x] = windowPixel(row, p, x);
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

}  // namespace qel::kernels::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
