/*
 * Holds the table of permitted GStreamer element factories and looks a factory name up in it.
 * ChainPolicy calls find() for each element it walks over and refuses the chain when the answer is
 * null. The lookup compares names and nothing more: where an element sits and what its properties
 * name are checked by ChainPolicy afterwards, so an entry here is necessary but not sufficient.
 * The table is constant, so the pointers handed out stay valid and need no lock.
 */
#include "video/ChainAllowList.h"

#include <cstring>
#include <iterator>

namespace qel::video {
namespace {

using Kind = ChainAllowList::Kind;

// A new row admits its element to every chain, unless onlyInside is set. With onlyInside,
// ChainPolicy accepts the element just when a running bin added it below an element of that
// factory: a udpsink written in Video/Source is refused, one that rtspsrc adds is accepted. Fields
// are filled by position, so a row that sets onlyInside must also spell out prefix. File-naming
// properties are still checked for listed elements: queue2 passes here, but a changed
// temp-template is refused because "template" is one of ChainPolicy's words.
const ChainAllowList::Entry kEntries[] = {
    {"videotestsrc", Kind::Source, "test patterns"},
    {"v4l2src", Kind::Source, "webcams and capture cards (Video4Linux)"},
    {"libcamerasrc", Kind::Source, "cameras through libcamera"},
    {"aravissrc", Kind::Source, "GigE Vision and USB3 Vision cameras (Aravis)"},
    {"filesrc", Kind::Source, "a recording in one file"},
    {"multifilesrc", Kind::Source, "recorded frames, one file each"},
    {"udpsrc", Kind::Source, "a stream that a camera sends over UDP"},
    {"tcpclientsrc", Kind::Source, "a stream read from a camera's TCP port"},
    {"rtspsrc", Kind::Source, "an RTSP camera"},
    {"souphttpsrc", Kind::Source, "an HTTP camera (MJPEG)"},
    {"uridecodebin", Kind::Source, "a recording or stream by URI, decoded"},
    {"urisourcebin", Kind::Source, "a recording or stream by URI"},
    {"appsrc", Kind::Source, "fed only by a program: from a configuration, a camera that sends nothing"},
    {"qtdemux", Kind::Demuxer, "MP4 and QuickTime recordings"},
    {"matroskademux", Kind::Demuxer, "Matroska and WebM recordings"},
    {"avidemux", Kind::Demuxer, "AVI recordings"},
    {"tsdemux", Kind::Demuxer, "MPEG transport streams"},
    {"multipartdemux", Kind::Demuxer, "MJPEG over HTTP"},
    {"h264parse", Kind::Parser, "H.264 streams"},
    {"h265parse", Kind::Parser, "H.265 streams"},
    {"jpegparse", Kind::Parser, "JPEG frames"},
    {"pngparse", Kind::Parser, "PNG frames"},
    {"mpeg4videoparse", Kind::Parser, "MPEG-4 video streams"},
    {"mpegvideoparse", Kind::Parser, "MPEG-1 and MPEG-2 video streams"},
    {"vp9parse", Kind::Parser, "VP9 streams"},
    {"av1parse", Kind::Parser, "AV1 streams"},
    {"rawvideoparse", Kind::Parser, "raw frames read from a file"},
    {"videoparse", Kind::Parser, "raw frames read from a file (older element)"},
    {"rtph264depay", Kind::Depayloader, "H.264 over RTP"},
    {"rtph265depay", Kind::Depayloader, "H.265 over RTP"},
    {"rtpjpegdepay", Kind::Depayloader, "JPEG over RTP"},
    {"rtpvrawdepay", Kind::Depayloader, "raw video over RTP"},
    {"rtpmp4vdepay", Kind::Depayloader, "MPEG-4 video over RTP"},
    {"rtpvp8depay", Kind::Depayloader, "VP8 over RTP"},
    {"rtpvp9depay", Kind::Depayloader, "VP9 over RTP"},
    {"rtpjitterbuffer", Kind::Depayloader, "RTP packets put back in order"},
    {"jpegdec", Kind::Decoder, "JPEG and MJPEG"},
    {"pngdec", Kind::Decoder, "PNG"},
    {"avdec_", Kind::Decoder, "the decoders of libav (H.264, H.265, MJPEG, MPEG-4, ...)", true},
    {"openh264dec", Kind::Decoder, "H.264"},
    {"vp8dec", Kind::Decoder, "VP8"},
    {"vp9dec", Kind::Decoder, "VP9"},
    {"v4l2h264dec", Kind::Decoder, "H.264 in hardware (Video4Linux)"},
    {"v4l2h265dec", Kind::Decoder, "H.265 in hardware (Video4Linux)"},
    {"v4l2jpegdec", Kind::Decoder, "JPEG in hardware (Video4Linux)"},
    {"decodebin", Kind::Decoder, "the decoder a stream needs, chosen by GStreamer"},
    {"videoconvert", Kind::Converter, "pixel formats"},
    {"videoconvertscale", Kind::Converter, "pixel formats and sizes"},
    {"autovideoconvert", Kind::Converter, "pixel formats, by whichever converter fits"},
    {"bayer2rgb", Kind::Converter, "the raw frames of colour sensors"},
    {"videoflip", Kind::Converter, "rotation and mirroring"},
    {"videocrop", Kind::Converter, "cropping"},
    {"deinterlace", Kind::Converter, "interlaced video"},
    {"videoscale", Kind::Converter, "scaling"},
    {"videorate", Kind::Filter, "the frame rate"},
    {"capsfilter", Kind::Filter, "caps written in the chain (video/x-raw,width=...)"},
    {"identity", Kind::Filter, "passes frames on unchanged"},
    {"queue", Kind::Flow, "a thread boundary"},
    {"queue2", Kind::Flow, "buffering in memory (a temporary file only through temp-template, refused)"},
    {"multiqueue", Kind::Flow, "buffering of several streams"},
    {"tee", Kind::Flow, "branches"},
    {"bin", Kind::Flow, "a group written as ( ... )"},
    {"typefind", Kind::Working, "what a stream holds, for the decoders"},
    {"parsebin", Kind::Working, "the parsers a stream needs, for decodebin"},
    {"rtpbin", Kind::Working, "an RTSP source's RTP sessions"},
    {"rtpsession", Kind::Working, "an RTSP source's RTP sessions"},
    {"rtpssrcdemux", Kind::Working, "an RTSP source's RTP sessions"},
    {"rtpptdemux", Kind::Working, "an RTSP source's RTP sessions"},
    {"rtpstorage", Kind::Working, "an RTSP source's RTP sessions"},
    {"udpsink", Kind::Working, "an RTSP source's reports back to its camera", false, "rtspsrc"},
    {"fakesrc", Kind::Working, "an RTSP source's first packets, which open the way back from its camera", false,
     "rtspsrc"},
};

}  // namespace

// Takes a non-null, zero-terminated name and compares it case-sensitively, row by row, until the
// first match. ChainPolicy turns an element without a factory into null itself and does not ask
// here.
const ChainAllowList::Entry* ChainAllowList::find(const char* factory)
{
    // A prefix row compares just its own length: for "avdec_" that is 6 characters, so
    // "avdec_h264" and "avdec_mjpeg" both match. Other rows need the whole name, so "queue2" does
    // not match the row "queue" and finds its own. No other row starts with "avdec_", so the order
    // of the rows does not change a result.
    for (const Entry& e : kEntries)
        if (e.prefix ? std::strncmp(factory, e.factory, std::strlen(e.factory)) == 0
                     : std::strcmp(factory, e.factory) == 0)
            return &e;
    return nullptr;
}

// With end(), gives the rows in table order, for listing them.
const ChainAllowList::Entry* ChainAllowList::begin()
{
    return std::begin(kEntries);
}

// One past the last row; not to be dereferenced.
const ChainAllowList::Entry* ChainAllowList::end()
{
    return std::end(kEntries);
}

}  // namespace qel::video
