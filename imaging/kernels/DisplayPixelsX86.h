#pragma once

// Display pixels with SSE2 streaming stores, for every x86-64 target: the stores, not the
// arithmetic, bound the loop, and a store past the caches spares the read of each line that
// an ordinary store of a line not in the cache costs first.
#include "kernels/RowLoops.h"

#include <cstdint>
#include <emmintrin.h>

namespace qel::kernels::detail {
namespace {

struct DisplayPixelsX86 {
    // Writes the pixels from the first 16-byte boundary of the row on, 16 at a time; the
    // pixels before it and after the last whole step are left to the caller. Returns the end
    // of what it wrote, or 0 when it wrote nothing.
    static int displayPixels(const DisplayJob& job, const std::uint8_t* grey, std::uint32_t* out)
    {
        const auto misaligned = reinterpret_cast<std::uintptr_t>(out) % 16;
        if (misaligned % 4 != 0)
            return 0;
        const int head = misaligned == 0 ? 0 : int(16 - misaligned) / 4;
        if (head + 16 > job.width)
            return 0;
        for (int x = 0; x < head; ++x)
            out[x] = displayPixel(job, grey[x]);
        const bool none = job.low > job.high;
        const __m128i from = _mm_set1_epi8(static_cast<char>(job.low));
        const __m128i width = _mm_set1_epi8(static_cast<char>(job.high - job.low));
        const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        int x = head;
        for (; x + 16 <= job.width; x += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
            if (job.banded) {
                const __m128i moved = _mm_sub_epi8(v, from);
                v = none ? _mm_setzero_si128() : _mm_cmpeq_epi8(_mm_min_epu8(moved, width), moved);
            }
            const __m128i low = _mm_unpacklo_epi8(v, v);
            const __m128i high = _mm_unpackhi_epi8(v, v);
            auto* to = reinterpret_cast<__m128i*>(out + x);
            _mm_stream_si128(to, _mm_or_si128(_mm_unpacklo_epi16(low, low), opaque));
            _mm_stream_si128(to + 1, _mm_or_si128(_mm_unpackhi_epi16(low, low), opaque));
            _mm_stream_si128(to + 2, _mm_or_si128(_mm_unpacklo_epi16(high, high), opaque));
            _mm_stream_si128(to + 3, _mm_or_si128(_mm_unpackhi_epi16(high, high), opaque));
        }
        return x;
    }
    // Streaming stores are ordered with later ones only after a fence.
    static void endDisplay() { _mm_sfence(); }
};

}  // namespace
}  // namespace qel::kernels::detail
