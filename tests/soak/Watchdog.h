#pragma once

#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>

// Ends the process when the event loop of the thread that made it has stopped turning.
//
// A timer of that loop beats, in whatever loop is running (a modal window's included); a thread
// of its own checks the beats. When none came for the limit, it says what the driver was doing
// and sends SIGABRT to the hung thread itself, so that the sanitizer's report, a core file or
// the handler installed here shows the stack on which that thread hangs.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // What is going on, for the message of a hang.
    void setDoing(std::string doing);

private:
    void watch();

    std::chrono::milliseconds m_limit;
    QTimer m_beat;
    std::atomic<std::int64_t> m_lastBeat;
    pthread_t m_watched;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::string m_doing;
    std::thread m_thread;
};
