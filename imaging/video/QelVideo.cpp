/*
 * Opens a video input from its configuration file, copies frames into images and shuts the input
 * down. Open and release give the GStreamer work to a BoundedCall and wait for it up to a
 * deadline; handlers may call back into the object meanwhile, and m_waiting tells them what is in
 * progress. m_pipeline is set only by an Open that succeeded, and SetupImage and Grab throw
 * without it. Failures pass through fail into m_status and m_statusText.
 */
#include "video/QelVideo.h"

#include "image/QelError.h"
#include "image/QelImage.h"
#include "video/BoundedCall.h"
#include "video/ChainPolicy.h"
#include "video/GStreamer.h"
#include "video/GreyFrame.h"
#include "video/QelVideoConf.h"
#include "video/VideoPipeline.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QtDebug>

#include <exception>

using qel::video::BoundedCall;
using qel::video::FrameListener;
using qel::video::OpenResult;
using qel::video::VideoPipeline;

QelVideo::QelVideo() : m_listener(std::make_shared<FrameListener>()) {}

QelVideo::~QelVideo()
{
    // No event loop here: a handler must not run on an object that is being destroyed.
    release(false);
}

void QelVideo::setConfFile(const QString& path)
{
    m_confFile = path;
}

void QelVideo::Open()
{
    if (m_waiting != Waiting::Nothing)
        throw QelError(QelError::VideoMisuse, QStringLiteral("QelVideo::Open was called while an Open or Close of the "
                                                             "same input was still waiting."));
    // The old input goes first, so a fault in the new configuration leaves no input open.
    Close();
    m_openedConfFile = m_confFile;
    const QelVideoConf conf = QelVideoConf::read(m_confFile);
    if (conf.fault != QelVideoConf::Fault::None)
        return fail(conf.fault == QelVideoConf::Fault::FileUnreadable ? FileUnreadable : ConfigInvalid, conf.why);
    QString tooLarge;
    if (qel::video::ChainPolicy::checkText(conf.source, tooLarge) != Ok)
        return fail(ConfigInvalid, tooLarge);

    // The whole opening counts against the time-out: starting GStreamer, building the chain
    // (which opens a camera) and the first frame.
    const QDeadlineTimer deadline(conf.openTimeoutMs, Qt::PreciseTimer);
    // The worker may outlive the wait, so the result is shared with it and conf is copied; a local
    // of this function would be gone by then.
    auto result = std::make_shared<OpenResult>();
    BoundedCall call(
        [result, conf, deadline, listener = m_listener] {
            try {
                result->status = VideoPipeline::open(conf, deadline, listener, *result);
            } catch (const std::exception& e) {
                result->pipeline.reset();
                result->status = StartFailed;
                result->why = QString::fromLocal8Bit(e.what());
            }
        },
        [result] { result->pipeline.reset(); });
    m_waiting = Waiting::Opening;
    // m_stopOpen refers to the local call, so it is good only until wait returns and is cleared
    // right after.
    m_stopOpen = [&call] { call.stop(); };
    const BoundedCall::Ended ended = call.wait(deadline, true, m_waitHook);
    m_waiting = Waiting::Nothing;
    m_stopOpen = nullptr;

    switch (ended) {
    case BoundedCall::Ended::Done:
        if (result->status != Ok)
            return fail(result->status, result->why);
        m_pipeline = std::move(result->pipeline);
        m_status = Ok;
        m_statusText.clear();
        for (const QString& note : result->notes) {
            const QString line =
                QStringLiteral("Video configuration \"%1\": %2").arg(QDir::toNativeSeparators(m_openedConfFile), note);
            if (m_noteHook)
                m_noteHook(line);
            else
                qInfo().noquote() << "Video input:" << line;
        }
        return;
    case BoundedCall::Ended::TimedOut: return fail(StartFailed, result->timeoutReason(conf.openTimeoutMs));
    case BoundedCall::Ended::Stopped:
        return fail(StartFailed, QStringLiteral("Close was called while the video input was being opened."));
    case BoundedCall::Ended::Exiting:
        return fail(StartFailed, QStringLiteral("the program is ending; the opening was given up."));
    }
}

void QelVideo::GetStatus(int& status)
{
    // Close leaves the status alone, so after it this still tells the outcome of the last Open or
    // Grab.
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
    VideoPipeline& p = *m_pipeline;
    // Errors come before frames: once drainBus has recorded one, each later Grab fails here, even
    // if a frame is still waiting in the sink.
    p.drainBus();
    if (p.streamStatus != Ok)
        return fail(p.streamStatus, p.streamText);

    const qel::video::Sample sample(gst_app_sink_try_pull_sample(p.sink, qel::video::msToNs(p.grabTimeoutMs)));
    if (!sample) {
        // A null sample has three causes, looked for in turn: an error that arrived during the
        // wait, the end of the stream, and the time-out.
        p.drainBus();
        if (p.streamStatus != Ok)
            return fail(p.streamStatus, p.streamText);
        if (gst_app_sink_is_eos(p.sink))
            return fail(EndOfStream, QStringLiteral("the video source has no more frames."));
        return fail(NoFrame, QStringLiteral("no frame arrived within GrabTimeout, %1 ms.").arg(p.grabTimeoutMs));
    }

    // Declared after sample and so destroyed before it, as the mapping must not outlast the
    // sample.
    qel::video::GreyFrame frame;
    if (!frame.map(sample.get()))
        return fail(StreamFailed, QStringLiteral("a frame could not be read as 8-bit or 16-bit grey."));
    try {
        frame.copyInto(image, p.narrowing, p.nativeMax, swapBuffer());
    } catch (const QelError& e) {
        return fail(StreamFailed, e.Description());
    }
    // Replaced only after the copy has succeeded, so m_native still matches the image when a Grab
    // fails. The extra reference keeps the frame's memory alive after sample lets go; an 8-bit
    // frame leaves m_native null.
    m_native.reset();
    if (qel::video::GreyFrame::bitsOf(gst_sample_get_caps(sample.get())) > 8)
        m_native =
            std::shared_ptr<void>(gst_sample_ref(sample.get()), [](void* held) { gst_sample_unref(GST_SAMPLE(held)); });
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

// Prefers a buffer that nobody else shares, then an empty one. Of swapped frames, the first takes
// buffer 0, the second buffer 1 because the image still shares 0, and the third reuses 0, which
// the image has let go. If both are shared, copyInto puts a new picture into buffer 0.
QImage& QelVideo::swapBuffer()
{
    // Frames take turns in two buffers: the image holds the last frame's values meanwhile.
    for (QImage& buffer : m_swapBuffers)
        if (buffer.isDetached())
            return buffer;
    for (QImage& buffer : m_swapBuffers)
        if (buffer.isNull())
            return buffer;
    return m_swapBuffers[0];
}

void QelVideo::release(bool loop)
{
    m_native.reset();
    m_swapBuffers = {};
    if (!m_pipeline)
        return;
    // A camera that has died answers the stop with nothing but its retries; the pipeline is
    // then freed on its own thread once they are spent.
    std::shared_ptr<VideoPipeline> dying(std::move(m_pipeline));
    // The pointer moves into the call, so leaving this function cannot run the pipeline's
    // destructor, which stops it, on the caller's thread.
    BoundedCall call([dying = std::move(dying)]() mutable { dying.reset(); }, [] {});
    m_waiting = Waiting::Closing;
    call.wait(QDeadlineTimer(CloseTimeoutMs, Qt::PreciseTimer), loop, m_waitHook);
    m_waiting = Waiting::Nothing;
}

void QelVideo::fail(Status status, const QString& why)
{
    // m_pipeline is left as it is, so after a NoFrame the next Grab may succeed. The reason names
    // m_openedConfFile because setConfFile may have changed m_confFile since.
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

void QelVideo::setWaitHook(std::function<void(bool waiting)> hook)
{
    m_waitHook = std::move(hook);
}

void QelVideo::setNoteHook(std::function<void(const QString& note)> hook)
{
    m_noteHook = std::move(hook);
}

QImage QelVideo::lastNativePicture() const
{
    return m_native ? qel::video::GreyFrame::nativePicture(GST_SAMPLE(m_native.get())) : QImage();
}

void QelVideo::requireOpen(const char* member) const
{
    // Also throws inside a handler that runs while Open or Close waits, as m_pipeline is empty
    // then.
    if (!m_pipeline)
        throw QelError(QelError::VideoNotOpen,
                       QStringLiteral("QelVideo::%1 needs an open video input; Open has not succeeded.")
                           .arg(QLatin1String(member)));
}
