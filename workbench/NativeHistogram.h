#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// The histogram of a picture's native grey values (more than 8 bits) over 0 .. top, in at most
// MaxBins bins of equal width: a 12-bit picture gets 1024 bins of 4 values, a 16-bit one 1024 of
// 64, so that a plot of a few hundred pixels still shows every bin's share. Values above top
// fall in the last bin.
struct NativeHistogram {
    static constexpr int MaxBins = 1024;

    int top = 0;
    int binWidth = 1;
    std::vector<std::uint64_t> counts;

    // native: Format_Grayscale16; 1 <= top <= 65535.
    static NativeHistogram of(const QImage& native, int top);
    int bins() const { return int(counts.size()); }

    // The lowest native value that the narrowing of [low, high] onto 0 .. 255 (GreyNarrowing)
    // makes grey level or above: where a threshold of the 8-bit grey stands in native values.
    // low < high; 0 <= level <= 255.
    static int lowestAtLevel(int low, int high, int level);
};
