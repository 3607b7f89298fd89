// AVX2: 32 values a step, in the integers of the rule (GreyNarrowing::Factors).
#include "kernels/GreyNarrowing.h"

#include <algorithm>
#include <cstdint>
#include <immintrin.h>

#include "kernels/Avx2Begin.h"

namespace qel::kernels::detail {
namespace {

// Significant bits (9 .. 16) are a shift alone: the shifted value is below 2^15, and the pack
// saturates whatever lies above 255 (bits above the significant ones) to white.
enum class Form { Shift, Product };

template <bool big, Form form>
int narrow(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width)
{
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6,
                                          9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i low = _mm256_set1_epi16(static_cast<short>(f.low));
    const __m256i span = _mm256_set1_epi16(static_cast<short>(f.span));
    const __m256i factor = _mm256_set1_epi16(static_cast<short>(f.factor));
    // (d * factor) >> shift from the high half of a 16 x 16-bit product: a shift below 16 moves
    // d up first (it then is at most 255, so d << (16 - shift) still fits), one above moves
    // the high half further down. The shift form is d >> (shift - 15), its factor being 2^15.
    const __m128i up = _mm_cvtsi32_si128(f.shift < 16 ? 16 - f.shift : 0);
    const __m128i down = _mm_cvtsi32_si128(form == Form::Shift ? f.shift - 15 : f.shift > 16 ? f.shift - 16 : 0);
    auto level = [&](const std::uint16_t* p) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (big)
            v = _mm256_shuffle_epi8(v, swap);
        if (form == Form::Shift)
            return _mm256_srl_epi16(v, down);
        const __m256i d = _mm256_min_epu16(_mm256_subs_epu16(v, low), span);
        return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_sll_epi16(d, up), factor), down);
    };
    // Levels above 255 (at most 256) saturate; the pack interleaves the two halves' lanes.
    auto step = [&](int x) {
        const __m256i packed = _mm256_packus_epi16(level(native + x), level(native + x + 16));
        return _mm256_permute4x64_epi64(packed, 0xD8);
    };
    if (width < 32)
        return 0;
    // The last step overlaps the one before where the width is not a whole number of steps.
    for (int x = 0;; x += 32) {
        x = std::min(x, width - 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(grey + x), step(x));
        if (x == width - 32)
            return width;
    }
}

template <bool big>
int narrowIn(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width)
{
    const bool shift = f.low == 0 && f.factor == 1u << 15 && f.shift >= 16;
    return shift ? narrow<big, Form::Shift>(f, native, grey, width)
                 : narrow<big, Form::Product>(f, native, grey, width);
}

}  // namespace

int narrowRowAvx2(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width,
                  ByteOrder order)
{
    return order == ByteOrder::Big ? narrowIn<true>(f, native, grey, width) : narrowIn<false>(f, native, grey, width);
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
