#include "kernels/QelBackgroundBinarization.h"

#include "kernels/Kernels.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

namespace {

// Grey bytes of one band: small enough that a finishing read waits for little, large enough
// that claiming it costs nothing beside the work.
constexpr qsizetype BandBytes = qsizetype(256) * 1024;

// The one thread that finishes binarizations in the background, oldest first. It runs at idle
// priority: on a busy core it gives way to the window, so that the picture on the screen is
// never late because of work that only a later command may need.
class BackgroundThread {
public:
    static BackgroundThread& instance()
    {
        static BackgroundThread thread;
        return thread;
    }

    void add(const std::shared_ptr<QelBackgroundBinarization>& work)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(work);
        }
        m_wake.notify_one();
    }

private:
    BackgroundThread() : m_thread([this] { run(); }) {}
    ~BackgroundThread()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void run()
    {
#ifdef __linux__
        const sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
#endif
        for (;;) {
            std::shared_ptr<QelBackgroundBinarization> work;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                work = m_queue.front().lock();
                m_queue.pop_front();
            }
            // Work whose image is gone, or that was finished or abandoned, has no band left.
            while (work && work->runBand()) {
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::weak_ptr<QelBackgroundBinarization>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace

std::shared_ptr<QelBackgroundBinarization> QelBackgroundBinarization::start(QImage grey, QImage binary,
                                                                            qel::kernels::GreyBand band, int threads)
{
    auto work = std::make_shared<QelBackgroundBinarization>(std::move(grey), std::move(binary), band, threads);
    BackgroundThread::instance().add(work);
    return work;
}

QelBackgroundBinarization::QelBackgroundBinarization(QImage grey, QImage binary, qel::kernels::GreyBand band,
                                                     int threads, int bandRows)
    : m_source{std::move(grey), band.low, band.high}, m_binary(std::move(binary)),
      m_greyBits(m_source.grey.constBits()), m_greyStride(m_source.grey.bytesPerLine()), m_bits(m_binary.bits()),
      m_stride(m_binary.bytesPerLine()), m_width(m_source.grey.width()), m_height(m_source.grey.height()),
      m_bandRows(bandRows > 0
                     ? bandRows
                     : static_cast<int>(std::max<qsizetype>(1, BandBytes / std::max<qsizetype>(1, m_greyStride)))),
      m_threads(threads)
{}

QelBackgroundBinarization::~QelBackgroundBinarization() = default;

bool QelBackgroundBinarization::runBand()
{
    // In flight before the claim, so that whoever stops the bands cannot miss one it did not
    // take.
    m_bandsInFlight.fetch_add(1);
    const int first = m_nextRow.fetch_add(m_bandRows);
    const bool claimed = first < m_height;
    if (claimed)
        binarizeRows(first, std::min(m_bandRows, m_height - first), 1);
    if (m_bandsInFlight.fetch_sub(1) == 1) {
        m_bandsInFlight.notify_all();
        if (m_abandoned.load())
            releaseGrey();
    }
    return claimed;
}

void QelBackgroundBinarization::releaseGrey()
{
    if (!m_greyReleased.exchange(true))
        m_source.grey = QImage();
}

int QelBackgroundBinarization::stopBands()
{
    return std::min(m_nextRow.exchange(m_height), m_height);
}

QImage QelBackgroundBinarization::finish()
{
    const int first = stopBands();
    if (first < m_height)
        binarizeRows(first, m_height - first, m_threads);
    for (int inFlight = m_bandsInFlight.load(); inFlight != 0; inFlight = m_bandsInFlight.load())
        m_bandsInFlight.wait(inFlight);
    releaseGrey();
    return std::move(m_binary);
}

void QelBackgroundBinarization::abandon()
{
    // Set before the bands stop, so that a band still in flight lets the grey go at its end.
    m_abandoned.store(true);
    stopBands();
    if (m_bandsInFlight.load() == 0)
        releaseGrey();
}

QImage QelBackgroundBinarization::reclaimBuffer()
{
    if (m_bandsInFlight.load() != 0 || m_binary.isNull())
        return QImage();
    releaseGrey();
    return std::move(m_binary);
}

void QelBackgroundBinarization::binarizeRows(int first, int rows, int threads)
{
    qel::kernels::Options options;
    options.threads = threads;
    qel::kernels::binarize({m_greyBits + first * m_greyStride, m_greyStride}, {m_bits + first * m_stride, m_stride},
                           {m_width, rows}, qel::kernels::GreyBand{m_source.threshold, m_source.high}, options);
}
