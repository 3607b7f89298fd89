#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

class QelImage;

namespace qel::video {

// What a frame of the video input is: the caps that the end of the chain must meet, the check
// of a sample against them, and the copy of its rows into an image. A mapped frame is
// unmapped on every way out, including a throwing allocation.
class GreyFrame {
public:
    // The caps of a frame at the size and rate asked for; 0 leaves that to the source. The
    // caller owns them.
    static GstCaps* caps(int width, int height, int rateNum, int rateDen);

    GreyFrame() = default;
    GreyFrame(const GreyFrame&) = delete;
    GreyFrame& operator=(const GreyFrame&) = delete;
    ~GreyFrame();

    // Maps the sample's buffer for reading; false when it is not such a frame.
    bool map(GstSample* sample);
    // The image becomes an 8-bit grey picture of the mapped frame; throws QelError when the
    // picture cannot be made, and then leaves the image as it was.
    void copyInto(QelImage& image) const;

private:
    GstVideoFrame m_frame{};
    bool m_mapped = false;
};

}  // namespace qel::video
