#pragma once

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

inline void readInto(const QString& path, char* buffer, size_t size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer);
}

// The floor of every load: a read() of the whole file into a buffer that is new each time,
// as a loaded picture is, so that both pay for first touches of fresh memory alike.
inline void readIntoNewBuffer(const QString& path, size_t size)
{
    const std::unique_ptr<char[]> buffer(new char[size]);
    readInto(path, buffer.get(), size);
}

// The same into fresh memory advised for 2 MiB pages, as the component allocates large
// pictures: the floor with the fewest page faults a new buffer can have.
inline void readIntoNewLargePages(const QString& path, size_t size)
{
    constexpr size_t Page = size_t(2) << 20;
    const size_t rounded = (size + Page - 1) / Page * Page;
    void* memory = nullptr;
    if (posix_memalign(&memory, Page, rounded) != 0)
        return;
    madvise(memory, rounded, MADV_HUGEPAGE);
    readInto(path, static_cast<char*>(memory), size);
    std::free(memory);
}
