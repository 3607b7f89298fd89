#pragma once

#include "kernels/GreyNarrowing.h"

#include <QImage>

#include <gst/gst.h>
#include <gst/video/video.h>

class QelImage;

namespace qel::video {

// What a frame of the video input is: 8-bit grey, or 16-bit grey in either byte order (a
// camera of 10 to 16 bits), which the one narrowing rule makes 8-bit. It owns the caps that
// the end of the chain must meet, the check of a sample against them, and the rows' way into
// an image. A mapped frame is unmapped on every way out, including a throwing allocation.
class GreyFrame {
public:
    // The caps of a frame at the size and rate asked for; 0 leaves that to the source. 8-bit
    // grey comes first, so that a source of 8 bits or of colour is converted to it. The
    // caller owns them.
    static GstCaps* caps(int width, int height, int rateNum, int rateDen);
    // The depth of frames of these caps: 8 or 16; 0 when they are no such frames.
    static int bitsOf(const GstCaps* caps);
    // The frame of a 16-bit sample as a 16-bit grey picture in this processor's byte order,
    // holding the sample (or a copy, for the other byte order); null for an 8-bit one.
    static QImage nativePicture(GstSample* sample);

    GreyFrame() = default;
    GreyFrame(const GreyFrame&) = delete;
    GreyFrame& operator=(const GreyFrame&) = delete;
    ~GreyFrame();

    // Maps the sample's buffer for reading; false when it is not such a frame. The sample must
    // outlive the mapping.
    bool map(GstSample* sample);
    // The image becomes an 8-bit grey picture of the mapped frame, its rows copied or
    // narrowed by the rule. A 16-bit frame keeps its native values beside the picture
    // (QelImage::FileDetails, with nativeMax and the rule's range): shared with the sample
    // when they are in this processor's byte order, else swapped row by row as they are
    // narrowed into swapBuffer, which becomes a new picture unless it is one of the frame's size
    // that nobody else holds. Throws QelError when the picture cannot be made, and then leaves
    // the image as it was.
    void copyInto(QelImage& image, const kernels::GreyNarrowing& narrowing, int nativeMax, QImage& swapBuffer) const;

private:
    GstVideoFrame m_frame{};
    GstSample* m_sample = nullptr;
    bool m_mapped = false;
};

}  // namespace qel::video
