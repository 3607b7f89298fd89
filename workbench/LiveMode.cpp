/*
 * Turns the camera's deliveries into grabs that run one at a time in this object's own thread. The
 * frame listener runs on the camera's threads and touches only two shared atomics before it queues
 * frame(). That call grabs, reads the video status and then either stops live or notes the time
 * that rateText() counts. Start, stop and destruction all pass through setOn(), which keeps the
 * listener, m_on and the action's tick in step.
 */
#include "LiveMode.h"

#include "video/QelVideo.h"
#include "Handlings.h"
#include "widgets/QelDisplayEx.h"

#include <QAction>
#include <QWidget>

#include <algorithm>
#include <utility>

LiveMode::LiveMode(QWidget& window, QelVideo& video, QelDisplayEx& display, std::function<void()> grab,
                   std::function<void(int)> failed)
    : m_video(video), m_display(display), m_grab(std::move(grab)), m_failed(std::move(failed)),
      m_action(new QAction(QStringLiteral("Live"), &window))
{
    m_action->setObjectName(QStringLiteral("actLive"));
    m_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_action->setCheckable(true);
    connect(m_action, &QAction::triggered, this, &LiveMode::setOn);
}

LiveMode::~LiveMode()
{
    // The camera's threads call in while live; they stop calling first.
    setOn(false);
}

void LiveMode::setAvailable(bool available)
{
    m_action->setEnabled(available);
}

void LiveMode::setOn(bool on)
{
    on = on && m_action->isEnabled();
    // A click has already toggled the tick, so a refused request is unticked here. setChecked()
    // does not emit triggered, so setOn() is not entered again.
    m_action->setChecked(on);
    if (on == m_on)
        return;
    m_on = on;
    if (on) {
        m_shownAt.clear();
        m_clock.start();
        m_frameAsked->store(false);
        m_video.setFrameListener([this, asked = m_frameAsked, delivered = m_delivered] {
            ++*delivered;
            // Of three deliveries before frame() runs, the first finds false and queues the call;
            // the other two are only counted.
            if (!asked->exchange(true))
                QMetaObject::invokeMethod(this, &LiveMode::frame, Qt::QueuedConnection);
        });
    } else {
        m_video.setFrameListener({});
    }
    m_display.updateReadout();
}

void LiveMode::frame()
{
    // Cleared before the grab, so that a frame delivered during it queues another call.
    m_frameAsked->store(false);
    if (!m_on)
        return;
    m_grab();
    int status = 0;
    // A status query that fails leaves the status as it was, as at start-up.
    Handlings::skipOnFailure([&] { m_video.GetStatus(status); });
    if (status != 0) {
        // Off first: the frames already asked for find live off and show nothing more.
        setOn(false);
        m_failed(status);
        return;
    }
    ++m_shown;
    const qint64 now = m_clock.elapsed();
    m_shownAt.push_back(now);
    // At 2500 ms an entry of 1500 goes and one of 1501 stays.
    while (!m_shownAt.empty() && m_shownAt.front() <= now - 1000)
        m_shownAt.pop_front();
    m_display.updateReadout();
}

QString LiveMode::rateText() const
{
    // In the first second the divisor is the time since the start: 5 frames after 400 ms read 12.5
    // fps. The lower bound of 1 avoids a division by zero.
    const qint64 span = std::clamp<qint64>(m_clock.elapsed(), 1, 1000);
    return QStringLiteral("live %1 fps").arg(double(m_shownAt.size()) * 1000.0 / double(span), 0, 'f', 1);
}
