// Advanced SIMD (NEON), which every AArch64 CPU has: 16 pixels a step.
#include "kernels/RowLoops.h"

#include <arm_neon.h>

namespace qel::kernels::detail {
namespace {

struct Neon : PlainDisplay {
    using Vec = uint8x16_t;
    static constexpr std::ptrdiff_t kBytes = 16;
    static constexpr int kHistogramLanes = 4;

    static Vec load(const std::uint8_t* p) { return vld1q_u8(p); }
    static void store(std::uint8_t* p, Vec v) { vst1q_u8(p, v); }
    static Vec shl(Vec v, int k) { return vreinterpretq_u8_u64(vshlq_u64(vreinterpretq_u64_u8(v), vdupq_n_s64(k))); }
    static Vec shr(Vec v, int k) { return vreinterpretq_u8_u64(vshlq_u64(vreinterpretq_u64_u8(v), vdupq_n_s64(-k))); }
    static Vec swapBytes(Vec v) { return vrev64q_u8(v); }
    static Vec bitCounts(Vec v) { return vreinterpretq_u8_u64(vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(vcntq_u8(v))))); }
    static Vec addWords(Vec a, Vec b)
    {
        return vreinterpretq_u8_u64(vaddq_u64(vreinterpretq_u64_u8(a), vreinterpretq_u64_u8(b)));
    }
    static std::uint64_t sumWords(Vec v) { return vaddvq_u64(vreinterpretq_u64_u8(v)); }

    // 64 grey pixels into 8 bytes of packed bits. Compares give 0xFF for each pixel within
    // low .. high (the upper one only where the band is closed above); kept only in the pixel's own bit of its byte
    // (the first pixel of a group of 8 in the top bit), the bits of each group of 8 lanes add up to the packed byte,
    // and three rounds of pairwise adds take the 64 lanes down to those 8 bytes, in order.
    static int binarizeBytes(const std::uint8_t* src, std::uint8_t* dst, int bytes, int low, int high)
    {
        return high < 255 ? binarizeWith<true>(src, dst, bytes, low, high)
                          : binarizeWith<false>(src, dst, bytes, low, high);
    }

    template <bool closed>
    static int binarizeWith(const std::uint8_t* src, std::uint8_t* dst, int bytes, int low, int high)
    {
        const uint8x16_t from = vdupq_n_u8(static_cast<std::uint8_t>(low));
        const uint8x16_t to = vdupq_n_u8(static_cast<std::uint8_t>(high));
        static constexpr std::uint8_t kWeights[16] = {128, 64, 32, 16, 8, 4, 2, 1, 128, 64, 32, 16, 8, 4, 2, 1};
        const uint8x16_t weights = vld1q_u8(kWeights);
        auto bitsOf = [&](const std::uint8_t* p) {
            const uint8x16_t grey = vld1q_u8(p);
            uint8x16_t white = vcgeq_u8(grey, from);
            if constexpr (closed)
                white = vandq_u8(white, vcleq_u8(grey, to));
            return vandq_u8(white, weights);
        };
        int i = 0;
        for (; i + 8 <= bytes; i += 8) {
            const std::uint8_t* s = src + 8 * i;
            const uint8x16_t halves =
                vpaddq_u8(vpaddq_u8(bitsOf(s), bitsOf(s + 16)), vpaddq_u8(bitsOf(s + 32), bitsOf(s + 48)));
            vst1_u8(dst + i, vget_low_u8(vpaddq_u8(halves, halves)));
        }
        return i;
    }
};

}  // namespace

const TargetKernels& neonKernels()
{
    return kernelsFor<Neon>;
}

}  // namespace qel::kernels::detail
