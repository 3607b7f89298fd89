#include "video/QelVideo.h"

#include "image/QelError.h"
#include "image/QelImage.h"
#include "video/QelVideoConf.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

template <auto Free> struct GFree {
    template <typename T> void operator()(T* p) const { Free(p); }
};
template <typename T, auto Free> using GOwned = std::unique_ptr<T, GFree<Free>>;

using Element = GOwned<GstElement, gst_object_unref>;
using Bus = GOwned<GstBus, gst_object_unref>;
using Pad = GOwned<GstPad, gst_object_unref>;
using Sample = GOwned<GstSample, gst_sample_unref>;
using Message = GOwned<GstMessage, gst_message_unref>;
using Caps = GOwned<GstCaps, gst_caps_unref>;

constexpr GstClockTime msToNs(qint64 ms)
{
    return GstClockTime(ms) * GST_MSECOND;
}

// GStreamer may be initialised once per process, from whichever thread opens first.
bool gstReady(QString& why)
{
    static std::once_flag once;
    static bool ok = false;
    static QString error;
    std::call_once(once, [] {
        GError* e = nullptr;
        ok = gst_init_check(nullptr, nullptr, &e);
        if (!ok)
            error = QStringLiteral("GStreamer cannot start: %1").arg(e ? QString::fromUtf8(e->message) : QString());
        if (e)
            g_error_free(e);
    });
    why = error;
    return ok;
}

// The part of Aravis that chooses which camera interfaces discovery and opening use. Aravis is
// loaded at run time so that the component works without it; the aravissrc element links the
// same library, so the choice made here is the one it sees.
class AravisInterfaces {
public:
    static QelVideo::Status enableOnly(const QStringList& wanted, QString& why)
    {
        static std::mutex mutex;
        const std::lock_guard lock(mutex);
        const AravisInterfaces& api = instance();
        if (!api.m_count) {
            why = QStringLiteral("Aravis (libaravis-0.8) is not installed.");
            return QelVideo::SourceMissing;
        }
        QStringList known;
        for (unsigned i = 0; i < api.m_count(); ++i)
            known << QString::fromUtf8(api.m_id(i));
        for (const QString& name : wanted)
            if (!known.contains(name, Qt::CaseInsensitive)) {
                why = QStringLiteral("Aravis has no interface \"%1\"; it has %2.")
                          .arg(name, known.join(QStringLiteral(", ")));
                return QelVideo::ConfigInvalid;
            }
        for (const QString& id : known) {
            const QByteArray utf8 = id.toUtf8();
            (wanted.contains(id, Qt::CaseInsensitive) ? api.m_enable : api.m_disable)(utf8.constData());
        }
        return QelVideo::Ok;
    }

private:
    static const AravisInterfaces& instance()
    {
        static const AravisInterfaces api;
        return api;
    }

    AravisInterfaces()
    {
        // Never closed: the camera element keeps using the library.
        void* lib = dlopen("libaravis-0.8.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!lib)
            return;
        m_id = reinterpret_cast<const char* (*)(unsigned)>(dlsym(lib, "arv_get_interface_id"));
        m_enable = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "arv_enable_interface"));
        m_disable = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "arv_disable_interface"));
        auto count = reinterpret_cast<unsigned (*)()>(dlsym(lib, "arv_get_n_interfaces"));
        if (m_id && m_enable && m_disable)
            m_count = count;
    }

    unsigned (*m_count)() = nullptr;
    const char* (*m_id)(unsigned) = nullptr;
    void (*m_enable)(const char*) = nullptr;
    void (*m_disable)(const char*) = nullptr;
};

// Files named by the source ("location" properties) are found under the configuration's
// folder when the file gives a relative path. The path only ever becomes a property value.
void resolveLocation(const GValue* item, gpointer folder)
{
    GObject* element = G_OBJECT(g_value_get_object(item));
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "location");
    constexpr auto readWrite = GParamFlags(G_PARAM_READABLE | G_PARAM_WRITABLE);
    if (!spec || spec->value_type != G_TYPE_STRING || (spec->flags & readWrite) != readWrite)
        return;
    gchar* raw = nullptr;
    g_object_get(element, "location", &raw, nullptr);
    const QString location = raw ? QFile::decodeName(raw) : QString();
    g_free(raw);
    if (location.isEmpty() || location.contains(QLatin1String("://")) || QDir::isAbsolutePath(location))
        return;
    const QString absolute = QDir(*static_cast<const QString*>(folder)).filePath(location);
    g_object_set(element, "location", QFile::encodeName(absolute).constData(), nullptr);
}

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

// Whether the element consumes what it gets without passing it on: a file, the network, the
// screen. Such an element in a branch of the chain would write or send every frame. Sinks
// are flagged (every base sink is), their class says so, or they
// take input and have no output at all (sink bins that make their children later).
bool isSink(GstElement* element)
{
    // A bin is flagged as soon as it holds a sink; the search finds that sink itself.
    if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) && !GST_IS_BIN(element))
        return true;
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return false;
    const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (klass && std::strstr(klass, "Sink"))
        return true;
    bool input = false;
    bool output = false;
    for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t; t = t->next) {
        const auto* pad = static_cast<const GstStaticPadTemplate*>(t->data);
        (pad->direction == GST_PAD_SRC ? output : input) = true;
    }
    return input && !output;
}

// Elements that make their outputs once they know their stream (a network camera's source, a
// demuxer): the elements after them are linked only then.
bool makesOutputsLater(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    for (const GList* t = factory ? gst_element_factory_get_static_pad_templates(factory) : nullptr; t; t = t->next) {
        const auto* pad = static_cast<const GstStaticPadTemplate*>(t->data);
        if (pad->direction == GST_PAD_SRC && pad->presence == GST_PAD_SOMETIMES)
            return true;
    }
    return false;
}

// The first element at any depth of the bin that matches, by name and factory; empty when
// there is none.
QString firstElement(GstBin* bin, bool (*matches)(GstElement*))
{
    QString found;
    GstIterator* it = gst_bin_iterate_recurse(bin);
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more && found.isEmpty())
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            if (matches(element)) {
                GstElementFactory* factory = gst_element_get_factory(element);
                found = QStringLiteral("\"%1\" (%2)")
                            .arg(QString::fromUtf8(GST_ELEMENT_NAME(element)),
                                 factory ? QString::fromUtf8(gst_plugin_feature_get_name(factory)) : QString());
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
        default: more = false;
        }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// A chain quoted in a reason, shortened so that a long one does not fill the box.
QString quoted(const QString& source)
{
    constexpr qsizetype shown = 200;
    return QStringLiteral("\"%1\"").arg(source.size() > shown ? source.left(shown) + QStringLiteral("...") : source);
}

// Unmaps on every way out, including a throwing allocation.
class MappedFrame {
public:
    bool map(GstSample* sample)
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
    ~MappedFrame()
    {
        if (m_mapped)
            gst_video_frame_unmap(&m_frame);
    }
    int width() const { return GST_VIDEO_FRAME_WIDTH(&m_frame); }
    int height() const { return GST_VIDEO_FRAME_HEIGHT(&m_frame); }
    int stride() const { return GST_VIDEO_FRAME_PLANE_STRIDE(&m_frame, 0); }
    const uchar* row(int y) const
    {
        return static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&m_frame, 0)) + qsizetype(y) * stride();
    }

private:
    GstVideoFrame m_frame{};
    bool m_mapped = false;
};

// Why an Open ran out of time, by how far it got.
QString timeoutReason(int stage, int timeoutMs)
{
    switch (stage) {
    case 0: return QStringLiteral("GStreamer was still starting when OpenTimeout, %1 ms, ran out.").arg(timeoutMs);
    case 1:
        return QStringLiteral("the chain was still being built, which opens a camera that it names, when "
                              "OpenTimeout, %1 ms, ran out; is the camera there and does it answer?")
            .arg(timeoutMs);
    default: return QStringLiteral("the video pipeline did not start within OpenTimeout, %1 ms.").arg(timeoutMs);
    }
}

// How a bounded call ended.
enum class Ended {
    Done,
    TimedOut,
    Stopped,  // by stop()
    Exiting,  // the application was asked to exit
};

// Drops the user's input to every window of the application while it is installed, so that
// no click, key or drop starts another handling. The close box gets through: a loop that
// leaves out user input would hold it back too, since the window system counts the close
// request as user input.
class InputBlocker : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Shortcut: return true;
        default: return event->isInputEvent() || QObject::eventFilter(watched, event);
        }
    }
};

// Work that may block for long (a camera that does not answer) runs on a thread of its own
// while the caller waits, at most until the deadline. On the thread of the application the
// wait is a local event loop, so that the windows repaint, timers run and the close box
// works; the user's other input is dropped meanwhile (see InputBlocker). The wait
// also ends when the application is asked to exit, or when stop() is called from a handling
// that runs during the wait. Work that is left behind finishes on its own thread and then
// runs its discard, which frees whatever it made; nothing it made is ever used.
class BoundedCall {
public:
    BoundedCall(std::function<void()> work, std::function<void()> discard) : m_shared(std::make_shared<Shared>())
    {
        m_shared->discard = std::move(discard);
        std::thread([shared = m_shared, work = std::move(work)] {
            work();
            std::unique_lock lock(shared->mutex);
            shared->finished = true;
            if (shared->abandoned) {
                lock.unlock();
                shared->discard();
                return;
            }
            if (shared->loop)
                QMetaObject::invokeMethod(shared->loop, &QEventLoop::quit, Qt::QueuedConnection);
            shared->ended.notify_all();
        }).detach();
    }
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;
    ~BoundedCall() { abandon(); }

    // loop: whether the wait may run the application's events (never from a destructor,
    // whose object must not see events while it is half gone).
    Ended wait(const QDeadlineTimer& deadline, bool loop)
    {
        const QCoreApplication* app = QCoreApplication::instance();
        bool timedOut = false;
        if (loop && app && QThread::currentThread() == app->thread())
            timedOut = waitInLoop(deadline);
        else {
            std::unique_lock lock(m_shared->mutex);
            timedOut = !m_shared->ended.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                                 [this] { return m_shared->finished; });
        }
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->finished)
            return Ended::Done;
        if (m_stopped)
            return Ended::Stopped;
        return timedOut || deadline.hasExpired() ? Ended::TimedOut : Ended::Exiting;
    }

    // Ends a wait that runs; the work is then left behind.
    void stop()
    {
        m_stopped = true;
        const std::lock_guard lock(m_shared->mutex);
        if (m_shared->loop)
            m_shared->loop->quit();
    }

    // Whether the work has ended; its results may be taken then.
    bool finished() const
    {
        const std::lock_guard lock(m_shared->mutex);
        return m_shared->finished;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable ended;
        bool finished = false;
        bool abandoned = false;
        QEventLoop* loop = nullptr;  // the wait's loop while it runs
        std::function<void()> discard;
    };

    // Whether the deadline ended the wait.
    bool waitInLoop(const QDeadlineTimer& deadline)
    {
        QEventLoop loop;
        {
            const std::lock_guard lock(m_shared->mutex);
            if (m_shared->finished)
                return false;
            m_shared->loop = &loop;
        }
        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        timer.start(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        InputBlocker blocker;
        QCoreApplication::instance()->installEventFilter(&blocker);
        // Returns at once when the application is exiting already.
        loop.exec();
        const std::lock_guard lock(m_shared->mutex);
        m_shared->loop = nullptr;
        return timedOut;
    }

    // The work's thread frees what it made once it ends; a finished work's results are the
    // caller's.
    void abandon()
    {
        std::unique_lock lock(m_shared->mutex);
        if (!m_shared->finished)
            m_shared->abandoned = true;
    }

    std::shared_ptr<Shared> m_shared;
    bool m_stopped = false;
};

}  // namespace

struct QelVideo::Listener {
    std::mutex mutex;
    std::function<void()> call;

    void operator()()
    {
        const std::lock_guard lock(mutex);
        if (call)
            call();
    }
};

// What an Open makes on its own thread; its caller takes it only once the work has ended.
struct QelVideo::OpenResult {
    enum Stage : int { Preparing, Building, Starting };

    std::unique_ptr<Pipeline> pipeline;
    Status status = StartFailed;
    QString why;
    std::atomic<int> stage = Preparing;  // how far it got, for the reason of a time-out
};

struct QelVideo::Pipeline {
    std::shared_ptr<Listener> listener;  // outlives the pipeline's threads, which call it
    Element pipeline;
    GstAppSink* sink = nullptr;  // owned by the pipeline
    Bus bus;
    int grabTimeoutMs = QelVideoConf::DefaultGrabTimeoutMs;
    Status streamStatus = Ok;  // set once the running pipeline has reported an error
    QString streamText;

    ~Pipeline()
    {
        if (pipeline)
            gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    }

    // Everything an Open does after reading its file, on the thread of a bounded call.
    static Status open(const QelVideoConf& conf, const QDeadlineTimer& deadline, std::shared_ptr<Listener> listener,
                       OpenResult& result);
    Status build(const QelVideoConf& conf, QString& why);
    Status start(const QDeadlineTimer& deadline, int timeoutMs, QString& why);
    // Tells the listener of every new frame, of the end of the stream and of every error.
    void listen(std::shared_ptr<Listener> to);
    // Takes the messages piled up on the bus; the first error makes the stream failed.
    void drainBus();
    bool endedWithoutFrame(QString& why) const;
    bool frameSize(int& width, int& height) const;
};

QelVideo::Status QelVideo::Pipeline::build(const QelVideoConf& conf, QString& why)
{
    // The converter is parsed with the source so that a source may end in caps
    // ("v4l2src ! video/x-raw,width=640"), which a description cannot end with on its own;
    // with it, the description is always a chain, so the parse gives a bin.
    const QByteArray description = (conf.source + QStringLiteral(" ! videoconvert")).toUtf8();
    GError* error = nullptr;
    Element source(gst_parse_bin_from_description_full(description.constData(), TRUE, nullptr,
                                                       GST_PARSE_FLAG_FATAL_ERRORS, &error));
    if (error || !source) {
        const bool missing =
            error && error->domain == GST_PARSE_ERROR && error->code == GST_PARSE_ERROR_NO_SUCH_ELEMENT;
        why = QStringLiteral("Video/Source %1: %2")
                  .arg(quoted(conf.source),
                       error ? QString::fromUtf8(error->message) : QStringLiteral("cannot be built"));
        if (error)
            g_error_free(error);
        return missing ? SourceMissing : ConfigInvalid;
    }
    gst_object_ref_sink(source.get());

    // Refused while nothing has been opened yet: a sink opens its file or socket on its way
    // to the paused state.
    const QString inside = firstElement(GST_BIN(source.get()), isSink);
    if (!inside.isEmpty()) {
        why = QStringLiteral("Video/Source %1 holds the sink %2; a chain may only deliver video, never "
                             "write it to a file or send it anywhere.")
                  .arg(quoted(conf.source), inside);
        return ConfigInvalid;
    }
    // A free input is waiting for a link that is made later, or it is a chain that does not
    // start with a source.
    const Pad out(gst_element_get_static_pad(source.get(), "src"));
    const Pad in(gst_element_get_static_pad(source.get(), "sink"));
    if (!out || (in && firstElement(GST_BIN(source.get()), makesOutputsLater).isEmpty())) {
        why = QStringLiteral("Video/Source %1 must be a chain of elements that starts with a source and "
                             "ends in a free video output.")
                  .arg(quoted(conf.source));
        return ConfigInvalid;
    }
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(source.get()));
    QString folder = conf.folder;
    gst_iterator_foreach(it, resolveLocation, &folder);
    gst_iterator_free(it);

    pipeline.reset(gst_pipeline_new(nullptr));
    gst_object_ref_sink(pipeline.get());
    gst_bin_add(GST_BIN(pipeline.get()), GST_ELEMENT(gst_object_ref(source.get())));
    std::vector<const char*> factories{"videoscale"};
    if (conf.frameRateNum > 0)
        factories.push_back("videorate");
    factories.insert(factories.end(), {"capsfilter", "appsink"});
    std::vector<GstElement*> chain{source.get()};
    for (const char* factory : factories) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (!element) {
            why = QStringLiteral("the GStreamer element %1 is not installed.").arg(QLatin1String(factory));
            return SourceMissing;
        }
        gst_bin_add(GST_BIN(pipeline.get()), element);
        chain.push_back(element);
    }

    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "GRAY8", nullptr);
    if (conf.width > 0)
        gst_caps_set_simple(caps, "width", G_TYPE_INT, conf.width, nullptr);
    if (conf.height > 0)
        gst_caps_set_simple(caps, "height", G_TYPE_INT, conf.height, nullptr);
    if (conf.frameRateNum > 0)
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, conf.frameRateNum, conf.frameRateDen, nullptr);
    g_object_set(chain[chain.size() - 2], "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Only the newest frame is kept: a grab never returns a frame that waited in a queue.
    sink = GST_APP_SINK(chain.back());
    g_object_set(sink, "max-buffers", guint(1), "drop", TRUE, "enable-last-sample", FALSE, nullptr);

    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1])) {
            why = QStringLiteral("the grey conversion cannot be linked to Video/Source %1.").arg(quoted(conf.source));
            return ConfigInvalid;
        }

    bus.reset(gst_element_get_bus(pipeline.get()));
    grabTimeoutMs = conf.grabTimeoutMs;
    return Ok;
}

QelVideo::Status QelVideo::Pipeline::start(const QDeadlineTimer& deadline, int timeoutMs, QString& why)
{
    // A live source (a camera) stamps frames with its capture time; a sink that waits for
    // that time plus the source's latency would hand out every frame one frame period late.
    // Recordings and test patterns keep the clock so that they play at their frame rate.
    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_NO_PREROLL)
        g_object_set(sink, "sync", FALSE, nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    constexpr auto watched =
        GstMessageType(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_STATE_CHANGED | GST_MESSAGE_ASYNC_DONE);
    for (;;) {
        GstState state = GST_STATE_VOID_PENDING;
        const GstStateChangeReturn ret = gst_element_get_state(pipeline.get(), &state, nullptr, 0);
        if (ret == GST_STATE_CHANGE_FAILURE || state == GST_STATE_PLAYING) {
            // An element that failed has put its reason on the bus already.
            if (Message error{gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)})
                return statusForMessage(error.get(), StartFailed, why);
            if (ret != GST_STATE_CHANGE_FAILURE)
                return endedWithoutFrame(why) ? EndOfStream : Ok;
            why = QStringLiteral("the video pipeline could not be started.");
            return StartFailed;
        }
        const qint64 left = deadline.remainingTime();
        Message message;
        if (left > 0)
            message.reset(gst_bus_timed_pop_filtered(bus.get(), msToNs(left), watched));
        if (!message) {
            why = QStringLiteral("the video pipeline did not start within OpenTimeout, %1 ms.").arg(timeoutMs);
            return StartFailed;
        }
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
            return statusForMessage(message.get(), StartFailed, why);
        // Frames still held are grabbed before the end is reported.
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS)
            return endedWithoutFrame(why) ? EndOfStream : Ok;
    }
}

bool QelVideo::Pipeline::endedWithoutFrame(QString& why) const
{
    if (!gst_app_sink_is_eos(sink))
        return false;
    why = QStringLiteral("the video source ended without delivering a frame.");
    return true;
}

void QelVideo::Pipeline::listen(std::shared_ptr<Listener> to)
{
    listener = std::move(to);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink*, gpointer data) {
        (*static_cast<Listener*>(data))();
        return GST_FLOW_OK;
    };
    callbacks.eos = [](GstAppSink*, gpointer data) { (*static_cast<Listener*>(data))(); };
    gst_app_sink_set_callbacks(sink, &callbacks, listener.get(), nullptr);
    // The messages stay on the bus for Grab; only their arrival is told.
    gst_bus_set_sync_handler(
        bus.get(),
        [](GstBus*, GstMessage* message, gpointer data) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                (*static_cast<Listener*>(data))();
            return GST_BUS_PASS;
        },
        listener.get(), nullptr);
}

void QelVideo::Pipeline::drainBus()
{
    while (Message message{gst_bus_pop(bus.get())})
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR && streamStatus == Ok)
            streamStatus = statusForMessage(message.get(), StreamFailed, streamText);
}

bool QelVideo::Pipeline::frameSize(int& width, int& height) const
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

QelVideo::QelVideo() : m_listener(std::make_shared<Listener>()) {}

QelVideo::~QelVideo()
{
    release(false);
}

void QelVideo::setConfFile(const QString& path)
{
    m_confFile = path;
}

QelVideo::Status QelVideo::Pipeline::open(const QelVideoConf& conf, const QDeadlineTimer& deadline,
                                          std::shared_ptr<Listener> listener, OpenResult& result)
{
    QString& why = result.why;
    if (!gstReady(why))
        return StartFailed;
    // Before the source is built: the camera element opens its camera as soon as it is named.
    if (conf.aravisInterfaces) {
        const Status status = AravisInterfaces::enableOnly(*conf.aravisInterfaces, why);
        if (status != Ok)
            return status;
    }
    result.stage = OpenResult::Building;
    auto pipeline = std::make_unique<Pipeline>();
    Status status = pipeline->build(conf, why);
    if (status != Ok)
        return status;
    pipeline->listen(std::move(listener));
    result.stage = OpenResult::Starting;
    status = pipeline->start(deadline, conf.openTimeoutMs, why);
    if (status == Ok)
        result.pipeline = std::move(pipeline);
    return status;
}

void QelVideo::Open()
{
    if (m_waiting != Waiting::Nothing)
        throw QelError(QelError::VideoMisuse, QStringLiteral("QelVideo::Open was called while an Open or Close of the "
                                                             "same input was still waiting."));
    Close();
    m_openedConfFile = m_confFile;
    const QelVideoConf conf = QelVideoConf::read(m_confFile);
    if (conf.fault != QelVideoConf::Fault::None)
        return fail(conf.fault == QelVideoConf::Fault::FileUnreadable ? FileUnreadable : ConfigInvalid, conf.why);

    // The whole opening counts against the time-out: starting GStreamer, building the chain
    // (which opens a camera) and the first frame.
    const QDeadlineTimer deadline(conf.openTimeoutMs, Qt::PreciseTimer);
    auto result = std::make_shared<OpenResult>();
    BoundedCall call(
        [result, conf, deadline, listener = m_listener] {
            try {
                result->status = Pipeline::open(conf, deadline, listener, *result);
            } catch (const std::exception& e) {
                result->pipeline.reset();
                result->status = StartFailed;
                result->why = QString::fromLocal8Bit(e.what());
            }
        },
        [result] { result->pipeline.reset(); });
    m_waiting = Waiting::Opening;
    m_stopOpen = [&call] { call.stop(); };
    const Ended ended = call.wait(deadline, true);
    m_waiting = Waiting::Nothing;
    m_stopOpen = nullptr;

    switch (ended) {
    case Ended::Done:
        if (result->status != Ok)
            return fail(result->status, result->why);
        m_pipeline = std::move(result->pipeline);
        m_status = Ok;
        m_statusText.clear();
        return;
    case Ended::TimedOut: return fail(StartFailed, timeoutReason(result->stage, conf.openTimeoutMs));
    case Ended::Stopped:
        return fail(StartFailed, QStringLiteral("Close was called while the video input was being opened."));
    case Ended::Exiting: return fail(StartFailed, QStringLiteral("the program is ending; the opening was given up."));
    }
}

void QelVideo::GetStatus(int& status)
{
    status = m_status;
}

void QelVideo::SetupImage(QelImage& image)
{
    requireOpen("SetupImage");
    int width = 0;
    int height = 0;
    // An open pipeline has negotiated its size before its first frame reached the sink; the
    // image's own size is only a guard.
    if (!m_pipeline->frameSize(width, height)) {
        width = image.Width();
        height = image.Height();
    }
    if (image.isGrey() && image.Bpp() == 8 && image.picture().width() == width && image.picture().height() == height)
        return;
    QImage picture = image.takeBuffer(width, height, QImage::Format_Grayscale8);
    picture.fill(0);
    image.setPicture(std::move(picture), 8, 0);
}

void QelVideo::Grab(QelImage& image)
{
    requireOpen("Grab");
    Pipeline& p = *m_pipeline;
    p.drainBus();
    if (p.streamStatus != Ok)
        return fail(p.streamStatus, p.streamText);

    const Sample sample(gst_app_sink_try_pull_sample(p.sink, msToNs(p.grabTimeoutMs)));
    if (!sample) {
        p.drainBus();
        if (p.streamStatus != Ok)
            return fail(p.streamStatus, p.streamText);
        if (gst_app_sink_is_eos(p.sink))
            return fail(EndOfStream, QStringLiteral("the video source has no more frames."));
        return fail(NoFrame, QStringLiteral("no frame arrived within GrabTimeout, %1 ms.").arg(p.grabTimeoutMs));
    }

    MappedFrame frame;
    if (!frame.map(sample.get()))
        return fail(StreamFailed, QStringLiteral("a frame could not be read as 8-bit grey."));
    try {
        // Rows one by one: the frame's stride is its own and need not match the picture's.
        QImage picture = image.takeBuffer(frame.width(), frame.height(), QImage::Format_Grayscale8);
        for (int y = 0; y < frame.height(); ++y)
            std::memcpy(picture.scanLine(y), frame.row(y), size_t(frame.width()));
        image.setPicture(std::move(picture), 8, 0);
    } catch (const QelError& e) {
        return fail(StreamFailed, e.Description());
    }
    m_status = Ok;
    m_statusText.clear();
}

void QelVideo::Close()
{
    // From a handling that runs while this input waits: an Open is given up; a Close goes on.
    if (m_waiting == Waiting::Opening)
        return m_stopOpen();
    if (m_waiting == Waiting::Nothing)
        release(true);
}

void QelVideo::release(bool loop)
{
    if (!m_pipeline)
        return;
    // A camera that has died answers the stop with nothing but its retries; the pipeline is
    // then freed on its own thread once they are spent.
    std::shared_ptr<Pipeline> dying(std::move(m_pipeline));
    BoundedCall call([dying = std::move(dying)]() mutable { dying.reset(); }, [] {});
    m_waiting = Waiting::Closing;
    call.wait(QDeadlineTimer(CloseTimeoutMs, Qt::PreciseTimer), loop);
    m_waiting = Waiting::Nothing;
}

void QelVideo::fail(Status status, const QString& why)
{
    m_status = status;
    m_statusText =
        QStringLiteral("Video configuration \"%1\": %2").arg(QDir::toNativeSeparators(m_openedConfFile), why);
    qWarning().noquote() << "Video input:" << m_statusText;
}

QString QelVideo::LastReason() const
{
    return m_statusText;
}

void QelVideo::setFrameListener(std::function<void()> listener)
{
    const std::lock_guard lock(m_listener->mutex);
    m_listener->call = std::move(listener);
}

void QelVideo::requireOpen(const char* member) const
{
    if (!m_pipeline)
        throw QelError(QelError::VideoNotOpen,
                       QStringLiteral("QelVideo::%1 needs an open video input; Open has not succeeded.")
                           .arg(QLatin1String(member)));
}
