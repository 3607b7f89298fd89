#pragma once

#include "ThresholdMethods.h"
#include "kernels/ThresholdSweep.h"

#include <array>
#include <cstdint>
#include <optional>

// How the binary image changes as the threshold moves: at every threshold t of 0 .. 255 the
// fraction of white pixels (grey >= t, or as the view's dark objects or range make them white) and
// the number of white blobs, with the widest plateau
// of the blob count and a word on whether the histogram has two modes at all.
struct StabilityCurve {
    using Blobs = std::array<std::uint32_t, 256>;

    // The widest plateau: the longest run of consecutive thresholds, among those that split
    // the grey values present (from the darkest one + 1 to the brightest one, so that neither
    // everything nor nothing is white), over which the blob count stays the same and is not
    // zero. Runs of equal length go to the lower one; its centre is (first + last) / 2,
    // rounded down.
    struct Plateau {
        int first = 0;
        int last = 0;
        std::uint32_t blobs = 0;
        int centre() const { return (first + last) / 2; }
    };

    // A histogram of one mode: Otsu's separability, the variance between the two classes at
    // Otsu's threshold over the total variance, below SingleModeBelow. One normal mode has
    // 2 / pi = 0.64, an even spread of grey values 0.75, two equal normal modes that lie about 3.1
    // standard deviations apart 0.70 and more apart more.
    static constexpr double SingleModeBelow = 0.7;

    std::array<double, 256> whiteFraction{};
    Blobs blobs{};
    std::optional<Plateau> plateau;
    std::optional<double> separability;  // none without two grey values

    bool singleMode() const { return separability && *separability < SingleModeBelow; }

    using Sense = qel::kernels::ThresholdSweep::Sense;

    // blobs counted in the same sense.
    static StabilityCurve of(const ThresholdMethods::Histogram& counts, const Blobs& blobs, Sense sense = {});
    static std::optional<Plateau> widestPlateau(const ThresholdMethods::Histogram& counts, const Blobs& blobs);
    static std::optional<double> otsuSeparability(const ThresholdMethods::Histogram& counts);
};
