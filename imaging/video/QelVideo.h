#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QelImage;
namespace qel::video {
class VideoPipeline;
struct FrameListener;
}  // namespace qel::video

// Camera input through a GStreamer pipeline described by a video configuration file (the
// format is described in configs/README).
//
// Open and Grab report their outcome through GetStatus: 0 when the last Open or Grab
// succeeded, otherwise one of the causes in Status. The members throw QelError only on
// misuse: SetupImage and Grab throw VideoNotOpen while no input is open (before any Open,
// after a failed Open, after Close) and then change neither the image nor the status.
// Every wait is bounded by the time-outs of the configuration file.
//
// Open and Close do their GStreamer work on a thread of their own. Called on the
// application's thread, they wait in a local event loop: windows repaint, timers run and a
// window's close box works. What of the user's input may run meanwhile is the caller's
// choice (setWaitHook). A handling that runs meanwhile (a timer's) finds no open input; its
// Close gives up a waiting Open, its Open throws VideoMisuse. A request to exit the
// application ends the wait of an Open, which then fails.
class QelVideo {
public:
    enum Status : int {
        Ok = 0,
        NotOpened = 1,       // no Open has been made yet
        FileUnreadable = 2,  // the configuration file is missing or cannot be read
        ConfigInvalid = 3,   // the file is not valid INI, lacks Video/Source or holds a bad value
        SourceMissing = 4,   // an element, plugin or device that the source names does not exist
                             // or cannot be opened
        StartFailed = 5,     // the pipeline failed, or did not run within the open time-out
        NoFrame = 6,         // no frame arrived within the grab time-out
        EndOfStream = 7,     // the source has delivered its last frame (Open: it ended without one)
        StreamFailed = 8,    // the running pipeline reported an error, which every later Grab
                             // reports too, or a frame could not be taken into the image
    };

    // How long Close waits for the pipeline to stop before it leaves that to another thread.
    static constexpr int CloseTimeoutMs = 1500;

    QelVideo();
    virtual ~QelVideo();
    QelVideo(const QelVideo&) = delete;
    QelVideo& operator=(const QelVideo&) = delete;

    // The configuration file of the next Open; an open input is not affected.
    virtual void setConfFile(const QString& path);
    // Closes any open input, then reads the configuration, builds the pipeline and starts it.
    // The input is open once the pipeline runs: a live source (a camera) has delivered its
    // first frame, any other has prepared one. OpenTimeout bounds everything after reading
    // the file: building the chain (which opens the camera) up to the first frame.
    virtual void Open();
    virtual void GetStatus(int& status);
    // Makes the image an 8-bit grey picture of the frame size that the open pipeline has
    // negotiated; a picture of that size and format keeps its pixels, any other becomes black.
    // Does not wait and does not change the status.
    virtual void SetupImage(QelImage& image);
    // Copies the newest frame into the image as an 8-bit grey picture of the frame's size,
    // waiting at most the grab time-out for one. A frame of more than 8 bits keeps its native
    // values beside the picture as a deep file does (QelImage::FileDetails: the values, shared
    // with the frame, their top and the range narrowed). A failed Grab leaves the image unchanged.
    virtual void Grab(QelImage& image);
    // Stops and frees the pipeline; nothing happens when no input is open. Returns within
    // CloseTimeoutMs even when the camera has died; the rest happens on another thread.
    virtual void Close();
    // Why the last Open or Grab failed, in words for the person in front of the screen: the
    // configuration file, the element of the chain that failed with GStreamer's own message,
    // or the time-out that ran out. Empty after a success and before any Open.
    virtual QString LastReason() const;
    // Called on a thread of the pipeline whenever a Grab has something new to take or to tell:
    // a new frame, the end of the stream, a failure of the running pipeline. Kept across Open
    // and Close; an empty function ends the calls, and no call is running when this returns.
    // Lets a caller grab once per frame without waiting in Grab.
    virtual void setFrameListener(std::function<void()> listener);
    // Called on the application's thread with true when an Open or Close starts to wait in a
    // local event loop, and with false when that wait ends; waits may nest (a handling that
    // runs during an Open's wait may Close). A window uses it to hold the user's input back
    // meanwhile. Without one, every event runs as usual.
    void setWaitHook(std::function<void(bool waiting)> hook);
    // Called after a successful Open with each line it notes for the log: how frames of more
    // than 8 bits become 8-bit grey, and a key that the camera's own depth contradicts.
    // Without one, the lines go to Qt's messages (qInfo).
    void setNoteHook(std::function<void(const QString& note)> hook);
    // The last frame that Grab took, when it had more than 8 bits: 16-bit grey in this
    // processor's byte order, as the source delivered it. Null after an 8-bit frame and once
    // the input is closed; a failed Grab leaves it, as it leaves the image.
    QImage lastNativePicture() const;

private:
    enum class Waiting { Nothing, Opening, Closing };

    // Stops and frees the pipeline, waiting at most CloseTimeoutMs; loop: as Close does,
    // running the application's events meanwhile.
    void release(bool loop);
    void fail(Status status, const QString& why);
    void requireOpen(const char* member) const;
    // Where the native values of a big-endian frame are swapped into.
    QImage& swapBuffer();

    QString m_confFile;
    QString m_openedConfFile;  // the configuration of the last Open, named in its reasons
    std::shared_ptr<qel::video::FrameListener> m_listener;
    std::unique_ptr<qel::video::VideoPipeline> m_pipeline;
    Status m_status = NotOpened;
    QString m_statusText;
    Waiting m_waiting = Waiting::Nothing;  // while Open or Close waits for its thread
    std::function<void()> m_stopOpen;      // ends the wait of an Open
    std::function<void(bool)> m_waitHook;
    std::function<void(const QString&)> m_noteHook;
    std::shared_ptr<void> m_native;  // the sample of the last frame of more than 8 bits
    std::array<QImage, 2> m_swapBuffers;
};
