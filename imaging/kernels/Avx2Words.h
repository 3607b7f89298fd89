#pragma once

// What the inspection's row loops (InspectionRows.h) ask of an instruction-set struct, on the
// four 64-bit words of a 256-bit vector: the AVX2 target's, and the half vector of the AVX-512
// one. Included after a file's target pragmas (Avx2Begin.h or Avx512Begin.h), so that it is
// compiled for that file's target.

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace qel::kernels::detail {
namespace {

struct Avx2Words {
    using Vec = __m256i;
    static constexpr std::ptrdiff_t kBytes = 32;

    static Vec load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Vec shl(Vec v, int k) { return _mm256_sll_epi64(v, _mm_cvtsi32_si128(k)); }
    static Vec shr(Vec v, int k) { return _mm256_srl_epi64(v, _mm_cvtsi32_si128(k)); }
    static Vec swapBytes(Vec v)
    {
        const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                                 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        return _mm256_shuffle_epi8(v, reverse);
    }
    // The bit count of each half byte from a table of 16, and the bytes of each word summed
    // by vpsadbw.
    static Vec bitCounts(Vec v)
    {
        const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3,
                                               1, 2, 2, 3, 2, 3, 3, 4);
        const __m256i low = _mm256_set1_epi8(0x0F);
        const __m256i counts =
            _mm256_add_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(v, low)),
                            _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low)));
        return _mm256_sad_epu8(counts, _mm256_setzero_si256());
    }
    static Vec addWords(Vec a, Vec b) { return _mm256_add_epi64(a, b); }
    static std::uint64_t sumWords(Vec v)
    {
        const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return std::uint64_t(_mm_cvtsi128_si64(half))
               + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
    }
};

}  // namespace
}  // namespace qel::kernels::detail
