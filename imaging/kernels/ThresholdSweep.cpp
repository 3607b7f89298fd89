#include "kernels/ThresholdSweep.h"

#include <algorithm>
#include <cstring>

namespace qel::kernels {
namespace {

// The eight neighbours in a ring: N, NE, E, SE, S, SW, W, NW.
constexpr int kDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr int kDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

// For each set of present neighbours (bit i: ring position i), one neighbour of each group of
// them that are 8-adjacent to each other: those already belong to one blob, so one union per
// group does. At most four groups.
struct NeighbourGroups {
    std::uint8_t count[256];
    std::uint8_t first[256][4];

    constexpr NeighbourGroups() : count{}, first{}
    {
        for (int mask = 0; mask < 256; ++mask) {
            int group[8] = {0, 1, 2, 3, 4, 5, 6, 7};
            const auto top = [&group](int i) {
                while (group[i] != i)
                    i = group[i];
                return i;
            };
            for (int i = 0; i < 8; ++i)
                for (int j = i + 1; j < 8; ++j)
                    if ((mask >> i & 1) && (mask >> j & 1) && std::max(kDx[i] - kDx[j], kDx[j] - kDx[i]) <= 1
                        && std::max(kDy[i] - kDy[j], kDy[j] - kDy[i]) <= 1)
                        group[top(j)] = top(i);
            for (int i = 0; i < 8; ++i)
                if ((mask >> i & 1) && top(i) == i)
                    first[mask][count[mask]++] = static_cast<std::uint8_t>(i);
        }
    }
};

constexpr NeighbourGroups kGroups;

}  // namespace

void ThresholdSweep::blobCounts(GreyPixels src, Size size, int minArea, Counts& counts, Sense sense)
{
    const int w = size.width, h = size.height;
    const std::int32_t pitch = w + 2;
    const std::int32_t least = std::max(minArea, 1);
    // At threshold 0 every pixel is white, one blob, unless a range leaves the brightest out.
    const std::uint32_t whole = std::int64_t(w) * h >= least ? 1 : 0;

    // The sweep runs over keys: the order in which the threshold makes the pixels white, 255
    // first. Bright objects: the key is the grey, and a range leaves the grey above its high end
    // out for good. Dark objects: the key is 255 - grey, and threshold t makes the keys from
    // 256 - t white. Key 0 is needed only where it is not plainly everything.
    std::array<int, 256> keyOf{};
    for (int g = 0; g < 256; ++g)
        keyOf[std::size_t(g)] = sense.dark ? 255 - g : g <= sense.high ? g : -1;
    const int lowest = sense.dark || sense.high >= 255 ? 1 : 0;

    // One cell per pixel with a frame of cells around the image that are never white, so that
    // no neighbour needs a bounds check: 0 while the pixel is black, then the index of its
    // parent, or minus the area where it is a blob's root (no pixel is the parent of another
    // at index 0, which is in the frame). With no least area, a root's figure only weighs unions
    // and may fall short of the area.
    m_cells.assign(std::size_t(pitch) * std::size_t(h + 2), 0);
    m_order.resize(std::size_t(w) * std::size_t(h));

    // A counting sort by falling key, each key's pixels in raster order.
    std::array<std::int64_t, 257> start{};
    for (int y = 0; y < h; ++y)
        for (const std::uint8_t* g = src.bits + y * src.stride; g != src.bits + y * src.stride + w; ++g)
            if (const int key = keyOf[*g]; key >= lowest)
                ++start[std::size_t(255 - key) + 1];
    for (std::size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];
    std::array<std::int64_t, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* g = src.bits + y * src.stride;
        for (int x = 0; x < w; ++x)
            if (const int key = keyOf[g[x]]; key >= lowest)
                m_order[std::size_t(next[std::size_t(255 - key)]++)] = (y + 1) * pitch + x + 1;
    }

    std::int32_t* cells = m_cells.data();
    const auto root = [cells](std::int32_t i) {
        std::int32_t parent = cells[i];
        if (parent <= 0)
            return i;
        for (;;) {
            const std::int32_t above = cells[parent];
            if (above <= 0)
                return parent;
            cells[i] = above;  // path splitting
            i = parent;
            parent = above;
        }
    };
    std::int32_t offset[8];
    for (int i = 0; i < 8; ++i)
        offset[i] = kDy[i] * pitch + kDx[i];
    // The groups' neighbours as offsets: a load fewer between a pixel and its neighbours' roots.
    std::int32_t groupOffset[256][4];
    for (int m = 0; m < 256; ++m)
        for (int k = 0; k < 4; ++k)
            groupOffset[m][k] = offset[kGroups.first[m][k]];

    // The pixels come in an order that jumps about the image: asking for a pixel's rows of
    // cells a few pixels ahead hides most of the wait for them.
    constexpr std::int64_t Ahead = 32;
    const std::int64_t end = start[std::size_t(256 - lowest)];
    std::uint32_t blobs = 0;
    Counts byKey{};
    for (int v = 255; v >= lowest; --v) {
        for (std::int64_t n = start[std::size_t(255 - v)]; n < start[std::size_t(255 - v) + 1]; ++n) {
            if (n + Ahead < end) {
                const std::int32_t later = m_order[std::size_t(n + Ahead)];
                __builtin_prefetch(cells + later - pitch, 1);
                __builtin_prefetch(cells + later, 1);
                __builtin_prefetch(cells + later + pitch, 1);
            }
            const std::int32_t p = m_order[std::size_t(n)];
            unsigned mask = 0;
            for (int i = 0; i < 8; ++i)
                mask |= unsigned(cells[p + offset[i]] != 0) << i;
            const int groups = kGroups.count[mask];
            if (groups == 0) {
                cells[p] = -1;
                blobs += least <= 1 ? 1 : 0;
                continue;
            }
            // With no least area the sizes only choose which root stays root: a pixel beside one
            // group joins it without a walk to the root, under the neighbour's parent so that the
            // path grows no longer.
            if (least <= 1 && groups == 1) {
                const std::int32_t q = p + groupOffset[mask][0];
                cells[p] = cells[q] > 0 ? cells[q] : q;
                continue;
            }
            // The pixel joins the blob of its first group of neighbours: no union to weigh.
            std::int32_t r = root(p + groupOffset[mask][0]);
            {
                const std::int32_t b = -cells[r];
                blobs += std::uint32_t(b + 1 >= least) - std::uint32_t(b >= least);
                cells[r] = -(b + 1);
                cells[p] = r;
            }
            for (int k = 1; k < groups; ++k) {
                const std::int32_t q = root(p + groupOffset[mask][k]);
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
        byKey[std::size_t(v)] = blobs;
    }
    if (lowest == 1)
        byKey[0] = whole;
    if (!sense.dark) {
        counts = byKey;
        return;
    }
    // Nothing is below threshold 0.
    counts[0] = 0;
    for (int t = 1; t < 256; ++t)
        counts[std::size_t(t)] = byKey[std::size_t(256 - t)];
}

}  // namespace qel::kernels
