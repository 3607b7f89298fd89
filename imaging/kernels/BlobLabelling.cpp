#include "kernels/BlobLabelling.h"

#include "image/MonoRow.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qel::kernels {
namespace {

// The words of a packed row, first pixel in the top bit; the bytes past the row's end read as
// black, and so do the pixels past its width.
class RowWords {
public:
    explicit RowWords(int width) : m_width(width), m_bytes((width + 7) / 8), m_whole(m_bytes / 8) {}

    int count() const { return (m_width + 63) / 64; }
    // Most rows of a defect image are black: the or of all their bytes tells, with no branch
    // per word.
    bool blackRow(const std::uint8_t* row) const
    {
        std::uint64_t any = 0;
        int i = 0;
        for (; i + 8 <= m_bytes; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, row + i, 8);
            any |= w;
        }
        if (i < m_bytes)
            any |= word(row, i / 8);
        return any == 0;
    }
    // Most words of a defect image are black: they are told by one load, before any swap.
    bool black(const std::uint8_t* row, int j) const
    {
        if (j >= m_whole)
            return word(row, j) == 0;
        std::uint64_t w;
        std::memcpy(&w, row + 8 * std::ptrdiff_t(j), 8);
        return w == 0;
    }
    std::uint64_t word(const std::uint8_t* row, int j) const
    {
        const int at = 8 * j;
        std::uint64_t w = 0;
        if (j < m_whole) {
            std::memcpy(&w, row + at, 8);
            return __builtin_bswap64(w);
        }
        for (int i = at; i < m_bytes; ++i)
            w |= std::uint64_t(row[i]) << (56 - 8 * (i - at));
        const int past = 64 * (j + 1) - m_width;
        return past > 0 ? w & (~std::uint64_t(0) << past) : w;
    }

private:
    int m_width, m_bytes, m_whole;
};

}  // namespace

int BlobLabelling::root(int label)
{
    while (m_parent[std::size_t(label)] != label) {
        const int up = m_parent[std::size_t(m_parent[std::size_t(label)])];
        m_parent[std::size_t(label)] = up;
        label = up;
    }
    return label;
}

// The older label stays the root, so that a blob's root is the label of its first run.
void BlobLabelling::join(int a, int b)
{
    a = root(a);
    b = root(b);
    if (a < b)
        m_parent[std::size_t(b)] = a;
    else if (b < a)
        m_parent[std::size_t(a)] = b;
}

const std::vector<Blob>& BlobLabelling::label(MonoPixels pixels, Size size, int top, int bottom,
                                              const std::uint8_t* whiteRows)
{
    top = std::max(top, 0);
    bottom = std::min(bottom, size.height - 1);
    m_top = top;
    m_runs.clear();
    m_rowStart.clear();
    m_parent.clear();
    m_blobs.clear();
    const RowWords words(size.width);
    std::size_t above = 0;  // the first run of the row above
    for (int y = top; y <= bottom; ++y) {
        const std::size_t start = m_runs.size();
        m_rowStart.push_back(start);
        const std::uint8_t* row = pixels.bits + y * pixels.stride;
        if (whiteRows != nullptr ? whiteRows[y] == 0 : words.blackRow(row)) {
            above = start;
            continue;
        }
        int open = -1;  // where a run that goes on into the next word began
        for (int j = 0; j < words.count(); ++j) {
            if (open < 0 && words.black(row, j))
                continue;
            std::uint64_t w = words.word(row, j);
            const int x0 = 64 * j;
            int bit = 0;  // the bits of w used up; w is shifted so that the next one is on top
            while (bit < 64) {
                if (open < 0) {
                    if (w == 0)
                        break;
                    const int skip = std::countl_zero(w);
                    bit += skip;
                    w <<= skip;
                    open = x0 + bit;
                }
                const int ones = std::countl_one(w);
                if (bit + ones >= 64) {
                    bit = 64;  // the run goes on in the next word
                    break;
                }
                m_runs.push_back({open, x0 + bit + ones - 1, 0});
                open = -1;
                bit += ones;
                w <<= ones;
            }
        }
        if (open >= 0)
            m_runs.push_back({open, size.width - 1, 0});

        // Each run takes the label of the first run above it that it touches, and joins the
        // others; one that touches none starts a label.
        std::size_t k = above;
        for (std::size_t i = start; i < m_runs.size(); ++i) {
            Run& run = m_runs[i];
            while (k < start && m_runs[k].x1 + 1 < run.x0)
                ++k;
            run.label = -1;
            for (std::size_t t = k; t < start && m_runs[t].x0 <= run.x1 + 1; ++t) {
                if (run.label < 0)
                    run.label = m_runs[t].label;
                else
                    join(run.label, m_runs[t].label);
            }
            if (run.label < 0) {
                run.label = int(m_parent.size());
                m_parent.push_back(run.label);
            }
        }
        above = start;
    }
    m_rowStart.push_back(m_runs.size());

    // Roots in the order they were made are the blobs in the order of their first pixel.
    m_blobOf.assign(m_parent.size(), -1);
    for (std::size_t l = 0; l < m_parent.size(); ++l)
        if (root(int(l)) == int(l)) {
            m_blobOf[l] = int(m_blobs.size());
            m_blobs.push_back({0, size.width, size.height, -1, -1, 0, 0});
        }
    for (std::size_t row = 0; row + 1 < m_rowStart.size(); ++row) {
        const int y = top + int(row);
        for (std::size_t i = m_rowStart[row]; i < m_rowStart[row + 1]; ++i) {
            Run& run = m_runs[i];
            run.label = m_blobOf[std::size_t(root(run.label))];
            Blob& b = m_blobs[std::size_t(run.label)];
            const std::int64_t n = run.x1 - run.x0 + 1;
            b.area += n;
            b.left = std::min(b.left, run.x0);
            b.right = std::max(b.right, run.x1);
            b.top = std::min(b.top, y);
            b.bottom = std::max(b.bottom, y);
            b.sumX += (std::int64_t(run.x0) + run.x1) * n / 2;
            b.sumY += std::int64_t(y) * n;
        }
    }
    return m_blobs;
}

int BlobLabelling::blobAt(int x, int y) const
{
    const int row = y - m_top;
    if (row < 0 || std::size_t(row) + 1 >= m_rowStart.size())
        return -1;
    const auto first = m_runs.begin() + std::ptrdiff_t(m_rowStart[std::size_t(row)]);
    const auto last = m_runs.begin() + std::ptrdiff_t(m_rowStart[std::size_t(row) + 1]);
    // The last run that starts at or before x.
    const auto after = std::upper_bound(first, last, x, [](int at, const Run& run) { return at < run.x0; });
    if (after == first || std::prev(after)->x1 < x)
        return -1;
    return std::prev(after)->label;
}

void BlobLabelling::draw(const std::function<bool(int)>& chosen, MonoOutput out) const
{
    for (std::size_t row = 0; row + 1 < m_rowStart.size(); ++row) {
        std::uint8_t* line = out.bits + (m_top + std::ptrdiff_t(row)) * out.stride;
        for (std::size_t i = m_rowStart[row]; i < m_rowStart[row + 1]; ++i) {
            const Run& run = m_runs[i];
            if (!chosen(run.label))
                continue;
            for (int x = run.x0; x <= run.x1; ++x)
                MonoRow::set(line, x);
        }
    }
}

}  // namespace qel::kernels
