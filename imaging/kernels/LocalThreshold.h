#pragma once

#include "kernels/Kernels.h"

#include <cstdint>
#include <vector>

namespace qel::kernels {

// How each pixel's threshold is found. Global is one threshold for the whole image; the others
// take it from the mean m and the standard deviation s of the grey values in the square window
// of side 2 radius + 1 centred on the pixel, clipped to the image (the window of a pixel near
// the edge holds fewer pixels, none made up):
//   LocalMean   t = m                                        (exact: no rounding at all)
//   Niblack     t = m + k s                                  (k usually -0.2)
//   Sauvola     t = m (1 + k (s / R - 1))                    (k usually 0.5, R = 128)
//   Phansalkar  t = m (1 + p e^(-q m / 255) + k (s / R - 1)) (k 0.25, R = 127.5, p = 2, q = 10;
//               the published form on grey values scaled to 0 .. 1, written in grey units)
enum class LocalMethod { Global, LocalMean, Niblack, Sauvola, Phansalkar };

struct LocalThresholdSettings {
    static constexpr int MinRadius = 3;
    static constexpr int MaxRadius = 255;

    LocalMethod method = LocalMethod::Global;
    int radius = 15;
    double k = 0;
    double r = 128;

    // The usual parameters of a method, at the default radius.
    static LocalThresholdSettings defaults(LocalMethod method);
    friend bool operator==(const LocalThresholdSettings&, const LocalThresholdSettings&) = default;
};

// The threshold of a pixel from its window's mean and standard deviation, in double precision:
// the definition itself, for the readout and as the reference of the kernel.
double localThreshold(const LocalThresholdSettings& settings, double mean, double deviation);

namespace detail {

// One row of the preparation, as each target runs it: the row `entering` joins the column sums
// of the window and `leaving` leaves them (each a row of zeros where there is none), then the
// prefix sums of the column sums give every pixel's window. The window of pixel x spans the
// columns [max(0, x - radius), min(width - 1, x + radius)] and `height` rows; prefix entry i holds
// columns 0 .. i - 1. Sums are kept modulo 2^32; squares too where every window's sum of squares
// is below 2^32 (radius <= 127), in 64 bits otherwise: differences of prefix sums are exact.
template <typename Square> struct LocalThresholdRow {
    const std::uint8_t* grey;
    const std::uint8_t* entering;
    const std::uint8_t* leaving;
    std::uint32_t* columns;
    std::uint32_t* columnSquares;
    // Prefix sums, width + 1 entries, written; SumsMargin entries before them are zero, and as
    // many after them are a row's to use (the vector rows repeat the row's totals there, so that
    // windows beyond the row's ends need no clipping).
    std::uint32_t* sums;
    static constexpr int SumsMargin = LocalThresholdSettings::MaxRadius + 16;
    Square* squares;  // as the sums
    // Column x: ceil(2^27 / the width of its window), which divides by that width exactly
    // (LocalThreshold.cpp says when), for the AVX-512 row of the mean.
    const std::uint32_t* widthMultipliers;
    int radius;
    std::int32_t height;
    int width;
    std::uint8_t* out;
    bool deviation;  // false: the method uses the mean alone, and the squares are left alone
};

struct LocalThresholdParameters {
    LocalMethod method;
    float k;
    float inverseR;
    const float* exponentials;  // Phansalkar's p e^(-q m / 255) at m = i / 16, i = 0 .. 4080
};

template <typename Square>
using LocalThresholdRowFunction = void (*)(const LocalThresholdRow<Square>&, const LocalThresholdParameters&);

void localThresholdRowScalar(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p);
void localThresholdRowScalar(const LocalThresholdRow<std::uint64_t>& row, const LocalThresholdParameters& p);
#if defined(__x86_64__)
void localThresholdRowAvx2(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p);
void localThresholdRowAvx2(const LocalThresholdRow<std::uint64_t>& row, const LocalThresholdParameters& p);
// The column sums alone, moved down by a row.
void localThresholdColumnsAvx2(const LocalThresholdRow<std::uint32_t>& row);
void localThresholdColumnsAvx2(const LocalThresholdRow<std::uint64_t>& row);
// AVX-512: 16 pixels a step, with 32-bit squares, the column sums and their prefix sums in one
// pass; rows narrower than 16 pixels as the AVX2 row does them.
void localThresholdRowAvx512(const LocalThresholdRow<std::uint32_t>& row, const LocalThresholdParameters& p);
#endif

}  // namespace detail

// Turns a grey image into the grey image *relative to its local thresholds*: each pixel becomes
// 128 + floor(grey - t), kept within 0 .. 255. So a global threshold of 128 on the result applies
// the method exactly, and any other threshold b moves every local threshold by b - 128: a pixel
// is white at b exactly when grey - t >= b - 128 (b = 0 makes every pixel white, as it does on a
// grey image). The object keeps its buffers between calls of the same width, so that a camera
// frame costs no allocation.
//
// The kernel sums each window with running column sums and computes the statistics in the
// same IEEE operations, in the same order, on every target (no fused multiply-add), so that its
// results are the same bytes on every processor. Runs on the calling thread.
class LocalThreshold {
public:
    // dst may not overlap src. Global copies src.
    void prepare(GreyPixels src, Size size, const LocalThresholdSettings& settings, std::uint8_t* dst,
                 std::ptrdiff_t dstStride, Options options = {});

    // The radius a window can use on an image of this size: a window wider than the image
    // holds the whole image anyway.
    static int usableRadius(Size size, int radius);

    // The local threshold at one pixel, from the definition (the readout's value).
    static double thresholdAt(GreyPixels src, Size size, const LocalThresholdSettings& settings, int x, int y);

private:
    template <typename Square>
    void prepareRows(GreyPixels src, Size size, int radius, const detail::LocalThresholdParameters& parameters,
                     std::uint8_t* dst, std::ptrdiff_t dstStride, Target target);

    std::vector<std::uint8_t> m_zeros;
    std::vector<std::uint32_t> m_columnSums;
    std::vector<std::uint32_t> m_columnSquares;
    std::vector<std::uint32_t> m_prefixSums;
    std::vector<std::uint64_t> m_prefixSquares;
    std::vector<std::uint32_t> m_widthMultipliers;
};

}  // namespace qel::kernels
