#pragma once

// The inspection's row loops, written once and compiled once per target with those of
// RowLoops.h, which includes this file. Everything here has internal linkage, and no standard
// template is instantiated here, so that the linker never hands one target's copy of a function
// to another target's code.
//
// Beyond what RowLoops.h asks, an instruction-set struct Isa provides, on each 64-bit word of a
// vector:
//   shl(v, k), shr(v, k)   logical shifts, 0 <= k <= 63
//   swapBytes(v)           the bytes in reverse order (packed bytes <-> words)
//   bitCounts(v)           the number of set bits
//   addWords(a, b)         sums
//   sumWords(v)            the sum of all words, as one number
// and may name a Half: an instruction-set struct of half its width with the same operations,
// for the words at a row's end that no whole vector holds.
// and may provide, for the column counts:
//   countColumn(words, stride, rows, c)
//                          the 64 byte counters at c up by the set bits of the words
//                          words[y * stride], y < rows <= 255; counter i stands for bit
//                          columnBit(i) of a word (its pixel 63 - that)

#include "kernels/KernelTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qel::kernels::detail {
namespace {

inline int lesser(int a, int b)
{
    return a < b ? a : b;
}
inline int greater(int a, int b)
{
    return a > b ? a : b;
}

// One 64-bit word: the scalar target, and every target's loop tails.
struct WordOps {
    using Vec = std::uint64_t;
    static constexpr std::ptrdiff_t kBytes = 8;

    static Vec load(const std::uint8_t* p)
    {
        Vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store(std::uint8_t* p, Vec v) { std::memcpy(p, &v, sizeof v); }
    static Vec shl(Vec v, int k) { return v << k; }
    static Vec shr(Vec v, int k) { return v >> k; }
    static Vec swapBytes(Vec v) { return __builtin_bswap64(v); }
    static Vec bitCounts(Vec v) { return Vec(__builtin_popcountll(v)); }
    static Vec addWords(Vec a, Vec b) { return a + b; }
    static std::uint64_t sumWords(Vec v) { return v; }
};

template <class Isa> typename Isa::Vec loadWords(const std::uint64_t* p)
{
    return Isa::load(reinterpret_cast<const std::uint8_t*>(p));
}
template <class Isa> void storeWords(std::uint64_t* p, typename Isa::Vec v)
{
    Isa::store(reinterpret_cast<std::uint8_t*>(p), v);
}

// Runs body(isa, j) over the words first..last: as vectors while whole ones fit, then as the
// Isa's half vectors if it has them, then one word at a time. isa is an Isa, a Half or a
// WordOps value, whose type says how many words body takes.
template <class Isa, class Body> [[gnu::always_inline]] inline void forWords(int first, int last, Body&& body)
{
    constexpr int n = int(Isa::kBytes / 8);
    int j = first;
    if constexpr (n > 1)
        for (; j + n <= last + 1; j += n)
            body(Isa{}, j);
    if constexpr (requires { typename Isa::Half; }) {
        forWords<typename Isa::Half>(j, last, body);
    } else {
        for (; j <= last; ++j)
            body(WordOps{}, j);
    }
}

// How a row moves by dx pixels: word j of the moved row is made of words j + q and j + q + 1
// of the row, shifted by r bits.
struct Funnel {
    int q, r;
};
inline Funnel funnelOf(int dx)
{
    const int q = dx >= 0 ? dx / 64 : -((63 - dx) / 64);
    return {q, dx - 64 * q};
}

// Words j.. of the row moved so that pixel x of the result is pixel x + dx of the row.
template <class W> [[gnu::always_inline]] inline typename W::Vec movedAt(const std::uint64_t* row, int j, Funnel f)
{
    const std::uint64_t* p = row + j + f.q;
    if (f.r == 0)
        return loadWords<W>(p);
    return W::shl(loadWords<W>(p), f.r) | W::shr(loadWords<W>(p + 1), 64 - f.r);
}

// The processing row that meets master row y, or null when it lies outside the area.
inline const std::uint64_t* partnerRow(const ShiftedPair& pair, int y)
{
    const int sy = y + pair.dy;
    if (sy < pair.area.top || sy > pair.area.bottom)
        return nullptr;
    return pair.processing.words + sy * pair.processing.stride;
}

template <class Isa> void toWordsRows(const ToWordsJob& job, int y0, int y1)
{
    const WordArea& a = job.area;
    // Words that hold 8 bytes of the row; the one after them, if any, holds the rest.
    const int whole = int(job.srcBytes / 8);
    for (int y = greater(y0, a.top); y <= lesser(y1 - 1, a.bottom); ++y) {
        const std::uint8_t* src = job.src.bits + y * job.src.stride;
        std::uint64_t* dst = job.dst.words + y * job.dst.stride;
        forWords<Isa>(a.first, lesser(a.last, whole - 1), [&](auto isa, int j) {
            using W = decltype(isa);
            storeWords<W>(dst + j, W::swapBytes(W::load(src + 8 * std::ptrdiff_t(j))));
        });
        if (a.last >= whole) {
            std::uint64_t w = 0;
            const std::ptrdiff_t at = 8 * std::ptrdiff_t(whole);
            for (std::ptrdiff_t i = at; i < job.srcBytes; ++i)
                w |= std::uint64_t(src[i]) << (56 - 8 * (i - at));
            dst[whole] = w;
        }
        dst[a.first] &= a.firstMask;
        dst[a.last] &= a.lastMask;
        dst[a.first - 1] = 0;
        dst[a.last + 1] = 0;
        typename Isa::Vec counts{};
        std::uint64_t tail = 0;
        forWords<Isa>(a.first, a.last, [&](auto isa, int j) {
            using W = decltype(isa);
            if constexpr (W::kBytes == Isa::kBytes)
                counts = W::addWords(counts, W::bitCounts(loadWords<W>(dst + j)));
            else
                tail += W::sumWords(W::bitCounts(loadWords<W>(dst + j)));
        });
        job.rowCounts[y] = std::uint32_t(Isa::sumWords(counts) + tail);
    }
}

// Each bit of a byte as a byte of its own, the byte's first pixel (its top bit) lowest: eight
// column counters that one addition moves on.
struct SpreadBytes {
    std::uint64_t of[256];
    constexpr SpreadBytes() : of()
    {
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned i = 0; i < 8; ++i)
                of[b] |= std::uint64_t((b >> (7 - i)) & 1u) << (8 * i);
    }
};
inline constexpr SpreadBytes kSpread;

// Without countColumn: the counters in the order of the pixels, eight at a time from kSpread,
// in registers while a column of words is counted.
struct SpreadCounters {
    static void countColumn(const std::uint64_t* words, std::ptrdiff_t stride, int rows, std::uint8_t* c)
    {
        std::uint64_t counts[8] = {};
        for (int y = 0; y < rows; ++y)
            if (const std::uint64_t w = words[y * stride]; w != 0)
                for (int k = 0; k < 8; ++k)
                    counts[k] += kSpread.of[(w >> (56 - 8 * k)) & 0xFF];
        for (std::ptrdiff_t k = 0; k < 8; ++k)
            WordOps::store(c + 8 * k, WordOps::load(c + 8 * k) + counts[k]);
    }
    static constexpr int columnBit(int i) { return 63 - i; }
};

template <class Isa>
concept CountsColumns = requires(const std::uint64_t* words, std::uint8_t* c)
{
    Isa::countColumn(words, 0, 0, c);
};

template <class Isa> struct ColumnCounters : SpreadCounters {};
template <CountsColumns Isa> struct ColumnCounters<Isa> {
    static void countColumn(const std::uint64_t* words, std::ptrdiff_t stride, int rows, std::uint8_t* c)
    {
        Isa::countColumn(words, stride, rows, c);
    }
    static constexpr int columnBit(int i) { return Isa::columnBit(i); }
};

// Up to 255 rows at a time, a column of words after another: the rows' lines stay in the
// first-level cache from one column to the next, and each column's counters in registers.
template <class Isa> void columnRows(const ColumnsJob& job, int j0, int j1)
{
    using Counters = ColumnCounters<Isa>;
    // Byte counters overflow after 255 rows.
    constexpr int kRowsPerFlush = 255;
    const WordArea& a = job.area;
    for (int y0 = a.top; y0 <= a.bottom; y0 += kRowsPerFlush) {
        const int rows = lesser(a.bottom + 1 - y0, kRowsPerFlush);
        const std::uint64_t* first = job.rows.words + y0 * job.rows.stride + a.first;
        for (int j = j0; j < j1; ++j)
            Counters::countColumn(first + j, job.rows.stride, rows, job.counters + 64 * std::ptrdiff_t(j));
        for (int j = j0; j < j1; ++j) {
            std::uint8_t* c = job.counters + 64 * std::ptrdiff_t(j);
            std::uint32_t* column = job.counts + 64 * std::ptrdiff_t(j);
            for (int i = 0; i < 64; ++i)
                column[63 - Counters::columnBit(i)] += c[i];
            std::memset(c, 0, 64);
        }
    }
}

template <class Isa> std::uint64_t scoreRows(const ScoreJob& job, int y0, int y1)
{
    const ShiftedPair& pair = job.pair;
    const WordArea& a = pair.area;
    const Funnel f = funnelOf(pair.dx);
    std::uint64_t total = 0;
    for (int y = greater(y0, a.top); y <= lesser(y1 - 1, a.bottom); ++y) {
        const std::uint64_t* s = partnerRow(pair, y);
        if (s == nullptr) {
            total += job.masterRowCounts[y];
        } else {
            const std::uint64_t* m = pair.master.words + y * pair.master.stride;
            // The edge words keep only the area's pixels: a moved pixel that lands outside it
            // is not there.
            if (a.first == a.last) {
                total += WordOps::bitCounts((m[a.first] ^ movedAt<WordOps>(s, a.first, f)) & a.firstMask & a.lastMask);
            } else {
                total += WordOps::bitCounts((m[a.first] ^ movedAt<WordOps>(s, a.first, f)) & a.firstMask);
                total += WordOps::bitCounts((m[a.last] ^ movedAt<WordOps>(s, a.last, f)) & a.lastMask);
                typename Isa::Vec counts{};
                forWords<Isa>(a.first + 1, a.last - 1, [&](auto isa, int j) {
                    using W = decltype(isa);
                    const auto differ = loadWords<W>(m + j) ^ movedAt<W>(s, j, f);
                    if constexpr (W::kBytes == Isa::kBytes)
                        counts = W::addWords(counts, W::bitCounts(differ));
                    else
                        total += W::sumWords(W::bitCounts(differ));
                });
                total += Isa::sumWords(counts);
            }
        }
        if (total > job.limit)
            break;
    }
    return total;
}

// Words j.. of the row widened by d pixels to either side; the words next to the row's span
// are zero or the row's own.
template <class W> [[gnu::always_inline]] inline typename W::Vec spreadAt(const std::uint64_t* row, int j, int d)
{
    const auto here = loadWords<W>(row + j);
    const auto before = loadWords<W>(row + j - 1);
    const auto after = loadWords<W>(row + j + 1);
    auto near = here;
    for (int k = 1; k <= d; ++k)
        near = near | W::shr(here, k) | W::shl(before, 64 - k) | W::shl(here, k) | W::shr(after, 64 - k);
    return near;
}

template <class Isa> void spreadRows(const SpreadJob& job, int y0, int y1)
{
    const ShiftedPair& pair = job.pair;
    const WordArea& a = pair.area;
    const Funnel f = funnelOf(pair.dx);
    for (int y = greater(y0, a.top); y <= lesser(y1 - 1, a.bottom); ++y) {
        const std::uint64_t* m = pair.master.words + y * pair.master.stride;
        const std::uint64_t* s = partnerRow(pair, y);
        std::uint64_t* moved = job.moved.words + y * job.moved.stride;
        std::uint64_t* masterNear = job.masterNear.words + y * job.masterNear.stride;
        std::uint64_t* processingNear = job.processingNear.words + y * job.processingNear.stride;
        moved[a.first - 1] = 0;
        moved[a.last + 1] = 0;
        forWords<Isa>(a.first, a.last, [&](auto isa, int j) {
            using W = decltype(isa);
            storeWords<W>(moved + j, s != nullptr ? movedAt<W>(s, j, f) : typename W::Vec{});
        });
        moved[a.first] &= a.firstMask;
        moved[a.last] &= a.lastMask;
        forWords<Isa>(a.first, a.last, [&](auto isa, int j) {
            using W = decltype(isa);
            storeWords<W>(processingNear + j, spreadAt<W>(moved, j, job.tolerance));
        });
        if (job.spreadMaster)
            forWords<Isa>(a.first, a.last, [&](auto isa, int j) {
                using W = decltype(isa);
                storeWords<W>(masterNear + j, spreadAt<W>(m, j, job.tolerance));
            });
    }
}

template <class Isa> void squareRows(const SquareJob& job, int y0, int y1)
{
    const WordArea& a = job.area;
    for (int y = greater(y0, a.top); y <= lesser(y1 - 1, a.bottom); ++y) {
        const int lo = greater(a.top, y - job.tolerance);
        const int hi = lesser(a.bottom, y + job.tolerance);
        std::uint64_t* square = job.square.words + y * job.square.stride;
        forWords<Isa>(a.first, a.last, [&](auto isa, int j) {
            using W = decltype(isa);
            typename W::Vec near{};
            for (int k = lo; k <= hi; ++k)
                near = near | loadWords<W>(job.near.words + k * job.near.stride + j);
            storeWords<W>(square + j, near);
        });
    }
}

// Stores words j.. as packed bytes at out, a row of `bytes` bytes: whole words as they are, the
// part of a word that the row ends in byte by byte (only one word at a time reaches there).
template <class W>
[[gnu::always_inline]] inline void storeAsBytes(std::uint8_t* out, std::ptrdiff_t bytes, int j, typename W::Vec v)
{
    const std::ptrdiff_t at = 8 * std::ptrdiff_t(j);
    if constexpr (W::kBytes == 8) {
        if (at + 8 > bytes) {
            for (std::ptrdiff_t i = at; i < bytes; ++i)
                out[i] = std::uint8_t(v >> (56 - 8 * (i - at)));
            return;
        }
    }
    W::store(out + at, W::swapBytes(v));
}

template <class Isa> void differenceRows(const DifferenceJob& job, int y0, int y1)
{
    const WordArea& a = job.area;
    const int d = job.tolerance;
    // Vectors only over words that both rows hold whole; the word a row ends in one at a time.
    const int lastWhole = lesser(a.last, lesser(int(job.missing.stride), int(job.extra.stride)) / 8 - 1);
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* missing = job.missing.bits + y * job.missing.stride;
        std::uint8_t* extra = job.extra.bits + y * job.extra.stride;
        std::memset(missing, 0, std::size_t(job.missing.stride));
        std::memset(extra, 0, std::size_t(job.extra.stride));
        if (y < a.top || y > a.bottom)
            continue;
        const int lo = greater(a.top, y - d);
        const int hi = lesser(a.bottom, y + d);
        const std::uint64_t* m = job.master.words + y * job.master.stride;
        const std::uint64_t* moved = job.moved.words + y * job.moved.stride;
        const std::uint64_t* masterSquare = job.masterSquare.words + y * job.masterSquare.stride;
        const auto differ = [&](auto isa, int j) {
            using W = decltype(isa);
            const auto nearMaster = loadWords<W>(masterSquare + j);
            typename W::Vec nearProcessing{};
            for (int k = lo; k <= hi; ++k)
                nearProcessing =
                    nearProcessing | loadWords<W>(job.processingNear.words + k * job.processingNear.stride + j);
            storeAsBytes<W>(missing, job.missing.stride, j, loadWords<W>(m + j) & ~nearProcessing);
            storeAsBytes<W>(extra, job.extra.stride, j, loadWords<W>(moved + j) & ~nearMaster);
        };
        forWords<Isa>(a.first, lastWhole, differ);
        for (int j = greater(a.first, lastWhole + 1); j <= a.last; ++j)
            differ(WordOps{}, j);
    }
}

// A plain loop: the compiler vectorizes it for each target as wide as the target goes.
template <class Isa> std::uint32_t lineDifferences(const std::int32_t* master, const std::int32_t* processing, int n)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < n; ++i) {
        const std::int32_t d = master[i] - processing[i];
        sum += std::uint32_t(d < 0 ? -d : d);
    }
    return sum;
}

template <class Isa>
constexpr InspectionKernels inspectionKernelsFor{&toWordsRows<Isa>,    &columnRows<Isa>, &scoreRows<Isa>,
                                                 &spreadRows<Isa>,     &squareRows<Isa>, &differenceRows<Isa>,
                                                 &lineDifferences<Isa>};

}  // namespace
}  // namespace qel::kernels::detail
