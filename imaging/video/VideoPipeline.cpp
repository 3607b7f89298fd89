#include "video/VideoPipeline.h"

#include "video/AravisInterfaces.h"
#include "video/ChainPolicy.h"
#include "video/GreyFrame.h"

#include <QRegularExpression>

#include <cstring>
#include <vector>

namespace qel::video {
namespace {

// The converter that the video input puts after the chain of a configuration.
constexpr char conversionName[] = "qel-grey-conversion";

QelVideo::Status statusFor(const GError* error, QelVideo::Status otherwise)
{
    if (error->domain == GST_RESOURCE_ERROR
        && (error->code == GST_RESOURCE_ERROR_NOT_FOUND || error->code == GST_RESOURCE_ERROR_OPEN_READ
            || error->code == GST_RESOURCE_ERROR_OPEN_WRITE || error->code == GST_RESOURCE_ERROR_OPEN_READ_WRITE))
        return QelVideo::SourceMissing;
    if (error->domain == GST_CORE_ERROR && error->code == GST_CORE_ERROR_MISSING_PLUGIN)
        return QelVideo::SourceMissing;
    return otherwise;
}

// The element that failed, GStreamer's message, and the text of its debug message where that
// adds something (it holds the cause: "reason not-negotiated", "No such file or directory").
// The debug text's first line only says where in GStreamer's sources it was raised.
QelVideo::Status statusForMessage(GstMessage* message, QelVideo::Status otherwise, QString& why)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString element = QStringLiteral("\"%1\"").arg(QString::fromUtf8(GST_MESSAGE_SRC_NAME(message)));
    if (GST_IS_ELEMENT(GST_MESSAGE_SRC(message)))
        if (GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(GST_MESSAGE_SRC(message))))
            element += QStringLiteral(" (%1)").arg(QString::fromUtf8(gst_plugin_feature_get_name(factory)));
    why = QStringLiteral("the element %1 failed: %2").arg(element, QString::fromUtf8(error->message));
    const QString details = QString::fromUtf8(debug).section(QLatin1Char('\n'), 1).simplified();
    if (!details.isEmpty() && !why.contains(details))
        why += QStringLiteral(" (%1)").arg(details);
    const QelVideo::Status status = statusFor(error, otherwise);
    g_error_free(error);
    g_free(debug);
    return status;
}

}  // namespace

QString OpenResult::timeoutReason(int timeoutMs) const
{
    switch (stage) {
    case Preparing:
        return QStringLiteral("GStreamer was still starting when OpenTimeout, %1 ms, ran out.").arg(timeoutMs);
    case Building:
        return QStringLiteral("the chain was still being built, which opens a camera that it names, when "
                              "OpenTimeout, %1 ms, ran out; is the camera there and does it answer?")
            .arg(timeoutMs);
    default: return QStringLiteral("the video pipeline did not start within OpenTimeout, %1 ms.").arg(timeoutMs);
    }
}

VideoPipeline::~VideoPipeline()
{
    if (m_pipeline)
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
}

QelVideo::Status VideoPipeline::build(const QelVideoConf& conf, QString& why)
{
    // The converter is parsed with the source so that a source may end in caps
    // ("v4l2src ! video/x-raw,width=640"), which a description cannot end with on its own;
    // with it, the description is always a chain, so the parse gives a bin. Only the
    // converter's output leaves the bin: an input of the chain that is free now (after a
    // demuxer or a network source, linked once their streams are known) must stay free for
    // that link.
    const QByteArray description = (conf.source + QStringLiteral(" ! videoconvert name=") + conversionName).toUtf8();
    GError* error = nullptr;
    Element source(gst_parse_bin_from_description_full(description.constData(), FALSE, nullptr,
                                                       GST_PARSE_FLAG_FATAL_ERRORS, &error));
    if (error || !source) {
        const bool missing =
            error && error->domain == GST_PARSE_ERROR && error->code == GST_PARSE_ERROR_NO_SUCH_ELEMENT;
        why =
            QStringLiteral("Video/Source %1: %2")
                .arg(ChainPolicy::quoted(conf.source), error ? ChainPolicy::shortened(QString::fromUtf8(error->message))
                                                             : QStringLiteral("cannot be built"));
        if (error)
            g_error_free(error);
        return missing ? QelVideo::SourceMissing : QelVideo::ConfigInvalid;
    }
    gst_object_ref_sink(source.get());
    const Element conversion(gst_bin_get_by_name(GST_BIN(source.get()), conversionName));
    const Pad converted(conversion ? gst_element_get_static_pad(conversion.get(), "src") : nullptr);
    if (!converted || gst_pad_is_linked(converted.get())) {
        why = QStringLiteral("Video/Source %1 must end in a free video output.").arg(ChainPolicy::quoted(conf.source));
        return QelVideo::ConfigInvalid;
    }
    gst_element_add_pad(source.get(), gst_ghost_pad_new("src", converted.get()));

    const QelVideo::Status allowed = ChainPolicy::check(GST_BIN(source.get()), conf.source, why);
    if (allowed != QelVideo::Ok)
        return allowed;
    ChainPolicy::resolveLocations(GST_BIN(source.get()), conf.folder);

    m_pipeline.reset(gst_pipeline_new(nullptr));
    gst_object_ref_sink(m_pipeline.get());
    gst_bin_add(GST_BIN(m_pipeline.get()), GST_ELEMENT(gst_object_ref(source.get())));
    m_chain = GST_BIN(source.get());
    std::vector<const char*> factories{"videoscale"};
    if (conf.frameRateNum > 0)
        factories.push_back("videorate");
    factories.insert(factories.end(), {"capsfilter", "appsink"});
    std::vector<GstElement*> chain{source.get()};
    for (const char* factory : factories) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (!element) {
            why = QStringLiteral("the GStreamer element %1 is not installed.").arg(QLatin1String(factory));
            return QelVideo::SourceMissing;
        }
        gst_bin_add(GST_BIN(m_pipeline.get()), element);
        chain.push_back(element);
    }

    const Caps caps(GreyFrame::caps(conf.width, conf.height, conf.frameRateNum, conf.frameRateDen));
    g_object_set(chain[chain.size() - 2], "caps", caps.get(), nullptr);
    // Only the newest frame is kept: a grab never returns a frame that waited in a queue.
    sink = GST_APP_SINK(chain.back());
    g_object_set(sink, "max-buffers", guint(1), "drop", TRUE, "enable-last-sample", FALSE, nullptr);

    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1])) {
            why = QStringLiteral("the grey conversion cannot be linked to Video/Source %1.")
                      .arg(ChainPolicy::quoted(conf.source));
            return QelVideo::ConfigInvalid;
        }

    // From here on, whatever a bin of the chain adds is checked as it is added, before it can
    // leave NULL.
    g_signal_connect(m_pipeline.get(), "deep-element-added", G_CALLBACK(elementAdded), m_refusal.get());
    m_bus.reset(gst_element_get_bus(m_pipeline.get()));
    grabTimeoutMs = conf.grabTimeoutMs;
    return QelVideo::Ok;
}

VideoPipeline::Refusal::~Refusal()
{
    for (GstElement* element : kept)
        gst_object_unref(element);
}

// On the thread of the bin that adds: the element is kept in NULL and taken out of its bin
// (the bin's own pointer to it stays valid), and an error on the bus ends the waits.
void VideoPipeline::elementAdded(GstBin* pipeline, GstBin* bin, GstElement* element, gpointer data)
{
    const QString why = ChainPolicy::refusedWhenAdded(element);
    if (why.isEmpty())
        return;
    gst_element_set_locked_state(element, TRUE);
    auto* refusal = static_cast<Refusal*>(data);
    {
        const std::lock_guard lock(refusal->mutex);
        if (refusal->why.isEmpty())
            refusal->why = QStringLiteral("while the chain ran, %1 added what it may not hold, so the chain was "
                                          "stopped: %2")
                               .arg(QStringLiteral("\"%1\"").arg(QString::fromUtf8(GST_ELEMENT_NAME(bin))), why);
        refusal->kept.push_back(GST_ELEMENT(gst_object_ref(element)));
    }
    gst_bin_remove(bin, element);
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED, why.toUtf8().constData());
    gst_element_post_message(GST_ELEMENT(pipeline), gst_message_new_error(GST_OBJECT(pipeline), error, nullptr));
    g_error_free(error);
}

bool VideoPipeline::refused(QString& why) const
{
    const std::lock_guard lock(m_refusal->mutex);
    if (m_refusal->why.isEmpty())
        return false;
    why = m_refusal->why;
    return true;
}

QelVideo::Status VideoPipeline::start(const QDeadlineTimer& deadline, int timeoutMs, QString& why)
{
    // A live source (a camera) stamps frames with its capture time; a sink that waits for
    // that time plus the source's latency would hand out every frame one frame period late.
    // Recordings and test patterns keep the clock so that they play at their frame rate.
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_NO_PREROLL)
        g_object_set(sink, "sync", FALSE, nullptr);
    gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING);
    constexpr auto watched =
        GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_ASYNC_DONE);
    for (;;) {
        GstState state = GST_STATE_VOID_PENDING;
        const GstStateChangeReturn ret = gst_element_get_state(m_pipeline.get(), &state, nullptr, 0);
        if (refused(why))
            return QelVideo::ConfigInvalid;
        if (ret == GST_STATE_CHANGE_FAILURE || state == GST_STATE_PLAYING) {
            // An element that failed has put its reason on the bus already.
            if (Message error{gst_bus_pop_filtered(m_bus.get(), GST_MESSAGE_ERROR)})
                return statusForMessage(error.get(), QelVideo::StartFailed, why);
            if (ret != GST_STATE_CHANGE_FAILURE)
                return endedWithoutFrame(why) ? QelVideo::EndOfStream : QelVideo::Ok;
            why = QStringLiteral("the video pipeline could not be started.");
            return QelVideo::StartFailed;
        }
        const qint64 left = deadline.remainingTime();
        Message message;
        if (left > 0)
            message.reset(gst_bus_timed_pop_filtered(m_bus.get(), msToNs(left), watched));
        if (!message) {
            why = QStringLiteral("the video pipeline did not start within OpenTimeout, %1 ms.").arg(timeoutMs);
            return QelVideo::StartFailed;
        }
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            return refused(why) ? QelVideo::ConfigInvalid : statusForMessage(message.get(), QelVideo::StartFailed, why);
        // Frames still held are grabbed before the end is reported.
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            return endedWithoutFrame(why) ? QelVideo::EndOfStream : QelVideo::Ok;
    }
}

bool VideoPipeline::endedWithoutFrame(QString& why) const
{
    if (!gst_app_sink_is_eos(sink))
        return false;
    why = QStringLiteral("the video source ended without delivering a frame.");
    return true;
}

void VideoPipeline::listen(std::shared_ptr<FrameListener> to)
{
    m_listener = std::move(to);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink*, gpointer data) {
        (*static_cast<FrameListener*>(data))();
        return GST_FLOW_OK;
    };
    callbacks.eos = [](GstAppSink*, gpointer data) { (*static_cast<FrameListener*>(data))(); };
    gst_app_sink_set_callbacks(sink, &callbacks, m_listener.get(), nullptr);
    // The messages stay on the bus for Grab; only their arrival is told.
    gst_bus_set_sync_handler(
        m_bus.get(),
        [](GstBus*, GstMessage* message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                (*static_cast<FrameListener*>(data))();
            return GST_BUS_PASS;
        },
        m_listener.get(), nullptr);
}

void VideoPipeline::drainBus()
{
    if (streamStatus == QelVideo::Ok && refused(streamText))
        streamStatus = QelVideo::ConfigInvalid;
    while (Message message{gst_bus_pop(m_bus.get())})
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR && streamStatus == QelVideo::Ok)
            streamStatus = statusForMessage(message.get(), QelVideo::StreamFailed, streamText);
}

void VideoPipeline::decideNarrowing(const QelVideoConf& conf, QStringList& notes)
{
    using kernels::GreyNarrowing;
    const Pad pad(gst_element_get_static_pad(GST_ELEMENT(sink), "sink"));
    const Caps caps(gst_pad_get_current_caps(pad.get()));
    if (GreyFrame::bitsOf(caps.get()) != 16)
        return;
    // The depth a source says it has: a GenICam camera's pixel format (Mono10, Mono12, ...).
    int sourceBits = GreyNarrowing::MaxBits;
    QString said;
    GstElement* camera = nullptr;
    forEach(gst_bin_iterate_recurse(m_chain), [&camera](gpointer object) {
        auto* element = GST_ELEMENT(object);
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory && std::strcmp(gst_plugin_feature_get_name(factory), "aravissrc") == 0)
            camera = GST_ELEMENT(gst_object_ref(element));
        return camera == nullptr;
    });
    if (camera) {
        const QString format = AravisInterfaces::pixelFormat(camera);
        gst_object_unref(camera);
        const QRegularExpressionMatch mono = QRegularExpression(QStringLiteral("^Mono(\\d+)$")).match(format);
        const int bits = mono.hasMatch() ? mono.captured(1).toInt() : 0;
        if (bits >= GreyNarrowing::MinBits && bits <= GreyNarrowing::MaxBits) {
            sourceBits = bits;
            said = QStringLiteral("the camera's pixel format %1").arg(format);
        }
    }
    const QString frames = QStringLiteral("frames of 16-bit grey become 8-bit");
    if (conf.low) {
        narrowing = GreyNarrowing::range(*conf.low, *conf.high);
        nativeMax = said.isEmpty() ? *conf.high : (1 << sourceBits) - 1;
        notes << QStringLiteral("%1 by Video/Low=%2 and Video/High=%3.").arg(frames).arg(*conf.low).arg(*conf.high);
        if (!said.isEmpty() && *conf.high > (1 << sourceBits) - 1)
            notes << QStringLiteral("%1 has values up to %2; Video/High=%3 holds.")
                         .arg(said)
                         .arg((1 << sourceBits) - 1)
                         .arg(*conf.high);
        return;
    }
    const int bits = conf.significantBits.value_or(sourceBits);
    narrowing = GreyNarrowing::significantBits(bits);
    nativeMax = narrowing.high();
    notes << QStringLiteral("%1 by their top 8 of %2 significant bits (%3).")
                 .arg(frames)
                 .arg(bits)
                 .arg(conf.significantBits ? QStringLiteral("Video/SignificantBits")
                      : said.isEmpty()     ? QStringLiteral("neither a key nor the camera says otherwise")
                                           : said);
    if (conf.significantBits && !said.isEmpty() && *conf.significantBits != sourceBits)
        notes << QStringLiteral("%1 says %2 significant bits; Video/SignificantBits=%3 holds.")
                     .arg(said)
                     .arg(sourceBits)
                     .arg(*conf.significantBits);
}

bool VideoPipeline::frameSize(int& width, int& height) const
{
    const Pad pad(gst_element_get_static_pad(GST_ELEMENT(sink), "sink"));
    const Caps caps(gst_pad_get_current_caps(pad.get()));
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps.get()))
        return false;
    width = GST_VIDEO_INFO_WIDTH(&info);
    height = GST_VIDEO_INFO_HEIGHT(&info);
    return true;
}

QelVideo::Status VideoPipeline::open(const QelVideoConf& conf, const QDeadlineTimer& deadline,
                                     std::shared_ptr<FrameListener> listener, OpenResult& result)
{
    QString& why = result.why;
    if (!gstReady(why))
        return QelVideo::StartFailed;
    // Before the source is built: the camera element opens its camera as soon as it is named.
    if (conf.aravisInterfaces) {
        const QelVideo::Status status = AravisInterfaces::enableOnly(*conf.aravisInterfaces, why);
        if (status != QelVideo::Ok)
            return status;
    }
    result.stage = OpenResult::Building;
    auto pipeline = std::make_unique<VideoPipeline>();
    QelVideo::Status status = pipeline->build(conf, why);
    if (status != QelVideo::Ok)
        return status;
    pipeline->listen(std::move(listener));
    result.stage = OpenResult::Starting;
    status = pipeline->start(deadline, conf.openTimeoutMs, why);
    if (status != QelVideo::Ok)
        return status;
    pipeline->decideNarrowing(conf, result.notes);
    result.pipeline = std::move(pipeline);
    return status;
}

}  // namespace qel::video
