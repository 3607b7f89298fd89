#include "kernels/ThresholdSweep.h"

#include <algorithm>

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

// The pixels [from, width) of a row, as detail::SweepRow says. Branch-free: written either way,
// kept where listed, as the noise decides.
void settleRow(const detail::SweepRow& row, int from)
{
    for (std::int32_t p = row.first + from; p < row.first + row.width; ++p) {
        const unsigned r = row.ranks[p];
        if (r == 0)
            continue;
        const std::int32_t entry = row.settling[row.masks[p]];
        const std::int32_t groups = entry & 3;
        std::int64_t& at = row.next[255 - r];
        row.order[at] = p;
        at += groups == 2 ? 1 : 0;
        const std::int32_t q = p + (entry >> 3);
        const std::int32_t above = row.cells[q];
        const std::int32_t join = q + ((above - q) & -std::int32_t((entry >> 2 & 1) & (above > 0)));
        row.cells[p] = (join & -std::int32_t(groups == 1)) | -std::int32_t(groups == 0);
        row.born[r] += groups == 0 ? 1 : 0;
    }
}

// For each pixel of a row of ranks, which of its neighbours are white when it turns white (bit i:
// ring position i): those of a higher rank, and those of its own rank that come before it in
// raster order, the order in which one rank's pixels are taken. A plain loop the compiler turns
// into vector code.
void whiteNeighbours(const std::uint8_t* ranks, std::ptrdiff_t pitch, int width, std::uint8_t* masks)
{
    const std::uint8_t* up = ranks - pitch;
    const std::uint8_t* down = ranks + pitch;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t r = ranks[x];
        masks[x] =
            static_cast<std::uint8_t>((up[x] >= r ? 1 : 0) | (up[x + 1] >= r ? 2 : 0) | (ranks[x + 1] > r ? 4 : 0)
                                      | (down[x + 1] > r ? 8 : 0) | (down[x] > r ? 16 : 0) | (down[x - 1] > r ? 32 : 0)
                                      | (ranks[x - 1] >= r ? 64 : 0) | (up[x - 1] >= r ? 128 : 0));
    }
}

}  // namespace

void ThresholdSweep::blobCounts(GreyPixels src, Size size, int minArea, Counts& counts, Sense sense, Target target)
{
    const int w = size.width, h = size.height;
    const std::int32_t pitch = w + 2;
    const std::int32_t least = std::max(minArea, 1);
    // At threshold 0 every pixel is white, one blob, unless a range leaves the brightest out.
    const std::uint32_t whole = std::int64_t(w) * h >= least ? 1 : 0;

    // The sweep runs over keys: the order in which the threshold makes the pixels white, 255
    // first. Bright objects: the key is the grey, and a range leaves the grey above its high end
    // out for good. Dark objects: the key is 255 - grey, and threshold t makes the keys from
    // 256 - t white. Key 0 is needed only where it is not plainly everything. A pixel's rank
    // counts its key from the lowest key needed, from 1 (a range ends at 254 at most): rank 0
    // is a pixel that no threshold here makes white.
    const int lowest = sense.dark || sense.high >= 255 ? 1 : 0;
    std::array<std::uint8_t, 256> rankOf{};
    for (int g = 0; g < 256; ++g) {
        const int key = sense.dark ? 255 - g : g <= sense.high ? g : -1;
        rankOf[std::size_t(g)] = key >= lowest ? static_cast<std::uint8_t>(key + 1 - lowest) : 0;
    }

    // A rank, a mask of white neighbours and a cell per pixel, with a frame around the image of
    // rank 0, so that no neighbour needs a bounds check. A cell is read only once its pixel is
    // white: the index of its parent, or minus the area where it is a blob's root. With no least
    // area, a root's figure only weighs unions and may fall short of the area.
    const std::size_t cellCount = std::size_t(pitch) * std::size_t(h + 2);
    m_ranks.assign(cellCount, 0);
    m_masks.resize(cellCount);
    m_cells.resize(cellCount);
    m_order.resize(std::size_t(w) * std::size_t(h));
    std::uint8_t* ranks = m_ranks.data();
    std::uint8_t* masks = m_masks.data();
    std::int32_t* cells = m_cells.data();
    std::int32_t* order = m_order.data();

    // Pixels by falling rank, rank r in slot 255 - r, each rank's in raster order.
    std::array<std::int64_t, 257> start{};
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* g = src.bits + y * src.stride;
        std::uint8_t* row = ranks + std::ptrdiff_t(y + 1) * pitch + 1;
        for (int x = 0; x < w; ++x) {
            row[x] = rankOf[g[x]];
            ++start[std::size_t(256 - row[x])];
        }
    }
    for (std::size_t v = 1; v < start.size(); ++v)
        start[v] += start[v - 1];

    std::int32_t offset[8];
    for (int i = 0; i < 8; ++i)
        offset[i] = kDy[i] * pitch + kDx[i];
    // The groups' neighbours as offsets: a load fewer between a pixel and its neighbours' roots.
    std::int32_t groupOffset[256][4];
    for (int m = 0; m < 256; ++m)
        for (int k = 0; k < 4; ++k)
            groupOffset[m][k] = offset[kGroups.first[m][k]];

    // What the raster pass needs of a mask (detail::SweepRow): in a byte for the vector code,
    // and in one number for the plain row's one load.
    std::uint8_t groupBytes[256];
    std::int32_t settling[256];
    for (int m = 0; m < 256; ++m) {
        const int i = kGroups.first[m][0], above = kDy[i] < 0 ? 1 : 0, count = std::min<int>(kGroups.count[m], 2);
        groupBytes[m] = static_cast<std::uint8_t>(i + 8 * above + 16 * count);
        settling[m] = offset[i] * 8 + 4 * above + count;
    }

    // One pass in raster order. With no least area, a pixel with no white neighbours is a new
    // blob and one beside a single group joins it, whatever the order: both are settled here
    // (settleRow), and only the pixels that may merge groups are left for the rank order. With a
    // least area every pixel is, as each one grows a blob.
    const bool sizes = least > 1;
#if defined(__x86_64__)
    const bool vector = target == Target::Avx512 && isSupported(Target::Avx512);
#else
    (void)target;
#endif
    std::array<std::int64_t, 256> next{};
    std::copy(start.begin(), start.end() - 1, next.begin());
    std::array<std::uint32_t, 256> born{};
    for (int y = 1; y <= h; ++y) {
        const std::int32_t first = y * pitch + 1;
        whiteNeighbours(ranks + first, pitch, w, masks + first);
        if (sizes) {
            for (std::int32_t p = first; p < first + w; ++p)
                if (ranks[p] != 0)
                    order[next[255 - ranks[p]]++] = p;
            continue;
        }
        const detail::SweepRow row{ranks, masks, cells,       settling, groupBytes, offset,
                                   first, w,     next.data(), order,    born.data()};
        int done = 0;
#if defined(__x86_64__)
        if (vector)
            done = detail::settleRowAvx512(row);
#endif
        settleRow(row, done);
    }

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
    // The pixels come in an order that jumps about the image: asking for a pixel's rows of
    // cells and its mask a few pixels ahead hides most of the wait for them.
    constexpr std::int64_t Ahead = 16;
    std::uint32_t blobs = 0;
    Counts byRank{};
    for (int v = 255; v >= 1; --v) {
        blobs += born[std::size_t(v)];
        const std::int64_t last = next[std::size_t(255 - v)];
        for (std::int64_t n = start[std::size_t(255 - v)]; n < last; ++n) {
            if (n + Ahead < last) {
                const std::int32_t later = order[n + Ahead];
                __builtin_prefetch(cells + later - pitch, 1);
                __builtin_prefetch(cells + later, 1);
                __builtin_prefetch(cells + later + pitch, 1);
                __builtin_prefetch(masks + later);
            }
            const std::int32_t p = order[n];
            const unsigned mask = masks[p];
            const int groups = kGroups.count[mask];
            if (groups == 0) {
                cells[p] = -1;  // a blob of one pixel, under the least area
                continue;
            }
            // The pixel joins the blob of its first group of neighbours: no union to weigh, and
            // with no least area no size to grow.
            std::int32_t r = root(p + groupOffset[mask][0]);
            cells[p] = r;
            if (sizes) {
                const std::int32_t b = -cells[r];
                blobs += std::uint32_t(b + 1 >= least) - std::uint32_t(b >= least);
                cells[r] = -(b + 1);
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
        byRank[std::size_t(v)] = blobs;
    }
    Counts byKey{};
    for (int key = lowest; key + 1 - lowest <= 255; ++key)
        byKey[std::size_t(key)] = byRank[std::size_t(key + 1 - lowest)];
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
