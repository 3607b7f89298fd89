#pragma once

#include "kernels/Kernels.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qel::kernels {

// The binary image of a grey image at every threshold at once: for each threshold t in 0 .. 255,
// the number of 8-connected blobs of white pixels (grey >= t, or as the Sense says) of at least
// minArea pixels. One pass of a union-find over the pixels in the order in which the threshold
// makes them white does all 256 thresholds: moving the threshold that way only ever adds
// pixels, which join or merge blobs. With no minArea, a pass in raster order first settles the
// pixels that can only start a blob or join one, and only those that may merge blobs go through
// the union-find. The object keeps its buffers between calls, so that a repeated sweep of images
// of one size allocates nothing.
class ThresholdSweep {
public:
    using Counts = std::array<std::uint32_t, 256>;

    // Which grey values a threshold t makes white: t .. high, or with dark those below t (high
    // is then not used).
    struct Sense {
        bool dark = false;
        int high = 255;
        bool white(int grey, int t) const { return dark ? grey < t : grey >= t && grey <= high; }
        friend bool operator==(const Sense&, const Sense&) = default;
    };

    // minArea below 1 counts as 1. Runs on the calling thread; the target only chooses the code,
    // the counts are the same.
    void blobCounts(GreyPixels src, Size size, int minArea, Counts& counts, Sense sense,
                    Target target = activeTarget());
    void blobCounts(GreyPixels src, Size size, int minArea, Counts& counts)
    {
        blobCounts(src, size, minArea, counts, Sense{});
    }

private:
    std::vector<std::uint8_t> m_ranks;
    std::vector<std::uint8_t> m_masks;
    std::vector<std::int32_t> m_cells;
    std::vector<std::int32_t> m_order;
};

namespace detail {

// One row of the raster pass with no least area: the row's pixels [first, first + width) of the
// image's framed ranks, masks of white neighbours and cells. Each pixel with no group of white
// neighbours is a new blob (counted in born by its rank) and one beside a single group is settled
// in its cell; one that may merge groups gets no parent and is listed at next[255 - rank] in
// order. Per mask, `groups` holds the first group's neighbour (bits 0-2: its number, from 0 for
// N, NE, E, SE, S, SW, W, NW), 8 where that neighbour is in the row above (its cell is written;
// it lends its parent) and 16 times the number of groups (2 for two or more); offsets[i] leads
// from a pixel to neighbour i. settling holds the same in one number per mask: the neighbour's
// offset times 8, plus 4 where it is in the row above, plus the number of groups.
struct SweepRow {
    const std::uint8_t* ranks;
    const std::uint8_t* masks;
    std::int32_t* cells;
    const std::int32_t* settling;
    const std::uint8_t* groups;
    const std::int32_t* offsets;
    std::int32_t first;
    int width;
    std::int64_t* next;
    std::int32_t* order;
    std::uint32_t* born;
};

#if defined(__x86_64__)
// The row's pixels from 0 in steps of 64: how many it did.
int settleRowAvx512(const SweepRow& row);
#endif

}  // namespace detail
}  // namespace qel::kernels
