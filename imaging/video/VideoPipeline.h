#pragma once

#include "kernels/GreyNarrowing.h"
#include "video/GStreamer.h"
#include "video/QelVideo.h"
#include "video/QelVideoConf.h"

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <gst/app/gstappsink.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qel::video {

// The caller's function that a pipeline's threads call when a Grab has something new.
struct FrameListener {
    std::mutex mutex;
    std::function<void()> call;

    void operator()()
    {
        const std::lock_guard lock(mutex);
        if (call)
            call();
    }
};

class VideoPipeline;

// What an Open makes on its own thread; its caller takes it only once the work has ended.
struct OpenResult {
    enum Stage : int { Preparing, Building, Starting };

    std::unique_ptr<VideoPipeline> pipeline;
    QelVideo::Status status = QelVideo::StartFailed;
    QString why;
    QStringList notes;                   // what the Open notes beside its outcome, for the log
    std::atomic<int> stage = Preparing;  // how far it got, for the reason of a time-out

    // Why an Open ran out of time, by how far it got.
    QString timeoutReason(int timeoutMs) const;
};

// The camera chain of a configuration, the grey conversion after it and the sink that keeps
// the newest frame.
class VideoPipeline {
public:
    ~VideoPipeline();

    // Everything an Open does after reading its file, on the thread of a bounded call.
    static QelVideo::Status open(const QelVideoConf& conf, const QDeadlineTimer& deadline,
                                 std::shared_ptr<FrameListener> listener, OpenResult& result);
    // Takes the messages piled up on the bus; the first error makes the stream failed.
    void drainBus();
    bool frameSize(int& width, int& height) const;

    GstAppSink* sink = nullptr;  // owned by the pipeline
    // How 16-bit frames become 8-bit grey; 8-bit frames are copied as they are.
    kernels::GreyNarrowing narrowing = kernels::GreyNarrowing::significantBits(kernels::GreyNarrowing::MaxBits);
    // The largest native value of such frames: that of their significant bits or of the depth
    // the camera says it has, else the High key.
    int nativeMax = kernels::GreyNarrowing::MaxValue;
    int grabTimeoutMs = QelVideoConf::DefaultGrabTimeoutMs;
    QelVideo::Status streamStatus = QelVideo::Ok;  // set once the running pipeline has reported an error
    QString streamText;

private:
    // What a bin of the chain added while it ran and may not hold: kept in NULL, out of its bin,
    // until the pipeline goes; the first one's reason stops the chain with ConfigInvalid.
    struct Refusal {
        std::mutex mutex;
        QString why;
        std::vector<GstElement*> kept;
        ~Refusal();
    };

    QelVideo::Status build(const QelVideoConf& conf, QString& why);
    QelVideo::Status start(const QDeadlineTimer& deadline, int timeoutMs, QString& why);
    // Tells the listener of every new frame, of the end of the stream and of every error.
    void listen(std::shared_ptr<FrameListener> to);
    bool endedWithoutFrame(QString& why) const;
    // Once the frames' format is known: the narrowing from the configuration's keys, else
    // from the depth the source says it has (a GenICam camera's pixel format), else 16 bits.
    void decideNarrowing(const QelVideoConf& conf, QStringList& notes);
    // Whether the chain was stopped for what a bin added while it ran; its reason then.
    bool refused(QString& why) const;
    static void elementAdded(GstBin* pipeline, GstBin* bin, GstElement* element, gpointer refusal);

    std::shared_ptr<FrameListener> m_listener;                         // outlives the pipeline's threads, which call it
    std::unique_ptr<Refusal> m_refusal = std::make_unique<Refusal>();  // outlives the pipeline too
    Element m_pipeline;
    GstBin* m_chain = nullptr;  // the configuration's chain, owned by the pipeline
    Bus m_bus;
};

}  // namespace qel::video
