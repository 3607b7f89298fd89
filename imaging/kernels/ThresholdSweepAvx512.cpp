// AVX-512: the raster pass of the blob sweep 16 pixels a step, settling them as the plain row
// does (ThresholdSweep.cpp), then listing the pixels that may merge groups and counting the new
// blobs one set bit at a time, 64 pixels at once.
#include "kernels/ThresholdSweep.h"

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

int settleRowAvx512(const SweepRow& row)
{
    const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i zero = _mm512_setzero_si512();
    // The table of the masks' groups in four registers, looked up by byte permutes; the
    // neighbours' offsets in one, looked up by their numbers.
    const __m512i groups0 = _mm512_loadu_si512(row.groups), groups1 = _mm512_loadu_si512(row.groups + 64);
    const __m512i groups2 = _mm512_loadu_si512(row.groups + 128), groups3 = _mm512_loadu_si512(row.groups + 192);
    const __m512i offsets = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.offsets)));
    // Neighbours 1 and 7, NE and NW; the others of the row above are N.
    const __m512i northEast = _mm512_set1_epi32(1), northWest = _mm512_set1_epi32(7);
    int x = 0;
    for (; x + 64 <= row.width; x += 64) {
        std::uint64_t listed = 0, born = 0;
        for (int k = 0; k < 64; k += 16) {
            const std::int32_t first = row.first + x + k;
            const __m512i p = _mm512_add_epi32(_mm512_set1_epi32(first), lanes);
            const __m128i ranks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.ranks + first));
            const __mmask16 white = _mm_test_epi8_mask(ranks, ranks);
            const __m512i masks =
                _mm512_zextsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.masks + first)));
            const __m512i entryBytes =
                _mm512_mask_blend_epi8(_mm512_movepi8_mask(masks), _mm512_permutex2var_epi8(groups0, masks, groups1),
                                       _mm512_permutex2var_epi8(groups2, masks, groups3));
            const __m512i entry = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(entryBytes));
            const __m512i neighbour = _mm512_and_si512(entry, _mm512_set1_epi32(7));
            const __m512i groups = _mm512_srli_epi32(entry, 4);
            const __m512i q = _mm512_add_epi32(p, _mm512_permutexvar_epi32(neighbour, offsets));
            // The cells of the neighbours in the row above, which are written; the others are
            // not used.
            const std::int32_t* up = row.cells + first + row.offsets[0];  // N
            __m512i above = _mm512_loadu_si512(up);
            above = _mm512_mask_loadu_epi32(above, _mm512_cmpeq_epi32_mask(neighbour, northEast), up + 1);
            above = _mm512_mask_loadu_epi32(above, _mm512_cmpeq_epi32_mask(neighbour, northWest), up - 1);
            const __mmask16 upper = _mm512_test_epi32_mask(entry, _mm512_set1_epi32(8));
            const __m512i join = _mm512_mask_mov_epi32(q, _mm512_mask_cmpgt_epi32_mask(upper, above, zero), above);
            const __mmask16 none = _mm512_cmpeq_epi32_mask(groups, zero);
            __m512i cells = _mm512_maskz_mov_epi32(_mm512_cmpeq_epi32_mask(groups, _mm512_set1_epi32(1)), join);
            cells = _mm512_mask_mov_epi32(cells, none, _mm512_set1_epi32(-1));
            _mm512_storeu_si512(row.cells + first, cells);
            listed |= std::uint64_t(white & _mm512_cmpeq_epi32_mask(groups, _mm512_set1_epi32(2))) << k;
            born |= std::uint64_t(white & none) << k;
        }
        const std::int32_t first = row.first + x;
        for (; listed != 0; listed &= listed - 1) {
            const std::int32_t p = first + static_cast<std::int32_t>(__builtin_ctzll(listed));
            row.order[row.next[255 - row.ranks[p]]++] = p;
        }
        for (; born != 0; born &= born - 1)
            ++row.born[row.ranks[first + static_cast<std::int32_t>(__builtin_ctzll(born))]];
    }
    return x;
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
