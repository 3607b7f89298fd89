#pragma once

// The row loops of the kernels, written once and compiled once per target: each target's
// source file defines an instruction-set struct and instantiates these templates with it.
// Everything here has internal linkage, so that the linker never hands one target's copy of
// a function to another target's code.

#include "KernelTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel::kernels::detail {
namespace {

// Up to 8 grey pixels into one byte of packed bits, the first pixel in the top bit.
inline std::uint8_t packByte(const std::uint8_t* grey, int count, int threshold)
{
    unsigned bits = 0;
    for (int i = 0; i < count; ++i)
        bits |= unsigned(grey[i] >= threshold) << (7 - i);
    return static_cast<std::uint8_t>(bits);
}

// An instruction-set struct Isa provides:
//   Vec, kBytes                   a vector of kBytes bytes that supports & | ^
//   load(p), store(p, v)          unaligned
//   binarizeBytes(src, dst, n, t) writes as many of the n whole output bytes as it does
//                                 fast (for thresholds 0 .. 255) and returns how many
template <class Isa>
void binarizeRows(const BinarizeJob& job, int y0, int y1)
{
    const int wholeBytes = job.width / 8;
    const int tailPixels = job.width % 8;
    const std::size_t usedBytes = std::size_t(wholeBytes) + (tailPixels != 0 ? 1 : 0);
    const std::size_t stride = std::size_t(job.dst.stride);
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = job.src.bits + y * job.src.stride;
        std::uint8_t* dst = job.dst.bits + y * job.dst.stride;
        if (job.threshold > 255) {
            std::memset(dst, 0, stride);
            continue;
        }
        int done = Isa::binarizeBytes(src, dst, wholeBytes, job.threshold);
        for (; done < wholeBytes; ++done)
            dst[done] = packByte(src + 8 * done, 8, job.threshold);
        if (tailPixels != 0)
            dst[wholeBytes] = packByte(src + 8 * wholeBytes, tailPixels, job.threshold);
        std::memset(dst + usedBytes, 0, stride - usedBytes);
    }
}

template <LogicOp op, class T>
T combine(T a, T b)
{
    if constexpr (op == LogicOp::And)
        return static_cast<T>(a & b);
    else if constexpr (op == LogicOp::Or)
        return static_cast<T>(a | b);
    else
        return static_cast<T>(a ^ b);
}

// Whole bytes: vectors, four at a time while there are enough, then single bytes. Reading
// and writing the same index only, so d may be a or b.
template <class Isa, LogicOp op>
void combineBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d, std::ptrdiff_t n)
{
    constexpr std::ptrdiff_t N = Isa::kBytes;
    std::ptrdiff_t i = 0;
    for (; i + 4 * N <= n; i += 4 * N) {
        const auto r0 = combine<op>(Isa::load(a + i), Isa::load(b + i));
        const auto r1 = combine<op>(Isa::load(a + i + N), Isa::load(b + i + N));
        const auto r2 = combine<op>(Isa::load(a + i + 2 * N), Isa::load(b + i + 2 * N));
        const auto r3 = combine<op>(Isa::load(a + i + 3 * N), Isa::load(b + i + 3 * N));
        Isa::store(d + i, r0);
        Isa::store(d + i + N, r1);
        Isa::store(d + i + 2 * N, r2);
        Isa::store(d + i + 3 * N, r3);
    }
    for (; i + N <= n; i += N)
        Isa::store(d + i, combine<op>(Isa::load(a + i), Isa::load(b + i)));
    for (; i < n; ++i)
        d[i] = combine<op>(a[i], b[i]);
}

// One rectangle routine for the three operations: per row a masked first byte, whole bytes,
// a masked last byte, and zeros on both sides and in the rows above and below.
template <class Isa, LogicOp op>
void logicRowsWith(const LogicJob& job, int y0, int y1)
{
    const std::ptrdiff_t first = job.left / 8;
    const std::ptrdiff_t last = job.right / 8;
    const auto firstMask = static_cast<std::uint8_t>(0xFFu >> (job.left % 8));
    const auto lastMask = static_cast<std::uint8_t>(0xFF00u >> (job.right % 8 + 1));
    const std::size_t stride = std::size_t(job.dst.stride);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* d = job.dst.bits + y * job.dst.stride;
        if (y < job.top || y > job.bottom) {
            std::memset(d, 0, stride);
            continue;
        }
        const std::uint8_t* a = job.a.bits + y * job.a.stride;
        const std::uint8_t* b = job.b.bits + y * job.b.stride;
        std::memset(d, 0, std::size_t(first));
        if (first == last) {
            d[first] = combine<op>(a[first], b[first]) & firstMask & lastMask;
        } else {
            d[first] = combine<op>(a[first], b[first]) & firstMask;
            combineBytes<Isa, op>(a + first + 1, b + first + 1, d + first + 1, last - first - 1);
            d[last] = combine<op>(a[last], b[last]) & lastMask;
        }
        std::memset(d + last + 1, 0, stride - std::size_t(last) - 1);
    }
}

template <class Isa>
void logicRows(const LogicJob& job, int y0, int y1)
{
    switch (job.op) {
    case LogicOp::And: return logicRowsWith<Isa, LogicOp::And>(job, y0, y1);
    case LogicOp::Or: return logicRowsWith<Isa, LogicOp::Or>(job, y0, y1);
    case LogicOp::Eor: return logicRowsWith<Isa, LogicOp::Eor>(job, y0, y1);
    }
}

template <class Isa>
constexpr TargetKernels kernelsFor{&binarizeRows<Isa>, &logicRows<Isa>};

} // namespace
} // namespace qel::kernels::detail
