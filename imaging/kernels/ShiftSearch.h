#pragma once

#include "kernels/Kernels.h"

#include <cstdint>
#include <vector>

namespace qel::kernels {

class BinaryWords;

// A shift of the processing image against the master: the processing pixel that meets master
// pixel (x, y) is pixel (x + dx, y + dy).
struct Shift {
    int dx = 0;
    int dy = 0;
    bool operator==(const Shift&) const = default;
};

// The shift within a search range that makes a processing image agree best with a master:
// the one with the fewest pixels of the area in which the two differ, where a processing pixel
// that the shift moves out of the area counts as black. Among shifts that differ in as many
// pixels, the one nearest to no shift (the smallest |dx| + |dy|), then the smaller dy, then the
// smaller dx.
//
// The shift found is always the one that counting every pixel at every shift would find. Most
// shifts are ruled out without counting: the pixels in which two images differ are at least
// the differences of their row counts summed over the rows, and likewise for the columns. The
// shifts are counted in the order of these bounds, each count stops once it passes the best so
// far, and the search ends at the first bound above it. A part on a background within the area
// leaves a few shifts to count; noise, or a pattern that repeats within the search range,
// leaves many, which takes longer but finds the same shift.
class ShiftSearch {
public:
    static constexpr int MaxSearch = 64;

    struct Found {
        Shift shift;
        // Pixels of the area in which the images differ at the shift.
        std::uint64_t differing = 0;
        // Processing pixels that the shift keeps in the area.
        std::uint64_t processingPixels = 0;
        // Shifts whose pixels were counted.
        int counted = 0;
    };

    // Shifts with |dx| and |dy| up to search (0 .. MaxSearch). Both images are loaded with the
    // same size and area; an empty area gives no shift and no difference.
    Found find(const BinaryWords& master, const BinaryWords& processing, int search, Options options = {});

    // The pixels of the area in which the images differ at one shift (|dx|, |dy| <= MaxSearch).
    static std::uint64_t differing(const BinaryWords& master, const BinaryWords& processing, Shift shift,
                                   Options options = {});

private:
    // The lines of one direction, and their running totals, for the bounds.
    // A line holds at most a side's pixels (QelImage::MaxSide), so that the lines and their
    // differences fit in 32 bits, which compare four or eight at a time.
    struct Projections {
        std::vector<std::int32_t> master, processing;
        std::vector<std::int64_t> masterBefore, processingBefore;
    };

    struct Candidate {
        std::int64_t bound;
        std::int64_t rank;  // the order among equal counts: nearest to no shift first
        Shift shift;
    };

    void countColumns(const BinaryWords& image, std::vector<std::uint32_t>& counts, Options options);
    // The processing pixels that the shift keeps in the area, from those in the rows and in the
    // columns that it moves out.
    static std::uint64_t processingPixels(const BinaryWords& processing, Shift shift, std::int64_t rowsOut,
                                          std::int64_t columnsOut);

    // Kept between searches, so that a camera's frames allocate nothing after the first.
    std::vector<std::uint8_t> m_byteCounters;
    std::vector<std::uint32_t> m_masterColumns;
    // The master's load that m_masterColumns were counted from; a master that stays loaded is
    // counted once.
    std::uint64_t m_masterColumnsOf = 0;
    std::vector<std::uint32_t> m_processingColumns;
    std::vector<std::int64_t> m_rowBounds;
    std::vector<std::int64_t> m_columnBounds;
    std::vector<std::int64_t> m_leftOut;  // processing pixels that a shift moves out, by dx
    std::vector<std::int64_t> m_rowsOut;  // the same by dy
    Projections m_projections;
    std::vector<Candidate> m_candidates;
};

}  // namespace qel::kernels
