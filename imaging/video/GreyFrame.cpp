/*
 * Turns GStreamer samples in 8-bit or 16-bit grey into an 8-bit picture, and hands over the 16-bit
 * values beside it. The caps offered name the same three formats that the depth lookup knows, and
 * other formats are refused. A frame must be mapped successfully before copyInto() reads it, and
 * the destructor unmaps it. Native pictures of little-endian frames share the sample's memory,
 * while big-endian ones are swapped copies.
 */
#include "video/GreyFrame.h"

#include "image/QelImage.h"

#include <cstdint>
#include <cstring>

namespace qel::video {
namespace {

// Zero means a format this code does not handle; map() and nativePicture() refuse such frames.
int bitsOfFormat(GstVideoFormat format)
{
    switch (format) {
    case GST_VIDEO_FORMAT_GRAY8: return 8;
    case GST_VIDEO_FORMAT_GRAY16_LE:
    case GST_VIDEO_FORMAT_GRAY16_BE: return 16;
    default: return 0;
    }
}

// Every format but GRAY16_BE gives Little, GRAY8 too, so the depth is tested first.
kernels::ByteOrder orderOf(GstVideoFormat format)
{
    return format == GST_VIDEO_FORMAT_GRAY16_BE ? kernels::ByteOrder::Big : kernels::ByteOrder::Little;
}

// Big-endian values in this processor's order (little-endian).
void swapRow(const std::uint16_t* from, std::uint16_t* to, int width)
{
    // For 0x1234 stored big-endian, from[x] reads 0x3412: the shifts give 0x34 and 0x341200, and
    // the cast drops the excess, leaving 0x1234.
    for (int x = 0; x < width; ++x)
        to[x] = static_cast<std::uint16_t>(from[x] >> 8 | from[x] << 8);
}

// A mapped frame that a picture holds until the picture goes.
struct HeldFrame {
    GstVideoFrame frame{};
    GstSample* sample = nullptr;

    // QImage calls this once the last picture sharing the mapped pixels is gone.
    static void release(void* held)
    {
        auto* h = static_cast<HeldFrame*>(held);
        gst_video_frame_unmap(&h->frame);
        gst_sample_unref(h->sample);
        delete h;
    }
};

}  // namespace

// The caller owns the returned caps. A size or rate of zero or less stays open for negotiation;
// rateDen counts only with a positive rateNum.
GstCaps* GreyFrame::caps(int width, int height, int rateNum, int rateDen)
{
    GstCaps* caps = gst_caps_from_string("video/x-raw,format={GRAY8,GRAY16_LE,GRAY16_BE}");
    if (width > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, width, nullptr);
    if (height > 0)
        gst_caps_set_simple(caps, "height", G_TYPE_INT, height, nullptr);
    if (rateNum > 0)
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, rateNum, rateDen, nullptr);
    return caps;
}

int GreyFrame::bitsOf(const GstCaps* caps)
{
    GstVideoInfo info;
    return caps && gst_video_info_from_caps(&info, caps) ? bitsOfFormat(GST_VIDEO_INFO_FORMAT(&info)) : 0;
}

QImage GreyFrame::nativePicture(GstSample* sample)
{
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) || bitsOfFormat(GST_VIDEO_INFO_FORMAT(&info)) != 16)
        return {};
    // On the heap, because the mapping must outlive this call: release() deletes it later, or the
    // failure path below does.
    auto* held = new HeldFrame;
    if (!gst_video_frame_map(&held->frame, &info, buffer, GST_MAP_READ)) {
        delete held;
        return {};
    }
    held->sample = gst_sample_ref(sample);
    // Built from const data, so writing to the picture makes Qt copy it first and the mapped
    // buffer stays unchanged.
    QImage picture(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&held->frame, 0)),
                   GST_VIDEO_FRAME_WIDTH(&held->frame), GST_VIDEO_FRAME_HEIGHT(&held->frame),
                   GST_VIDEO_FRAME_PLANE_STRIDE(&held->frame, 0), QImage::Format_Grayscale16, HeldFrame::release, held);
    if (orderOf(GST_VIDEO_INFO_FORMAT(&info)) == kernels::ByteOrder::Little)
        return picture;
    QImage swapped(picture.size(), QImage::Format_Grayscale16);
    for (int y = 0; y < picture.height(); ++y)
        swapRow(reinterpret_cast<const std::uint16_t*>(picture.constScanLine(y)),
                reinterpret_cast<std::uint16_t*>(swapped.scanLine(y)), picture.width());
    return swapped;
}

GreyFrame::~GreyFrame()
{
    if (m_mapped)
        gst_video_frame_unmap(&m_frame);
}

// No reference to the sample is taken, yet copyInto() may use it again, so the caller must keep it
// until then.
bool GreyFrame::map(GstSample* sample)
{
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps) || bitsOfFormat(GST_VIDEO_INFO_FORMAT(&info)) == 0)
        return false;
    m_mapped = gst_video_frame_map(&m_frame, &info, buffer, GST_MAP_READ);
    m_sample = sample;
    return m_mapped;
}

void GreyFrame::copyInto(QelImage& image, const kernels::GreyNarrowing& narrowing, int nativeMax,
                         QImage& swapBuffer) const
{
    const int width = GST_VIDEO_FRAME_WIDTH(&m_frame);
    const int height = GST_VIDEO_FRAME_HEIGHT(&m_frame);
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&m_frame, 0);
    const auto* bits = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&m_frame, 0));
    const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&m_frame);
    const bool deep = bitsOfFormat(format) == 16;
    const bool swapped = deep && orderOf(format) == kernels::ByteOrder::Big;
    // Every buffer before the picture's own, as takeBuffer may take the image's picture.
    if (swapped && (swapBuffer.size() != QSize(width, height) || !swapBuffer.isDetached()))
        swapBuffer = QelImage::newPicture(width, height, QImage::Format_Grayscale16);
    // The frame's stride is its own and need not match the picture's; native values in the
    // host's order are narrowed as one row where both have rows without gaps.
    QImage picture = image.takeBuffer(width, height, QImage::Format_Grayscale8);
    if (deep && !swapped) {
        narrowing.rows(reinterpret_cast<const std::uint16_t*>(bits), stride, picture.bits(), picture.bytesPerLine(),
                       width, height);
    } else {
        for (int y = 0; y < height; ++y) {
            // Rows start a stride apart, but only width pixels are copied: with width 641 and
            // stride 644 in GRAY8, row 2 starts at byte 1288 and its last 3 bytes are skipped.
            const uchar* row = bits + qsizetype(y) * stride;
            if (!deep) {
                std::memcpy(picture.scanLine(y), row, size_t(width));
            } else {
                auto* host = reinterpret_cast<std::uint16_t*>(swapBuffer.scanLine(y));
                swapRow(reinterpret_cast<const std::uint16_t*>(row), host, width);
                narrowing.row(host, picture.scanLine(y), width);
            }
        }
    }
    // The last frame's native values go now, rather than wait beside the image as a spare that
    // only a file's reader would take: a sample goes back to the camera, a swap buffer is free
    // for the next frame.
    image.setFileDetails({});
    image.setPicture(std::move(picture), 8, 0);
    // The swap buffer is passed as a QImage sharing its pixels. While that share lives,
    // isDetached() above is false and the next big-endian frame gets a new buffer, so values
    // already handed out are not overwritten. In the little-endian case nativePicture() maps the
    // sample anew, so the picture does not depend on this object's mapping.
    if (deep)
        image.setFileDetails(
            {swapped ? swapBuffer : nativePicture(m_sample), nativeMax, 1, narrowing.low(), narrowing.high()});
}

}  // namespace qel::video
