// What a camera chain may be: hostile chains refused before they write or send anything, the
// bounds of the text, reasons that name rather than repeat, and the chains that cameras,
// recordings and network streams need, which keep working.

// GLib's headers first: they name a member "signals", which Qt's headers define as a word.
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include "image/QelImage.h"
#include "video/ChainAllowList.h"
#include "video/ChainPolicy.h"
#include "video/QelVideo.h"

#include "VideoFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// A socket on loopback that the test listens on: datagrams (UDP) or connections (TCP).
class LoopbackListener {
public:
    explicit LoopbackListener(int type) : m_fd(socket(AF_INET, type, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0
            || (type == SOCK_STREAM && listen(m_fd, 4) != 0))
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    // Whether a datagram or a connection arrives within a short while.
    bool reached() const
    {
        pollfd wait{m_fd, POLLIN, 0};
        return poll(&wait, 1, 300) > 0;
    }

private:
    int m_fd;
    int m_port = 0;
};

// A UDP port on loopback that nobody uses at the moment.
int freeUdpPort()
{
    return LoopbackListener(SOCK_DGRAM).port();
}

// Runs a pipeline of the test's own (never one of the video input's) to its end.
::testing::AssertionResult runToEnd(const QString& description)
{
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (error) {
        const std::string message = error->message;
        g_error_free(error);
        if (pipeline)
            gst_object_unref(pipeline);
        return ::testing::AssertionFailure() << message;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end =
        gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
    if (end)
        gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "did not run to its end";
}

// Recordings made once for the whole program, by pipelines of the test's own.
class Recordings {
public:
    static const Recordings& get()
    {
        static const Recordings made;
        return made;
    }
    QString h264;    // H.264 in MP4
    QString theora;  // Theora in Ogg: its demuxer is on no list
    bool ok = false;

private:
    Recordings()
    {
        h264 = m_dir.filePath(QStringLiteral("clip.mp4"));
        theora = m_dir.filePath(QStringLiteral("clip.ogg"));
        ok = runToEnd(QStringLiteral("videotestsrc num-buffers=20 ! video/x-raw,width=64,height=48 ! x264enc ! "
                                     "h264parse ! mp4mux ! filesink location=%1")
                          .arg(h264))
             && runToEnd(QStringLiteral("videotestsrc num-buffers=20 ! video/x-raw,width=64,height=48 ! theoraenc ! "
                                        "oggmux ! filesink location=%1")
                             .arg(theora));
    }
    QTemporaryDir m_dir;
};

// Every file below the folder with its size and time, to see that nothing was written.
QStringList contents(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        found << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    found.sort();
    return found;
}

// A chain that would write files or send frames. In the source %1 is the test's folder, %2 a
// UDP and %3 a TCP port on loopback where the test listens, %4 a recording of Theora in Ogg.
struct HostileCase {
    const char* name;
    const char* source;
    const char* element;  // the reason names it
};

void PrintTo(const HostileCase& c, std::ostream* out)
{
    *out << c.name;
}

class HostileChain : public VideoTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    LoopbackListener udp{SOCK_DGRAM};
    LoopbackListener tcp{SOCK_STREAM};
};

// Refused before anything starts, or stopped as soon as a bin adds what the chain may not
// hold: an existing file keeps its bytes, no file is made (also none relative to the working
// folder, which is the test's folder meanwhile), nothing is sent.
TEST_P(HostileChain, IsRefusedAndWritesOrSendsNothing)
{
    const HostileCase& c = GetParam();
    ASSERT_TRUE(Recordings::get().ok);
    ASSERT_GT(udp.port(), 0);
    ASSERT_GT(tcp.port(), 0);
    QFile existing(dir.filePath(QStringLiteral("kept.bin")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("bytes that were there before");
    existing.close();
    const QString source = QString::fromUtf8(c.source)
                               .replace(QLatin1String("%1"), dir.path())
                               .replace(QLatin1String("%2"), QString::number(udp.port()))
                               .replace(QLatin1String("%3"), QString::number(tcp.port()))
                               .replace(QLatin1String("%4"), Recordings::get().theora);
    const QString conf = writeConf(QStringLiteral("case.ini"), QStringLiteral("[Video]\nSource=\"%1\"\n").arg(source));
    const QStringList before = contents(dir.path());
    const QString working = QDir::currentPath();
    QDir::setCurrent(dir.path());
    open(conf, QelVideo::ConfigInvalid);
    QelImage image;
    for (int i = 0; i < 5 && video.status() == QelVideo::Ok; ++i)
        video.Grab(image);
    // The element as the failing one, not only inside the quoted chain.
    EXPECT_TRUE(video.LastReason().contains(QStringLiteral("(%1)").arg(QLatin1String(c.element))))
        << video.LastReason().toStdString();
    video.Close();
    QDir::setCurrent(working);

    EXPECT_FALSE(udp.reached()) << "frames were sent";
    EXPECT_FALSE(tcp.reached()) << "a connection was made";
    EXPECT_EQ(contents(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, HostileChain,
    ::testing::Values(
        HostileCase{
            "FileSinkInATeeBranch",
            "videotestsrc ! video/x-raw,width=16,height=16 ! tee name=t t. ! queue ! filesink location=%1/kept.bin "
            "t. ! queue",
            "filesink"},
        HostileCase{"UdpSinkInATeeBranch",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! tee name=t t. ! queue ! udpsink host=127.0.0.1 "
                    "port=%2 t. ! queue",
                    "udpsink"},
        HostileCase{"TcpSinkInATeeBranch",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! tee name=t t. ! queue ! tcpclientsink "
                    "host=127.0.0.1 port=%3 t. ! queue",
                    "tcpclientsink"},
        HostileCase{"MultiFileSink",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! tee name=t t. ! queue ! multifilesink "
                    "location=%1/frame%d.raw t. ! queue",
                    "multifilesink"},
        HostileCase{"SinkNestedInABin",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! tee name=t t. ! queue ! ( queue ! ( queue ! "
                    "filesink location=%1/kept.bin ) ) t. ! queue",
                    "filesink"},
        HostileCase{"SinkBinWithoutOutput",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! tee name=t t. ! queue ! splitmuxsink "
                    "muxer-factory=matroskamux location=%1/part%02d.mkv t. ! queue",
                    "splitmuxsink"},
        HostileCase{"FakeSinkInABranch",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! tee name=t t. ! queue ! fakesink t. ! queue",
                    "fakesink"},
        // A chain in an element-typed property is parsed into a bin that is no child of the
        // chain until the element adds it on its way to READY.
        HostileCase{"FileSinkInAnElementProperty",
                    "wrappercamerabinsrc video-source=\\\"videotestsrc ! tee name=t t. ! queue ! filesink "
                    "location=%1/kept.bin t. ! queue\\\"",
                    "wrappercamerabinsrc"},
        HostileCase{"UdpSinkInAnElementProperty",
                    "wrappercamerabinsrc video-source=\\\"videotestsrc ! tee name=t t. ! queue ! rtpvrawpay ! udpsink "
                    "host=127.0.0.1 port=%2 t. ! queue\\\"",
                    "wrappercamerabinsrc"},
        HostileCase{"PreviewFilter", "uvch264src preview-filter=\\\"queue ! filesink location=%1/kept.bin\\\"",
                    "uvch264src"},
        HostileCase{"TranscodeFilter",
                    "videotestsrc ! transcodebin video-filter=\\\"queue ! filesink location=%1/kept.bin\\\"",
                    "transcodebin"},
        // Elements that are no sinks but write files.
        HostileCase{"QueueWithATemporaryFile",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! queue2 temp-template=%1/buffer-XXXXXX", "queue2"},
        HostileCase{"DownloadBuffer",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! downloadbuffer temp-template=%1/buffer-XXXXXX",
                    "downloadbuffer"},
        HostileCase{"EncoderCacheFile",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! vp8enc multipass-cache-file=%1/kept.bin ! vp8dec",
                    "vp8enc"},
        HostileCase{"EncoderStatisticsFile",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! x264enc pass=pass1 ! "
                    "avdec_h264",
                    "x264enc"},
        HostileCase{"LibavEncoderStatisticsFile",
                    "videotestsrc ! video/x-raw,width=16,height=16 ! avenc_mpeg4 pass=pass1 ! avdec_mpeg4",
                    "avenc_mpeg4"},
        HostileCase{"DownloadOfAUri", "uridecodebin download=true uri=file://%4", "uridecodebin"},
        // One of each other kind that is not on the list.
        HostileCase{"Muxer", "videotestsrc ! video/x-raw,width=16,height=16 ! matroskamux ! matroskademux",
                    "matroskamux"},
        HostileCase{"Payloader", "videotestsrc ! video/x-raw,width=16,height=16 ! rtpvrawpay ! rtpvrawdepay",
                    "rtpvrawpay"},
        HostileCase{"ElementOnNoList", "videotestsrc ! video/x-raw,width=16,height=16 ! videobox top=2", "videobox"},
        // Added by a bin while the chain runs: the decoder bin's demuxer for Ogg is on no list.
        HostileCase{"AddedWhileRunning", "filesrc location=%4 ! decodebin", "oggdemux"}),
    [](const ::testing::TestParamInfo<HostileCase>& p) { return std::string(p.param.name); });

// Cameras on the network and recordings are sources, however they work inside (a stream
// camera's source keeps a back channel to the camera): none of them is refused as a sink.
// Nothing answers on these loopback addresses, so the Opens fail in their own ways.
TEST_F(VideoTest, NetworkAndFileSourcesAreNotTakenForSinks)
{
    for (const char* source :
         {"udpsrc address=127.0.0.1 port=0 caps=video/x-raw,format=GRAY8,width=8,height=8,"
          "framerate=1/1",
          "rtspsrc location=rtsp://127.0.0.1:1/camera ! rtpjpegdepay ! jpegdec", "filesrc location=absent.png ! pngdec",
          "multifilesrc location=absent%04d.png ! pngdec"}) {
        SCOPED_TRACE(source);
        video.setConfFile(
            writeConf(QStringLiteral("source.ini"),
                      QStringLiteral("[Video]\nSource=\"%1\"\nOpenTimeout=300\n").arg(QLatin1String(source))));
        video.Open();
        EXPECT_NE(video.status(), QelVideo::ConfigInvalid) << video.LastReason().toStdString();
        EXPECT_FALSE(video.LastReason().contains(QLatin1String("sink"))) << video.LastReason().toStdString();
    }
}

// A value that long is no camera's chain; it is refused before it is parsed, which for such
// lengths would take minutes.
TEST_F(VideoTest, SourceLongerThan64KiBIsRefusedUnparsed)
{
    struct Case {
        qsizetype properties;
        int status;
    };
    // " is-live=false" is 14 bytes: after "videotestsrc", 4680 of them end 4 bytes below 64 KiB,
    // 4681 end 10 bytes above; 750000 make 10 MB, which used to be parsed for minutes.
    for (const Case& c :
         {Case{4680, QelVideo::Ok}, Case{4681, QelVideo::ConfigInvalid}, Case{750000, QelVideo::ConfigInvalid}}) {
        QString source = QStringLiteral("videotestsrc");
        for (qsizetype i = 0; i < c.properties; ++i)
            source += QStringLiteral(" is-live=false");
        SCOPED_TRACE(source.size());
        open(writeConf(QStringLiteral("long.ini"), QStringLiteral("[Video]\nSource=%1\n").arg(source)), c.status);
        if (c.status != QelVideo::Ok) {
            EXPECT_TRUE(video.LastReason().contains(QLatin1String("65536"))) << video.LastReason().toStdString();
        }
    }
}

// The bounds of the text: counted before anything is parsed, so that a chain no camera needs
// is refused at once (such chains used to be parsed for minutes, on a thread that went on
// after Open had given up).
TEST_F(VideoTest, ChainTextIsBoundedBeforeItIsParsed)
{
    const auto chainOf = [](int elements) {
        QString chain = QStringLiteral("videotestsrc");
        for (int i = 1; i < elements; ++i)
            chain += QStringLiteral(" ! identity");
        return chain;
    };
    const auto nested = [](int depth) {
        return QStringLiteral("( ").repeated(depth) + QStringLiteral("videotestsrc")
               + QStringLiteral(" )").repeated(depth);
    };
    struct Case {
        const char* name;
        QString source;
        int status;
        const char* named;
    };
    const Case cases[] = {
        {"256 elements", chainOf(qel::video::ChainPolicy::MaxElements), QelVideo::Ok, ""},
        {"257 elements", chainOf(qel::video::ChainPolicy::MaxElements + 1), QelVideo::ConfigInvalid, "at most 256"},
        {"5000 elements", chainOf(5000), QelVideo::ConfigInvalid, "5000 elements"},
        {"nested 31 deep", nested(qel::video::ChainPolicy::MaxNesting - 1), QelVideo::Ok, ""},
        {"nested 33 deep", nested(qel::video::ChainPolicy::MaxNesting + 1), QelVideo::ConfigInvalid, "at most 32 deep"},
        {"3000 nested bins", nested(3000), QelVideo::ConfigInvalid, "3000 deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(writeConf(QStringLiteral("long.ini"), QStringLiteral("[Video]\nSource=\"%1\"\n").arg(c.source)), c.status);
        EXPECT_TRUE(video.LastReason().contains(QLatin1String(c.named))) << video.LastReason().toStdString();
        EXPECT_LT(video.LastReason().size(), 400) << "the reason repeats the chain";
        video.Close();
    }
}

// A long chain is named by its beginning and its end and the element at fault, never repeated.
TEST_F(VideoTest, ReasonNamesALongChainWithoutRepeatingIt)
{
    const QString source = QStringLiteral("videotestsrc") + QStringLiteral(" is-live=false").repeated(4000)
                           + QStringLiteral(" ! tee name=t t. ! queue ! fakesink t. ! queue");
    open(writeConf(QStringLiteral("long.ini"), QStringLiteral("[Video]\nSource=\"%1\"\n").arg(source)),
         QelVideo::ConfigInvalid);
    const QString reason = video.LastReason();
    EXPECT_TRUE(reason.contains(source.left(40))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(source.right(40))) << reason.toStdString();
    EXPECT_TRUE(reason.contains(QLatin1String("(fakesink)"))) << reason.toStdString();
    EXPECT_LT(reason.size(), 600) << reason.toStdString();
}

// Every factory on the allow-list is named in configs/README, which says what each is for.
TEST(ChainAllowList, EveryEntryIsDocumented)
{
    QFile readme(QStringLiteral(QEL_CONFIGS_README));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    for (const auto* e = qel::video::ChainAllowList::begin(); e != qel::video::ChainAllowList::end(); ++e)
        EXPECT_TRUE(text.contains(QLatin1String(e->factory))) << e->factory << " is not in configs/README";
}

// --- The chains that cameras, recordings and streams need keep working. ---

// An RTSP camera on loopback: the test's own server, sending JPEG over RTP on UDP with RTCP
// reports both ways (the source answers through a udpsink of its own making).
class RtspCamera {
public:
    RtspCamera()
    {
        gst_init(nullptr, nullptr);
        m_context = g_main_context_new();
        m_loop = g_main_loop_new(m_context, FALSE);
        m_server = gst_rtsp_server_new();
        gst_rtsp_server_set_address(m_server, "127.0.0.1");
        gst_rtsp_server_set_service(m_server, "0");
        GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
        gst_rtsp_media_factory_set_launch(factory,
                                          "( videotestsrc is-live=true ! video/x-raw,format=I420,width=64,height=48,"
                                          "framerate=30/1 ! jpegenc ! rtpjpegpay name=pay0 )");
        gst_rtsp_media_factory_set_shared(factory, TRUE);
        GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(m_server);
        gst_rtsp_mount_points_add_factory(mounts, "/camera", factory);
        g_object_unref(mounts);
        m_attached = gst_rtsp_server_attach(m_server, m_context) != 0;
        m_port = gst_rtsp_server_get_bound_port(m_server);
        m_thread = std::thread([this] { g_main_loop_run(m_loop); });
    }
    ~RtspCamera()
    {
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_object_unref(m_server);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    RtspCamera(const RtspCamera&) = delete;
    RtspCamera& operator=(const RtspCamera&) = delete;

    bool running() const { return m_attached && m_port > 0; }
    int port() const { return m_port; }

private:
    GMainContext* m_context;
    GMainLoop* m_loop;
    GstRTSPServer* m_server;
    bool m_attached = false;
    int m_port = 0;
    std::thread m_thread;
};

// JPEG over RTP sent to a UDP port on loopback, by a pipeline of the test's own.
class UdpCamera {
public:
    explicit UdpCamera(int port)
    {
        gst_init(nullptr, nullptr);
        m_pipeline =
            gst_parse_launch(QStringLiteral("videotestsrc is-live=true ! video/x-raw,format=I420,width=64,height=48,"
                                            "framerate=30/1 ! jpegenc ! rtpjpegpay ! udpsink host=127.0.0.1 "
                                            "port=%1")
                                 .arg(port)
                                 .toUtf8()
                                 .constData(),
                             nullptr);
        if (m_pipeline)
            gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~UdpCamera()
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }
    UdpCamera(const UdpCamera&) = delete;
    UdpCamera& operator=(const UdpCamera&) = delete;

private:
    GstElement* m_pipeline = nullptr;
};

// Each chain opens and delivers frames of its stream's size.
TEST_F(VideoTest, ChainsOfCamerasRecordingsAndStreamsDeliverFrames)
{
    ASSERT_TRUE(Recordings::get().ok);
    const RtspCamera rtsp;
    ASSERT_TRUE(rtsp.running());
    const int udpPort = freeUdpPort();
    const UdpCamera udp(udpPort);
    struct Case {
        const char* name;
        QString source;
    };
    const Case cases[] = {
        {"H.264 recording",
         QStringLiteral("filesrc location=%1 ! qtdemux ! h264parse ! avdec_h264").arg(Recordings::get().h264)},
        {"recording through the decoder bin",
         QStringLiteral("filesrc location=%1 ! decodebin").arg(Recordings::get().h264)},
        {"JPEG over RTP on UDP",
         QStringLiteral("udpsrc address=127.0.0.1 port=%1 caps=\\\"application/x-rtp,media=video,clock-rate=90000,"
                        "encoding-name=JPEG,payload=26\\\" ! rtpjitterbuffer ! rtpjpegdepay ! jpegdec")
             .arg(udpPort)},
        {"RTSP camera", QStringLiteral("rtspsrc location=rtsp://127.0.0.1:%1/camera latency=0 ! rtpjpegdepay ! jpegdec")
                            .arg(rtsp.port())},
        {"RTSP camera over TCP",
         QStringLiteral("rtspsrc location=rtsp://127.0.0.1:%1/camera protocols=tcp ! rtpjpegdepay ! jpegdec")
             .arg(rtsp.port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(writeConf(QStringLiteral("stream.ini"),
                       QStringLiteral("[Video]\nSource=\"%1\"\nOpenTimeout=10000\nGrabTimeout=5000\n").arg(c.source)),
             QelVideo::Ok);
        QelImage image;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
            EXPECT_EQ(image.Width(), 64);
            EXPECT_EQ(image.Height(), 48);
        }
        video.Close();
    }
}

}  // namespace
