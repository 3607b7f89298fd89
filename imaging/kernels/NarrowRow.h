#pragma once

// The narrowing row loop, written once and compiled for each vector target that has one (the
// including file's target pragmas apply). Everything here has internal linkage, so that the
// linker never hands one target's copy to another target's code.
//
// An instruction-set struct Isa provides, on vectors of 16-bit values:
//   Vec, kValues              a vector of kValues values; a step narrows two of them
//   load(p), set1(x)          unaligned load of values; x in every value
//   swapBytes(v)              the two bytes of each value swapped
//   shr(v, k), shl(v, k)      logical shifts of each value by 0 <= k <= 15
//   subs(a, b), min(a, b), mulhi(a, b)
//                             unsigned saturating difference, minimum, high half of the product
//   storeLevels(p, a, b)      2 * kValues bytes at p: the values of a then b, above 255 as 255

#include "kernels/GreyNarrowing.h"

#include <cstdint>

namespace qel::kernels::detail {
namespace {

// Significant bits (9 .. 16) are a shift alone: the shifted value is below 2^15, and the pack
// saturates whatever lies above 255 (bits above the significant ones) to white.
enum class NarrowForm { Shift, Product };

template <class Isa, bool big, NarrowForm form>
int narrowWith(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width)
{
    using Vec = typename Isa::Vec;
    constexpr int kStep = 2 * Isa::kValues;
    const Vec low = Isa::set1(f.low);
    const Vec span = Isa::set1(f.span);
    const Vec factor = Isa::set1(f.factor);
    // (d * factor) >> shift from the high half of a 16 x 16-bit product: a shift below 16 moves
    // d up first (it then is at most 255, so d << (16 - shift) still fits), one above moves
    // the high half further down. The shift form is d >> (shift - 15), its factor being 2^15.
    const int up = f.shift < 16 ? 16 - f.shift : 0;
    const int down = form == NarrowForm::Shift ? f.shift - 15 : f.shift > 16 ? f.shift - 16 : 0;
    auto level = [&](const std::uint16_t* p) {
        Vec v = Isa::load(p);
        if constexpr (big)
            v = Isa::swapBytes(v);
        if constexpr (form == NarrowForm::Shift)
            return Isa::shr(v, down);
        const Vec d = Isa::min(Isa::subs(v, low), span);
        return Isa::shr(Isa::mulhi(Isa::shl(d, up), factor), down);
    };
    if (width < kStep)
        return 0;
    // The last step overlaps the one before where the width is not a whole number of steps.
    for (int x = 0;; x += kStep) {
        x = x < width - kStep ? x : width - kStep;
        Isa::storeLevels(grey + x, level(native + x), level(native + x + Isa::kValues));
        if (x == width - kStep)
            return width;
    }
}

template <class Isa, bool big>
int narrowIn(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width)
{
    const bool shift = f.low == 0 && f.factor == 1u << 15 && f.shift >= 16;
    return shift ? narrowWith<Isa, big, NarrowForm::Shift>(f, native, grey, width)
                 : narrowWith<Isa, big, NarrowForm::Product>(f, native, grey, width);
}

template <class Isa>
int narrowRow(const GreyNarrowing::Factors& f, const std::uint16_t* native, std::uint8_t* grey, int width,
              ByteOrder order)
{
    return order == ByteOrder::Big ? narrowIn<Isa, true>(f, native, grey, width)
                                   : narrowIn<Isa, false>(f, native, grey, width);
}

}  // namespace
}  // namespace qel::kernels::detail
