#include "Watchdog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <execinfo.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_SANITIZED 1
#endif
#endif
#ifdef QEL_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

std::int64_t nowMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Prints the stack of the thread that received the signal, then lets the signal end the
// process as it would have.
void printStackAndAbort(int signal)
{
    static const char header[] = "--- stack of the hung thread ---\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, header, sizeof header - 1);
#ifdef QEL_SANITIZED
    // Symbolized, with the file and line of each frame.
    __sanitizer_print_stack_trace();
#else
    void* frames[128];
    backtrace_symbols_fd(frames, backtrace(frames, 128), STDERR_FILENO);
#endif
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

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
    std::unique_lock lock(m_mutex);
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stopping; })) {
        const std::int64_t silent = nowMilliseconds() - m_lastBeat;
        if (silent < m_limit.count())
            continue;
        std::fprintf(stderr,
                     "\nHANG: the event loop has not turned for %lld ms (limit %lld ms) while: %s\n"
                     "Sending SIGABRT to the hung thread for its stack.\n",
                     static_cast<long long>(silent), static_cast<long long>(m_limit.count()), m_doing.c_str());
        std::fflush(stderr);
        std::signal(SIGABRT, printStackAndAbort);
        pthread_kill(m_watched, SIGABRT);
        // The signal ends the process; should it not, end it from here.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::_Exit(134);
    }
}
