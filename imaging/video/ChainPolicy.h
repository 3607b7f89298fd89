#pragma once

#include "video/QelVideo.h"

#include <QString>

#include <gst/gst.h>

namespace qel::video {

// What a camera chain from a configuration file may be (configs/README): it only delivers
// video, it never writes a file or sends anything, and relative file names are the
// configuration's own. Checked on the parsed chain while nothing of it has been opened.
class ChainPolicy {
public:
    // Ok, or ConfigInvalid with why, which names the element at fault.
    static QelVideo::Status check(GstBin* chain, const QString& source, QString& why);
    // Files named by the chain ("location" properties) are found under the configuration's
    // folder when the file gives a relative path.
    static void resolveLocations(GstBin* chain, const QString& folder);
    // A chain quoted in a reason, shortened so that a long one does not fill the box.
    static QString quoted(const QString& source);
};

}  // namespace qel::video
