#pragma once

#include "video/QelVideo.h"

#include <QString>

#include <gst/gst.h>

namespace qel::video {

// What a camera chain from a configuration file may be (configs/README): it only delivers
// video. It holds only elements of the allow-list (ChainAllowList), at any depth, in bins and
// in the values of element-typed properties; no element but the reading sources names a file;
// it starts with a source and ends in a free video output; relative file names are the
// configuration's own. The text is bounded before it is parsed, the parsed chain is checked
// while nothing of it has left NULL, and what a bin adds while the chain runs is checked as it
// is added.
class ChainPolicy {
public:
    // Far beyond any camera's chain; parsing grows with the square of a chain's length and
    // recurses with its nesting.
    static constexpr int MaxElements = 256;
    static constexpr int MaxNesting = 32;

    // Ok, or ConfigInvalid with why: the elements and the nesting of bins and quoted values,
    // counted on the text before it is parsed.
    static QelVideo::Status checkText(const QString& source, QString& why);
    // Ok, or ConfigInvalid with why, which names the element at fault.
    static QelVideo::Status check(GstBin* chain, const QString& source, QString& why);
    // Why an element that a bin of the chain added while it ran may not stay there, with all
    // it holds; empty when it may.
    static QString refusedWhenAdded(GstElement* element);
    // Files named by the chain ("location" properties) are found under the configuration's
    // folder when the file gives a relative path.
    static void resolveLocations(GstBin* chain, const QString& folder);
    // A chain quoted in a reason, a long one by its first and last few dozen characters, so
    // that the reason names it without repeating it.
    static QString quoted(const QString& source);
    // Text of GStreamer's that may quote the chain (a value that cannot be set): a long one by
    // its first and last few hundred characters.
    static QString shortened(const QString& message);
};

}  // namespace qel::video
