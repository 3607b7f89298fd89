#include "RowBands.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <latch>
#include <memory>
#include <mutex>
#include <new>

// The rows are cut into pieces that the calling thread and the pool's threads take in turn
// until none is left. A thread that starts late (on a busy machine it may wait for a core)
// takes fewer pieces or none, and the caller never waits for one that has not started.
//
// Whether and how far to split follows from costs measured on the machine, because they
// differ too much between machines to be written in (on this 15-core server a pool thread
// starts in about 20 us; a 2- to 8-core desktop has other figures, and so has a busy machine):
//   - start: from handing a task to the pool until it runs; the median of seven hand-overs
//     the first time it is needed (well under a millisecond);
//   - what each kind of work costs a byte, by size (2^k to 2^(k+1) bytes), done alone and
//     split: timed on the jobs themselves. Each size is done alone once and split once, then
//     the cheaper way is taken, and every 16th job the other, so that a change is seen. So no
//     size stays slower split than alone, whatever caches, cores and load make of the model;
//   - the threads beyond which reading memory gets no faster: read passes over the first
//     64 MiB of the first job that is larger than that (larger than the caches of these
//     machines), with 1, 2, 3, ... threads (best of three each) until one more gains less than
//     5 %; some tens of milliseconds, once. Until then, and for jobs that fit in the caches,
//     every core may take part.
// A split asks a helper for every twice the start time that the job takes alone, up to that
// memory limit.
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

// A pool of its own, so that long tasks others give the global pool never hold up a kernel.
// It is never destroyed: its idle threads end with the process, whatever the order in which
// static objects go.
QThreadPool& kernelPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, hardwareThreads() - 1));
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// False when the pool could not take the task (out of memory): the caller then does its work.
template <class Task> bool handOver(Task&& task)
{
    try {
        kernelPool().start(std::forward<Task>(task));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

double startSeconds()
{
    static const double measured = [] {
        std::array<double, 7> tries{};
        for (double& seconds : tries) {
            auto ran = std::make_shared<std::atomic<Clock::rep>>(0);
            const Clock::time_point handed = Clock::now();
            if (!handOver([ran] {
                    ran->store(Clock::now().time_since_epoch().count());
                    ran->notify_one();
                }))
                return 1.0;  // no pool: never worth it
            ran->wait(0);
            seconds = secondsBetween(handed, Clock::time_point(Clock::duration(ran->load())));
        }
        std::nth_element(tries.begin(), tries.begin() + 3, tries.end());
        return tries[3];
    }();
    return measured;
}

constexpr std::size_t kBeyondCaches = std::size_t(64) << 20;

std::uint64_t readAll(const std::uint8_t* p, std::size_t n)
{
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        seen |= word;
    }
    for (; i < n; ++i)
        seen |= p[i];
    return seen;
}

// Seconds for `threads` threads to read the n bytes, each its own share.
double readSeconds(const std::uint8_t* p, std::size_t n, int threads)
{
    std::atomic<std::uint64_t> seen{0};
    auto share = [&](int i) {
        const std::size_t from = n * std::size_t(i) / std::size_t(threads);
        const std::size_t to = n * std::size_t(i + 1) / std::size_t(threads);
        seen |= readAll(p + from, to - from);
    };
    const Clock::time_point start = Clock::now();
    std::latch done(threads - 1);
    for (int i = 1; i < threads; ++i)
        if (!handOver([&share, &done, i] {
                share(i);
                done.count_down();
            })) {
            share(i);
            done.count_down();
        }
    share(0);
    done.wait();
    return secondsBetween(start, Clock::now());
}

std::atomic<int> g_memoryThreads{0};  // 0 until measured

int memoryThreads(const RowWork& work)
{
    if (work.memoryBytes < kBeyondCaches || work.memory == nullptr) {
        const int measured = g_memoryThreads.load();
        return measured != 0 ? measured : hardwareThreads();
    }
    static std::once_flag once;
    std::call_once(once, [&] {
        // The best of three passes, so that a pass held up by another program does not count.
        auto fastest = [&](int threads) {
            double best = readSeconds(work.memory, kBeyondCaches, threads);
            for (int i = 0; i < 2; ++i)
                best = std::min(best, readSeconds(work.memory, kBeyondCaches, threads));
            return best;
        };
        double best = fastest(1);
        int threads = 1;
        for (int n = 2; n <= hardwareThreads(); ++n) {
            const double seconds = fastest(n);
            if (seconds > 0.95 * best)
                break;
            best = seconds;
            threads = n;
        }
        g_memoryThreads = threads;
    });
    return g_memoryThreads.load();
}

// What jobs of one kind and size (2^k to 2^(k+1) bytes) have cost: seconds a byte on the
// calling thread alone and split, 0 until measured.
struct Record {
    std::atomic<double> alone{0};
    std::atomic<double> split{0};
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

struct Run {
    const std::function<void(int, int)>* band;
    int rows;
    int rowsPerPiece;
    int pieces;
    std::atomic<int> next{0};
    std::atomic<int> done{0};

    // Takes pieces until none is left.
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
    for (int i = 0; i < std::min(helpers, run->pieces - 1); ++i)
        if (!handOver([run] { run->work(); }))
            break;
    run->work();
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

    // Each size of each kind is done alone once and split once; after that the cheaper way
    // is taken, and every 16th job the other, so that a change (a busier machine, data that
    // no longer fits a cache) is seen.
    Record& record = g_records[std::size_t(work.work)][std::size_t(std::bit_width(bytes))];
    const unsigned job = record.jobs++;
    const double alone = record.alone.load();
    const double split = record.split.load();
    const bool cheaperSplit = split != 0 && split < alone;
    const bool trySplit = alone != 0 && (split == 0 || (job % 16 == 0 ? !cheaperSplit : cheaperSplit));
    // A helper is asked when its share takes at least twice as long as starting it, and no more
    // of them than read memory faster; four pieces a thread, so that one that starts late
    // leaves little for the others to wait on.
    const int most = std::min(hardwareThreads(), memoryThreads(work));
    const int helpers = trySplit ? std::min(most, int(alone * double(bytes) / (2 * startSeconds()))) - 1 : 0;
    const Clock::time_point start = Clock::now();
    if (helpers <= 0) {
        band(0, rows);
        remember(record.alone, start, bytes);
        return;
    }
    const int minRows = int(std::max<std::size_t>(1, kMinPieceBytes / work.bytesPerRow));
    runSplit(band, rows, std::max(minRows, rows / (4 * (helpers + 1))), helpers);
    remember(record.split, start, bytes);
}

std::string threadCostsText()
{
    const char* kinds[] = {"binarize", "logic", "histogram"};
    std::string text = "start a pool thread " + std::to_string(int(startSeconds() * 1e6)) + " us; memory ";
    const int memory = g_memoryThreads.load();
    text += memory != 0 ? "saturates at " + std::to_string(memory) + " threads" : std::string("not measured");
    text += " of " + std::to_string(hardwareThreads()) + "; us a MB alone / split:";
    for (std::size_t kind = 0; kind < std::size(kinds); ++kind)
        for (std::size_t bits = 0; bits < g_records[kind].size(); ++bits) {
            const Record& r = g_records[kind][bits];
            if (r.alone.load() != 0)
                text += std::string(" ") + kinds[kind] + " " + std::to_string((std::size_t(1) << bits) >> 20) + " MiB "
                        + std::to_string(int(r.alone.load() * 1e12)) + " / "
                        + std::to_string(int(r.split.load() * 1e12)) + ";";
        }
    return text;
}

}  // namespace qel::kernels::detail
