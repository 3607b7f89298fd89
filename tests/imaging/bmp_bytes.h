#pragma once

#include <QByteArray>
#include <QList>
#include <QRgb>

#include <array>
#include <functional>
#include <optional>
#include <vector>

// BMP files built byte by byte, for tests and fuzz seeds, independent of the reader under test.
struct BmpLayout {
    quint32 headerSize = 40;  // 12 (OS/2), 40, 52, 56, 108 (V4), 124 (V5), or any other
    int width = 1;
    int height = 1;
    bool topDown = false;  // stored with a negative height
    int bpp = 8;
    quint32 compression = 0;         // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    QList<QRgb> palette;             // written in full
    bool colorsUsedZero = false;     // write 0 as the colour count (palette then has 2^bpp entries)
    std::array<quint32, 4> masks{};  // red, green, blue, alpha for bit fields
    // width x height values, top row first: palette indices, or the packed pixel value for
    // 16 bits and more (24 bits: 0xRRGGBB).
    std::vector<quint32> pixels;
    std::optional<QByteArray> compressedData;  // overrides the RLE encoding of pixels
    std::optional<quint32> pixelOffset;        // overrides where the pixel data is said to start
    std::optional<qint32> storedWidth;         // overrides the width field
    std::optional<qint32> storedHeight;        // overrides the height field (sign included)
    quint16 planes = 1;
};

// The file's bytes.
QByteArray bmpBytes(const BmpLayout& layout);

// Compressed data of layout.pixels for layout.bpp 8 (RLE8) or 4 (RLE4): repeated runs and literal
// runs, an end-of-line after every row and the end marker.
QByteArray encodeRle(const BmpLayout& layout);

// Helpers for layouts.
QList<QRgb> greyRamp(int colours, bool inverted = false);
// An 8-bit grey BMP of width x height whose pixel (x, y) has the grey value grey(x, y).
QByteArray greyBmp(int width, int height, const std::function<int(int, int)>& grey);
// A grey file of width x height pixels, every one of palette index 1, for tests that need a
// readable file of a depth (1, 4 or 8) rather than particular pixels.
BmpLayout plainGrey(int bpp, int width = 8, int height = 8);
// Deterministic pseudo-random pixel values below `limit`, with runs so that RLE uses both modes.
std::vector<quint32> patternPixels(int width, int height, quint32 limit, quint32 seed);
