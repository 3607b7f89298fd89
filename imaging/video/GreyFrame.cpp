#include "video/GreyFrame.h"

#include "image/QelImage.h"

#include <cstring>

namespace qel::video {

GstCaps* GreyFrame::caps(int width, int height, int rateNum, int rateDen)
{
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "GRAY8", nullptr);
    if (width > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, width, nullptr);
    if (height > 0)
        gst_caps_set_simple(caps, "height", G_TYPE_INT, height, nullptr);
    if (rateNum > 0)
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, rateNum, rateDen, nullptr);
    return caps;
}

GreyFrame::~GreyFrame()
{
    if (m_mapped)
        gst_video_frame_unmap(&m_frame);
}

bool GreyFrame::map(GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_GRAY8)
        return false;
    m_mapped = gst_video_frame_map(&m_frame, &info, buffer, GST_MAP_READ);
    return m_mapped;
}

void GreyFrame::copyInto(QelImage& image) const
{
    const int width = GST_VIDEO_FRAME_WIDTH(&m_frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&m_frame);
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&m_frame, 0);
    const auto* bits = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&m_frame, 0));
    // Rows one by one: the frame's stride is its own and need not match the picture's.
    QImage picture = image.takeBuffer(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), bits + qsizetype(y) * stride, size_t(width));
    image.setPicture(std::move(picture), 8, 0);
}

}  // namespace qel::video
