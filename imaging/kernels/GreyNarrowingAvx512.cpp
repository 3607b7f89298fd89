// AVX-512 (BW, VBMI): 64 values a step, in the integers of the rule (GreyNarrowing::Factors).
#include "kernels/GreyNarrowing.h"

#include <cstdint>
#include <immintrin.h>

#include "kernels/Avx512Begin.h"

#include "kernels/NarrowRow.h"

namespace qel::kernels::detail {
namespace {

struct NarrowAvx512 {
    using Vec = __m512i;
    static constexpr int kValues = 32;
    // Shifts on the compiler's own vectors: GCC 12's shift intrinsics start from an undefined
    // vector, which its warnings take for an uninitialized one.
    using Values = std::uint16_t __attribute__((vector_size(64)));

    static Vec load(const std::uint16_t* p) { return _mm512_loadu_si512(p); }
    static Vec set1(std::uint16_t x) { return _mm512_set1_epi16(static_cast<short>(x)); }
    static Vec swapBytes(Vec v)
    {
        return _mm512_shuffle_epi8(
            v, _mm512_set4_epi64(0x0E0F0C0D0A0B0809, 0x0607040502030001, 0x0E0F0C0D0A0B0809, 0x0607040502030001));
    }
    static Vec shr(Vec v, int k) { return Vec(Values(v) >> k); }
    static Vec shl(Vec v, int k) { return Vec(Values(v) << k); }
    static Vec subs(Vec a, Vec b) { return _mm512_subs_epu16(a, b); }
    static Vec min(Vec a, Vec b) { return _mm512_min_epu16(a, b); }
    static Vec mulhi(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
    // Levels above 255 become 255, then one byte permute (VBMI) takes the low byte of each of
    // the 64 values of both vectors, in order.
    static void storeLevels(std::uint8_t* p, Vec a, Vec b)
    {
        const __m512i top = _mm512_set1_epi16(255);
        const __m512i lowBytes =
            _mm512_set_epi64(0x7E7C7A7876747270, 0x6E6C6A6866646260, 0x5E5C5A5856545250, 0x4E4C4A4846444240,
                             0x3E3C3A3836343230, 0x2E2C2A2826242220, 0x1E1C1A1816141210, 0x0E0C0A0806040200);
        _mm512_storeu_si512(p, _mm512_permutex2var_epi8(_mm512_min_epu16(a, top), lowBytes, _mm512_min_epu16(b, top)));
    }
};

}  // namespace

int narrowRowAvx512(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width,
                    ByteOrder order)
{
    return narrowRow<NarrowAvx512>(f, native, grey, width, order);
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
