/*
 * Turns a BmpLayout description into the bytes of a BMP file, field by field, so that a test can
 * state exactly what a file holds, contradictions included. bmpBytes encodes the pixels first,
 * because their size goes into the headers, then builds the info header, masks and palette, and
 * puts the file header in front last, once the offset of the pixels is known. The encoders take
 * the pixels top row first and pick the file's row order through one helper. The remaining
 * functions fill in layouts or parts of them and share no state.
 */
#include "bmp_bytes.h"

namespace {

// Little-endian, as BMP stores its numbers: 2835 in 4 bytes becomes 13 0B 00 00. Bytes past the
// eighth are zero, since shifting a 64-bit value by 64 or more is undefined.
void put(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(static_cast<char>(i < 8 ? value >> (8 * i) & 0xFF : 0));
}

// The checked at() throws when the layout holds fewer than width x height values.
quint32 pixel(const BmpLayout& layout, int x, int y)
{
    return layout.pixels.at(static_cast<size_t>(y) * static_cast<size_t>(layout.width) + static_cast<size_t>(x));
}

// Rows in file order: bottom-up unless the file is top-down.
int fileRow(const BmpLayout& layout, int i)
{
    return layout.topDown ? i : layout.height - 1 - i;
}

QByteArray uncompressed(const BmpLayout& layout)
{
    QByteArray out;
    for (int i = 0; i < layout.height; ++i) {
        const int y = fileRow(layout, i);
        const qsizetype start = out.size();
        // The leftmost pixel takes the highest bits. The depth must divide 8 for a byte to fill
        // exactly, and a value of more than bpp bits would spill into its neighbour. Ten 1-bit
        // pixels of value 1 give FF, then the last two shifted up to C0.
        if (layout.bpp < 8) {
            quint32 acc = 0;
            int bits = 0;
            for (int x = 0; x < layout.width; ++x) {
                acc = acc << layout.bpp | pixel(layout, x, y);
                bits += layout.bpp;
                if (bits == 8) {
                    out.append(static_cast<char>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
            if (bits != 0)
                out.append(static_cast<char>(acc << (8 - bits)));
        } else {
            for (int x = 0; x < layout.width; ++x)
                put(out, pixel(layout, x, y), layout.bpp / 8);
        }
        // Rows start on 4-byte boundaries, counted from this row's own start.
        while ((out.size() - start) % 4 != 0)
            out.append('\0');
    }
    return out;
}

}  // namespace

QByteArray encodeRle(const BmpLayout& layout)
{
    const bool rle4 = layout.bpp == 4;
    QByteArray out;
    // RLE4 packs the first pixel of each pair into the high half, and the data is padded to an
    // even length: pixels 1 2 3 4 5 become 00 05 12 34 50 00.
    const auto literal = [&](int y, int from, int count) {
        out.append('\0');
        out.append(static_cast<char>(count));
        QByteArray data;
        for (int i = 0; i < count; ++i) {
            const auto v = static_cast<char>(pixel(layout, from + i, y));
            if (!rle4)
                data.append(v);
            else if (i % 2 == 0)
                data.append(static_cast<char>(v << 4));
            else
                data.back() = static_cast<char>(data.back() | v);
        }
        if (data.size() % 2 != 0)
            data.append('\0');
        out.append(data);
    };
    for (int i = 0; i < layout.height; ++i) {
        const int y = fileRow(layout, i);
        int x = 0;
        while (x < layout.width) {
            int run = 1;
            while (x + run < layout.width && run < 255 && pixel(layout, x + run, y) == pixel(layout, x, y))
                ++run;
            // A literal run reaches up to the next repeat; the format needs at least 3 pixels.
            int count = 0;
            // Stops before a pixel that equals its successor: 1 2 3 4 4 gives a literal of 3 and a
            // run of 2. In 1 2 3 3 only two pixels qualify, so each is written as a run of 1;
            // after a zero byte, counts 0 to 2 would read as escape codes.
            if (run == 1)
                while (x + count < layout.width && count < 254
                       && (x + count + 1 >= layout.width
                           || pixel(layout, x + count, y) != pixel(layout, x + count + 1, y)))
                    ++count;
            if (count >= 3) {
                literal(y, x, count);
                x += count;
            } else {
                const quint32 v = pixel(layout, x, y);
                out.append(static_cast<char>(run));
                // An RLE4 run alternates between the two halves of this byte, so both hold the
                // same index.
                out.append(static_cast<char>(rle4 ? v << 4 | v : v));
                x += run;
            }
        }
        out.append('\0');
        out.append('\0');
    }
    out.append('\0');
    out.append('\1');
    return out;
}

QByteArray bmpBytes(const BmpLayout& layout)
{
    const bool core = layout.headerSize == 12;
    QByteArray info;
    put(info, layout.headerSize, 4);
    const qint32 width = layout.storedWidth.value_or(layout.width);
    const qint32 height = layout.storedHeight.value_or(layout.topDown ? -layout.height : layout.height);
    // value_or evaluates its argument even when compressedData is set, so pixels must still hold
    // width x height values.
    const QByteArray pixels = layout.compression == 1 || layout.compression == 2
                                  ? layout.compressedData.value_or(encodeRle(layout))
                                  : layout.compressedData.value_or(uncompressed(layout));
    if (core) {
        put(info, static_cast<quint32>(width), 2);
        put(info, static_cast<quint32>(height), 2);
        put(info, layout.planes, 2);
        put(info, static_cast<quint32>(layout.bpp), 2);
    } else {
        put(info, static_cast<quint32>(width), 4);
        put(info, static_cast<quint32>(height), 4);
        put(info, layout.planes, 2);
        put(info, static_cast<quint32>(layout.bpp), 2);
        put(info, layout.compression, 4);
        put(info, static_cast<quint32>(pixels.size()), 4);
        put(info, 2835, 4);
        put(info, 2835, 4);
        put(info, layout.colorsUsedZero ? 0 : static_cast<quint32>(layout.palette.size()), 4);
        put(info, 0, 4);
        const int masksInHeader = layout.headerSize >= 56 ? 4 : layout.headerSize >= 52 ? 3 : 0;
        for (int i = 0; i < masksInHeader; ++i)
            put(info, layout.masks[static_cast<size_t>(i)], 4);
        if (layout.headerSize >= 108)
            put(info, 0x73524742, 4);  // sRGB colour space
        while (info.size() < static_cast<qsizetype>(layout.headerSize))
            info.append('\0');
        // With a 40-byte header the three masks follow it rather than belong to it, yet they still
        // count towards the pixel offset.
        if (layout.headerSize == 40 && layout.compression == 3)
            for (int i = 0; i < 3; ++i)
                put(info, layout.masks[static_cast<size_t>(i)], 4);
    }
    for (QRgb c : layout.palette) {
        put(info, static_cast<quint32>(qBlue(c)), 1);
        put(info, static_cast<quint32>(qGreen(c)), 1);
        put(info, static_cast<quint32>(qRed(c)), 1);
        if (!core)
            info.append('\0');
    }

    // For an 8-bit file with 256 colours this is 14 + 40 + 1024 = 1078. An overriding pixelOffset
    // changes only the stored field; the pixels stay here.
    const auto offset = static_cast<quint32>(14 + info.size());
    QByteArray out("BM");
    put(out, offset + static_cast<quint32>(pixels.size()), 4);
    put(out, 0, 4);
    put(out, layout.pixelOffset.value_or(offset), 4);
    return out + info + pixels;
}

BmpLayout plainGrey(int bpp, int width, int height)
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bpp = bpp;
    layout.palette = greyRamp(1 << bpp);
    layout.pixels.assign(std::size_t(width) * std::size_t(height), 1);
    return layout;
}

QList<QRgb> greyRamp(int colours, bool inverted)
{
    QList<QRgb> palette;
    for (int i = 0; i < colours; ++i) {
        // A single colour would divide by zero. With 256 colours each index equals its grey value,
        // which greyBmp relies on; with 16 the step is 17.
        const int v = colours == 1 ? 0 : i * 255 / (colours - 1);
        const int g = inverted ? 255 - v : v;
        palette.append(qRgb(g, g, g));
    }
    return palette;
}

QByteArray greyBmp(int width, int height, const std::function<int(int, int)>& grey)
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bpp = 8;
    layout.palette = greyRamp(256);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            layout.pixels.push_back(quint32(grey(x, y)));
    return bmpBytes(layout);
}

std::vector<quint32> patternPixels(int width, int height, quint32 limit, quint32 seed)
{
    std::vector<quint32> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    quint32 state = seed * 2654435761u + 1;
    quint32 value = 0;
    for (int i = 0; i < width * height; ++i) {
        // Unsigned arithmetic wraps, so the sequence is the same everywhere. The limit must not be
        // zero, and values stay below 2^24 whatever it is.
        state = state * 1103515245u + 12345u;
        if ((state >> 16) % 3 != 0)  // two thirds of the pixels start a new value
            value = (state >> 8) % limit;
        pixels.push_back(value);
    }
    return pixels;
}
