// AVX2: 32 values a step, in the integers of the rule (GreyNarrowing::Factors).
#include "kernels/GreyNarrowing.h"

#include <cstdint>
#include <immintrin.h>

#include "kernels/Avx2Begin.h"

#include "kernels/NarrowRow.h"

namespace qel::kernels::detail {
namespace {

struct NarrowAvx2 {
    using Vec = __m256i;
    static constexpr int kValues = 16;

    static Vec load(const std::uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static Vec set1(std::uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
    static Vec swapBytes(Vec v)
    {
        // The shuffle works within each 128-bit lane, so the pattern is given twice.
        const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7,
                                              6, 9, 8, 11, 10, 13, 12, 15, 14);
        return _mm256_shuffle_epi8(v, swap);
    }
    static Vec shr(Vec v, int k) { return _mm256_srl_epi16(v, _mm_cvtsi32_si128(k)); }
    static Vec shl(Vec v, int k) { return _mm256_sll_epi16(v, _mm_cvtsi32_si128(k)); }
    // Stops at 0 instead of wrapping: 3 - 5 gives 0, as the rule needs for values below low.
    static Vec subs(Vec a, Vec b) { return _mm256_subs_epu16(a, b); }
    static Vec min(Vec a, Vec b) { return _mm256_min_epu16(a, b); }
    // The top half of the 32-bit product, a * b >> 16: 4095 * 32768 gives 2047, and 3 more bits of
    // shift give 255.
    static Vec mulhi(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
    // The pack interleaves the two halves' lanes; a permute puts them in order again.
    static void storeLevels(std::uint8_t* p, Vec a, Vec b)
    {
        // The pack reads its words as signed: 256 to 32767 become 255, but 32768 and above would
        // become 0, so levels must stay below that.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
    }
};

}  // namespace

// Runs AVX2 instructions without a check of its own, so callers ask isSupported(Target::Avx2)
// first, as GreyNarrowing::row does.
int narrowRowAvx2(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width,
                  ByteOrder order)
{
    return narrowRow<NarrowAvx2>(f, native, grey, width, order);
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
