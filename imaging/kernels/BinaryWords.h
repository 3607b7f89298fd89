#pragma once

#include "kernels/KernelTargets.h"
#include "kernels/Kernels.h"

#include <cstdint>
#include <vector>

namespace qel::kernels {

// The pixels of a packed binary image within an area, as rows of 64-bit words with the first
// pixel of each word in its top bit: the form the inspection's kernels work on, so that moving
// a row by any number of pixels is two word shifts. Pixels outside the area read as black.
// The buffers are kept from one load to the next, so that a camera's frames of one size
// allocate nothing after the first.
class BinaryWords {
public:
    // The area's corners are pixel indices in either order, clipped to the image as the logic
    // operation does; an area with nothing inside holds no pixel.
    void load(MonoPixels pixels, Size size, Corners area, Options options = {});

    Size size() const { return m_size; }
    bool empty() const { return m_area.top > m_area.bottom; }
    // The area in pixels: left, top, right, bottom, all included; meaningless when empty.
    Corners area() const { return m_corners; }
    // The number of set pixels of row y within the area (y within the area's rows).
    std::uint32_t rowCount(int y) const { return m_rowCounts[std::size_t(y)]; }
    std::uint64_t count() const { return m_count; }
    // Different after every load of any BinaryWords, so that what was derived from one load
    // can tell whether it still holds.
    std::uint64_t generation() const { return m_generation; }

    // For the kernels.
    detail::WordPixels rows() const { return {m_words.data() + firstRowAt(m_words.data()), m_stride}; }
    const detail::WordArea& wordArea() const { return m_area; }
    const std::uint32_t* rowCounts() const { return m_rowCounts.data(); }
    // Rows of words of the same size as these, in a buffer of the caller's that is kept.
    static detail::WordOutput rowsIn(std::vector<std::uint64_t>& buffer, Size size);

private:
    // Where row 0's first word is in a buffer of rows, in words from its start.
    static std::ptrdiff_t firstRowAt(const std::uint64_t* buffer);

    std::vector<std::uint64_t> m_words;
    std::vector<std::uint32_t> m_rowCounts;
    std::ptrdiff_t m_stride = 0;
    Size m_size{0, 0};
    Corners m_corners{0, 0, -1, -1};
    detail::WordArea m_area{0, -1, 0, 0, 0, 0};
    std::uint64_t m_count = 0;
    std::uint64_t m_generation = 0;
};

}  // namespace qel::kernels
