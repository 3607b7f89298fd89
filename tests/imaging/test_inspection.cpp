// The inspection's kernels on every target the CPU runs against plain references written from
// the definitions (a loop over the shifts and pixels, a search of the square around a pixel, a
// flood fill), on fixtures at awkward widths; then the inspection through QelInspection: its
// invariants, its failures, its verdict and its files.
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "image/QelRect.h"
#include "inspection/InspectionReport.h"
#include "inspection/QelInspection.h"
#include "kernels/BinaryWords.h"
#include "kernels/BlobLabelling.h"
#include "kernels/Kernels.h"
#include "kernels/ShiftSearch.h"
#include "kernels/TolerantDifference.h"

#include <QFile>
#include <QTemporaryDir>

#include "EveryTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using qel::kernels::Shift;
using qel::kernels::Target;

// A binary image as one byte a pixel, for the references, and as packed rows for the kernels.
struct Bits {
    int width = 0, height = 0;
    std::vector<std::uint8_t> px;

    Bits(int w, int h) : width(w), height(h), px(std::size_t(w) * std::size_t(h), 0) {}
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && px[index(x, y)] != 0; }
    void set(int x, int y, bool v = true)
    {
        if (x >= 0 && y >= 0 && x < width && y < height)
            px[index(x, y)] = v ? 1 : 0;
    }
    void fillRect(int x0, int y0, int w, int h, bool v = true)
    {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                set(x, y, v);
    }
    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(width) + std::size_t(x); }
    bool operator==(const Bits&) const = default;
};

// Packed rows with spare bytes after each row's pixels; the padding is zero, as in every
// binary picture.
struct Packed {
    std::vector<std::uint8_t> bytes;
    std::ptrdiff_t stride;
    qel::kernels::MonoPixels pixels() const { return {bytes.data(), stride}; }
};

Packed pack(const Bits& b, int spareBytes)
{
    const std::ptrdiff_t stride = (b.width + 7) / 8 + spareBytes;
    Packed p{std::vector<std::uint8_t>(std::size_t(stride) * std::size_t(b.height), 0), stride};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y))
                MonoRow::set(p.bytes.data() + y * stride, x);
    return p;
}

// Every pixel of packed rows, and the padding bits checked to be zero.
Bits unpack(const std::uint8_t* bytes, std::ptrdiff_t stride, int width, int height)
{
    Bits b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 8 * stride; ++x) {
            const bool set = MonoRow::bit(bytes + y * stride, x);
            if (x < width)
                b.set(x, y, set);
            else
                EXPECT_FALSE(set) << "padding bit " << x << " of row " << y;
        }
    return b;
}

Bits unpack(const QImage& mono)
{
    EXPECT_EQ(mono.format(), QImage::Format_Mono);
    return unpack(mono.constBits(), mono.bytesPerLine(), mono.width(), mono.height());
}

Bits randomBits(std::mt19937& rng, int width, int height, double density)
{
    Bits b(width, height);
    std::bernoulli_distribution white(density);
    for (auto& p : b.px)
        p = white(rng) ? 1 : 0;
    return b;
}

// A part on a black background: rectangles and a ring, `margin` pixels clear of every edge, at
// an offset.
Bits partImage(int width, int height, int margin, int dx = 0, int dy = 0)
{
    Bits b(width, height);
    const int w = width - 2 * margin;
    const int h = height - 2 * margin;
    b.fillRect(margin + dx, margin + dy, w / 2, h / 3);
    b.fillRect(margin + dx + w / 3, margin + dy + h / 2, w - w / 3, h - h / 2);
    const int cx = margin + dx + w / 4;
    const int cy = margin + dy + 3 * h / 4;
    const int r = std::min(w, h) / 5;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            if (d2 <= r * r && d2 >= (r / 2) * (r / 2))
                b.set(x, y);
        }
    return b;
}

// ---- The references, from the definitions --------------------------------------------------

struct Box {
    int left, top, right, bottom;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The processing pixel that meets master pixel (x, y) at a shift: black when it or its partner
// lies outside the area.
bool movedAt(const Bits& p, const Box& area, Shift s, int x, int y)
{
    return area.contains(x, y) && area.contains(x + s.dx, y + s.dy) && p.at(x + s.dx, y + s.dy);
}

std::uint64_t referenceDiffering(const Bits& m, const Bits& p, const Box& area, Shift s)
{
    std::uint64_t n = 0;
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x)
            n += m.at(x, y) != movedAt(p, area, s, x, y);
    return n;
}

struct ReferenceShift {
    Shift shift;
    std::uint64_t differing;
};

// Every shift counted; the fewest differing pixels, then the nearest to no shift, then the
// smaller dy, then the smaller dx.
ReferenceShift referenceBestShift(const Bits& m, const Bits& p, const Box& area, int search)
{
    ReferenceShift best{{0, 0}, ~std::uint64_t(0)};
    auto key = [](Shift s) { return std::make_tuple(std::abs(s.dx) + std::abs(s.dy), s.dy, s.dx); };
    for (int dy = -search; dy <= search; ++dy)
        for (int dx = -search; dx <= search; ++dx) {
            const std::uint64_t n = referenceDiffering(m, p, area, {dx, dy});
            if (n < best.differing || (n == best.differing && key({dx, dy}) < key(best.shift)))
                best = {{dx, dy}, n};
        }
    return best;
}

struct ReferenceDifference {
    Bits missing, extra;
};

// Missing: a master pixel in the area with no moved processing pixel in the square of d around
// it; extra: a moved processing pixel with no master pixel of the area in that square.
ReferenceDifference referenceDifference(const Bits& m, const Bits& p, const Box& area, Shift s, int d)
{
    ReferenceDifference r{Bits(m.width, m.height), Bits(m.width, m.height)};
    for (int y = area.top; y <= area.bottom; ++y)
        for (int x = area.left; x <= area.right; ++x) {
            bool nearMoved = false;
            bool nearMaster = false;
            for (int v = y - d; v <= y + d; ++v)
                for (int u = x - d; u <= x + d; ++u) {
                    nearMoved = nearMoved || movedAt(p, area, s, u, v);
                    nearMaster = nearMaster || (area.contains(u, v) && m.at(u, v));
                }
            r.missing.set(x, y, m.at(x, y) && !nearMoved);
            r.extra.set(x, y, movedAt(p, area, s, x, y) && !nearMaster);
        }
    return r;
}

// A flood fill from each white pixel not yet reached, in raster order: blobs in the order of
// their first pixel.
std::vector<qel::kernels::Blob> referenceBlobs(const Bits& b, std::vector<int>* blobOf = nullptr)
{
    std::vector<qel::kernels::Blob> blobs;
    std::vector<int> owner(b.px.size(), -1);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            if (!b.at(x, y) || owner[b.index(x, y)] >= 0)
                continue;
            qel::kernels::Blob blob{0, x, y, x, y, 0, 0};
            std::deque<std::pair<int, int>> todo{{x, y}};
            owner[b.index(x, y)] = int(blobs.size());
            while (!todo.empty()) {
                const auto [px, py] = todo.front();
                todo.pop_front();
                ++blob.area;
                blob.sumX += px;
                blob.sumY += py;
                blob.left = std::min(blob.left, px);
                blob.right = std::max(blob.right, px);
                blob.top = std::min(blob.top, py);
                blob.bottom = std::max(blob.bottom, py);
                for (int v = py - 1; v <= py + 1; ++v)
                    for (int u = px - 1; u <= px + 1; ++u)
                        if (b.at(u, v) && owner[b.index(u, v)] < 0) {
                            owner[b.index(u, v)] = int(blobs.size());
                            todo.emplace_back(u, v);
                        }
            }
            blobs.push_back(blob);
        }
    if (blobOf != nullptr)
        *blobOf = owner;
    return blobs;
}

bool sameBlob(const qel::kernels::Blob& a, const qel::kernels::Blob& b)
{
    return a.area == b.area && a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom
           && a.sumX == b.sumX && a.sumY == b.sumY;
}

// ---- Fixtures --------------------------------------------------------------------------------

struct Fixture {
    std::string what;
    Bits master, processing;
    Box area;
    int spareBytes;
};

std::ostream& operator<<(std::ostream& os, const Fixture& f)
{
    return os << f.what << ", " << f.master.width << " x " << f.master.height << ", area (" << f.area.left << ", "
              << f.area.top << ") - (" << f.area.right << ", " << f.area.bottom << ")";
}

// Widths about the word and byte edges, areas whose edges fall at several bit phases, dense
// and sparse noise, a part and its moved copy with a few pixels changed.
std::vector<Fixture> fixtures()
{
    std::mt19937 rng(19);
    std::vector<Fixture> all;
    const int widths[] = {1, 5, 8, 31, 63, 64, 65, 100, 127, 128, 129, 130, 191, 257};
    for (int width : widths) {
        const int height = 3 + width % 7;
        for (double density : {0.1, 0.5}) {
            Bits m = randomBits(rng, width, height, density);
            Bits p = m;
            for (int i = 0; i < 3 + width / 8; ++i)
                p.set(int(rng() % unsigned(width)), int(rng() % unsigned(height)), rng() % 2 == 0);
            const int left = width > 10 ? int(rng() % 7) : 0;
            const int right = width - 1 - (width > 20 ? int(rng() % 9) : 0);
            all.push_back({"noise " + std::to_string(density), m, p, {left, 1 % height, right, height - 1}, width % 3});
            all.push_back(
                {"noise, whole image", randomBits(rng, width, height, density), m, {0, 0, width - 1, height - 1}, 0});
        }
    }
    for (int width : {70, 129, 200}) {
        Bits m = partImage(width, 40, 8);
        Bits p = partImage(width, 40, 8, 3, -2);
        p.fillRect(2, 2, 3, 3);
        p.fillRect(width / 2, 20, 2, 2, false);
        all.push_back({"part moved (3, -2)", m, p, {0, 0, width - 1, 39}, 1});
        all.push_back({"part moved, area cuts it", m, p, {11, 5, width - 13, 33}, 2});
    }
    all.push_back({"all black", Bits(77, 6), Bits(77, 6), {0, 0, 76, 5}, 0});
    Bits stripes(66, 9);
    for (int x = 0; x < 66; x += 3)
        stripes.fillRect(x, 0, 1, 9);
    all.push_back({"stripes: ties", stripes, stripes, {0, 0, 65, 8}, 1});
    return all;
}

qel::kernels::BinaryWords load(const Bits& b, const Packed& packed, const Box& area, qel::kernels::Options options)
{
    qel::kernels::BinaryWords words;
    words.load(packed.pixels(), {b.width, b.height}, {area.left, area.top, area.right, area.bottom}, options);
    return words;
}

class InspectionTargets : public ::testing::TestWithParam<Target> {};

INSTANTIATE_TEST_SUITE_P(EveryTarget, InspectionTargets, ::testing::ValuesIn(qel::kernels::supportedTargets()),
                         targetLabel);

// Every shift within 3 pixels, and shifts of up to 64 that move whole words (and more than
// the area is wide), against the plain count.
TEST_P(InspectionTargets, DifferingPixelsAtEveryShift)
{
    for (const Fixture& f : fixtures()) {
        const Packed pm = pack(f.master, f.spareBytes);
        const Packed pp = pack(f.processing, f.spareBytes + 1);
        const auto m = load(f.master, pm, f.area, on(GetParam()));
        const auto p = load(f.processing, pp, f.area, on(GetParam()));
        std::vector<Shift> shifts;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                shifts.push_back({dx, dy});
        for (int far : {63, 64})
            for (Shift s : {Shift{far, 1}, Shift{-far, -2}, Shift{1, far}, Shift{-far, far}})
                shifts.push_back(s);
        for (Shift s : shifts)
            ASSERT_EQ(qel::kernels::ShiftSearch::differing(m, p, s, on(GetParam())),
                      referenceDiffering(f.master, f.processing, f.area, s))
                << f << ", shift (" << s.dx << ", " << s.dy << ")";
    }
}

// The shift found is the one of the plain search over every shift, ties included; the count
// of the pixels kept in the area at it agrees too.
TEST_P(InspectionTargets, ShiftSearchFindsTheBestShift)
{
    qel::kernels::ShiftSearch search;
    for (const Fixture& f : fixtures())
        for (int range : {0, 1, 4}) {
            const Packed pm = pack(f.master, f.spareBytes);
            const Packed pp = pack(f.processing, f.spareBytes);
            const auto m = load(f.master, pm, f.area, on(GetParam()));
            const auto p = load(f.processing, pp, f.area, on(GetParam()));
            const auto found = search.find(m, p, range, on(GetParam()));
            const ReferenceShift expected = referenceBestShift(f.master, f.processing, f.area, range);
            ASSERT_EQ(found.shift, expected.shift)
                << f << ", search " << range << ": found (" << found.shift.dx << ", " << found.shift.dy << ")";
            ASSERT_EQ(found.differing, expected.differing) << f << ", search " << range;
            const Bits black(f.master.width, f.master.height);
            ASSERT_EQ(found.processingPixels, referenceDiffering(black, f.processing, f.area, found.shift)) << f;
        }
}

// The bounds leave a part on a background few shifts to count, and still find the shift that
// the whole search finds, within the full range.
TEST_P(InspectionTargets, ShiftSearchCountsFewShiftsOfAPart)
{
    const Bits m = partImage(300, 120, 30);
    Bits p = partImage(300, 120, 30, -17, 12);
    p.fillRect(270, 95, 4, 4);
    const Box area{0, 0, 299, 119};
    const Packed pm = pack(m, 0);
    const Packed pp = pack(p, 0);
    qel::kernels::ShiftSearch search;
    const auto found =
        search.find(load(m, pm, area, on(GetParam())), load(p, pp, area, on(GetParam())), 20, on(GetParam()));
    EXPECT_EQ(found.shift, (Shift{-17, 12}));
    EXPECT_EQ(found.differing, 16u);
    EXPECT_LT(found.counted, 10) << "of 1681 shifts";
}

TEST_P(InspectionTargets, TolerantDifferenceMatchesTheSquareAroundEachPixel)
{
    qel::kernels::TolerantDifference difference;
    for (const Fixture& f : fixtures())
        for (int d : {0, 1, 2, 5, 8})
            for (Shift s : {Shift{0, 0}, Shift{3, -2}, Shift{-1, 1}, Shift{-64, 2}}) {
                const Packed pm = pack(f.master, f.spareBytes);
                const Packed pp = pack(f.processing, 0);
                const auto m = load(f.master, pm, f.area, on(GetParam()));
                const auto p = load(f.processing, pp, f.area, on(GetParam()));
                // Outputs full of a pattern, so that a byte that is not written shows.
                const std::ptrdiff_t stride = (f.master.width + 7) / 8 + 2;
                std::vector<std::uint8_t> missing(std::size_t(stride * f.master.height), 0xA5);
                std::vector<std::uint8_t> extra(missing.size(), 0x5A);
                difference.compute(m, p, s, d, {missing.data(), stride}, {extra.data(), stride}, on(GetParam()));
                const ReferenceDifference expected = referenceDifference(f.master, f.processing, f.area, s, d);
                ASSERT_EQ(unpack(missing.data(), stride, f.master.width, f.master.height), expected.missing)
                    << f << ", d " << d << ", shift (" << s.dx << ", " << s.dy << ")";
                ASSERT_EQ(unpack(extra.data(), stride, f.master.width, f.master.height), expected.extra)
                    << f << ", d " << d << ", shift (" << s.dx << ", " << s.dy << ")";
            }
}

// The master's spread copy is kept while the master stays loaded: one object, one master
// compared at other shifts, at a tolerance changed and changed back, then the same master
// object reloaded with other pixels at the tolerance it was last spread with.
TEST_P(InspectionTargets, TolerantDifferenceKeepsNoStaleMaster)
{
    struct Step {
        bool processingAsMaster;  // reloads the master with the processing image's pixels
        int tolerance;
        Shift shift;
    };
    const Step steps[] = {
        {false, 2, {0, 0}}, {false, 2, {3, -2}}, {false, 5, {0, 0}}, {false, 2, {-1, 1}}, {true, 2, {-1, 1}},
    };
    qel::kernels::TolerantDifference difference;
    qel::kernels::BinaryWords master;
    for (const Fixture& f : fixtures()) {
        const Packed pm = pack(f.master, f.spareBytes);
        const Packed pp = pack(f.processing, 0);
        const auto p = load(f.processing, pp, f.area, on(GetParam()));
        const Box& a = f.area;
        bool loadedProcessing = true;  // so that each fixture's first step loads its master
        for (const Step& step : steps) {
            const Bits& m = step.processingAsMaster ? f.processing : f.master;
            if (step.processingAsMaster != loadedProcessing)
                master.load((step.processingAsMaster ? pp : pm).pixels(), {m.width, m.height},
                            {a.left, a.top, a.right, a.bottom}, on(GetParam()));
            loadedProcessing = step.processingAsMaster;
            const std::ptrdiff_t stride = (m.width + 7) / 8 + 1;
            std::vector<std::uint8_t> missing(std::size_t(stride * m.height)), extra(missing.size());
            difference.compute(master, p, step.shift, step.tolerance, {missing.data(), stride}, {extra.data(), stride},
                               on(GetParam()));
            const ReferenceDifference expected = referenceDifference(m, f.processing, a, step.shift, step.tolerance);
            const auto where = [&] {
                return ::testing::Message()
                       << f << ", d " << step.tolerance << ", shift (" << step.shift.dx << ", " << step.shift.dy
                       << "), master " << (loadedProcessing ? "reloaded" : "kept");
            };
            ASSERT_EQ(unpack(missing.data(), stride, m.width, m.height), expected.missing) << where();
            ASSERT_EQ(unpack(extra.data(), stride, m.width, m.height), expected.extra) << where();
        }
    }
}

// d = 0 is the exclusive or, split into the master's and the processing image's half.
TEST_P(InspectionTargets, NoToleranceIsTheExclusiveOrInTwoHalves)
{
    std::mt19937 rng(7);
    const Bits m = randomBits(rng, 130, 11, 0.4);
    const Bits p = randomBits(rng, 130, 11, 0.4);
    const Box area{0, 0, 129, 10};
    const Packed pm = pack(m, 1);
    const Packed pp = pack(p, 1);
    qel::kernels::TolerantDifference difference;
    const std::ptrdiff_t stride = pm.stride;
    std::vector<std::uint8_t> missing(pm.bytes.size()), extra(pm.bytes.size()), eor(pm.bytes.size());
    difference.compute(load(m, pm, area, on(GetParam())), load(p, pp, area, on(GetParam())), {}, 0,
                       {missing.data(), stride}, {extra.data(), stride}, on(GetParam()));
    qel::kernels::logic(qel::kernels::LogicOp::Eor, pm.pixels(), pp.pixels(), {eor.data(), stride}, {130, 11},
                        {0, 0, 129, 10});
    for (std::size_t i = 0; i < eor.size(); ++i) {
        ASSERT_EQ(missing[i] | extra[i], eor[i]) << "byte " << i;
        ASSERT_EQ(missing[i] & extra[i], 0) << "byte " << i;
        ASSERT_EQ(missing[i] & ~pm.bytes[i] & 0xFF, 0) << "byte " << i;
    }
}

// Bands of rows on threads give the same as one thread, for the three kernels that split.
TEST_P(InspectionTargets, ThreadsGiveTheSameAsOne)
{
    std::mt19937 rng(8);
    const Bits m = partImage(1031, 300, 20);
    Bits p = partImage(1031, 300, 20, 5, 3);
    for (int i = 0; i < 200; ++i)
        p.fillRect(int(rng() % 1031), int(rng() % 300), 2, 3, rng() % 2 == 0);
    const Box area{3, 2, 1020, 297};
    const Packed pm = pack(m, 0);
    const Packed pp = pack(p, 0);
    const std::ptrdiff_t stride = pm.stride;
    std::vector<std::vector<std::uint8_t>> outputs;
    std::vector<qel::kernels::ShiftSearch::Found> founds;
    for (int threads : {1, 3, 8, 0}) {
        const auto mw = load(m, pm, area, on(GetParam(), threads));
        const auto pw = load(p, pp, area, on(GetParam(), threads));
        qel::kernels::ShiftSearch search;
        founds.push_back(search.find(mw, pw, 8, on(GetParam(), threads)));
        std::vector<std::uint8_t> missing(pm.bytes.size()), extra(pm.bytes.size());
        qel::kernels::TolerantDifference().compute(mw, pw, founds.back().shift, 2, {missing.data(), stride},
                                                   {extra.data(), stride}, on(GetParam(), threads));
        missing.insert(missing.end(), extra.begin(), extra.end());
        outputs.push_back(missing);
    }
    for (std::size_t i = 1; i < outputs.size(); ++i) {
        EXPECT_EQ(founds[i].shift, founds[0].shift) << i;
        EXPECT_EQ(founds[i].differing, founds[0].differing) << i;
        EXPECT_TRUE(outputs[i] == outputs[0]) << "case " << i;
    }
    EXPECT_EQ(founds[0].shift, (Shift{5, 3}));
}

// Blobs, the blob under every pixel and the drawing of chosen blobs, against a flood fill, on
// noise (runs of every length, across words) and on shapes that join only at a corner.
TEST(BlobLabelling, MatchesAFloodFill)
{
    std::mt19937 rng(9);
    std::vector<Bits> images;
    for (int width : {1, 2, 63, 64, 65, 127, 128, 129, 200})
        for (double density : {0.2, 0.45, 0.6, 1.0})
            images.push_back(randomBits(rng, width, 1 + width % 9, density));
    Bits corners(20, 6);
    for (int i = 0; i < 6; ++i)
        corners.set(i, i);
    corners.set(10, 0);
    corners.set(9, 1);
    corners.set(12, 3);
    corners.set(14, 3);
    images.push_back(corners);
    // A U whose arms meet only in its last row: two labels that join late.
    Bits u(140, 5);
    u.fillRect(2, 0, 2, 5);
    u.fillRect(120, 0, 3, 5);
    u.fillRect(2, 4, 121, 1);
    images.push_back(u);

    qel::kernels::BlobLabelling labelling;
    for (const Bits& b : images) {
        const Packed packed = pack(b, b.width % 3);
        std::vector<int> owner;
        const std::vector<qel::kernels::Blob> expected = referenceBlobs(b, &owner);
        const auto& blobs = labelling.label(packed.pixels(), {b.width, b.height}, 0, b.height - 1);
        ASSERT_EQ(blobs.size(), expected.size()) << b.width << " x " << b.height;
        for (std::size_t i = 0; i < blobs.size(); ++i)
            ASSERT_TRUE(sameBlob(blobs[i], expected[i])) << "blob " << i << " of " << b.width << " x " << b.height;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                ASSERT_EQ(labelling.blobAt(x, y), owner[b.index(x, y)]) << x << ", " << y;
        std::vector<std::uint8_t> drawn(packed.bytes.size(), 0);
        labelling.draw([](int blob) { return blob % 2 == 1; }, {drawn.data(), packed.stride});
        Bits odd(b.width, b.height);
        for (std::size_t i = 0; i < owner.size(); ++i)
            odd.px[i] = owner[i] >= 0 && owner[i] % 2 == 1;
        ASSERT_EQ(unpack(drawn.data(), packed.stride, b.width, b.height), odd) << b.width << " x " << b.height;
    }
}

// Rows outside top..bottom are not labelled, and a pixel there has no blob.
TEST(BlobLabelling, OnlyTheRowsAsked)
{
    Bits b(30, 6);
    b.fillRect(3, 0, 2, 6);
    b.fillRect(20, 0, 1, 1);
    const Packed packed = pack(b, 0);
    qel::kernels::BlobLabelling labelling;
    const auto& blobs = labelling.label(packed.pixels(), {30, 6}, 2, 4);
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_EQ(blobs[0].area, 6);
    EXPECT_EQ(blobs[0].top, 2);
    EXPECT_EQ(blobs[0].bottom, 4);
    EXPECT_EQ(labelling.blobAt(3, 1), -1);
    EXPECT_EQ(labelling.blobAt(20, 0), -1);
    EXPECT_EQ(labelling.blobAt(4, 4), 0);
}

// ---- Through QelInspection -------------------------------------------------------------------

QImage monoOf(const Bits& b)
{
    QImage mono(b.width, b.height, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    std::memset(mono.bits(), 0, std::size_t(mono.sizeInBytes()));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.at(x, y))
                MonoRow::set(mono.scanLine(y), x);
    return mono;
}

class InspectionTest : public ::testing::Test {
protected:
    const InspectionResult& inspect(const Bits& m, const Bits& p, const InspectionSettings& s = {},
                                    const QelRect& area = QelRect(-1, -1, -1, -1))
    {
        master.setPicture(monoOf(m), 1, 0);
        processing.setPicture(monoOf(p), 1, 0);
        return inspection.Inspect(master, processing, area, s);
    }
    static InspectionSettings settings(bool align, int search, int tolerance)
    {
        InspectionSettings s;
        s.align = align;
        s.search = search;
        s.tolerance = tolerance;
        return s;
    }
    static std::int64_t pixels(const QImage& mono)
    {
        const Bits b = unpack(mono);
        return std::count(b.px.begin(), b.px.end(), 1);
    }

    QelImage master, processing;
    QelInspection inspection{1};
};

// A master against itself moved by up to S: once aligned, nothing differs, at any tolerance.
TEST_F(InspectionTest, AMovedCopyAlignedHasNoDefect)
{
    const int s = 16;
    const Bits m = partImage(203, 150, s + 3);
    for (Shift moved : {Shift{0, 0}, Shift{s, -s}, Shift{-s, 5}, Shift{7, s}, Shift{-1, -1}})
        for (int d : {0, 2}) {
            const InspectionResult& r =
                inspect(m, partImage(203, 150, s + 3, moved.dx, moved.dy), settings(true, s, d));
            EXPECT_EQ(r.found, moved) << moved.dx << ", " << moved.dy;
            EXPECT_EQ(r.differing, 0u);
            EXPECT_EQ(r.fit, 1.0);
            EXPECT_EQ(r.applied, moved);
            EXPECT_TRUE(r.blobs.empty()) << moved.dx << ", " << moved.dy << ", d " << d;
            EXPECT_EQ(pixels(r.missing) + pixels(r.extra), 0);
            EXPECT_TRUE(r.pass);
        }
}

// Moved by up to d and not aligned, the tolerance takes up the move; one pixel more does not.
TEST_F(InspectionTest, AMoveWithinTheToleranceHasNoDefect)
{
    const Bits m = partImage(150, 90, 12);
    for (int d = 0; d <= InspectionSettings::MaxTolerance; ++d) {
        for (Shift moved : {Shift{d, 0}, Shift{-d, d}, Shift{0, -d}, Shift{d, d}}) {
            const InspectionResult& r = inspect(m, partImage(150, 90, 12, moved.dx, moved.dy), settings(false, 4, d));
            EXPECT_EQ(r.applied, (Shift{0, 0}));
            EXPECT_EQ(pixels(r.missing) + pixels(r.extra), 0)
                << "d " << d << ", moved " << moved.dx << ", " << moved.dy;
        }
        const InspectionResult& r = inspect(m, partImage(150, 90, 12, d + 1, 0), settings(false, 4, d));
        EXPECT_GT(pixels(r.missing), 0) << "d " << d;
        EXPECT_GT(pixels(r.extra), 0) << "d " << d;
    }
}

// A 3 x 3 speck gone from the processing image and one that came in, at d = 2: each is one
// blob of 9 pixels, of its kind, where it is.
TEST_F(InspectionTest, AThreeByThreeDefectIsFoundAtToleranceTwo)
{
    Bits m = partImage(120, 80, 10);
    m.fillRect(100, 5, 3, 3);
    Bits p = partImage(120, 80, 10);
    p.fillRect(4, 70, 3, 3);
    const InspectionResult& r = inspect(m, p, settings(true, 8, 2));
    ASSERT_EQ(r.blobs.size(), 2u);
    for (const InspectionResult::Blob& blob : r.blobs) {
        EXPECT_EQ(blob.area, 9);
        EXPECT_EQ(blob.width, 3);
        EXPECT_EQ(blob.height, 3);
        EXPECT_TRUE(blob.counted());
    }
    const bool missingFirst = r.blobs[0].kind == InspectionResult::Kind::Missing;
    const InspectionResult::Blob& missing = r.blobs[missingFirst ? 0 : 1];
    const InspectionResult::Blob& extra = r.blobs[missingFirst ? 1 : 0];
    EXPECT_EQ(missing.kind, InspectionResult::Kind::Missing);
    EXPECT_EQ(extra.kind, InspectionResult::Kind::Extra);
    EXPECT_EQ(missing.cx, 101.0);
    EXPECT_EQ(missing.cy, 6.0);
    EXPECT_EQ(extra.left, 4);
    EXPECT_EQ(extra.top, 70);
    EXPECT_FALSE(r.pass);
    EXPECT_EQ(inspection.blobAt(101, 6), missingFirst ? 0 : 1);
    EXPECT_EQ(inspection.blobAt(50, 2), -1);
}

// A blob of exactly the minimum area counts and one of a pixel less does not; the same at the
// maximum. Those that do not count keep their reason, come after the others, and are drawn
// into the rejected image.
TEST_F(InspectionTest, TheAreaFilterAtItsEdges)
{
    Bits m(90, 30);
    Bits p(90, 30);
    p.fillRect(2, 2, 3, 2);     // 6: the minimum
    p.fillRect(10, 2, 5, 1);    // 5: one less
    p.fillRect(20, 2, 4, 5);    // 20: the maximum
    p.fillRect(30, 2, 3, 7);    // 21: one more
    m.fillRect(50, 10, 11, 1);  // 11, missing
    InspectionSettings s = settings(false, 0, 0);
    s.minArea = 6;
    s.maxArea = 20;
    s.maxBlobs.reset();
    const InspectionResult& r = inspect(m, p, s);
    ASSERT_EQ(r.blobs.size(), 5u);
    struct Expected {
        std::int64_t area;
        InspectionResult::Kind kind;
        InspectionResult::Reason reason;
    };
    const Expected expected[] = {
        {20, InspectionResult::Kind::Extra, InspectionResult::Reason::Counted},
        {11, InspectionResult::Kind::Missing, InspectionResult::Reason::Counted},
        {6, InspectionResult::Kind::Extra, InspectionResult::Reason::Counted},
        {21, InspectionResult::Kind::Extra, InspectionResult::Reason::AboveMaximum},
        {5, InspectionResult::Kind::Extra, InspectionResult::Reason::BelowMinimum},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.blobs[i].area, expected[i].area) << i;
        EXPECT_EQ(r.blobs[i].kind, expected[i].kind) << i;
        EXPECT_EQ(r.blobs[i].reason, expected[i].reason) << i;
    }
    EXPECT_EQ(InspectionReport::reasonText(r.blobs[3], s), "above the maximum area of 20 px");
    EXPECT_EQ(InspectionReport::reasonText(r.blobs[4], s), "below the minimum area of 6 px");
    EXPECT_EQ(r.countedBlobs, 3);
    EXPECT_EQ(r.countedArea, 37);
    EXPECT_EQ(r.largestArea, 20);
    Bits rejected(90, 30);
    rejected.fillRect(10, 2, 5, 1);
    rejected.fillRect(30, 2, 3, 7);
    EXPECT_EQ(unpack(inspection.rejected()), rejected);
    EXPECT_EQ(inspection.blobAt(31, 5), 3);
    EXPECT_TRUE(r.pass) << "no rules";
}

// The rejected image is drawn when it is asked for, from the last inspection only: asked
// twice it is the same, a new inspection draws it again, and a failed one leaves none.
TEST_F(InspectionTest, TheRejectedImageIsOfTheLastInspection)
{
    EXPECT_TRUE(inspection.rejected().isNull()) << "before any inspection";
    Bits m(70, 20);
    Bits p(70, 20);
    p.fillRect(2, 2, 3, 2);    // 6
    p.fillRect(40, 5, 2, 1);   // 2
    m.fillRect(20, 10, 4, 4);  // 16, missing
    Bits small(70, 20);
    small.fillRect(40, 5, 2, 1);
    Bits belowSeven = small;
    belowSeven.fillRect(2, 2, 3, 2);
    const Bits none(70, 20);
    struct Step {
        std::int64_t minArea;
        const Bits& rejected;
    };
    const Step steps[] = {{3, small}, {7, belowSeven}, {0, none}, {3, small}};
    for (const Step& step : steps) {
        InspectionSettings s = settings(false, 0, 0);
        s.minArea = step.minArea;
        s.maxBlobs.reset();
        inspect(m, p, s);
        EXPECT_EQ(unpack(inspection.rejected()), step.rejected) << "minimum area " << step.minArea;
        EXPECT_EQ(unpack(inspection.rejected()), step.rejected) << "asked again, minimum area " << step.minArea;
    }
    InspectionSettings bad = settings(false, 0, 0);
    bad.tolerance = -1;
    EXPECT_THROW(inspect(m, p, bad), QelError);
    EXPECT_TRUE(inspection.rejected().isNull()) << "after a failed inspection";
}

TEST_F(InspectionTest, TheVerdictByEachRule)
{
    Bits m(60, 20);
    Bits p(60, 20);
    p.fillRect(2, 2, 4, 4);    // 16
    p.fillRect(20, 2, 3, 3);   // 9
    m.fillRect(40, 10, 5, 2);  // 10
    struct Case {
        const char* what;
        std::optional<std::int64_t> maxBlobs, maxTotalArea, maxBlobArea;
        bool pass;
        const char* verdict;
    };
    const Case cases[] = {
        {"no rules", {}, {}, {}, true, "PASS"},
        {"three blobs allowed", 3, {}, {}, true, "PASS"},
        {"two blobs allowed", 2, {}, {}, false, "FAIL: 3 blobs, at most 2 allowed"},
        {"35 pixels allowed", {}, 35, {}, true, "PASS"},
        {"34 pixels allowed", {}, 34, {}, false, "FAIL: 35 px in all, at most 34 px allowed"},
        {"16 a blob allowed", {}, {}, 16, true, "PASS"},
        {"15 a blob allowed", {}, {}, 15, false, "FAIL: a blob of 16 px, at most 15 px allowed"},
        {"all three fail", 0, 0, 0, false,
         "FAIL: 3 blobs, at most 0 allowed; 35 px in all, at most 0 px allowed; a blob of 16 px, at most 0 px allowed"},
    };
    for (const Case& c : cases) {
        InspectionSettings s = settings(false, 2, 1);
        s.maxBlobs = c.maxBlobs;
        s.maxTotalArea = c.maxTotalArea;
        s.maxBlobArea = c.maxBlobArea;
        const InspectionResult& r = inspect(m, p, s);
        EXPECT_EQ(r.pass, c.pass) << c.what;
        EXPECT_EQ(InspectionReport::verdictText(r, s).toStdString(), c.verdict) << c.what;
    }
}

// The area is the logic operations' processing area: pixels outside it take no part, and a
// pixel moved out of it counts as black.
TEST_F(InspectionTest, OnlyTheAreaIsCompared)
{
    Bits m(80, 40);
    Bits p(80, 40);
    p.fillRect(70, 30, 5, 5);  // outside the area
    m.fillRect(10, 10, 8, 8);
    p.fillRect(10, 10, 8, 8);
    m.fillRect(40, 20, 4, 4);  // at the area's right edge
    p.fillRect(36, 20, 4, 4);
    const InspectionResult& r = inspect(m, p, settings(false, 0, 0), QelRect(5.4, 5, 43, 30));
    EXPECT_EQ(r.area, QRect(QPoint(5, 5), QPoint(43, 30)));
    ASSERT_EQ(r.blobs.size(), 2u);
    EXPECT_EQ(r.blobs[0].area, 16);
    EXPECT_EQ(r.blobs[1].area, 16);
    EXPECT_EQ(pixels(r.missing) + pixels(r.extra), 32);
}

TEST_F(InspectionTest, BadInputFailsWithAReasonAndLeavesNoResult)
{
    const Bits good = partImage(40, 30, 5);
    inspect(good, good);
    ASSERT_EQ(inspection.result().width, 40);
    QelImage grey;
    grey.setPicture(QImage(40, 30, QImage::Format_Grayscale8), 8, 0);
    QelImage small;
    small.setPicture(monoOf(Bits(39, 30)), 1, 0);
    QelImage mono;
    mono.setPicture(monoOf(good), 1, 0);
    const QelImage empty;
    InspectionSettings far;
    far.search = 65;
    InspectionSettings loose;
    loose.tolerance = 9;
    InspectionSettings inverted;
    inverted.minArea = 10;
    inverted.maxArea = 9;
    struct Case {
        const char* what;
        const QelImage& master;
        const QelImage& processing;
        QelRect area;
        InspectionSettings settings;
        int number;
        const char* text;
    };
    const Case cases[] = {
        {"no master", empty, mono, {-1, -1, -1, -1}, {}, QelError::NoPicture, "The master image holds no picture."},
        {"no processing", mono, empty, {-1, -1, -1, -1}, {}, QelError::NoPicture, "processing image holds no picture"},
        {"grey master", grey, mono, {-1, -1, -1, -1}, {}, QelError::WrongFormat, "The master image is not binary."},
        {"sizes differ", mono, small, {-1, -1, -1, -1}, {}, QelError::SizeMismatch, "40 x 30 and 39 x 30"},
        {"area outside", mono, mono, {40, 0, 60, 10}, {}, QelError::InvalidArgument, "holds no pixel"},
        {"search too far", mono, mono, {-1, -1, -1, -1}, far, QelError::InvalidArgument, "search range is 65"},
        {"tolerance too large", mono, mono, {-1, -1, -1, -1}, loose, QelError::InvalidArgument, "tolerance is 9"},
        {"maximum below minimum",
         mono,
         mono,
         {-1, -1, -1, -1},
         inverted,
         QelError::InvalidArgument,
         "maximum area is 9"},
    };
    for (const Case& c : cases) {
        inspect(good, good);
        try {
            inspection.Inspect(c.master, c.processing, c.area, c.settings);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), c.number) << c.what;
            EXPECT_TRUE(e.Description().contains(QLatin1String(c.text))) << e.Description().toStdString();
        }
        EXPECT_EQ(inspection.result().width, 0) << c.what;
        EXPECT_TRUE(inspection.result().missing.isNull()) << c.what;
        EXPECT_EQ(inspection.blobAt(10, 10), -1) << c.what;
    }
}

// Frame after frame of one size: the defect images are written into the same two buffers in
// turn while a holder (a display) keeps the last one, and into one when nobody does.
TEST_F(InspectionTest, FramesReuseTheirBuffers)
{
    const Bits m = partImage(100, 60, 8);
    Bits p = partImage(100, 60, 8, 1, 0);
    std::vector<const uchar*> seen;
    QImage shown;
    for (int frame = 0; frame < 6; ++frame) {
        p.set(frame, 0, true);
        shown = inspect(m, p).missing;
        seen.push_back(shown.constBits());
    }
    for (std::size_t i = 2; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i - 2]) << "frame " << i;
    shown = QImage();
    const uchar* alone = inspect(m, p).missing.constBits();
    EXPECT_EQ(inspect(m, p).missing.constBits(), alone);
}

// A master kept from one call to the next, then written in place (its buffer reused, as a new
// threshold binarizes into it) and then inspected in another area: each call gives what a new
// inspection gives for the same images, never what the master was before.
TEST_F(InspectionTest, AMasterChangedInPlaceIsSeen)
{
    const int width = 130, height = 50;
    Bits m = partImage(width, height, 9);
    const Bits p = partImage(width, height, 9, 2, 1);
    master.setPicture(monoOf(m), 1, 0);
    processing.setPicture(monoOf(p), 1, 0);
    struct Step {
        const char* what;
        int speckX;  // a speck written into the master in place, or none
        QelRect area;
        int tolerance;
    };
    const Step steps[] = {
        {"first", -1, QelRect(-1, -1, -1, -1), 0},
        {"unchanged", -1, QelRect(-1, -1, -1, -1), 0},
        {"another tolerance", -1, QelRect(-1, -1, -1, -1), 2},
        {"a speck written in place", 20, QelRect(-1, -1, -1, -1), 2},
        {"another speck", 100, QelRect(-1, -1, -1, -1), 2},
        {"the tolerance back", -1, QelRect(-1, -1, -1, -1), 0},
        {"another area", -1, QelRect(5, 3, 90, 45), 2},
    };
    const uchar* buffer = master.picture().constBits();
    for (const Step& step : steps) {
        if (step.speckX >= 0) {
            m.fillRect(step.speckX, 2, 4, 3);
            QImage pixels = master.takeBuffer(width, height, QImage::Format_Mono);
            for (int y = 2; y < 5; ++y)
                for (int x = step.speckX; x < step.speckX + 4; ++x)
                    MonoRow::set(pixels.scanLine(y), x);
            master.setPicture(std::move(pixels), 1, 0);
            ASSERT_EQ(master.picture().constBits(), buffer) << "the master was not written in place";
        }
        const InspectionSettings s = settings(true, 6, step.tolerance);
        const InspectionResult& kept = inspection.Inspect(master, processing, step.area, s);
        QelImage freshMaster;
        freshMaster.setPicture(monoOf(m), 1, 0);
        QelInspection fresh{1};
        const InspectionResult& expected = fresh.Inspect(freshMaster, processing, step.area, s);
        EXPECT_EQ(kept.area, expected.area) << step.what;
        EXPECT_EQ(kept.found, expected.found) << step.what;
        EXPECT_EQ(kept.differing, expected.differing) << step.what;
        EXPECT_EQ(kept.fit, expected.fit) << step.what;
        EXPECT_EQ(kept.blobs.size(), expected.blobs.size()) << step.what;
        EXPECT_EQ(unpack(kept.missing), unpack(expected.missing)) << step.what;
        EXPECT_EQ(unpack(kept.extra), unpack(expected.extra)) << step.what;
    }
}

TEST_F(InspectionTest, TheTableAsCsv)
{
    Bits m(50, 20);
    Bits p(50, 20);
    m.fillRect(3, 4, 5, 2);    // missing, 10
    p.fillRect(30, 10, 2, 1);  // extra, 2: below the minimum
    InspectionSettings s = settings(true, 3, 1);
    s.maxTotalArea = 5;
    const InspectionResult& r = inspect(m, p, s, QelRect(1, 2, 48, 18));
    const QString text = QString::fromUtf8(InspectionReport::csv(r, s, {"part, good.bmp", "camera\nframe 12"}));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QStringList expected = {
        "# master: part, good.bmp",
        "# processing: camera frame 12",
        "# area: left 1, top 2, width 48, height 17",
        "# shift: 0, 0 found within 3 px, 12 px differing, fit 0.00%; compared at 0, 0",
        "# tolerance: 1 px (square)",
        "# blobs counted: from 4 px to any size",
        "# rules: at most 0 blobs; at most 5 px in all",
        "# verdict: FAIL: 1 blob, at most 0 allowed; 10 px in all, at most 5 px allowed",
        "kind,area,left,top,width,height,cx,cy,counted,reason",
        "missing,10,3,4,5,2,5.00,4.50,true,",
        "extra,2,30,10,2,1,30.50,10.00,false,below the minimum area of 4 px",
        "",
    };
    EXPECT_EQ(lines, expected) << text.toStdString();
}

// The CSV and the defect image written to files: the image read back is the missing and the
// extra pixels together; a file that cannot be written fails with FileWrite and the old one
// stays.
TEST_F(InspectionTest, SavesTheTableAndTheDefectImage)
{
    Bits m = partImage(70, 40, 6);
    Bits p = partImage(70, 40, 6);
    m.fillRect(60, 2, 3, 3);
    p.fillRect(1, 35, 4, 3);
    const InspectionResult& r = inspect(m, p, settings(true, 4, 1));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    InspectionReport report;
    const QString csvPath = dir.filePath("blobs.csv");
    report.SaveCsv(csvPath, r, {}, {"m.bmp", "p.bmp"});
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll(), InspectionReport::csv(r, {}, {"m.bmp", "p.bmp"}));

    QelFileAccess files;
    const QString bmpPath = dir.filePath("defects.bmp");
    report.SaveDefects(bmpPath, r, files);
    QelImage back;
    files.setFileName(bmpPath);
    files.Load(back);
    ASSERT_TRUE(back.isBinary());
    Bits expected(70, 40);
    expected.fillRect(60, 2, 3, 3);
    expected.fillRect(1, 35, 4, 3);
    EXPECT_EQ(unpack(back.picture()), expected);

    try {
        report.SaveCsv(dir.filePath("no such folder/blobs.csv"), r, {}, {});
        ADD_FAILURE() << "no failure";
    } catch (const QelError& e) {
        EXPECT_EQ(e.Number(), QelError::FileWrite);
    }
    EXPECT_THROW(report.SaveDefects(dir.filePath("no such folder/d.bmp"), r, files), QelError);
    EXPECT_THROW(report.SaveDefects(bmpPath, InspectionResult(), files), QelError);
    files.setFileName(bmpPath);
    files.Load(back);
    EXPECT_EQ(unpack(back.picture()), expected) << "the old file was touched";
}

}  // namespace
