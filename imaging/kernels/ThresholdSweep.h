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

    // minArea below 1 counts as 1. Runs on the calling thread.
    void blobCounts(GreyPixels src, Size size, int minArea, Counts& counts, Sense sense);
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

}  // namespace qel::kernels
