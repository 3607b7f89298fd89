#pragma once

// The row loops of the kernels, written once and compiled once per target: each target's
// source file defines an instruction-set struct and instantiates these templates with it.
// Everything here has internal linkage, so that the linker never hands one target's copy of
// a function to another target's code.

#include "kernels/InspectionRows.h"
#include "kernels/KernelTargets.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qel::kernels::detail {
namespace {

// 8-byte words at any address.
inline void store64(std::uint8_t* p, std::uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}
inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Zeroes n bytes with a few wide stores, overlapping where n is not a multiple of their size:
// the rows are short enough here that a call to memset would cost more than the stores.
template <class Isa> [[gnu::always_inline]] inline void zeroBytes(std::uint8_t* d, std::ptrdiff_t n)
{
    constexpr std::ptrdiff_t N = Isa::kBytes;
    if (n >= N) {
        const typename Isa::Vec zero{};
        for (std::ptrdiff_t i = 0; i + N < n; i += N)
            Isa::store(d + i, zero);
        Isa::store(d + n - N, zero);
    } else if (n >= 8) {
        store64(d, 0);
        for (std::ptrdiff_t i = 8; i + 8 < n; i += 8)
            store64(d + i, 0);
        store64(d + n - 8, 0);
    } else if (n > 0) {
        for (std::ptrdiff_t i = 0; i < n; ++i)
            d[i] = 0;
    }
}

// Up to 8 grey pixels into one byte of packed bits, the first pixel in the top bit: set where
// low <= grey <= high, for 0 <= low <= high <= 255 (one unsigned compare tells both ends).
inline std::uint8_t packByte(const std::uint8_t* grey, int count, int low, int high)
{
    const auto width = unsigned(high - low);
    unsigned bits = 0;
    for (int i = 0; i < count; ++i)
        bits |= unsigned(unsigned(grey[i] - low) <= width) << (7 - i);
    return static_cast<std::uint8_t>(bits);
}

// An instruction-set struct Isa provides:
//   Vec, kBytes                   a vector of kBytes bytes that supports & | ^
//   load(p), store(p, v)          unaligned
//   binarizeBytes(src, dst, n, low, high)
//                                 writes as many of the n whole output bytes as it does fast
//                                 (for 0 <= low <= high <= 255) and returns how many
//   kHistogramLanes               1: the plain histogram loop; 4: the fast counts below
//   displayPixels(job, src, dst)  writes as many of a row's display pixels as it does fast,
//                                 returns how many; endDisplay() after the last row
//   and what InspectionRows.h asks
template <class Isa> void binarizeRows(const BinarizeJob& job, int y0, int y1)
{
    GreyPixels src{job.src.bits + y0 * job.src.stride, job.src.stride};
    MonoOutput dst{job.dst.bits + y0 * job.dst.stride, job.dst.stride};
    int width = job.width;
    int rows = y1 - y0;
    // Rows that lie end to end in both images, with no padding, are one long row: the loop
    // then does not stop at each row's end.
    if (src.stride == width && dst.stride * 8 == width) {
        width *= rows;
        src.stride *= rows;
        dst.stride *= rows;
        rows = 1;
    }
    const int wholeBytes = width / 8;
    const int tailPixels = width % 8;
    const std::size_t usedBytes = std::size_t(wholeBytes) + (tailPixels != 0 ? 1 : 0);
    const std::size_t stride = std::size_t(dst.stride);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* grey = src.bits + y * src.stride;
        std::uint8_t* bits = dst.bits + y * dst.stride;
        if (job.low > job.high) {
            std::memset(bits, 0, stride);
            continue;
        }
        int done = Isa::binarizeBytes(grey, bits, wholeBytes, job.low, job.high);
        for (; done < wholeBytes; ++done)
            bits[done] = packByte(grey + 8 * std::ptrdiff_t(done), 8, job.low, job.high);
        if (tailPixels != 0)
            bits[wholeBytes] = packByte(grey + 8 * std::ptrdiff_t(wholeBytes), tailPixels, job.low, job.high);
        zeroBytes<Isa>(bits + usedBytes, std::ptrdiff_t(stride - usedBytes));
    }
}

template <LogicOp op, class T> T combine(T a, T b)
{
    if constexpr (op == LogicOp::And)
        return static_cast<T>(a & b);
    else if constexpr (op == LogicOp::Or)
        return static_cast<T>(a | b);
    else
        return static_cast<T>(a ^ b);
}

// Whole bytes: vectors, four at a time while there are enough, then one at a time. The rest
// is one more vector that overlaps the last one written, where doing a byte twice gives the
// same result: always for AND and OR, for EOR only when d is neither source. Otherwise
// 8-byte words and single bytes. Each byte is read and written at the same index only, so d
// may be a or b.
template <class Isa, LogicOp op>
[[gnu::always_inline]] inline void combineBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* d,
                                                std::ptrdiff_t n)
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
    if (i == n)
        return;
    if (n >= N && (op != LogicOp::Eor || (d != a && d != b))) {
        Isa::store(d + n - N, combine<op>(Isa::load(a + n - N), Isa::load(b + n - N)));
        return;
    }
    for (; i + 8 <= n; i += 8)
        store64(d + i, combine<op>(load64(a + i), load64(b + i)));
    for (; i < n; ++i)
        d[i] = combine<op>(a[i], b[i]);
}

inline void zeroRows(const MonoOutput& dst, int y0, int y1)
{
    if (y1 > y0)
        std::memset(dst.bits + y0 * dst.stride, 0, std::size_t(y1 - y0) * std::size_t(dst.stride));
}

// One rectangle routine for the three operations. Rows above and below the area are black.
// Within it each row is a run of whole bytes from the area's first to its last, whose two
// edge bytes are then masked, with black on both sides. When the area takes in whole rows
// and the rows lie end to end, the rows are combined as one run and masked afterwards.
template <class Isa, LogicOp op> void logicRowsWith(const LogicJob& job, int y0, int y1)
{
    const int top = job.top > y0 ? job.top : y0;
    const int bottom = job.bottom < y1 - 1 ? job.bottom : y1 - 1;
    if (top > bottom) {
        zeroRows(job.dst, y0, y1);
        return;
    }
    zeroRows(job.dst, y0, top);
    zeroRows(job.dst, bottom + 1, y1);

    const std::ptrdiff_t stride = job.dst.stride;
    const std::ptrdiff_t first = job.left / 8;
    const std::ptrdiff_t last = job.right / 8;
    const auto firstMask = static_cast<std::uint8_t>(0xFFu >> (job.left % 8));
    const auto lastMask = static_cast<std::uint8_t>(0xFF00u >> (job.right % 8 + 1));
    const std::uint8_t* a = job.a.bits + top * job.a.stride;
    const std::uint8_t* b = job.b.bits + top * job.b.stride;
    std::uint8_t* d = job.dst.bits + top * stride;
    const int rows = bottom - top + 1;

    if (first == 0 && last == (job.width - 1) / 8 && job.a.stride == stride && job.b.stride == stride) {
        combineBytes<Isa, op>(a, b, d, rows * stride);
        if (firstMask == 0xFF && lastMask == 0xFF && last + 1 == stride)
            return;
        for (int y = 0; y < rows; ++y, d += stride) {
            d[0] &= firstMask;
            d[last] &= lastMask;
            zeroBytes<Isa>(d + last + 1, stride - last - 1);
        }
        return;
    }
    for (int y = 0; y < rows; ++y, a += job.a.stride, b += job.b.stride, d += stride) {
        zeroBytes<Isa>(d, first);
        combineBytes<Isa, op>(a + first, b + first, d + first, last - first + 1);
        d[first] &= firstMask;
        d[last] &= lastMask;
        zeroBytes<Isa>(d + last + 1, stride - last - 1);
    }
}

template <class Isa> void logicRows(const LogicJob& job, int y0, int y1)
{
    switch (job.op) {
    case LogicOp::And: return logicRowsWith<Isa, LogicOp::And>(job, y0, y1);
    case LogicOp::Or: return logicRowsWith<Isa, LogicOp::Or>(job, y0, y1);
    case LogicOp::Eor: return logicRowsWith<Isa, LogicOp::Eor>(job, y0, y1);
    }
}

// Counts of one band of rows. A band has fewer than 2^31 pixels, so 32-bit counts hold.
template <int lanes> struct SubHistograms {
    std::uint32_t of[lanes][256] = {};

    [[gnu::always_inline]] void countWord(std::uint64_t w)
    {
        static_assert(lanes == 4);
        ++of[0][w & 0xFF];
        ++of[1][(w >> 8) & 0xFF];
        ++of[2][(w >> 16) & 0xFF];
        ++of[3][(w >> 24) & 0xFF];
        ++of[0][(w >> 32) & 0xFF];
        ++of[1][(w >> 40) & 0xFF];
        ++of[2][(w >> 48) & 0xFF];
        ++of[3][w >> 56];
    }

    // With one histogram, each increment waits for the one before it to the same bin (its
    // store, then the load of the same address), and large even areas of an image hit the
    // same bin again and again. Four histograms filled in turn let four such increments run
    // at once, and 8-byte loads take eight pixels a step: about one pixel a cycle here.
    [[gnu::always_inline]] void count(const std::uint8_t* p, std::ptrdiff_t n)
    {
        std::ptrdiff_t i = 0;
        if constexpr (lanes > 1)
            for (; i + 16 <= n; i += 16) {
                countWord(load64(p + i));
                countWord(load64(p + i + 8));
            }
        for (; i < n; ++i)
            ++of[0][p[i]];
    }

    void addTo(std::uint64_t* counts) const
    {
        for (int v = 0; v < 256; ++v)
            for (const auto& lane : of)
                counts[v] += lane[v];
    }
};

// One count for each pair of neighbouring pixels: half as many increments as pixels, which
// is what bounds the sub-histograms. The 256 KiB of counts stay in L2, so on images whose
// neighbours are alike (camera pictures, even areas) this is almost twice as fast; on random
// bytes, where every pair is a new L2 line, it is slower than the sub-histograms (4.5 against
// 3.5 ms at 4096 x 3000 here), so each stretch of a row chooses by its first pairs. Folding the
// pairs into 256 bins (and zeroing them for the next band) costs about as much as counting
// 100 000 pixels, so short bands keep to the sub-histograms.
struct PairHistogram {
    static constexpr std::ptrdiff_t kWorthFrom = 1 << 19;  // pixels
    static constexpr std::ptrdiff_t kStretch = 1 << 16;    // pixels that one look chooses for
    std::uint32_t of[65536] = {};

    // Whether most of the first 64 pairs of n >= 128 pixels differ by less than 16 grey levels:
    // then most pairs fall among few counts.
    static bool worthFor(const std::uint8_t* p)
    {
        int alike = 0;
        for (int i = 0; i < 128; i += 2)
            alike += (p[i] > p[i + 1] ? p[i] - p[i + 1] : p[i + 1] - p[i]) < 16 ? 1 : 0;
        return alike >= 32;
    }

    // Pairs in the byte order of memory; the odd pixel at the end goes to `rest`.
    [[gnu::always_inline]] void count(const std::uint8_t* p, std::ptrdiff_t n, SubHistograms<4>& rest)
    {
        std::ptrdiff_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t w = load64(p + i);
            ++of[w & 0xFFFF];
            ++of[(w >> 16) & 0xFFFF];
            ++of[(w >> 32) & 0xFFFF];
            ++of[w >> 48];
        }
        rest.count(p + i, n - i);
    }

    // Each pair counts once for its first pixel (the low byte) and once for its second.
    void moveTo(std::uint64_t* counts)
    {
        std::uint64_t first[256] = {};
        std::uint64_t second[256] = {};
        for (int hi = 0; hi < 256; ++hi) {
            std::uint32_t* row = of + 256 * std::ptrdiff_t(hi);
            std::uint64_t sum = 0;
            for (int lo = 0; lo < 256; ++lo) {
                first[lo] += row[lo];
                sum += row[lo];
            }
            second[hi] = sum;
            std::memset(row, 0, 256 * sizeof *row);
        }
        for (int v = 0; v < 256; ++v)
            counts[v] += first[v] + second[v];
    }
};

template <class Isa> void histogramRows(const HistogramJob& job, int y0, int y1, std::uint64_t* counts)
{
    const std::uint8_t* row = job.src.bits + y0 * job.src.stride;
    std::ptrdiff_t width = job.width;
    int rows = y1 - y0;
    // Rows end to end are one long row, so that narrow images get the fast loops too.
    if (job.src.stride == width) {
        width *= rows;
        rows = 1;
    }
    SubHistograms<Isa::kHistogramLanes> band;
    if constexpr (Isa::kHistogramLanes > 1) {
        if (width * rows >= PairHistogram::kWorthFrom) {
            // One per thread, allocated at its first long band and kept zero between bands.
            thread_local const std::unique_ptr<PairHistogram> pairs = std::make_unique<PairHistogram>();
            bool paired = false;
            for (int y = 0; y < rows; ++y, row += job.src.stride)
                for (std::ptrdiff_t x = 0; x < width; x += PairHistogram::kStretch) {
                    const std::ptrdiff_t n = width - x < PairHistogram::kStretch ? width - x : PairHistogram::kStretch;
                    if (n >= 128 && PairHistogram::worthFor(row + x)) {
                        pairs->count(row + x, n, band);
                        paired = true;
                    } else {
                        band.count(row + x, n);
                    }
                }
            if (paired)
                pairs->moveTo(counts);
            band.addTo(counts);
            return;
        }
    }
    for (int y = 0; y < rows; ++y, row += job.src.stride)
        band.count(row, width);
    band.addTo(counts);
}

// One display pixel: the grey, or white or black by the band.
inline std::uint32_t displayPixel(const DisplayJob& job, std::uint8_t grey)
{
    const std::uint32_t v = !job.banded ? grey : grey >= job.low && grey <= job.high ? 0xFFu : 0u;
    return 0xFF000000u | v << 16 | v << 8 | v;
}

// The targets without a fast display loop leave every pixel to the plain one.
struct PlainDisplay {
    static int displayPixels(const DisplayJob&, const std::uint8_t*, std::uint32_t*) { return 0; }
    static void endDisplay() {}
};

template <class Isa> void displayRows(const DisplayJob& job, int y0, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* grey = job.src.bits + y * job.src.stride;
        auto* out =
            reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(job.dst.bits) + y * job.dst.stride);
        for (int x = Isa::displayPixels(job, grey, out); x < job.width; ++x)
            out[x] = displayPixel(job, grey[x]);
    }
    Isa::endDisplay();
}

// Whole vectors of a row's bytes, then words, then bytes, and the part of its last byte that
// holds pixels.
template <class Isa> std::uint64_t whiteRows(const WhiteJob& job, int y0, int y1)
{
    const std::ptrdiff_t whole = job.width / 8;
    const auto lastMask = static_cast<std::uint8_t>(0xFF00u >> (job.width % 8));
    typename Isa::Vec counts{};
    std::uint64_t white = 0;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = job.src.bits + y * job.src.stride;
        std::ptrdiff_t i = 0;
        for (; i + Isa::kBytes <= whole; i += Isa::kBytes)
            counts = Isa::addWords(counts, Isa::bitCounts(Isa::load(row + i)));
        for (; i + 8 <= whole; i += 8)
            white += WordOps::bitCounts(load64(row + i));
        for (; i < whole; ++i)
            white += WordOps::bitCounts(row[i]);
        if (lastMask != 0)
            white += WordOps::bitCounts(row[whole] & lastMask);
    }
    return white + Isa::sumWords(counts);
}

template <class Isa>
constexpr TargetKernels kernelsFor{&binarizeRows<Isa>, &logicRows<Isa>,   &histogramRows<Isa>,
                                   &whiteRows<Isa>,    &displayRows<Isa>, inspectionKernelsFor<Isa>};

}  // namespace
}  // namespace qel::kernels::detail
