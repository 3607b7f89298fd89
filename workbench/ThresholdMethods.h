#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Automatic thresholds, computed from the 256-bin histogram of a grey image.
//
// Every method gives a value t on the grey scale and calls the pixels with grey > t its object
// pixels, as scikit-image's threshold_* functions do. The workbench makes white the pixels with
// grey >= threshold, so the threshold that whitens exactly the object pixels is floor(t) + 1
// (boxThreshold).
//
// Like scikit-image on integer images, the methods that work bin by bin use the bins from the
// lowest to the highest grey value that occurs, not all 256: the empty bins beyond them would
// move Otsu's ties, the edges of Minimum's smoothing and Li's logarithms. A histogram without
// pixels, or with a single grey value, has no threshold by any method.
namespace ThresholdMethods {

using Histogram = std::array<std::uint64_t, 256>;

enum class Method { Otsu, Triangle, Li, Isodata, Mean, Minimum };

// Why a method has no threshold for a histogram.
enum class Undefined { NoPixels, OneGreyLevel, NeverBimodal };

struct Outcome {
    std::optional<double> t;  // empty when the method is undefined for the histogram
    Undefined why{};          // set when t is empty
};

// Otsu (1979): the t that maximizes the variance between the classes <= t and > t; the lowest
// such t where several tie (a run of empty bins gives equal variances).
Outcome otsu(const Histogram& counts);
// Zack, Rogers and Latt (1977): on the side of the peak with the longer tail, the level
// farthest below the line from the peak to the end of that tail. Ties go to the level nearest
// that end.
Outcome triangle(const Histogram& counts);
// Li and Tam (1998), minimum cross-entropy: the fixed point of t = (mb - mf) / (ln mb - ln mf),
// mb and mf the mean grey values (less the lowest one) of the classes <= t and > t, iterated
// from the mean until a step moves t by at most half a grey level. Stops early when the class
// <= t holds only the lowest grey value.
Outcome li(const Histogram& counts);
// Ridler and Calvard (1978), Isodata: the lowest t that is a fixed point of
// t = (mean of grey <= t + mean of grey > t) / 2, to within one grey level below that mean.
Outcome isodata(const Histogram& counts);
// The mean grey value.
Outcome mean(const Histogram& counts);
// Prewitt and Mendelsohn (1966): the histogram is smoothed with a running mean of three bins
// (the edge bins mirrored) until it has exactly two local maxima, at most 10000 times; t is
// the lowest bin between the two maxima. Undefined (NeverBimodal) when the smoothing reaches
// fewer than two maxima, or needs all 10000 rounds. A maximum is where a rise (or the first
// bin) is followed by a fall, so the last bin never counts as one.
Outcome minimum(const Histogram& counts);

// The methods in the order the histogram window lists them: a new method is a value of
// Method, its function above and a row here, in the enum's order.
struct MethodRow {
    Method method;
    const char* name;
    Outcome (*compute)(const Histogram& counts);
};
inline constexpr std::array Table{
    MethodRow{Method::Otsu, "Otsu", otsu}, MethodRow{Method::Triangle, "Triangle", triangle},
    MethodRow{Method::Li, "Li", li},       MethodRow{Method::Isodata, "Isodata", isodata},
    MethodRow{Method::Mean, "Mean", mean}, MethodRow{Method::Minimum, "Minimum", minimum},
};

// Row i holds the method whose value is i: the histogram window fills its labels by row and
// finds them by value, and compute and name look rows up by value.
constexpr bool rowsInEnumOrder()
{
    for (std::size_t i = 0; i < Table.size(); ++i)
        if (Table[i].method != Method(i))
            return false;
    return true;
}
static_assert(rowsInEnumOrder(), "the rows of ThresholdMethods::Table must follow the order of Method");

inline constexpr auto Methods = [] {
    std::array<Method, Table.size()> methods{};
    for (std::size_t i = 0; i < Table.size(); ++i)
        methods[i] = Table[i].method;
    return methods;
}();

Outcome compute(Method method, const Histogram& counts);
const char* name(Method method);

// The workbench threshold whose white pixels are exactly the object pixels of t:
// floor(t) + 1, clamped to 0..255.
int boxThreshold(double t);

}  // namespace ThresholdMethods
