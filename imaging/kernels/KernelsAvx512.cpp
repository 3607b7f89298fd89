// AVX-512 (BW, VL, VBMI): 64 pixels a step. A compare of 64 grey bytes leaves its answer in a
// mask register, one bit a pixel, so that binarization needs no gathering of the top bits of
// bytes: one 64-bit mask is 64 pixels' packed bits. Only this file's own functions are
// compiled for AVX-512, and they run only where the CPU reports it (Kernels.cpp).
#include "kernels/KernelTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "kernels/Avx512Begin.h"

#include "kernels/Avx2Words.h"
#include "kernels/RowLoops.h"
#include "kernels/DisplayPixelsX86.h"

namespace qel::kernels::detail {
namespace {

struct Avx512 : DisplayPixelsX86 {
    using Vec = __m512i;
    static constexpr std::ptrdiff_t kBytes = 64;
    // A row of 30 words is three vectors, one half vector and two words.
    using Half = Avx2Words;
    static constexpr int kHistogramLanes = 4;

    static Vec load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
    static void store(std::uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
    // Written without the intrinsics whose GCC 12 forms start from an undefined vector (which
    // its warnings take for an uninitialized one): shifts on the compiler's own vectors,
    // constants as words, and the sum through memory.
    using Words = std::uint64_t __attribute__((vector_size(64)));
    static Vec shl(Vec v, int k) { return Vec(Words(v) << k); }
    static Vec shr(Vec v, int k) { return Vec(Words(v) >> k); }
    // Each word's bytes reversed: within each 16-byte lane, byte i of a word takes byte 7 - i.
    static Vec swapBytes(Vec v) { return _mm512_shuffle_epi8(v, reverseInWords()); }
    // The bit count of each half byte from a table of 16, and the bytes of each word summed by
    // vpsadbw.
    static Vec bitCounts(Vec v)
    {
        const __m512i table =
            _mm512_set4_epi64(0x0403030203020201, 0x0302020102010100, 0x0403030203020201, 0x0302020102010100);
        const __m512i low = _mm512_set1_epi8(0x0F);
        const __m512i counts =
            _mm512_add_epi8(_mm512_shuffle_epi8(table, _mm512_and_si512(v, low)),
                            _mm512_shuffle_epi8(table, _mm512_and_si512(_mm512_srli_epi16(v, 4), low)));
        return _mm512_sad_epu8(counts, _mm512_setzero_si512());
    }
    static Vec addWords(Vec a, Vec b) { return _mm512_add_epi64(a, b); }
    static std::uint64_t sumWords(Vec v)
    {
        alignas(64) std::uint64_t words[8];
        _mm512_store_si512(words, v);
        std::uint64_t sum = 0;
        for (std::uint64_t w : words)
            sum += w;
        return sum;
    }

    // The 64 byte counters of a word's bits, bit i in byte i: a mask register is the word, and
    // one instruction makes its bits bytes of all ones, each subtracted as -1.
    static void countColumn(const std::uint64_t* words, std::ptrdiff_t stride, int rows, std::uint8_t* c)
    {
        __m512i counts = _mm512_loadu_si512(c);
        for (int y = 0; y < rows; ++y)
            counts = _mm512_sub_epi8(counts, _mm512_movm_epi8(__mmask64(words[y * stride])));
        _mm512_storeu_si512(c, counts);
    }
    static constexpr int columnBit(int i) { return i; }

    static __m512i reverseInWords()
    {
        return _mm512_set4_epi64(0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607);
    }

    // The packed bits of 8 * n pixels, n <= 8, from a load that reads no byte past them. The
    // pixels of each group of 8 are put in reverse order first, so that the mask, whose lowest
    // bit is the first byte, has the first pixel of each group in the top bit of its byte.
    template <bool closed>
    static std::uint64_t pack(const std::uint8_t* src, __mmask64 n, __m512i low, __m512i high, __m512i reverse)
    {
        const __m512i grey = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(n, src), reverse);
        const __mmask64 white = _mm512_cmpge_epu8_mask(grey, low);
        return closed ? _mm512_mask_cmple_epu8_mask(white, grey, high) : white;
    }

    template <bool closed>
    static int binarizeWith(const std::uint8_t* src, std::uint8_t* dst, int bytes, int low, int high)
    {
        const __m512i from = _mm512_set1_epi8(static_cast<char>(low));
        const __m512i to = _mm512_set1_epi8(static_cast<char>(high));
        const __m512i reverse = reverseInWords();
        const __mmask64 all = ~__mmask64(0);
        auto packed = [&](const std::uint8_t* s) {
            return static_cast<long long>(pack<closed>(s, all, from, to, reverse));
        };
        int i = 0;
        // Four masks leave in one 32-byte store: a store for every 256 pixels, not four.
        for (; i + 32 <= bytes; i += 32) {
            const std::uint8_t* s = src + 8 * std::ptrdiff_t(i);
            // As in the AVX2 loop: asking 4 KiB ahead keeps enough lines coming from L3 or memory.
            for (std::ptrdiff_t line = 0; line < 4; ++line)
                _mm_prefetch(reinterpret_cast<const char*>(s + 4096 + 64 * line), _MM_HINT_T0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                                _mm256_set_epi64x(packed(s + 192), packed(s + 128), packed(s + 64), packed(s)));
        }
        for (; i + 8 <= bytes; i += 8)
            store64(dst + i, pack<closed>(src + 8 * std::ptrdiff_t(i), all, from, to, reverse));
        // The last whole bytes of the row from a masked load, which touches nothing past them.
        if (const int rest = bytes - i; rest > 0) {
            const std::uint64_t bits =
                pack<closed>(src + 8 * std::ptrdiff_t(i), _bzhi_u64(all, unsigned(8 * rest)), from, to, reverse);
            std::memcpy(dst + i, &bits, std::size_t(rest));
        }
        return bytes;
    }

    static int binarizeBytes(const std::uint8_t* src, std::uint8_t* dst, int bytes, int low, int high)
    {
        return high < 255 ? binarizeWith<true>(src, dst, bytes, low, high)
                          : binarizeWith<false>(src, dst, bytes, low, high);
    }
};

}  // namespace

const TargetKernels& avx512Kernels()
{
    return kernelsFor<Avx512>;
}

}  // namespace qel::kernels::detail

#include "kernels/TargetEnd.h"
