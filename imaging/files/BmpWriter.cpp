/*
 * Lays a binary or grey picture out as a BMP and puts it in place of the file at a path. The
 * constructor fixes depth and palette from the picture's format. The write method then builds the
 * headers and the row tails in memory and lists header, rows and tails in file order. That list
 * holds pointers into the picture, the header bytes and the tails, so all three must stay alive
 * and unchanged until the file's write call returns.
 */
#include "files/BmpWriter.h"

#include "files/BmpHeader.h"
#include "files/FileReplacement.h"
#include "image/QelError.h"

#include <QByteArray>

#include <vector>

#include <sys/uio.h>

namespace {

void put16(QByteArray& out, quint32 value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8 & 0xFF));
}

// BMP fields are little-endian, so the low half goes first whatever the host's order: 0x12345678
// becomes 78 56 34 12.
void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

QByteArray headers(int width, int height, int depth, const QList<QRgb>& palette, qint64 stride)
{
    const auto paletteBytes = static_cast<quint32>(palette.size() * 4);
    // File header, info header and palette of 4 bytes an entry: 14 + 40 + 8 = 62 for a binary
    // picture, 14 + 40 + 1024 = 1078 for a grey one.
    const quint32 offset = 14 + 40 + paletteBytes;
    const auto imageBytes = static_cast<quint32>(stride * height);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(offset));
    out.append("BM");
    put32(out, offset + imageBytes);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<quint32>(width));
    put32(out, static_cast<quint32>(height));  // positive: rows bottom-up, as every reader expects
    put16(out, 1);
    put16(out, static_cast<quint32>(depth));
    put32(out, BmpHeader::Rgb);
    put32(out, imageBytes);
    put32(out, 2835);  // 72 dots per inch
    put32(out, 2835);
    put32(out, static_cast<quint32>(palette.size()));
    put32(out, 0);
    for (QRgb c : palette) {
        out.append(static_cast<char>(qBlue(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qRed(c)));
        out.append('\0');
    }
    return out;
}

// The bytes of a stored row that come straight from a picture row of depth bits a pixel, and
// the rest: the last, partly used byte with the bits past the width zeroed, and the padding
// to 4 bytes.
struct RowSplit {
    size_t direct;
    size_t tail;
};

// A binary row 10 pixels wide with a stride of 4 has 10 / 8 = 1 direct byte and a tail of 3.
RowSplit splitRow(int width, int depth, qint64 stride)
{
    const auto direct = static_cast<size_t>(qint64(width) * depth / 8);
    return {direct, static_cast<size_t>(stride) - direct};
}

// Every stored row's tail, in file order, one after the other.
QByteArray rowTails(const QImage& picture, int depth, RowSplit split)
{
    QByteArray tails(static_cast<qsizetype>(split.tail) * picture.height(), '\0');
    // Zero at 8 bits a pixel, where a tail is padding alone and stays as zeroed above.
    const int tailBits = static_cast<int>(qint64(picture.width()) * depth % 8);
    if (tailBits != 0)
        for (int i = 0; i < picture.height(); ++i) {
            // File row i is picture row height - 1 - i, and the byte after the direct ones is the
            // partly used one. With 2 bits used, 0xFF00 >> 2 ends in 0xC0, which keeps the two
            // leftmost pixels.
            const uchar last = picture.constScanLine(picture.height() - 1 - i)[split.direct];
            tails[static_cast<qsizetype>(split.tail) * i] = static_cast<char>(last & (0xFF00u >> tailBits));
        }
    return tails;
}

}  // namespace

BmpWriter::BmpWriter(const QImage& picture) : m_picture(picture)
{
    if (picture.format() == QImage::Format_Mono) {
        m_depth = 1;
        // The bits are written unchanged, so a clear bit has to find black at index 0 and a set
        // one white at index 1.
        m_palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else if (picture.format() == QImage::Format_Grayscale8) {
        m_depth = 8;
        for (int i = 0; i < 256; ++i)
            m_palette.append(qRgb(i, i, i));
    } else {
        throw QelError(QelError::WrongFormat,
                       QStringLiteral("Only binary and grey images are saved, not colour ones."));
    }
}

void BmpWriter::write(const QString& path) const
{
    const int width = m_picture.width();
    const int height = m_picture.height();
    const qint64 stride = BmpHeader::strideOf(width, m_depth);
    const QByteArray head = headers(width, height, m_depth, m_palette, stride);
    const RowSplit split = splitRow(width, m_depth, stride);
    const QByteArray tails = rowTails(m_picture, m_depth, split);

    // Rows bottom-up, each straight from the picture but for its tail.
    std::vector<iovec> pieces;
    // The header and at most two pieces a row.
    pieces.reserve(1 + 2 * static_cast<size_t>(height));
    pieces.push_back({const_cast<char*>(head.constData()), static_cast<size_t>(head.size())});
    for (int i = 0; i < height; ++i) {
        // A binary picture under 8 pixels wide has no whole byte in a row: its rows are all tail.
        if (split.direct != 0)
            pieces.push_back({const_cast<uchar*>(m_picture.constScanLine(height - 1 - i)), split.direct});
        // Nothing is left over where the pixels fill the stride, as 32 binary pixels fill 4 bytes.
        if (split.tail != 0)
            pieces.push_back({const_cast<char*>(tails.constData()) + split.tail * static_cast<size_t>(i), split.tail});
    }
    // Created only now, when everything that goes into it is ready.
    FileReplacement file(path, head.size() + stride * height);
    file.write(pieces.data(), static_cast<qsizetype>(pieces.size()));
    file.commit();
}
