#include "kernels/RowBands.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

// The rows are cut into pieces that the calling thread and the pool's threads take in turn
// until none is left. A thread that starts late (on a busy machine it may wait for a core)
// takes fewer pieces or none, and the caller never waits for one that has not started.
//
// Whether and how far to split follows from costs measured on the machine, because they
// differ too much between machines to be written in (on this 15-core server a pool thread
// starts in 10 to 20 us and the memory bus takes about 8 threads; a 2- to 8-core desktop has
// other figures, and so has a busy machine):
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
    const char* kinds[] = {"binarize", "logic", "histogram", "to words", "columns", "score", "spread", "difference"};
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
