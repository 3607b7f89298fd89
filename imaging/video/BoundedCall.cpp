#include "video/BoundedCall.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qel::video {
namespace {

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

}  // namespace

BoundedCall::BoundedCall(std::function<void()> work, std::function<void()> discard)
    : m_shared(std::make_shared<Shared>())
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

BoundedCall::~BoundedCall()
{
    abandon();
}

BoundedCall::Ended BoundedCall::wait(const QDeadlineTimer& deadline, bool loop)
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

void BoundedCall::stop()
{
    m_stopped = true;
    const std::lock_guard lock(m_shared->mutex);
    if (m_shared->loop)
        m_shared->loop->quit();
}

bool BoundedCall::finished() const
{
    const std::lock_guard lock(m_shared->mutex);
    return m_shared->finished;
}

bool BoundedCall::waitInLoop(const QDeadlineTimer& deadline)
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

void BoundedCall::abandon()
{
    std::unique_lock lock(m_shared->mutex);
    if (!m_shared->finished)
        m_shared->abandoned = true;
}

}  // namespace qel::video
