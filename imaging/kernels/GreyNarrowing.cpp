/*
 * Turns 16-bit grey values into 8-bit ones with one multiplication and one shift a value. The two
 * factories check their bounds and hand a range to the private constructor, which fixes the factor
 * and shift once. rows() passes a picture to row() in one piece or row by row; row() tries the
 * widest vector loop that the target allows and leaves to the plain loop what no vector loop took.
 */
#include "kernels/GreyNarrowing.h"

#include "image/QelError.h"

#include <cstring>
#include <limits>

namespace qel::kernels {

GreyNarrowing GreyNarrowing::significantBits(int bits)
{
    if (bits < MinBits || bits > MaxBits)
        throw QelError(QelError::InvalidArgument,
                       QStringLiteral("%1 significant bits: a grey value has %2 to %3 significant bits.")
                           .arg(bits)
                           .arg(MinBits)
                           .arg(MaxBits));
    return GreyNarrowing(0, (1 << bits) - 1);
}

GreyNarrowing GreyNarrowing::range(int low, int high)
{
    // low < high keeps the span at 1 or more, so the constructor never divides by zero.
    if (low < 0 || high > MaxValue || low >= high)
        throw QelError(
            QelError::InvalidArgument,
            QStringLiteral("the grey range %1 .. %2: its low end must lie below its high end, within 0 .. %3.")
                .arg(low)
                .arg(high)
                .arg(MaxValue));
    return GreyNarrowing(low, high);
}

GreyNarrowing::GreyNarrowing(int low, int high)
    : m_low(static_cast<std::uint16_t>(low)), m_span(static_cast<std::uint16_t>(high - low))
{
    // The fraction n / d of the class comment, as the largest shift whose factor still fits
    // in 16 bits; rounded up, so that the top of each level is never missed.
    const std::uint64_t n = m_span >= 255 ? 256 : 255;
    const std::uint64_t d = m_span >= 255 ? std::uint64_t(m_span) + 1 : m_span;
    // n / d is at most 255, so shift 8 always fits (255 << 8 is 65280) and the loop always
    // returns. For 12 bits n / d is 1/16: shift 20 would need the factor 65536, so shift 19 with
    // 32768 is kept, and 4095 * 32768 >> 19 is 255.
    for (int shift = 23; shift >= 0; --shift) {
        const std::uint64_t factor = ((n << shift) + d - 1) / d;
        if (factor <= 0xFFFF) {
            m_factor = static_cast<std::uint16_t>(factor);
            m_shift = shift;
            return;
        }
    }
}

void GreyNarrowing::row(const std::uint16_t* native, std::uint8_t* grey, int width, ByteOrder order,
                        Target target) const
{
    int x = 0;
#if defined(__x86_64__)
    // A target the CPU does not run narrows in plain code; rows shorter than an AVX-512 step
    // take AVX2's.
    if (target == Target::Avx512 && isSupported(Target::Avx512))
        x = detail::narrowRowAvx512(factors(), native, grey, width, order);
    if (x == 0 && (target == Target::Avx2 || target == Target::Avx512) && isSupported(Target::Avx2))
        x = detail::narrowRowAvx2(factors(), native, grey, width, order);
#else
    (void)target;
#endif
    for (; x < width; ++x) {
        std::uint16_t value;
        // Copied rather than dereferenced, since a stride in bytes can put native on an odd
        // address.
        std::memcpy(&value, native + x, sizeof value);
        if (order == ByteOrder::Big)
            value = static_cast<std::uint16_t>(value >> 8 | value << 8);
        grey[x] = (*this)(value);
    }
}

void GreyNarrowing::rows(const std::uint16_t* native, std::ptrdiff_t nativeStride, std::uint8_t* grey,
                         std::ptrdiff_t greyStride, int width, int height, ByteOrder order, Target target) const
{
    const auto bytes = reinterpret_cast<const unsigned char*>(native);
    // row() counts in int, so a gapless picture of more values than an int holds goes row by row.
    if (nativeStride == std::ptrdiff_t(width) * 2 && greyStride == width
        && std::int64_t(width) * height <= std::numeric_limits<int>::max()) {
        row(native, grey, width * height, order, target);
        return;
    }
    for (int y = 0; y < height; ++y)
        row(reinterpret_cast<const std::uint16_t*>(bytes + nativeStride * y), grey + greyStride * y, width, order,
            target);
}

}  // namespace qel::kernels
