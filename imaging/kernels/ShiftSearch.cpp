#include "kernels/ShiftSearch.h"

#include "kernels/BinaryWords.h"
#include "kernels/KernelTargets.h"
#include "kernels/RowBands.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

namespace qel::kernels {
namespace {

// Differences of lines of up to 65536 pixels summed in 32 bits.
constexpr int kLinesPerSum = 32767;

std::uint64_t scoreWith(const BinaryWords& master, detail::WordPixels masterRows, const std::uint32_t* masterCounts,
                        const BinaryWords& processing, Shift shift, std::uint64_t limit, Options options)
{
    const detail::WordArea& a = master.wordArea();
    const detail::ScoreJob job{{masterRows, processing.rows(), a, shift.dx, shift.dy}, masterCounts, limit};
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    const std::size_t bytesPerRow = 16 * std::size_t(a.last - a.first + 1);
    const detail::RowWork work{detail::Work::Score, a.bottom - a.top + 1, bytesPerRow, options.threads};
    std::atomic<std::uint64_t> total{0};
    detail::forRowBands(work,
                        [&](int y0, int y1) { total += kernels.inspection.scoreRows(job, a.top + y0, a.top + y1); });
    return total.load();
}

// For each shift d from -s to s along one direction, whose lines (rows or columns) first..last
// hold master(i) and processing(i) pixels: the sum over the lines of the difference between a
// master line and the processing line d further on (a whole master line where that lies
// outside), and the processing pixels in lines that the shift moves outside. The lines that
// a shift leaves without a partner are summed from running totals, so that each shift costs
// one branch-free pass over the lines that overlap.
void projectionBounds(const auto& master, const auto& processing, int first, int last, int s, auto& p,
                      std::vector<std::int64_t>& bounds, std::vector<std::int64_t>& out, Options options)
{
    const detail::InspectionKernels& kernels = detail::kernelsOf(options.target).inspection;
    const int lines = last - first + 1;
    p.master.resize(std::size_t(lines));
    p.processing.resize(std::size_t(lines));
    p.masterBefore.resize(std::size_t(lines) + 1);
    p.processingBefore.resize(std::size_t(lines) + 1);
    p.masterBefore[0] = 0;
    p.processingBefore[0] = 0;
    for (int i = 0; i < lines; ++i) {
        const auto k = std::size_t(i);
        p.master[k] = std::int32_t(master(first + i));
        p.processing[k] = std::int32_t(processing(first + i));
        p.masterBefore[k + 1] = p.masterBefore[k] + p.master[k];
        p.processingBefore[k + 1] = p.processingBefore[k] + p.processing[k];
    }
    const std::int64_t masterTotal = p.masterBefore[std::size_t(lines)];
    const std::int64_t processingTotal = p.processingBefore[std::size_t(lines)];
    bounds.clear();
    out.clear();
    for (int d = -s; d <= s; ++d) {
        // Master lines lo..hi meet processing lines lo + d..hi + d.
        const int lo = std::max(0, -d);
        const int hi = std::min(lines - 1, lines - 1 - d);
        if (lo > hi) {
            bounds.push_back(masterTotal);
            out.push_back(processingTotal);
            continue;
        }
        const std::int32_t* m = p.master.data();
        const std::int32_t* q = p.processing.data() + d;
        std::int64_t differ = 0;
        // Summed in 32 bits a block of lines at a time: a block's sum stays below 2^31.
        for (int i0 = lo; i0 <= hi; i0 += kLinesPerSum) {
            const int i1 = std::min(hi, i0 + kLinesPerSum - 1);
            differ += kernels.lineDifferences(m + i0, q + i0, i1 - i0 + 1);
        }
        const std::int64_t masterMet = p.masterBefore[std::size_t(hi) + 1] - p.masterBefore[std::size_t(lo)];
        const int processingLo = lo + d;  // never negative: lo is at least -d
        const int processingHi = hi + d;
        const std::int64_t processingMet =
            p.processingBefore[std::size_t(processingHi) + 1] - p.processingBefore[std::size_t(processingLo)];
        bounds.push_back(differ + masterTotal - masterMet);
        out.push_back(processingTotal - processingMet);
    }
}

}  // namespace

std::uint64_t ShiftSearch::differing(const BinaryWords& master, const BinaryWords& processing, Shift shift,
                                     Options options)
{
    if (master.empty())
        return 0;
    return scoreWith(master, master.rows(), master.rowCounts(), processing, shift,
                     std::numeric_limits<std::uint64_t>::max(), options);
}

std::uint64_t ShiftSearch::processingPixels(const BinaryWords& processing, Shift shift, std::int64_t rowsOut,
                                            std::int64_t columnsOut)
{
    // All of the area's processing pixels but those in the rows and in the columns that the
    // shift moves out, which both hold the pixels of their common corner: that is counted back.
    const Corners area = processing.area();
    const auto movedOut = [](int first, int last, int d) {
        if (d > 0)
            return std::pair{first, std::min(last, first + d - 1)};
        return std::pair{std::max(first, last + d + 1), d < 0 ? last : first - 1};
    };
    const auto [top, bottom] = movedOut(area.y1, area.y2, shift.dy);
    const auto [left, right] = movedOut(area.x1, area.x2, shift.dx);
    std::int64_t corner = 0;
    const detail::WordPixels rows = processing.rows();
    for (int y = top; y <= bottom && left <= right; ++y) {
        const std::uint64_t* row = rows.words + y * rows.stride;
        for (int j = left / 64; j <= right / 64; ++j) {
            std::uint64_t w = row[j];
            if (j == left / 64)
                w &= ~std::uint64_t(0) >> (left % 64);
            if (j == right / 64)
                w &= ~std::uint64_t(0) << (63 - right % 64);
            corner += std::popcount(w);
        }
    }
    return std::uint64_t(std::int64_t(processing.count()) - rowsOut - columnsOut + corner);
}

void ShiftSearch::countColumns(const BinaryWords& image, std::vector<std::uint32_t>& counts, Options options)
{
    const detail::WordArea& a = image.wordArea();
    const int words = a.last - a.first + 1;
    counts.assign(64 * std::size_t(words), 0);
    // Each word's counters in a cache line of their own: a vector of them that straddled two
    // lines would be two accesses each time.
    constexpr std::size_t kLine = 64;
    m_byteCounters.assign(64 * std::size_t(words) + kLine - 1, 0);
    std::uint8_t* counters = m_byteCounters.data();
    counters += (kLine - reinterpret_cast<std::uintptr_t>(counters) % kLine) % kLine;
    const detail::ColumnsJob job{image.rows(), a, counters, counts.data()};
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    // Bands of word columns, each over every row of the area: no band shares a counter.
    const detail::RowWork work{detail::Work::Columns, words, 8 * std::size_t(a.bottom - a.top + 1), options.threads};
    detail::forRowBands(work, [&](int j0, int j1) { kernels.inspection.columnRows(job, j0, j1); });
}

ShiftSearch::Found ShiftSearch::find(const BinaryWords& master, const BinaryWords& processing, int search,
                                     Options options)
{
    Found found;
    if (master.empty())
        return found;
    const Corners area = master.area();
    const int left = area.x1;
    const int top = area.y1;
    const int right = area.x2;
    const int bottom = area.y2;
    const int s = std::clamp(search, 0, MaxSearch);
    const int n = 2 * s + 1;

    if (m_masterColumnsOf != master.generation()) {
        countColumns(master, m_masterColumns, options);
        m_masterColumnsOf = master.generation();
    }
    countColumns(processing, m_processingColumns, options);
    // Column x of the area at index x - (the first word's first pixel).
    const int column0 = 64 * master.wordArea().first;
    const auto masterColumn = [&](int x) { return std::int64_t(m_masterColumns[std::size_t(x - column0)]); };
    const auto processingColumn = [&](int x) { return std::int64_t(m_processingColumns[std::size_t(x - column0)]); };

    // Bounds by rows (for each dy) and by columns (for each dx), as if no pixel left the area
    // sideways (or up and down); m_leftOut and m_rowsOut hold how many processing pixels a
    // shift does move out, which is as much as the other direction's bound can be too high.
    projectionBounds([&](int y) { return std::int64_t(master.rowCount(y)); },
                     [&](int y) { return std::int64_t(processing.rowCount(y)); }, top, bottom, s, m_projections,
                     m_rowBounds, m_rowsOut, options);
    projectionBounds(masterColumn, processingColumn, left, right, s, m_projections, m_columnBounds, m_leftOut, options);

    m_candidates.clear();
    for (int iy = 0; iy < n; ++iy)
        for (int ix = 0; ix < n; ++ix) {
            const Shift shift{ix - s, iy - s};
            const std::int64_t byRows = m_rowBounds[std::size_t(iy)] - m_leftOut[std::size_t(ix)];
            const std::int64_t byColumns = m_columnBounds[std::size_t(ix)] - m_rowsOut[std::size_t(iy)];
            const std::int64_t rank = (std::int64_t(std::abs(shift.dx) + std::abs(shift.dy)) * n + iy) * n + ix;
            m_candidates.push_back({std::max({byRows, byColumns, std::int64_t(0)}), rank, shift});
        }
    // Taken in the order of their bounds from a heap: a search counts a few shifts of many, so
    // that sorting them all would cost more than the counting. No two candidates have one rank,
    // so the order is the sorted one.
    const auto later = [](const Candidate& a, const Candidate& b) {
        return a.bound != b.bound ? a.bound > b.bound : a.rank > b.rank;
    };
    std::make_heap(m_candidates.begin(), m_candidates.end(), later);

    bool any = false;
    std::int64_t bestRank = 0;
    for (auto end = m_candidates.end(); end != m_candidates.begin(); --end) {
        std::pop_heap(m_candidates.begin(), end, later);
        const Candidate& c = *(end - 1);
        if (any && std::uint64_t(c.bound) > found.differing)
            break;
        // A shift whose bound is the best count can at most tie, and a tie goes by rank.
        if (any && std::uint64_t(c.bound) == found.differing && c.rank > bestRank)
            continue;
        const std::uint64_t limit = any ? found.differing : std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t count =
            scoreWith(master, master.rows(), master.rowCounts(), processing, c.shift, limit, options);
        ++found.counted;
        if (!any || count < found.differing || (count == found.differing && c.rank < bestRank)) {
            any = true;
            found.shift = c.shift;
            found.differing = count;
            bestRank = c.rank;
        }
    }
    // The shift's place in the bounds by direction, as the candidates were made.
    const auto at = [&](int d) { return std::size_t(std::ptrdiff_t(d) + s); };
    found.processingPixels =
        processingPixels(processing, found.shift, m_rowsOut[at(found.shift.dy)], m_leftOut[at(found.shift.dx)]);
    return found;
}

}  // namespace qel::kernels
