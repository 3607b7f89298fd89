#include "kernels/ThresholdSweep.h"

#include <algorithm>

namespace qel::kernels {

void ThresholdSweep::blobCounts(GreyPixels src, Size size, int minArea, Counts& counts)
{
    const int w = size.width, h = size.height;
    const std::int32_t pitch = w + 2;
    const std::int32_t least = std::max(minArea, 1);
    m_cells.assign(std::size_t(pitch) * std::size_t(h + 2), 0);
    m_order.resize(std::size_t(w) * std::size_t(h));

    // A counting sort by falling grey value, each value's pixels in raster order so that
    // neighbours are near in memory.
    std::array<std::int64_t, 257> start{};
    for (int y = 0; y < h; ++y)
        for (const std::uint8_t* g = src.bits + y * src.stride; g != src.bits + y * src.stride + w; ++g)
            ++start[std::size_t(255 - *g) + 1];
    for (std::size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    std::array<std::int64_t, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* g = src.bits + y * src.stride;
        for (int x = 0; x < w; ++x)
            m_order[std::size_t(next[std::size_t(255 - g[x])]++)] = (y + 1) * pitch + x + 1;
    }

    std::int32_t* cells = m_cells.data();
    const auto root = [cells](std::int32_t i) {
        while (cells[i] > 0) {
            const std::int32_t parent = cells[i];
            if (cells[parent] > 0)
                cells[i] = cells[parent];  // path halving
            i = parent;
        }
        return i;
    };
    const std::int32_t neighbours[8] = {-pitch - 1, -pitch, -pitch + 1, -1, 1, pitch - 1, pitch, pitch + 1};
    std::uint32_t blobs = 0;
    for (int v = 255; v >= 0; --v) {
        for (std::int64_t n = start[std::size_t(255 - v)]; n < start[std::size_t(255 - v) + 1]; ++n) {
            const std::int32_t p = m_order[std::size_t(n)];
            std::int32_t r = p;
            cells[p] = -1;
            blobs += least <= 1 ? 1 : 0;
            for (const std::int32_t offset : neighbours) {
                if (cells[p + offset] == 0)
                    continue;
                const std::int32_t q = root(p + offset);
                if (q == r)
                    continue;
                const std::int32_t a = -cells[r], b = -cells[q];
                blobs -= std::uint32_t(a >= least) + std::uint32_t(b >= least);
                blobs += std::uint32_t(a + b >= least);
                // The larger blob's root stays the root, so paths stay short.
                const std::int32_t big = a >= b ? r : q, small = a >= b ? q : r;
                cells[big] = -(a + b);
                cells[small] = big;
                r = big;
            }
        }
        counts[std::size_t(v)] = blobs;
    }
}

}  // namespace qel::kernels
