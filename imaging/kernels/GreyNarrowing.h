#pragma once

#include "kernels/Kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace qel::kernels {

// The byte order of native grey values in memory.
enum class ByteOrder { Little, Big };

// How grey values of more than 8 bits (cameras, 16-bit files) become the component's 8-bit
// grey, for cameras and files alike. A native range [low, high] maps linearly onto 0 .. 255:
// values below low give 0, above high 255. A range of at least 256 values is cut into 256
// equal bins, v -> (v - low) * 256 / (high - low + 1); a narrower one is stretched so that
// high gives 255, v -> (v - low) * 255 / (high - low). With b significant bits the range is
// [0, 2^b - 1] and each bin is one value of the top 8 bits: the value shifted right by b - 8.
//
// The rule is computed in integers, as (v - low) * k >> s with a 16-bit factor k rounded up:
// exact for significant bits; otherwise one level above the fractions above where the exact
// value lies within 1/128 of that level (0.15 % of the values of all ranges), never below.
// operator() is the rule itself and the reference that the row kernels are tested against.
class GreyNarrowing {
public:
    static constexpr int MinBits = 8;
    static constexpr int MaxBits = 16;
    static constexpr int MaxValue = 65535;

    // Throws QelError (InvalidArgument) unless 8 <= bits <= 16.
    static GreyNarrowing significantBits(int bits);
    // Throws QelError (InvalidArgument) unless 0 <= low < high <= 65535.
    static GreyNarrowing range(int low, int high);

    int low() const { return m_low; }
    int high() const { return m_low + m_span; }

    std::uint8_t operator()(std::uint16_t value) const
    {
        const std::uint32_t above = value > m_low ? std::uint32_t(value - m_low) : 0u;
        const std::uint32_t level = (std::min(above, std::uint32_t(m_span)) * m_factor) >> m_shift;
        return static_cast<std::uint8_t>(std::min(level, 255u));
    }

    // grey[x] becomes the rule applied to native[x] for 0 <= x < width; native holds its
    // values in the given byte order. The rows may not overlap.
    void row(const std::uint16_t* native, std::uint8_t* grey, int width, ByteOrder order = ByteOrder::Little,
             Target target = activeTarget()) const;

    // The rows of a picture: height rows of width values, each row nativeStride bytes after the
    // one before in native and greyStride bytes in grey. Rows that follow one another without a
    // gap in both are narrowed as one row, which spares a frame a call and a last step a row.
    void rows(const std::uint16_t* native, std::ptrdiff_t nativeStride, std::uint8_t* grey, std::ptrdiff_t greyStride,
              int width, int height, ByteOrder order = ByteOrder::Little, Target target = activeTarget()) const;

    // The integers of the rule, for the row kernels: value -> min(max(value - low, 0), span) *
    // factor >> shift, then at most 255. factor < 2^16; 8 <= shift <= 23.
    struct Factors {
        std::uint16_t low;
        std::uint16_t span;
        std::uint16_t factor;
        int shift;
    };
    Factors factors() const { return {m_low, m_span, m_factor, m_shift}; }

private:
    GreyNarrowing(int low, int high);

    std::uint16_t m_low;
    std::uint16_t m_span;
    std::uint16_t m_factor = 0;
    int m_shift = 0;
};

namespace detail {
// The vector row loops (NarrowRow.h); each returns how many of the values it narrowed: all of
// them, or none when the row is shorter than one step.
#if defined(__x86_64__)
int narrowRowAvx2(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width,
                  ByteOrder order);
int narrowRowAvx512(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width,
                    ByteOrder order);
#endif
}  // namespace detail

}  // namespace qel::kernels
