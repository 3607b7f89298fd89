// AVX2: 32 pixels a step. Only this file's own functions are compiled for AVX2 (the pragmas
// come after every include; GCC and clang each spell them their own way), and they run only
// when the CPU reports AVX2.
#include "kernels/KernelTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "kernels/Avx2Begin.h"

#include "kernels/Avx2Words.h"
#include "kernels/RowLoops.h"
#include "kernels/DisplayPixelsX86.h"

namespace qel::kernels::detail {
namespace {

struct Avx2 : Avx2Words, DisplayPixelsX86 {
    static constexpr int kHistogramLanes = 4;

    // 32 grey pixels into 4 bytes of packed bits: mark leaves the top bit of a byte set exactly
    // where its pixel is white. The pixels of each group of 8 are put in reverse order first, so
    // that movemask, which takes the first byte into the lowest bit, leaves the first pixel of a
    // group in the top bit.
    template <class Mark> static std::uint32_t pack32(const std::uint8_t* src, const Mark& mark, __m256i reverse)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(mark(_mm256_shuffle_epi8(load(src), reverse))));
    }

    template <class Mark>
    static int binarizeWith(const std::uint8_t* src, std::uint8_t* dst, int bytes, const Mark& mark)
    {
        const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                                 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        int i = 0;
        for (; i + 16 <= bytes; i += 16) {
            const std::uint8_t* s = src + 8 * std::ptrdiff_t(i);
            // The few loads each step has in flight do not keep enough cache lines coming from
            // L3 or memory to reach their read bandwidth; asking 4 KiB ahead does. (A prefetch
            // past the end of the image is harmless: it never faults.)
            _mm_prefetch(reinterpret_cast<const char*>(s + 4096), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(s + 4096 + 64), _MM_HINT_T0);
            const std::uint64_t lo = pack32(s, mark, reverse) | std::uint64_t(pack32(s + 32, mark, reverse)) << 32;
            const std::uint64_t hi = pack32(s + 64, mark, reverse) | std::uint64_t(pack32(s + 96, mark, reverse)) << 32;
            std::memcpy(dst + i, &lo, sizeof lo);
            std::memcpy(dst + i + 8, &hi, sizeof hi);
        }
        for (; i + 4 <= bytes; i += 4) {
            const std::uint32_t bits = pack32(src + 8 * std::ptrdiff_t(i), mark, reverse);
            std::memcpy(dst + i, &bits, sizeof bits);
        }
        return i;
    }

    // Up to 255 a saturating add of 128 - low (or subtract of low - 128) sets the top bit exactly
    // where grey >= low. A band closed above moves low to 0 first and keeps what is then at most
    // high - low: the bytes that an unsigned minimum leaves as they are.
    static int binarizeBytes(const std::uint8_t* src, std::uint8_t* dst, int bytes, int low, int high)
    {
        if (high < 255) {
            const __m256i from = _mm256_set1_epi8(static_cast<char>(low));
            const __m256i width = _mm256_set1_epi8(static_cast<char>(high - low));
            return binarizeWith(src, dst, bytes, [from, width](__m256i grey) {
                const __m256i moved = _mm256_sub_epi8(grey, from);
                return _mm256_cmpeq_epi8(_mm256_min_epu8(moved, width), moved);
            });
        }
        if (low <= 128) {
            const __m256i shift = _mm256_set1_epi8(static_cast<char>(128 - low));
            return binarizeWith(src, dst, bytes, [shift](__m256i grey) { return _mm256_adds_epu8(grey, shift); });
        }
        const __m256i shift = _mm256_set1_epi8(static_cast<char>(low - 128));
        return binarizeWith(src, dst, bytes, [shift](__m256i grey) { return _mm256_subs_epu8(grey, shift); });
    }
};

}  // namespace

const TargetKernels& avx2Kernels()
{
    return kernelsFor<Avx2>;
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
