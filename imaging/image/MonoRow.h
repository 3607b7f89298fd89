#pragma once

#include <QtGlobal>

// The bit order of a binary row (QImage::Format_Mono, 1-bit BMP rows): eight pixels a byte,
// the most significant bit the leftmost pixel, a set bit white.
class MonoRow {
public:
    static constexpr uchar mask(int x) { return static_cast<uchar>(0x80u >> (x & 7)); }
    static constexpr bool bit(const uchar* row, int x) { return (row[x >> 3] & mask(x)) != 0; }
    static constexpr void set(uchar* row, int x) { row[x >> 3] = static_cast<uchar>(row[x >> 3] | mask(x)); }
};
