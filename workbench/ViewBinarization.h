#pragma once

#include "kernels/LocalThreshold.h"
#include "kernels/ThresholdSweep.h"

#include <QString>

#include <optional>

class PreparedGrey;
class QelChangeImage;
class QelImage;

// A window of native grey values (an image of more than 8 bits) that maps [low, high] onto grey
// 0 .. 255 by the component's one narrowing rule, in place of the rule of the file or camera.
struct NativeWindow {
    int low = 0;
    int high = 0;
    friend bool operator==(const NativeWindow&, const NativeWindow&) = default;
};

// How a view turns its grey image into its binary image, beside the threshold box: the grey
// narrowed again from its native values with a window of the user's, a grey preparation (a
// local threshold method) and the sense of the threshold (dark objects, or a range whose low
// end is the box). All off is the plain binarization: white where the grey value is at or
// above the box's threshold.
struct ViewBinarization {
    std::optional<NativeWindow> native;          // none: the grey as its source narrowed it
    qel::kernels::LocalThresholdSettings local;  // method Global: no preparation
    bool dark = false;                           // white where the value is below the threshold
    std::optional<int> high;                     // white where box <= value <= high

    bool isPlain() const { return !native && local.method == qel::kernels::LocalMethod::Global && !dark && !high; }
    // Which values a threshold makes white: one rule for the counts, the plot and the curve.
    qel::kernels::ThresholdSweep::Sense sense() const { return {dark, high.value_or(255)}; }
    // Why these settings cannot apply with the box at low, or empty when they can: a native
    // window outside 0 .. 65535 or whose low end is not below its high one, a radius outside
    // MinRadius .. MaxRadius, k or R not a finite number (R not above 0), a range whose low end
    // is above its high one or whose high end is outside 0 .. 255, or dark objects and a range
    // at once.
    QString refusal(int low) const;
    // What makes the binary image at the box's threshold, in words for a report: "threshold N"
    // when plain, else each option on, e.g. "Sauvola r 15 k 0.5, dark objects below 90".
    QString describe(int threshold) const;
    static const char* methodName(qel::kernels::LocalMethod method);
    // Makes binary from grey at the box's threshold through the binarizer: the window and the
    // batch command both binarize here, so that they give the same pixels. A local method
    // binarizes grey's values relative to their local thresholds (prepared once per picture
    // and method in prepared). Returns the values the binarizer read: grey or the prepared ones.
    // A native window is the caller's to apply first (NarrowedGrey): grey is its result.
    const QelImage& apply(QelChangeImage& binarizer, PreparedGrey& prepared, const QelImage& grey, QelImage& binary,
                          int threshold) const;
    friend bool operator==(const ViewBinarization&, const ViewBinarization&) = default;
};
