// SSE2, which every x86-64 CPU has: 16 pixels a step.
#include "kernels/RowLoops.h"
#include "kernels/DisplayPixelsX86.h"

#include <emmintrin.h>

namespace qel::kernels::detail {
namespace {

// Each byte with its bit order reversed: movemask yields the first pixel in the lowest bit.
struct ReversedBits {
    std::uint8_t of[256];
    constexpr ReversedBits() : of()
    {
        for (unsigned v = 0; v < 256; ++v) {
            unsigned r = 0;
            for (unsigned bit = 0; bit < 8; ++bit)
                r |= ((v >> bit) & 1u) << (7 - bit);
            of[v] = static_cast<std::uint8_t>(r);
        }
    }
};
constexpr ReversedBits kReversed;

struct Sse2 : DisplayPixelsX86 {
    using Vec = __m128i;
    static constexpr std::ptrdiff_t kBytes = 16;
    static constexpr int kHistogramLanes = 4;

    static Vec load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(std::uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Vec shl(Vec v, int k) { return _mm_sll_epi64(v, _mm_cvtsi32_si128(k)); }
    static Vec shr(Vec v, int k) { return _mm_srl_epi64(v, _mm_cvtsi32_si128(k)); }
    // Bytes swapped within each 16-bit half, then the four halves of each word reversed.
    static Vec swapBytes(Vec v)
    {
        const __m128i pairs = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, 0x1B), 0x1B);
    }
    // Bit counts of each byte by adding neighbours (2, then 4, then 8 bits wide), and the bytes
    // of each word summed by psadbw.
    static Vec bitCounts(Vec v)
    {
        const __m128i m1 = _mm_set1_epi8(0x55);
        const __m128i m2 = _mm_set1_epi8(0x33);
        const __m128i m4 = _mm_set1_epi8(0x0F);
        v = _mm_sub_epi8(v, _mm_and_si128(_mm_srli_epi16(v, 1), m1));
        v = _mm_add_epi8(_mm_and_si128(v, m2), _mm_and_si128(_mm_srli_epi16(v, 2), m2));
        v = _mm_and_si128(_mm_add_epi8(v, _mm_srli_epi16(v, 4)), m4);
        return _mm_sad_epu8(v, _mm_setzero_si128());
    }
    static Vec addWords(Vec a, Vec b) { return _mm_add_epi64(a, b); }
    static std::uint64_t sumWords(Vec v)
    {
        return std::uint64_t(_mm_cvtsi128_si64(v)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
    }

    // mark leaves the top bit of a byte set exactly where its pixel is white; movemask gathers
    // the top bits, first pixel lowest.
    template <class Mark>
    static int binarizeWith(const std::uint8_t* src, std::uint8_t* dst, int bytes, const Mark& mark)
    {
        int i = 0;
        for (; i + 2 <= bytes; i += 2) {
            const auto set = unsigned(_mm_movemask_epi8(mark(load(src + 8 * std::ptrdiff_t(i)))));
            dst[i] = kReversed.of[set & 0xFFu];
            dst[i + 1] = kReversed.of[set >> 8];
        }
        return i;
    }

    // Up to 255 a saturating add of 128 - low (or subtract of low - 128) sets the top bit exactly
    // where grey >= low. A band closed above moves low to 0 first and keeps what is then at most
    // high - low: the bytes that an unsigned minimum leaves as they are.
    static int binarizeBytes(const std::uint8_t* src, std::uint8_t* dst, int bytes, int low, int high)
    {
        if (high < 255) {
            const __m128i from = _mm_set1_epi8(static_cast<char>(low));
            const __m128i width = _mm_set1_epi8(static_cast<char>(high - low));
            return binarizeWith(src, dst, bytes, [from, width](__m128i grey) {
                const __m128i moved = _mm_sub_epi8(grey, from);
                return _mm_cmpeq_epi8(_mm_min_epu8(moved, width), moved);
            });
        }
        if (low <= 128) {
            const __m128i shift = _mm_set1_epi8(static_cast<char>(128 - low));
            return binarizeWith(src, dst, bytes, [shift](__m128i grey) { return _mm_adds_epu8(grey, shift); });
        }
        const __m128i shift = _mm_set1_epi8(static_cast<char>(low - 128));
        return binarizeWith(src, dst, bytes, [shift](__m128i grey) { return _mm_subs_epu8(grey, shift); });
    }
};

}  // namespace

const TargetKernels& sse2Kernels()
{
    return kernelsFor<Sse2>;
}

}  // namespace qel::kernels::detail
