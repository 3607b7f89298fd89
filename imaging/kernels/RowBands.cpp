#include "kernels/RowBands.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

// The rows are cut into pieces that the calling thread and the pool's threads take in turn
// until none is left. A thread that starts late (on a busy machine it may wait for a core)
// takes fewer pieces or none, and the caller never waits for one that has not started.
//
// Whether and how far to split follows from costs measured on the machine, because they
// differ too much between machines to be written in (on this 15-core server, busy, a pool
// thread that sleeps starts in 40 to 130 us, one that still watches for work in about 4, and
// the memory bus takes about 8 threads; a 2- to 8-core desktop has other figures):
//   - start: from handing a task to the pool until it runs; the median of seven hand-overs
//     the first time it is needed (well under a millisecond);
//   - what each kind of work costs a byte, by size (2^k to 2^(k+1) bytes) and by number of
//     threads (1, 2, 4, ...): timed on the jobs themselves. A size is done alone first, then
//     with twice as many threads as the best so far until that is no longer cheaper: where
//     the memory bus saturates, or where starting threads costs more than they give. After
//     that the best count is taken, and now and then a neighbour, less often the dearer it
//     was, so that a change is seen. So no size stays slower split than alone, whatever
//     caches, cores and load make of it.
// No more threads are asked than give each a share of twice the start time.
namespace qel::kernels::detail {
namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

int hardwareThreads()
{
    static const int n = std::max(1, QThread::idealThreadCount());
    return n;
}

// What a pool thread does: one job's pieces (Run, below) or, for the start time, a call.
struct Task {
    virtual ~Task() = default;
    virtual void run() = 0;
};

// The kernels' own threads, so that long tasks others give Qt's global pool never hold up a
// kernel. A thread that has run a task watches for the next one for a moment before it sleeps:
// the kernels' calls come in bursts (a keystroke, a frame, a benchmark), and waking a sleeping
// thread costs more than a job of a few megabytes takes (tens of microseconds on a busy
// machine), while a watching one starts in well under one. Tasks wait in a list, each with the
// number of threads it still wants; calls on several threads at once each get theirs. It is
// never destroyed: its threads end with the process, whatever the order in which static
// objects go.
class KernelThreads {
public:
    static KernelThreads& instance()
    {
        static KernelThreads* threads = new KernelThreads;
        return *threads;
    }

    // False when no thread could be started for it (out of memory, no threads): the caller
    // then does the work.
    bool post(const std::shared_ptr<Task>& task, int threads)
    {
        try {
            const std::lock_guard<std::mutex> lock(m_mutex);
            startThreads();
            if (m_threads == 0)
                return false;
            m_waiting.push_back({task, threads});
        } catch (const std::bad_alloc&) {
            return false;
        } catch (const std::system_error&) {
            return false;
        }
        ++m_posted;
        m_posted.notify_all();
        return true;
    }

    // A task done or no longer wanted leaves the list, also while it still wants threads.
    void retire(const Task* task)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::erase_if(m_waiting, [task](const Waiting& w) { return w.task.get() == task; });
    }

private:
    struct Waiting {
        std::shared_ptr<Task> task;
        int threads;
    };

    // About what a job of a few megabytes takes: long enough to catch the next call of a
    // burst, short enough not to keep a core from other work for long.
    static constexpr std::chrono::microseconds kWatch{200};

    void startThreads()
    {
        const int wanted = std::max(1, hardwareThreads() - 1);
        for (; m_threads < wanted; ++m_threads)
            std::thread([this] { serve(); }).detach();
    }

    std::shared_ptr<Task> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_waiting.empty())
            return nullptr;
        Waiting& first = m_waiting.front();
        std::shared_ptr<Task> task = first.task;
        if (--first.threads == 0)
            m_waiting.erase(m_waiting.begin());
        return task;
    }

    [[noreturn]] void serve()
    {
        for (unsigned seen = m_posted.load();;) {
            if (const std::shared_ptr<Task> task = take()) {
                task->run();
                continue;
            }
            // A post after the look at the list changes m_posted from seen, so none is missed.
            const Clock::time_point until = Clock::now() + kWatch;
            for (int i = 0; m_posted.load() == seen; ++i) {
                if (i % 64 == 63 && Clock::now() > until) {
                    m_posted.wait(seen);
                    break;
                }
                pause();
            }
            seen = m_posted.load();
        }
    }

    static void pause()
    {
#if defined(__x86_64__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        __asm__ __volatile__("yield");
#endif
    }

    std::mutex m_mutex;
    std::vector<Waiting> m_waiting;
    int m_threads = 0;
    std::atomic<unsigned> m_posted{0};
};

// A call on a pool thread, for the start time.
template <class F> struct CallTask : Task {
    explicit CallTask(F f) : call(std::move(f)) {}
    void run() override { call(); }
    F call;
};

double startSeconds()
{
    static const double measured = [] {
        std::array<double, 7> tries{};
        for (double& seconds : tries) {
            auto ran = std::make_shared<std::atomic<Clock::rep>>(0);
            auto call = [ran] {
                ran->store(Clock::now().time_since_epoch().count());
                ran->notify_one();
            };
            const Clock::time_point handed = Clock::now();
            if (!KernelThreads::instance().post(std::make_shared<CallTask<decltype(call)>>(call), 1))
                return 1.0;  // no threads: never worth it
            ran->wait(0);
            seconds = secondsBetween(handed, Clock::time_point(Clock::duration(ran->load())));
        }
        std::nth_element(tries.begin(), tries.begin() + 3, tries.end());
        return tries[3];
    }();
    return measured;
}

// Threads tried: 1, 2, 4, ... up to the cores.
constexpr int kCounts = 8;

// What jobs of one kind and size (2^k to 2^(k+1) bytes) have cost: seconds a byte with 2^i
// threads, 0 until measured.
struct Record {
    std::array<std::atomic<double>, kCounts> cost{};
    std::atomic<unsigned> jobs{0};
};
std::array<std::array<Record, 64>, std::size_t(Work::Count)> g_records;

void remember(std::atomic<double>& cost, Clock::time_point start, std::size_t bytes)
{
    const double sample = secondsBetween(start, Clock::now()) / double(bytes);
    const double old = cost.load();
    cost.store(old == 0 ? sample : 0.5 * (old + sample));
}

// Pieces of at least this much, so that taking one costs nothing next to doing it (and the
// histogram's pieces are long enough for its pair counts).
constexpr std::size_t kMinPieceBytes = std::size_t(1) << 20;

struct Run : Task {
    const std::function<void(int, int)>* band;
    int rows;
    int rowsPerPiece;
    int pieces;
    std::atomic<int> next{0};
    std::atomic<int> done{0};

    void run() override { work(); }

    // Takes pieces until none is left. A thread that comes after the last piece was taken
    // touches nothing but the counter: the band may be gone by then.
    void work()
    {
        for (int piece; (piece = next++) < pieces;) {
            const int y0 = piece * rowsPerPiece;
            (*band)(y0, std::min(rows, y0 + rowsPerPiece));
            if (++done == pieces)
                done.notify_all();
        }
    }
};

// Runs the pieces on the calling thread and `helpers` pool threads.
void runSplit(const std::function<void(int, int)>& band, int rows, int rowsPerPiece, int helpers)
{
    auto run = std::make_shared<Run>();
    run->band = &band;
    run->rows = rows;
    run->rowsPerPiece = rowsPerPiece;
    run->pieces = (rows + rowsPerPiece - 1) / rowsPerPiece;
    KernelThreads& threads = KernelThreads::instance();
    const bool posted = helpers > 0 && run->pieces > 1 && threads.post(run, std::min(helpers, run->pieces - 1));
    run->work();
    if (posted)
        threads.retire(run.get());
    for (int finished; (finished = run->done.load()) < run->pieces;)
        run->done.wait(finished);
}

}  // namespace

void forRowBands(const RowWork& work, const std::function<void(int, int)>& band)
{
    const int rows = work.rows;
    if (rows <= 0)
        return;
    if (work.threads > 0) {
        // An explicit count (tests, benchmarks): four pieces a thread, down to single rows.
        if (work.threads == 1)
            band(0, rows);
        else
            runSplit(band, rows, std::max(1, rows / (4 * work.threads)), work.threads - 1);
        return;
    }
    const std::size_t bytes = std::size_t(rows) * work.bytesPerRow;
    if (bytes < 2 * kMinPieceBytes) {
        band(0, rows);
        return;
    }

    Record& record = g_records[std::size_t(work.work)][std::size_t(std::bit_width(bytes))];
    const unsigned job = record.jobs++;
    double cost[kCounts];
    for (int i = 0; i < kCounts; ++i)
        cost[i] = record.cost[std::size_t(i)].load();
    // No more threads than cores, nor than give each a share of at least twice the start time.
    const double alone = cost[0] != 0 ? cost[0] * double(bytes) : 0;
    const int most = std::min(hardwareThreads(), std::max(1, int(alone / (2 * startSeconds()))));
    auto threadsOf = [most](int i) { return std::min(1 << i, most); };
    int best = 0;
    for (int i = 1; i < kCounts && threadsOf(i) > threadsOf(i - 1); ++i)
        if (cost[i] != 0 && cost[i] < cost[best])
            best = i;
    // Alone first (the very first job of a size is not timed: it may pay for fresh memory and
    // cold caches); then twice as many threads as the best so far until that is no longer
    // cheaper (where the memory bus saturates, or the start costs more than it gives); after
    // that the best, and now and then the count above or below it or one thread alone, less
    // often the dearer it was, so that a change (a busier machine, data that no longer fits a
    // cache) is seen.
    int chosen = best;
    const bool more = best + 1 < kCounts && threadsOf(best + 1) > threadsOf(best);
    if (cost[0] != 0 && more && cost[best + 1] == 0) {
        chosen = best + 1;
    } else if (cost[0] != 0) {
        // Every 64th job may try one of the three in turn; each is tried on every n-th of its
        // turns, n its cost over the best one's.
        const int others[] = {more ? best + 1 : best, std::max(best - 1, 0), 0};
        const unsigned turn = job / 64;
        const int other = others[turn % 3];
        if (job % 64 == 0 && other != best && cost[other] != 0
            && (turn / 3) % unsigned(std::ceil(std::min(cost[other] / cost[best], 1e4))) == 0)
            chosen = other;
    }
    const int threads = threadsOf(chosen);
    const Clock::time_point start = Clock::now();
    if (threads == 1) {
        band(0, rows);
    } else {
        // Four pieces a thread, so that one that starts late leaves little for the others.
        const int minRows = int(std::max<std::size_t>(1, kMinPieceBytes / work.bytesPerRow));
        runSplit(band, rows, std::max(minRows, rows / (4 * threads)), threads - 1);
    }
    if (job != 0)
        remember(record.cost[std::size_t(chosen)], start, bytes);
}

std::string threadCostsText()
{
    const char* kinds[] = {"binarize", "logic",  "histogram",  "white",   "to words", "columns",
                           "score",    "spread", "difference", "display", "read",     "sample"};
    static_assert(std::size(kinds) == std::size_t(Work::Count));
    std::ostringstream text;
    text << "start a pool thread " << int(startSeconds() * 1e6) << " us, " << hardwareThreads()
         << " cores; us a MB with 1, 2, 4, ... threads:";
    for (std::size_t kind = 0; kind < std::size(kinds); ++kind)
        for (std::size_t bits = 0; bits < g_records[kind].size(); ++bits) {
            const Record& r = g_records[kind][bits];
            if (r.cost[0].load() == 0)
                continue;
            text << "\n  " << kinds[kind] << ' ' << ((std::size_t(1) << bits) >> 20) << " MiB:";
            for (const auto& c : r.cost)
                if (c.load() != 0)
                    text << ' ' << int(c.load() * 1e12);
        }
    return text.str();
}

}  // namespace qel::kernels::detail
