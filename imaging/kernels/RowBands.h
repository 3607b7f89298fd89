#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Splitting a kernel's rows across threads, by costs measured on this machine.
namespace qel::kernels::detail {

// Each kind of work has a cost a byte of its own.
enum class Work {
    Binarize,
    Logic,
    Histogram,
    White,
    ToWords,
    Columns,
    Score,
    Spread,
    Difference,
    Display,
    Read,
    Sample,
    Count
};

struct RowWork {
    Work work;
    int rows;
    std::size_t bytesPerRow;  // read and written, all inputs and outputs together
    int threads;              // as in Options: 0 automatic, n at most n
};

// Calls band(y0, y1) for pieces of the rows [0, rows) that together cover each row once, on
// the calling thread and on pool threads, and returns when all are done. Pieces of one call
// may run at the same time.
void forRowBands(const RowWork& work, const std::function<void(int y0, int y1)>& band);

// The measured costs, in words, for benchmark reports.
std::string threadCostsText();

}  // namespace qel::kernels::detail
