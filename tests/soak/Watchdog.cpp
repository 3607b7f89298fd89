#include "Watchdog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_SANITIZED 1
#endif
#endif

namespace {

std::int64_t nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

#ifndef QEL_SANITIZED
// Prints the stack of the thread that received the signal, then lets the signal end the
// process as it would have.
void printStackAndAbort(int signal)
{
    static const char header[] = "--- stack of the hung thread ---\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, header, sizeof header - 1);
    void* frames[128];
    backtrace_symbols_fd(frames, backtrace(frames, 128), STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds limit)
    : m_limit(limit), m_lastBeat(nowMilliseconds()), m_watched(pthread_self())
{
    QObject::connect(&m_beat, &QTimer::timeout, [this] { m_lastBeat = nowMilliseconds(); });
    m_beat.start(50);
    m_thread = std::thread([this] { watch(); });
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Watchdog::setDoing(std::string doing)
{
    const std::lock_guard lock(m_mutex);
    m_doing = std::move(doing);
}

void Watchdog::watch()
{
    // CPU time of the watched thread, to tell a thread that waits from one that computes.
    clockid_t watchedClock{};
    const bool haveClock = pthread_getcpuclockid(m_watched, &watchedClock) == 0;
    const auto cpuMilliseconds = [&] {
        timespec t{};
        return haveClock && clock_gettime(watchedClock, &t) == 0 ? t.tv_sec * 1000LL + t.tv_nsec / 1000000 : -1LL;
    };
    std::int64_t lastCheck = nowMilliseconds();
    long long cpuAtBeat = cpuMilliseconds();
    std::int64_t beatSeen = m_lastBeat;
    std::int64_t stalled = 0;  // time in which this thread itself was not run: the machine stood
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stopping; })) {
        const std::int64_t now = nowMilliseconds();
        const std::int64_t late = now - lastCheck - 200;
        lastCheck = now;
        if (m_lastBeat != beatSeen) {
            beatSeen = m_lastBeat;
            cpuAtBeat = cpuMilliseconds();
            stalled = 0;
            continue;
        }
        // A machine that stops every process for a while (memory pressure, an overloaded host)
        // is not a hang of this program.
        if (late > 1000)
            stalled += late;
        const std::int64_t silent = now - m_lastBeat - stalled;
        if (silent < m_limit.count())
            continue;
        std::fprintf(stderr,
                     "\nHANG: the event loop has not turned for %lld ms (limit %lld ms; the machine stood for "
                     "another %lld ms) while: %s\n"
                     "The hung thread used %lld ms of CPU meanwhile (near 0: it waits; near the time: it computes).\n"
                     "Sending SIGABRT to the hung thread for its stack.\n",
                     static_cast<long long>(silent), static_cast<long long>(m_limit.count()),
                     static_cast<long long>(stalled), m_doing.c_str(), cpuMilliseconds() - cpuAtBeat);
        std::fflush(stderr);
#ifndef QEL_SANITIZED
        // Under the sanitizers their own handler prints it, symbolized (handle_abort=1).
        std::signal(SIGABRT, printStackAndAbort);
#endif
        pthread_kill(m_watched, SIGABRT);
        // The signal ends the process; should it not, end it from here.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(134);
    }
}
