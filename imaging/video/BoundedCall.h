#pragma once

#include <QDeadlineTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QEventLoop;

namespace qel::video {

// Work that may block for long (a camera that does not answer) runs on a thread of its own
// while the caller waits, at most until the deadline. On the thread of the application the
// wait is a local event loop, so that the windows repaint, timers run and the close box
// works; the caller's hook decides what of the user's input runs meanwhile. The wait also
// ends when the application is asked to exit, or when stop() is called from a handling that
// runs during the wait. Work that is left behind finishes on its own thread and then runs its
// discard, which frees whatever it made; nothing it made is ever used.
class BoundedCall {
public:
    // How a wait ended.
    enum class Ended {
        Done,
        TimedOut,
        Stopped,  // by stop()
        Exiting,  // the application was asked to exit
    };

    BoundedCall(std::function<void()> work, std::function<void()> discard);
    BoundedCall(const BoundedCall&) = delete;
    BoundedCall& operator=(const BoundedCall&) = delete;
    ~BoundedCall();

    // loop: whether the wait may run the application's events (never from a destructor,
    // whose object must not see events while it is half gone). The hook, when there is one, is
    // told when such a loop starts (true) and when it ends (false).
    Ended wait(const QDeadlineTimer& deadline, bool loop, const std::function<void(bool)>& hook = {});
    // Ends a wait that runs; the work is then left behind.
    void stop();
    // Whether the work has ended; its results may be taken then.
    bool finished() const;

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
    bool waitInLoop(const QDeadlineTimer& deadline, const std::function<void(bool)>& hook);
    // The work's thread frees what it made once it ends; a finished work's results are the
    // caller's.
    void abandon();

    std::shared_ptr<Shared> m_shared;
    bool m_stopped = false;
};

}  // namespace qel::video
