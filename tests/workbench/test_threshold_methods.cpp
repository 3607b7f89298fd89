// The automatic thresholds against plain references that work on the pixels themselves, each
// written from its method's definition, on fixtures chosen so that every pair of methods
// disagrees on at least one of them.
#include "ThresholdMethods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ThresholdMethods::Histogram;
using ThresholdMethods::Method;
using ThresholdMethods::Outcome;
using ThresholdMethods::Undefined;

// The reference's answer: a threshold or why there is none.
struct Expected {
    std::optional<double> t;
    Undefined why{};
};

using Pixels = std::vector<int>;

Pixels pixelsOf(const Histogram& counts)
{
    Pixels pixels;
    for (int v = 0; v < 256; ++v)
        pixels.insert(pixels.end(), counts[v], v);
    return pixels;
}

std::optional<Expected> degenerate(const Pixels& p)
{
    if (p.empty())
        return Expected{std::nullopt, Undefined::NoPixels};
    if (std::all_of(p.begin(), p.end(), [&](int v) { return v == p.front(); }))
        return Expected{std::nullopt, Undefined::OneGreyLevel};
    return std::nullopt;
}

// The pixels <= t and > t: how many and their mean (0 for none).
struct Split {
    double n0 = 0, m0 = 0, n1 = 0, m1 = 0;
};

Split split(const Pixels& p, double t)
{
    Split s;
    for (int v : p) {
        (v <= t ? s.n0 : s.n1) += 1;
        (v <= t ? s.m0 : s.m1) += v;
    }
    s.m0 = s.n0 > 0 ? s.m0 / s.n0 : 0;
    s.m1 = s.n1 > 0 ? s.m1 / s.n1 : 0;
    return s;
}

// --- References, each from its definition ------------------------------------------------------

// The between-class variance w0 * w1 * (m0 - m1)^2 in probabilities, maximal; lowest t of a tie.
Expected otsuReference(const Pixels& p)
{
    if (auto none = degenerate(p))
        return *none;
    double best = -1;
    int bestT = 0;
    const auto n = double(p.size());
    for (int t = 0; t < 256; ++t) {
        const Split s = split(p, t);
        if (s.n0 == 0 || s.n1 == 0)
            continue;
        const double variance = (s.n0 / n) * (s.n1 / n) * (s.m0 - s.m1) * (s.m0 - s.m1);
        if (variance > best * (1 + 1e-12)) {
            best = variance;
            bestT = t;
        }
    }
    return {bestT};
}

// The point of the longer tail (ends included, peak excluded) farthest below the straight line
// from the foot of the tail's last level to the top of the first highest bin.
Expected triangleReference(const Pixels& p)
{
    if (auto none = degenerate(p))
        return *none;
    Histogram h{};
    for (int v : p)
        ++h[v];
    const int lo = *std::min_element(p.begin(), p.end());
    const int hi = *std::max_element(p.begin(), p.end());
    int peak = lo;
    for (int v = lo; v <= hi; ++v)
        if (h[v] > h[peak])
            peak = v;
    const int end = peak - lo < hi - peak ? hi : lo;
    const double ex = end, px = peak, py = double(h[peak]);
    const double length = std::hypot(px - ex, py);
    double best = -1e300;
    int bestLevel = end;
    for (int step = 0; step < std::abs(peak - end); ++step) {
        const int x = end < peak ? end + step : end - step;
        // Signed distance from the line, positive below it.
        const double distance = (py * std::abs(x - ex) - std::abs(px - ex) * double(h[x])) / length;
        if (distance > best + 1e-9) {
            best = distance;
            bestLevel = x;
        }
    }
    return {bestLevel};
}

// Li and Tam's iteration on the pixels less the lowest one, from their mean, until a step is at
// most half a grey level, or the lower class is the lowest value alone.
Expected liReference(const Pixels& p)
{
    if (auto none = degenerate(p))
        return *none;
    const int lo = *std::min_element(p.begin(), p.end());
    Pixels q;
    for (int v : p)
        q.push_back(v - lo);
    double t = split(q, -1).m1;
    for (double previous = -1; std::abs(t - previous) > 0.5;) {
        previous = t;
        const Split s = split(q, previous);
        if (s.m0 == 0)
            break;
        t = (s.m0 - s.m1) / (std::log(s.m0) - std::log(s.m1));
    }
    return {t + lo};
}

// The lowest t whose class means average to t or to less than one grey level above it.
Expected isodataReference(const Pixels& p)
{
    if (auto none = degenerate(p))
        return *none;
    for (int t = 0; t < 256; ++t) {
        const Split s = split(p, t);
        const double distance = (s.m0 + s.m1) / 2 - t;
        if (s.n0 > 0 && s.n1 > 0 && distance >= 0 && distance < 1)
            return {t};
    }
    ADD_FAILURE() << "no Isodata fixed point";
    return {};
}

Expected meanReference(const Pixels& p)
{
    if (auto none = degenerate(p))
        return *none;
    return {std::accumulate(p.begin(), p.end(), 0.0) / double(p.size())};
}

// Smooth the occupied part of the histogram, edges mirrored, until it has two maxima (a bin
// where a rise, or the start, turns into a fall); the lowest bin between them.
Expected minimumReference(const Pixels& p)
{
    if (auto none = degenerate(p))
        return *none;
    const int lo = *std::min_element(p.begin(), p.end());
    const int hi = *std::max_element(p.begin(), p.end());
    std::vector<double> h(std::size_t(hi - lo + 1), 0.0);
    for (int v : p)
        h[std::size_t(v - lo)] += 1;
    std::vector<std::size_t> peaks;
    for (int round = 0; round < 10000; ++round) {
        std::vector<double> padded{h.front()};
        padded.insert(padded.end(), h.begin(), h.end());
        padded.push_back(h.back());
        for (std::size_t i = 0; i < h.size(); ++i)
            h[i] = (padded[i] + padded[i + 1] + padded[i + 2]) / 3;
        peaks.clear();
        int direction = 1;
        for (std::size_t i = 0; i + 1 < h.size(); ++i) {
            if (direction > 0 && h[i + 1] < h[i]) {
                peaks.push_back(i);
                direction = -1;
            } else if (direction < 0 && h[i + 1] > h[i]) {
                direction = 1;
            }
        }
        if (peaks.size() < 3) {
            if (peaks.size() != 2 || round == 9999)
                break;
            std::size_t lowest = peaks[0];
            for (std::size_t i = peaks[0]; i <= peaks[1]; ++i)
                if (h[i] < h[lowest])
                    lowest = i;
            return {double(lo) + double(lowest)};
        }
    }
    return {std::nullopt, Undefined::NeverBimodal};
}

Expected reference(Method method, const Pixels& p)
{
    switch (method) {
    case Method::Otsu: return otsuReference(p);
    case Method::Triangle: return triangleReference(p);
    case Method::Li: return liReference(p);
    case Method::Isodata: return isodataReference(p);
    case Method::Mean: return meanReference(p);
    case Method::Minimum: return minimumReference(p);
    }
    return {};
}

// --- Fixtures ------------------------------------------------------------------------------------

std::uint64_t bell(int v, double centre, double sigma, double height)
{
    return std::uint64_t(std::lround(height * std::exp(-0.5 * std::pow((v - centre) / sigma, 2))));
}

struct Fixture {
    const char* name;
    Histogram counts;
};

std::vector<Fixture> fixtures()
{
    Histogram bimodal{};   // a large dark mode and a smaller, wider bright one
    Histogram tail{};      // one mode with a long bright tail
    Histogram darkTail{};  // the same mirrored: the tail on the dark side
    Histogram twoLevels{};
    Histogram constant{};
    Histogram gap{};        // two modes with no pixels at all between them
    Histogram emptyBin{};   // Otsu's optimum falls on a bin with no pixels
    Histogram evenTails{};  // tails of the same length, one flat and one steep
    Histogram edgeComb{};   // a narrow mode at the darkest level, a comb, a broad mode
    for (int v = 0; v < 256; ++v) {
        bimodal[v] = bell(v, 70, 11, 400) + bell(v, 175, 19, 120);
        const std::uint64_t tailCount =
            v < 30 ? 0 : bell(v, 45, 5, 900) + std::uint64_t(std::lround(60 * std::exp(-(v - 45) / 55.0)));
        tail[v] = v <= 230 ? tailCount : 0;
        gap[v] = (v >= 30 && v <= 70 ? 20 + v % 7 : 0) + (v >= 150 && v <= 200 ? 12 + v % 5 : 0);
        emptyBin[v] = bell(v, 90, 14, 300) + bell(v, 160, 14, 300);
        evenTails[v] = v == 128 ? 1000 : (v >= 28 && v < 128 ? 5 : (v > 128 && v <= 228 ? bell(v, 128, 40, 600) : 0));
        edgeComb[v] = v < 10 || v > 240 ? 0 : bell(v, 10, 2, 40) + bell(v, 80, 20, 200) + 5 + std::uint64_t(v % 2) * 30;
    }
    for (int v = 0; v < 256; ++v)
        darkTail[255 - v] = tail[v];
    twoLevels[50] = 300;
    twoLevels[200] = 100;
    constant[77] = 500;
    emptyBin[std::size_t(*otsuReference(pixelsOf(emptyBin)).t)] = 0;
    return {{"Bimodal", bimodal},
            {"BrightTail", tail},
            {"DarkTail", darkTail},
            {"TwoLevels", twoLevels},
            {"Constant", constant},
            {"Gap", gap},
            {"EmptyBinAtOptimum", emptyBin},
            {"EvenTails", evenTails},
            {"DarkEdgeModeOnAComb", edgeComb},
            {"NoPixels", Histogram{}}};
}

struct Case {
    Fixture fixture;
    Method method;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.fixture.name << ", " << ThresholdMethods::name(c.method);
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const Fixture& f : fixtures())
        for (Method m : ThresholdMethods::Methods)
            all.push_back({f, m});
    return all;
}

class ThresholdMethod : public ::testing::TestWithParam<Case> {};

TEST_P(ThresholdMethod, AgreesWithItsDefinition)
{
    const Case& c = GetParam();
    const Outcome got = ThresholdMethods::compute(c.method, c.fixture.counts);
    const Expected want = reference(c.method, pixelsOf(c.fixture.counts));
    ASSERT_EQ(got.t.has_value(), want.t.has_value());
    if (!want.t) {
        EXPECT_EQ(got.why, want.why);
        return;
    }
    EXPECT_NEAR(*got.t, *want.t, 1e-6);
    // What Apply writes into the box makes white exactly the method's object pixels.
    const int box = ThresholdMethods::boxThreshold(*got.t);
    for (int v = 0; v < 256; ++v) {
        if (c.fixture.counts[v]) {
            EXPECT_EQ(v >= box, v > *want.t) << "grey " << v << ", t " << *want.t << ", box " << box;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ThresholdMethod, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return std::string(param.param.fixture.name) + "_"
                                    + ThresholdMethods::name(param.param.method);
                         });

// A method mixed up with another, or a reference that is, would pass the table above only if
// the two agreed on every fixture.
TEST(ThresholdMethodFixtures, TellEveryPairOfMethodsApart)
{
    // boxes[method][fixture]: the box threshold of the reference, -1 where it is undefined.
    std::map<Method, std::vector<int>> boxes;
    for (Method m : ThresholdMethods::Methods)
        for (const Fixture& f : fixtures()) {
            const Expected e = reference(m, pixelsOf(f.counts));
            boxes[m].push_back(e.t ? ThresholdMethods::boxThreshold(*e.t) : -1);
        }
    for (Method a : ThresholdMethods::Methods)
        for (Method b : ThresholdMethods::Methods) {
            if (a != b) {
                EXPECT_NE(boxes[a], boxes[b]) << ThresholdMethods::name(a) << " and " << ThresholdMethods::name(b);
            }
        }
}

// Values worked out by hand, so that a reference and the method cannot share a mistake.
TEST(ThresholdMethodFixtures, TwoLevelsAndAGapGiveTheHandWorkedValues)
{
    const auto all = fixtures();
    const auto counts = [&](const char* name) {
        return std::find_if(all.begin(), all.end(), [&](const Fixture& f) { return std::string(f.name) == name; })
            ->counts;
    };
    const Histogram two = counts("TwoLevels");
    // Every t from 50 to 199 splits the two levels alike; the lowest is taken.
    EXPECT_EQ(ThresholdMethods::otsu(two).t, 50.0);
    // (50 + 200) / 2 = 125 is its own fixed point.
    EXPECT_EQ(ThresholdMethods::isodata(two).t, 125.0);
    EXPECT_DOUBLE_EQ(*ThresholdMethods::mean(two).t, (300 * 50 + 100 * 200) / 400.0);
    // The tallest bin is 50, the longer tail runs up to 200: the line from (200, 0) to
    // (50, 300) lies highest above the empty bin next to the peak.
    EXPECT_EQ(ThresholdMethods::triangle(two).t, 51.0);
    // The bright level sits on the last bin, which never counts as a maximum.
    EXPECT_EQ(ThresholdMethods::minimum(two).why, Undefined::NeverBimodal);
    // Li: the mean 87.5 leaves the lowest level alone below it, whose logarithm (of 50 - 50)
    // is not defined, so the mean stays.
    EXPECT_DOUBLE_EQ(*ThresholdMethods::li(two).t, 50 + 37.5);

    EXPECT_EQ(ThresholdMethods::otsu(counts("Gap")).t, 70.0) << "the lowest t of the empty run";
}

struct BoxCase {
    double t;
    int box;
};

void PrintTo(const BoxCase& c, std::ostream* out)
{
    *out << "t " << c.t << " gives " << c.box;
}

class BoxThreshold : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxThreshold, IsTheFloorPlusOneClamped)
{
    EXPECT_EQ(ThresholdMethods::boxThreshold(GetParam().t), GetParam().box) << "t " << GetParam().t;
}

INSTANTIATE_TEST_SUITE_P(Values, BoxThreshold,
                         ::testing::Values(BoxCase{-3.0, 0}, BoxCase{-0.5, 0}, BoxCase{0.0, 1}, BoxCase{99.999, 100},
                                           BoxCase{100.0, 101}, BoxCase{100.5, 101}, BoxCase{253.9, 254},
                                           BoxCase{254.0, 255}, BoxCase{255.0, 255}, BoxCase{300.0, 255}),
                         [](const ::testing::TestParamInfo<BoxCase>& param) {
                             std::string name = "t" + std::to_string(param.param.t);
                             std::replace(name.begin(), name.end(), '.', '_');
                             std::replace(name.begin(), name.end(), '-', 'm');
                             return name;
                         });

}  // namespace
