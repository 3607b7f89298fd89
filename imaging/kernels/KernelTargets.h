#pragma once

#include "kernels/Kernels.h"

// What each target's translation unit provides: the row loops of the kernels, called on a
// band of rows [y0, y1) so that bands can run on different threads.
namespace qel::kernels::detail {

struct BinarizeJob {
    GreyPixels src;
    MonoOutput dst;
    int width;
    int low;   // 0 .. 256
    int high;  // -1 .. 255; the band low .. high is empty when low > high
};

// The area is already clipped to the image: 0 <= left <= right < width. Rows outside
// [top, bottom] are black; an empty area has top > bottom.
struct LogicJob {
    LogicOp op;
    MonoPixels a;
    MonoPixels b;
    MonoOutput dst;
    int width;
    int left, top, right, bottom;
};

struct HistogramJob {
    GreyPixels src;
    int width;
};

struct WhiteJob {
    MonoPixels src;
    int width;
};

// Grey pixels as display pixels: as grey, or white within the band low .. high and black
// elsewhere (low 0 .. 256, high -1 .. 255; every pixel black when low > high).
struct DisplayJob {
    GreyPixels src;
    DisplayOutput dst;
    int width;
    bool banded;
    int low;
    int high;
};

// --- The inspection's rows --------------------------------------------------------------------

// Packed binary rows as 64-bit words, each word's first pixel in its top bit, so that a shift
// by any number of pixels is two word shifts. Row y starts at words + y * stride. Each row has
// GuardWords words before and after its own, so that the loops may read the word past either
// edge of an area without asking where the row ends.
struct WordPixels {
    static constexpr int GuardWords = 1;
    const std::uint64_t* words;
    std::ptrdiff_t stride;
};
struct WordOutput {
    std::uint64_t* words;
    std::ptrdiff_t stride;
};

// An area in words: rows top..bottom, words first..last of each, whose masks keep the area's
// pixels of the two edge words (both masks apply when first == last). Rows of words hold zero
// outside the area's pixels, and the word on either side of the span is zero too.
struct WordArea {
    int top, bottom;
    int first, last;
    std::uint64_t firstMask, lastMask;
};

// Packed rows into words: the area's pixels, zero elsewhere in the span's words and in the word
// on either side; rowCounts[y] becomes the number of set pixels of row y in the area.
struct ToWordsJob {
    MonoPixels src;
    std::ptrdiff_t srcBytes;  // bytes of a source row that hold pixels
    WordOutput dst;
    WordArea area;
    std::uint32_t* rowCounts;
};

// The processing rows moved against the master by (dx, dy), |dx| <= 64: the pixel compared
// with master pixel (x, y) is processing pixel (x + dx, y + dy) when both are in the area, and
// none (black) when either is not.
struct ShiftedPair {
    WordPixels master;
    WordPixels processing;
    WordArea area;
    int dx, dy;
};

// The number of pixels of the area in which the master and the shifted processing rows differ.
// A band stops once its count is above limit, since such a shift cannot be the best one.
struct ScoreJob {
    ShiftedPair pair;
    const std::uint32_t* masterRowCounts;  // for rows whose partner row lies outside the area
    std::uint64_t limit;
};

// moved becomes the shifted processing rows (in the area's words, and the word on either side
// zero); masterNear and processingNear the master and the moved rows widened along the row by
// tolerance pixels to either side: the first half of a square neighbourhood.
struct SpreadJob {
    ShiftedPair pair;
    int tolerance;
    WordOutput moved;
    WordOutput masterNear;
    WordOutput processingNear;
    // False when masterNear already holds the master spread by this tolerance.
    bool spreadMaster;
};

// square becomes near, rows spread along themselves, widened across the rows by tolerance
// rows either way within the area's rows: the second half of the square neighbourhood, for
// the area's words.
struct SquareJob {
    WordPixels near;
    WordOutput square;
    WordArea area;
    int tolerance;
};

// missing: master pixels with no moved processing pixel within the square of tolerance around
// them; extra: moved processing pixels with no master pixel within it. Rows outside the area
// are black; every byte of each row is written.
struct DifferenceJob {
    WordPixels master;
    WordPixels moved;         // of SpreadJob
    WordPixels masterSquare;  // masterNear of SpreadJob made whole by SquareJob
    WordPixels processingNear;
    WordArea area;
    int tolerance;
    MonoOutput missing;
    MonoOutput extra;
};

// The set pixels of each column of the area's rows: counts[64 * j + i] grows by those of pixel
// i of word a.first + j, for the words j0 .. j1 - 1 of a call. counters holds 64 byte counters
// a word, zero before and after each call, so that calls on other words share nothing.
struct ColumnsJob {
    WordPixels rows;
    WordArea area;
    std::uint8_t* counters;
    std::uint32_t* counts;
};

struct InspectionKernels {
    void (*toWordsRows)(const ToWordsJob& job, int y0, int y1);
    void (*columnRows)(const ColumnsJob& job, int j0, int j1);
    std::uint64_t (*scoreRows)(const ScoreJob& job, int y0, int y1);
    void (*spreadRows)(const SpreadJob& job, int y0, int y1);
    void (*squareRows)(const SquareJob& job, int y0, int y1);
    void (*differenceRows)(const DifferenceJob& job, int y0, int y1);
    // The sum of |master[i] - processing[i]| over i < n, which the caller keeps below 2^32.
    std::uint32_t (*lineDifferences)(const std::int32_t* master, const std::int32_t* processing, int n);
};

struct TargetKernels {
    void (*binarizeRows)(const BinarizeJob& job, int y0, int y1);
    void (*logicRows)(const LogicJob& job, int y0, int y1);
    // Adds the counts of the band's pixels to counts[0 .. 255].
    void (*histogramRows)(const HistogramJob& job, int y0, int y1, std::uint64_t* counts);
    // The set pixels of the band's rows.
    std::uint64_t (*whiteRows)(const WhiteJob& job, int y0, int y1);
    void (*displayRows)(const DisplayJob& job, int y0, int y1);
    InspectionKernels inspection;
};

// The kernels of a target; a target the CPU cannot run falls back to the best one it can.
const TargetKernels& kernelsOf(Target target);

// Each target's file is compiled only for the processors that run it.
const TargetKernels& scalarKernels();
#if defined(__x86_64__)
const TargetKernels& sse2Kernels();
const TargetKernels& avx2Kernels();
const TargetKernels& avx512Kernels();
#elif defined(__aarch64__)
const TargetKernels& neonKernels();
#endif

}  // namespace qel::kernels::detail
