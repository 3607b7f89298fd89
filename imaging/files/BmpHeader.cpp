/*
 * Turns the leading bytes of a BMP file into a checked BmpHeader, or throws a QelError at the
 * first thing that does not hold, so a caller gets a complete header or none. parse goes from the
 * header size to the dimensions, colour masks, palette and pixel data. Before a part is read
 * through Bytes, which checks nothing itself, its end is compared with the bytes at hand. The end
 * of each part is where the next one may start, and the last of them is the lower limit for the
 * pixel offset.
 */
#include "files/BmpHeader.h"

#include "image/QelError.h"
#include "image/QelImage.h"

#include <climits>

namespace {

constexpr quint32 CoreHeaderSize = 12;   // the old OS/2 header: 16-bit sizes, 3-byte palette
constexpr quint32 Os2v2HeaderSize = 64;  // compression codes mean other things there

[[noreturn]] void bad(const QString& what)
{
    throw QelError(QelError::BadFile, what);
}

[[noreturn]] void truncated(qint64 fileSize, qint64 needed, const char* part)
{
    bad(QStringLiteral("The file is truncated: it ends at byte %1 of the %2 that its %3 needs.")
            .arg(fileSize)
            .arg(needed)
            .arg(QLatin1StringView(part)));
}

// Little-endian reads from a prefix whose length the caller has checked.
class Bytes {
public:
    explicit Bytes(QByteArrayView data) : m_data(data) {}
    // The cast to uchar keeps bytes from 0x80 up positive where char is signed, and the unsigned
    // result lets u32 shift the top byte without signed overflow.
    quint32 u8(qint64 at) const { return static_cast<uchar>(m_data[at]); }
    quint32 u16(qint64 at) const { return u8(at) | u8(at + 1) << 8; }
    quint32 u32(qint64 at) const { return u16(at) | u16(at + 2) << 16; }
    // Needed for the height, whose sign carries meaning: the bytes FD FF FF FF give -3.
    qint32 s32(qint64 at) const { return static_cast<qint32>(u32(at)); }

private:
    QByteArrayView m_data;
};

bool knownHeaderSize(quint32 size)
{
    return size == CoreHeaderSize || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

}  // namespace

// The prefix must reach the end of the palette, or a longer file is reported as truncated. The
// furthest that can be is 14 + 124 + 256 * 4 = 1162 bytes.
BmpHeader BmpHeader::parse(QByteArrayView prefix, qint64 fileSize)
{
    const qint64 have = qMin(fileSize, qint64(prefix.size()));
    // The signature is tested before the length, so an empty file fails here with the message
    // about "BM".
    if (!prefix.first(have).startsWith("BM"))
        bad(QStringLiteral("The BMP file header does not start with \"BM\"."));
    if (have < FileHeaderSize + 4)
        truncated(fileSize, FileHeaderSize + 4, "header");
    const Bytes b(prefix);

    BmpHeader h;
    const quint32 headerSize = b.u32(FileHeaderSize);
    if (headerSize == Os2v2HeaderSize)
        throw QelError(QelError::Unsupported, QStringLiteral("BMP files with the OS/2 2.x header are not supported."));
    if (!knownHeaderSize(headerSize))
        bad(QStringLiteral(
                "The BMP header size (bytes 14 to 17) is %1, which is that of no BMP header (12, 40, 52, 56, "
                "108 or 124).")
                .arg(headerSize));
    const qint64 headerEnd = FileHeaderSize + headerSize;
    if (have < headerEnd)
        truncated(fileSize, headerEnd, "header");

    const bool core = headerSize == CoreHeaderSize;
    qint64 width = 0;
    qint64 height = 0;
    quint32 planes = 0;
    quint32 colorsUsed = 0;
    if (core) {
        // The sizes are unsigned here, so such a file is never top-down. It has no colour count
        // either: colorsUsed stays 0, which further down means a full palette.
        width = b.u16(18);
        height = b.u16(20);
        planes = b.u16(22);
        h.m_bpp = static_cast<int>(b.u16(24));
    } else {
        width = b.s32(18);
        height = b.s32(22);
        planes = b.u16(26);
        h.m_bpp = static_cast<int>(b.u16(28));
        const quint32 compression = b.u32(30);
        colorsUsed = b.u32(46);
        switch (compression) {
        case Rgb:
        case Rle8:
        case Rle4:
        case BitFields: h.m_compression = static_cast<Compression>(compression); break;
        case 4:
        case 5:
            throw QelError(QelError::Unsupported,
                           QStringLiteral("BMP files with embedded JPEG or PNG data are not supported."));
        default:
            throw QelError(
                QelError::Unsupported,
                QStringLiteral("The BMP compression %1 (bytes 30 to 33) is not supported.").arg(compression));
        }
    }

    // Where the fields are that the failures below name.
    const int planesAt = core ? 22 : 26;
    const int bppAt = core ? 24 : 28;
    const auto field = [](int at, int size) { return QStringLiteral("bytes %1 to %2").arg(at).arg(at + size - 1); };
    if (planes != 1)
        bad(QStringLiteral("The BMP header gives %1 colour planes (%2); it must be 1.")
                .arg(planes)
                .arg(field(planesAt, 2)));
    const int bpp = h.m_bpp;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw QelError(QelError::Unsupported,
                       QStringLiteral("BMP files of %1 bits per pixel (%2) are not supported; 1, 4, 8, 16, 24 and 32 "
                                      "are.")
                           .arg(bpp)
                           .arg(field(bppAt, 2)));
    // Run-length codes go with one depth each and masks with 16 or 32 bits. The mask code below
    // relies on this when it treats every depth other than 16 as 32.
    const bool compressionFits = h.m_compression == Rgb || (h.m_compression == Rle8 && bpp == 8)
                                 || (h.m_compression == Rle4 && bpp == 4)
                                 || (h.m_compression == BitFields && (bpp == 16 || bpp == 32));
    if (!compressionFits)
        bad(QStringLiteral("The BMP compression %1 (bytes 30 to 33) does not go with %2 bits per pixel.")
                .arg(h.m_compression)
                .arg(bpp));

    // A negative height marks rows stored top-down; INT_MIN has no positive counterpart.
    if (height == INT_MIN)
        bad(QStringLiteral("The BMP height %1 (bytes 22 to 25) is not possible.").arg(height));
    // The sign has to be read before qAbs drops it: a stored -3 becomes 3 rows with m_topDown set.
    h.m_topDown = height < 0;
    height = qAbs(height);
    if (width <= 0 || height == 0)
        bad(QStringLiteral("A BMP image of %1 x %2 pixels is not possible (the width is at %3, the height at %4).")
                .arg(width)
                .arg(height)
                .arg(field(18, core ? 2 : 4))
                .arg(field(core ? 20 : 22, core ? 2 : 4)));
    QelImage::checkSize(static_cast<int>(width), static_cast<int>(height));
    h.m_width = static_cast<int>(width);
    h.m_height = static_cast<int>(height);

    // Colour masks: inside the header from 52 bytes on, after a 40-byte one.
    qint64 tablesStart = headerEnd;
    if (h.m_compression == BitFields) {
        // The masks start at byte 54 either way. After a 40-byte header they are extra data and
        // move tablesStart from 54 to 66; from 52 bytes on they are part of the header and move
        // nothing.
        const qint64 masksAt = headerSize >= 52 ? FileHeaderSize + 40 : headerEnd;
        if (headerSize < 52)
            tablesStart += 12;
        if (have < masksAt + 12)
            truncated(fileSize, masksAt + 12, "colour masks");
        // A mask must have at least one bit and stay within the pixel: at 16 bits 0xF800 passes
        // and 0x10000 fails. Only three masks are read; a fourth one in a larger header is
        // ignored.
        const quint64 limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        for (int i = 0; i < 3; ++i) {
            const quint32 mask = b.u32(masksAt + 4 * qint64(i));
            if (mask == 0 || mask > limit)
                bad(QStringLiteral("The BMP colour mask %1 (bytes %2 to %3) does not fit %4 bits per pixel.")
                        .arg(QStringLiteral("0x%1").arg(mask, 0, 16))
                        .arg(masksAt + 4 * qint64(i))
                        .arg(masksAt + 4 * qint64(i) + 3)
                        .arg(bpp));
            h.m_masks[static_cast<size_t>(i)] = mask;
        }
    } else if (bpp == 16) {
        // Without masks of its own a 16-bit pixel has 5 bits for each colour, and its top bit is
        // unused.
        h.m_masks = {0x7C00, 0x03E0, 0x001F};
    } else if (bpp == 32) {
        h.m_masks = {0xFF0000, 0x00FF00, 0x0000FF};
    }

    qint64 paletteEnd = tablesStart;
    if (bpp <= 8) {
        const quint32 reachable = 1u << bpp;
        if (colorsUsed > 256)
            bad(QStringLiteral("The BMP palette claims %1 colours (bytes 46 to 49); at most 256 are possible.")
                    .arg(colorsUsed));
        // The file may store more or fewer entries than a pixel can name. At 4 bits, a count of 0
        // means 16 entries; 20 moves paletteEnd by all 20 but keeps 16; 5 keeps 5, so m_palette
        // can be shorter than the range of pixel values.
        const quint32 stored = colorsUsed != 0 ? colorsUsed : reachable;
        const int entrySize = core ? 3 : 4;
        paletteEnd = tablesStart + qint64(stored) * entrySize;
        if (have < paletteEnd)
            truncated(fileSize, paletteEnd, "palette");
        const quint32 count = qMin(stored, reachable);
        h.m_palette.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            const qint64 at = tablesStart + qint64(i) * entrySize;
            // Entries are stored as blue, green, red; the fourth byte of the longer entries is
            // ignored.
            h.m_palette.append(
                qRgb(static_cast<int>(b.u8(at + 2)), static_cast<int>(b.u8(at + 1)), static_cast<int>(b.u8(at))));
        }
    }

    h.m_pixelOffset = b.u32(10);
    // A gap between the palette and the pixels is accepted, an overlap is not.
    if (h.m_pixelOffset < paletteEnd)
        bad(QStringLiteral("The BMP pixel data starts at byte %1 (bytes 10 to 13), inside the header and palette "
                           "(which end at %2).")
                .arg(h.m_pixelOffset)
                .arg(paletteEnd));
    if (h.m_pixelOffset >= fileSize)
        bad(QStringLiteral("The BMP pixel data starts at byte %1 (bytes 10 to 13), past the end of the file (%2 "
                           "bytes).")
                .arg(h.m_pixelOffset)
                .arg(fileSize));
    if (h.compressed()) {
        // Skip codes and an early end marker let a few bytes stand for any size; the
        // picture is only allocated for data that plausibly describes it.
        h.m_pixelBytes = fileSize - h.m_pixelOffset;
        // The product is formed in 64 bits, as two int sizes can exceed the range of int when
        // multiplied. The pixel bytes are taken as everything up to the end of the file, not from
        // a length in the header.
        if (qint64(h.m_width) * h.m_height > h.m_pixelBytes * MaxRunLengthExpansion)
            throw QelError(QelError::Unsupported,
                           QStringLiteral("%1 bytes of compressed data for %2 x %3 pixels: files that expand more "
                                          "than %4 times are not read.")
                               .arg(h.m_pixelBytes)
                               .arg(h.m_width)
                               .arg(h.m_height)
                               .arg(MaxRunLengthExpansion));
    } else {
        h.m_pixelBytes = h.stride() * h.m_height;
        // Only missing bytes are an error; data after the last row is allowed.
        if (h.m_pixelOffset + h.m_pixelBytes > fileSize)
            truncated(fileSize, h.m_pixelOffset + h.m_pixelBytes, "pixel data");
    }
    return h;
}

// Tells whether every palette entry has equal red, green and blue. The order of the entries does
// not matter, so a reversed ramp is grey too. Depths above 8 bits have no palette here and give
// false.
bool BmpHeader::grey() const
{
    if (m_palette.isEmpty())
        return false;
    for (QRgb c : m_palette)
        if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
            return false;
    return true;
}
