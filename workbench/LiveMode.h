#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

class QAction;
class QWidget;
class QelDisplayEx;
class QelVideo;

// Live mode: while on, every frame the camera delivers is grabbed and shown through the
// window's Grab handling, until it is switched off or a frame fails.
//
// The camera's threads ask for one grab at a time; frames that come while one is asked for
// are taken by it, as Grab takes the newest frame.
class LiveMode : public QObject {
public:
    // grab runs the Grab handling as a press of the button does; failed is told, once, the
    // video status of a frame that failed, after live has stopped. The action "Live" that
    // switches the mode is made here, owned by window.
    LiveMode(QWidget& window, QelVideo& video, QelDisplayEx& display, std::function<void()> grab,
             std::function<void(int status)> failed);
    LiveMode(const LiveMode&) = delete;
    LiveMode& operator=(const LiveMode&) = delete;
    ~LiveMode() override;

    QAction* action() const { return m_action; }
    // Live can be switched on only while it is available (a ready camera, a grey view).
    void setAvailable(bool available);
    // Switching on where live is not available leaves it off.
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // The frames shown in the last second, for the readout.
    QString rateText() const;

    std::uint64_t delivered() const { return m_delivered->load(); }
    std::uint64_t shown() const { return m_shown; }

private:
    void frame();

    QelVideo& m_video;
    QelDisplayEx& m_display;
    std::function<void()> m_grab;
    std::function<void(int)> m_failed;
    QAction* m_action;

    bool m_on = false;
    std::shared_ptr<std::atomic_bool> m_frameAsked = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<std::atomic_uint64_t> m_delivered = std::make_shared<std::atomic_uint64_t>(0);
    std::uint64_t m_shown = 0;
    QElapsedTimer m_clock;
    std::deque<qint64> m_shownAt;  // milliseconds on m_clock of the frames of the last second
};
