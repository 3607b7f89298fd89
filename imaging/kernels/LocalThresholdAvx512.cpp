// AVX-512: 16 pixels a step where the windows are whole, in the same operations as the scalar
// pixel (LocalThresholdPixel.h) and the AVX2 row, so that the bytes are the same.
#include "kernels/LocalThreshold.h"

#include <algorithm>
#include <cstdint>
// GCC 12 takes the undefined upper lanes inside its own 512-bit conversion intrinsics for
// uninitialized values; no value of ours is.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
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

// The prepared values of the 16 pixels from x, whose windows span prefix entries x - r to
// x + r + 1 whole.
[[gnu::always_inline]] inline void prepare16(const LocalThresholdRow<std::uint32_t>& row,
                                             const LocalThresholdParameters& p, int x, __m512d count, __m512 inverse)
{
    const int r = row.radius;
    const __m512i sums = _mm512_sub_epi32(load(row.sums + x + r + 1), load(row.sums + x - r));  // exact modulo 2^32
    const __m512i squares = _mm512_sub_epi32(load(row.squares + x + r + 1), load(row.squares + x - r));
    const __m256 low = spread8(_mm512_castsi512_si256(sums), count, _mm512_castsi512_si256(squares));
    const __m256 high = spread8(_mm512_extracti64x4_epi64(sums, 1), count, _mm512_extracti64x4_epi64(squares, 1));
    const __m512 spread =
        _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
    const __m512 one = _mm512_set1_ps(1.0F);
    const __m512 mean = _mm512_mul_ps(_mm512_cvtepi32_ps(sums), inverse);
    const __m512 deviation = _mm512_mul_ps(_mm512_sqrt_ps(spread), inverse);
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

}  // namespace

void localThresholdRowAvx512(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p)
{
    if (p.method == LocalMethod::LocalMean || row.width < 8) {
        localThresholdRowAvx2(row, p);
        return;
    }
    localThresholdSumsAvx2(row);
    const int r = row.radius;
    const std::int32_t count = (2 * r + 1) * row.height;
    const __m512d counts = _mm512_set1_pd(static_cast<double>(count));
    const __m512 inverse = _mm512_set1_ps(1.0F / static_cast<float>(count));
    // Pixel x has a whole window while x + r + 1 <= width.
    int x = r;
    for (; x + 15 + r + 1 <= row.width; x += 16)
        prepare16(row, p, x, counts, inverse);
    // A radius can exceed the row where the image is taller than wide.
    const int left = std::min(r, row.width);
    localThresholdPixelsAvx2(row, p, 0, left);
    localThresholdPixelsAvx2(row, p, std::max(left, std::min(x, row.width)), row.width);
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
