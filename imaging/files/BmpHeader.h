#pragma once

#include <QByteArrayView>
#include <QList>
#include <QRgb>
#include <QtGlobal>

#include <array>

// The headers of a BMP file: the fields that say how its pixels are stored, each checked
// against the others and against the size of the file before anything trusts them. Nothing
// is allocated from a header's claims until parse has accepted them.
class BmpHeader {
public:
    enum Compression : quint32 { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

    static constexpr qint64 FileHeaderSize = 14;
    // Enough leading bytes for every header kind, its colour masks and a full palette.
    static constexpr qint64 MaxPrefixSize = FileHeaderSize + 124 + 16 + qint64(256) * 4;

    // Pixels that one byte of compressed data may stand for. Plain runs reach 127.5; only
    // skip codes and an early end marker go further.
    static constexpr qint64 MaxRunLengthExpansion = 1024;

    // Parses the leading bytes of a file of fileSize bytes (prefix holds at least
    // min(fileSize, MaxPrefixSize) of them). Throws QelError: BadFile for a file that is not
    // a BMP or contradicts itself or its size, Unsupported for a valid kind that is not read,
    // TooLarge beyond the image size limit.
    static BmpHeader parse(QByteArrayView prefix, qint64 fileSize);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool topDown() const { return m_topDown; }
    int bpp() const { return m_bpp; }
    Compression compression() const { return m_compression; }
    bool compressed() const { return m_compression == Rle8 || m_compression == Rle4; }
    // Where the pixel data starts, and how many bytes of it there are (for compressed data:
    // the rest of the file).
    qint64 pixelOffset() const { return m_pixelOffset; }
    qint64 pixelBytes() const { return m_pixelBytes; }
    // Bytes a stored row takes, padding included (uncompressed data): whole 32-bit words.
    static qint64 strideOf(int width, int bpp) { return (qint64(width) * bpp + 31) / 32 * 4; }
    qint64 stride() const { return strideOf(m_width, m_bpp); }
    // The colours of a file of 8 bits or fewer (at most 2^bpp, the ones a pixel can reach).
    const QList<QRgb>& palette() const { return m_palette; }
    // True when every palette colour has red = green = blue; files without a palette are
    // colour.
    bool grey() const;
    // Red, green and blue masks of a 16- or 32-bit pixel: the file's bit fields, or the
    // plain layout (5-5-5, 8-8-8) of files without them.
    const std::array<quint32, 3>& masks() const { return m_masks; }

private:
    BmpHeader() = default;

    int m_width = 0;
    int m_height = 0;
    bool m_topDown = false;
    int m_bpp = 0;
    Compression m_compression = Rgb;
    qint64 m_pixelOffset = 0;
    qint64 m_pixelBytes = 0;
    QList<QRgb> m_palette;
    std::array<quint32, 3> m_masks{};
};
