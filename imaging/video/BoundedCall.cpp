/*
 * Runs a callable on a detached thread while one caller waits for it, blocked on a condition
 * variable or inside a nested Qt event loop. The two sides meet in a shared block that the thread
 * co-owns, so the thread may outlive this object. One mutex guards its flags and loop pointer, and
 * whichever of finished and abandoned is set first decides whether the caller or the discard gets
 * the results.
 */
#include "video/BoundedCall.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace qel::video {

BoundedCall::BoundedCall(std::function<void()> work, std::function<void()> discard)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->discard = std::move(discard);
    std::thread([shared = m_shared, work = std::move(work)] {
        work();
        std::unique_lock lock(shared->mutex);
        shared->finished = true;
        if (shared->abandoned) {
            // The discard runs without the mutex, since it may take long.
            lock.unlock();
            shared->discard();
            return;
        }
        // Read under the mutex that waitInLoop takes to clear the pointer, so the loop still
        // exists here. The quit is queued because the loop belongs to another thread.
        if (shared->loop)
            QMetaObject::invokeMethod(shared->loop, &QEventLoop::quit, Qt::QueuedConnection);
        shared->ended.notify_all();
    }).detach();
}

BoundedCall::~BoundedCall()
{
    abandon();
}

BoundedCall::Ended BoundedCall::wait(const QDeadlineTimer& deadline, bool loop, const std::function<void(bool)>& hook)
{
    const QCoreApplication* app = QCoreApplication::instance();
    bool timedOut = false;
    if (loop && app && QThread::currentThread() == app->thread())
        timedOut = waitInLoop(deadline, hook);
    else {
        std::unique_lock lock(m_shared->mutex);
        timedOut = !m_shared->ended.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime()),
                                             [this] { return m_shared->finished; });
    }
    const std::lock_guard lock(m_shared->mutex);
    // Tested first: work that ends just as the deadline passes still counts as Done.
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

bool BoundedCall::waitInLoop(const QDeadlineTimer& deadline, const std::function<void(bool)>& caller)
{
    // A copy: a hook that is replaced during the wait still hears of its end.
    const std::function<void(bool)> hook = caller;
    QEventLoop loop;
    {
        // Test and registration share one lock. Otherwise work ending between them would find no
        // loop to quit, and the wait would last until the deadline.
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
    if (hook)
        hook(true);
    // Returns at once when the application is exiting already.
    loop.exec();
    if (hook)
        hook(false);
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
