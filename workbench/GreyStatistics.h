#pragma once

#include "ThresholdMethods.h"

#include <cstdint>
#include <optional>

// What the histogram window says of a grey picture beside its histogram.
struct GreyStatistics {
    std::uint64_t pixels = 0;
    double mean = 0;
    double standardDeviation = 0;  // of all the pixels (divided by their number)
    int minimum = 0;               // the lowest grey value that occurs
    int maximum = 0;               // the highest
    int mode = 0;                  // the most frequent grey value, the lowest where several tie

    // Nothing for a histogram without pixels.
    static std::optional<GreyStatistics> of(const ThresholdMethods::Histogram& counts);
};
