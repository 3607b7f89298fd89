#include "kernels/BinaryWords.h"

#include "kernels/RowBands.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace qel::kernels {
namespace {

// Each row's first word starts a cache line and the stride is whole lines, so that the
// kernels' vectors of eight words from a row's start are never split across two lines.
constexpr std::ptrdiff_t kLineWords = 8;

std::ptrdiff_t strideOf(Size size)
{
    const std::ptrdiff_t words =
        (std::ptrdiff_t(size.width) + 63) / 64 + std::ptrdiff_t(2) * detail::WordPixels::GuardWords;
    return (words + kLineWords - 1) / kLineWords * kLineWords;
}

// The pixels of a word from its pixel `first` onwards, and up to its pixel `last`; pixel 0 is
// the word's top bit.
std::uint64_t fromPixel(int first)
{
    return ~std::uint64_t(0) >> first;
}
std::uint64_t throughPixel(int last)
{
    return ~std::uint64_t(0) << (63 - last);
}

// Shared by every BinaryWords: a generation is never given twice, not even to another object
// that later lives at the same address.
std::atomic<std::uint64_t> g_lastGeneration{0};

}  // namespace

std::ptrdiff_t BinaryWords::firstRowAt(const std::uint64_t* buffer)
{
    const auto line = std::uintptr_t(8 * kLineWords);
    const auto first = reinterpret_cast<std::uintptr_t>(buffer + detail::WordPixels::GuardWords);
    return detail::WordPixels::GuardWords + std::ptrdiff_t((line - first % line) % line / 8);
}

detail::WordOutput BinaryWords::rowsIn(std::vector<std::uint64_t>& buffer, Size size)
{
    const std::ptrdiff_t stride = strideOf(size);
    const std::size_t words = std::size_t(stride) * std::size_t(size.height) + std::size_t(kLineWords) - 1;
    if (buffer.size() < words)
        buffer.resize(words);
    return {buffer.data() + firstRowAt(buffer.data()), stride};
}

void BinaryWords::load(MonoPixels pixels, Size size, Corners area, Options options)
{
    m_generation = ++g_lastGeneration;
    m_size = size;
    m_stride = strideOf(size);
    const int left = std::max(std::min(area.x1, area.x2), 0);
    const int top = std::max(std::min(area.y1, area.y2), 0);
    const int right = std::min(std::max(area.x1, area.x2), size.width - 1);
    const int bottom = std::min(std::max(area.y1, area.y2), size.height - 1);
    m_count = 0;
    if (left > right || top > bottom) {
        m_corners = {0, 0, -1, -1};
        m_area = {0, -1, 0, 0, 0, 0};
        return;
    }
    m_corners = {left, top, right, bottom};
    m_area = {top, bottom, left / 64, right / 64, fromPixel(left % 64), throughPixel(right % 64)};
    if (m_rowCounts.size() < std::size_t(size.height))
        m_rowCounts.resize(std::size_t(size.height));

    const detail::ToWordsJob job{pixels, std::ptrdiff_t(size.width + 7) / 8, rowsIn(m_words, size), m_area,
                                 m_rowCounts.data()};
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    const detail::RowWork work{detail::Work::ToWords, size.height,
                               std::size_t(job.srcBytes) + 8 * std::size_t(m_stride), options.threads};
    detail::forRowBands(work, [&](int y0, int y1) { kernels.inspection.toWordsRows(job, y0, y1); });
    for (int y = top; y <= bottom; ++y)
        m_count += m_rowCounts[std::size_t(y)];
}

}  // namespace qel::kernels
