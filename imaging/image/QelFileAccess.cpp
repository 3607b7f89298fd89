#include "QelFileAccess.h"

#include "BmpHeader.h"
#include "FileReplacement.h"
#include "QelError.h"
#include "QelImage.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <array>
#include <new>
#include <vector>

namespace {

// Qt counts 4 bytes a pixel whatever the depth; this lets every picture within the
// component's own limit through, which the header check has enforced already.
constexpr int AllocationLimitMiB = static_cast<int>(QelImage::MaxPixels * 4 / (qint64(1024) * 1024));

QImage decode(QIODevice& device, const BmpHeader& header)
{
    QImageReader::setAllocationLimit(qMax(QImageReader::allocationLimit(), AllocationLimitMiB));
    QImageReader reader(&device, "bmp");
    reader.setAutoDetectImageFormat(false);
    QImage decoded;
    if (!reader.read(&decoded))
        throw QelError(QelError::BadFile,
                       QStringLiteral("The BMP pixel data could not be decoded (%1).").arg(reader.errorString()));
    if (decoded.width() != header.width() || decoded.height() != header.height())
        throw QelError(QelError::BadFile, QStringLiteral("The BMP pixel data does not match its header."));
    return decoded;
}

// Qt reads neither the 52- nor the 56-byte header. Their fields are the first ones of the V4
// header, so the file is given to Qt with its header padded to that size.
QByteArray widenedToV4(const QByteArray& bytes, const BmpHeader& header)
{
    constexpr quint32 V4Size = 108;
    const qint64 headerEnd = BmpHeader::FileHeaderSize + header.headerSize();
    const auto grow = static_cast<qsizetype>(V4Size - header.headerSize());
    QByteArray out;
    out.reserve(bytes.size() + grow);
    out.append(bytes.first(headerEnd));
    out.append(grow, '\0');
    out.append(QByteArrayView(bytes).sliced(headerEnd));
    const auto setU32 = [&](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    };
    setU32(2, static_cast<quint32>(out.size()));
    setU32(10, static_cast<quint32>(header.pixelOffset() + grow));
    setU32(BmpHeader::FileHeaderSize, V4Size);
    return out;
}

QByteArray readBytes(QFile& file, qint64 from, qint64 count)
{
    if (!file.seek(from))
        throw QelError(QelError::FileRead, file.errorString());
    QByteArray bytes = file.read(count);
    if (bytes.size() != count)
        throw QelError(QelError::FileRead, QStringLiteral("The file could not be read to its end."));
    return bytes;
}

QImage readPixels(QFile& file, const BmpHeader& header)
{
    // Decoded here: Qt leaves the pixels that compressed data skips uninitialised.
    if (header.compressed())
        return header.decodeRunLengths(readBytes(file, header.pixelOffset(), header.pixelBytes()));
    if (header.headerSize() == 52 || header.headerSize() == 56) {
        QByteArray bytes = widenedToV4(readBytes(file, 0, header.pixelOffset() + header.pixelBytes()), header);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        return decode(buffer, header);
    }
    if (!file.seek(0))
        throw QelError(QelError::FileRead, file.errorString());
    return decode(file, header);
}

bool isGreyRamp(const QList<QRgb>& palette)
{
    if (palette.size() != 256)
        return false;
    for (int i = 0; i < 256; ++i)
        if (palette[i] != qRgb(i, i, i))
            return false;
    return true;
}

// Replaces each palette index of an Indexed8 picture by its grey value, in place.
QImage indexedToGrey(QImage indexed)
{
    const QList<QRgb> palette = indexed.colorTable();
    if (!isGreyRamp(palette)) {
        std::array<uchar, 256> grey{};
        for (qsizetype i = 0; i < palette.size(); ++i)
            grey[static_cast<size_t>(i)] = static_cast<uchar>(qRed(palette[i]));
        // Sizes in locals: the byte stores could alias the image's own fields otherwise.
        const int width = indexed.width();
        const int height = indexed.height();
        for (int y = 0; y < height; ++y) {
            uchar* row = indexed.scanLine(y);
            for (int x = 0; x < width; ++x)
                row[x] = grey[row[x]];
        }
    }
    indexed.setColorTable({});
    indexed.reinterpretAsFormat(QImage::Format_Grayscale8);
    return indexed;
}

// Makes a set bit mean white, whatever the palette order, and clears the padding bits.
// Qt may have reordered the palette (and inverted the bits with it), so its colour table
// says what each bit shows.
QImage monoToBinary(QImage mono)
{
    const uchar ones = qRed(mono.color(1)) >= 128 ? 0xFF : 0x00;
    const uchar zeros = qRed(mono.color(0)) >= 128 ? 0xFF : 0x00;
    if (ones != 0xFF || zeros != 0x00) {
        const int usedBytes = (mono.width() + 7) / 8;
        for (int y = 0; y < mono.height(); ++y) {
            uchar* row = mono.scanLine(y);
            for (int i = 0; i < usedBytes; ++i)
                row[i] = static_cast<uchar>((row[i] & ones) | (~row[i] & zeros));
        }
    }
    QelImage::clearMonoPadding(mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return mono;
}

// Moves the picture on when it has the format already, so that it can be changed in place.
QImage converted(QImage decoded, QImage::Format format)
{
    if (decoded.format() == format)
        return decoded;
    QImage picture = decoded.convertToFormat(format);
    if (picture.isNull())
        throw QelError(QelError::OutOfMemory, QStringLiteral("Not enough memory to convert the image."));
    return picture;
}

// The picture in the component's formats: binary, grey or colour.
QImage toPicture(QImage decoded, const BmpHeader& header)
{
    if (decoded.depth() <= 8) {
        // Indices beyond a short palette are black.
        QList<QRgb> table = decoded.colorTable();
        table.resize(qsizetype(1) << decoded.depth(), qRgb(0, 0, 0));
        decoded.setColorTable(table);
    }
    if (!header.grey())
        return converted(std::move(decoded), QImage::Format_RGB32);
    if (header.bpp() == 1)
        return monoToBinary(converted(std::move(decoded), QImage::Format_Mono));
    return indexedToGrey(converted(std::move(decoded), QImage::Format_Indexed8));
}

QString shownName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

void put16(QByteArray& out, quint32 value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8 & 0xFF));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

QByteArray headers(int width, int height, int depth, const QList<QRgb>& palette, qint64 stride)
{
    const auto paletteBytes = static_cast<quint32>(palette.size() * 4);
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

void loadFile(const QString& fileName, QelImage& image)
{
    if (fileName.isEmpty())
        throw QelError(QelError::InvalidArgument, QStringLiteral("No file name was given."));
    const QFileInfo info(fileName);
    if (!info.exists())
        throw QelError(QelError::FileNotFound, QStringLiteral("There is no such file."));
    if (info.isDir())
        throw QelError(QelError::FileRead, QStringLiteral("This is a folder, not a file."));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw QelError(QelError::FileRead,
                       QStringLiteral("The file could not be opened (%1).").arg(file.errorString()));

    const BmpHeader header = BmpHeader::parse(file.read(BmpHeader::MaxPrefixSize), file.size());
    QImage picture = toPicture(readPixels(file, header), header);
    image.setPicture(std::move(picture), header.bpp(), header.grey() ? 0 : 1);
}

// The bytes of a stored row that come straight from a picture row of depth bits a pixel, and
// the rest: the last, partly used byte with the bits past the width zeroed, and the padding
// to 4 bytes.
struct RowSplit {
    size_t direct;
    size_t tail;
};

RowSplit splitRow(int width, int depth, qint64 stride)
{
    const auto direct = static_cast<size_t>(qint64(width) * depth / 8);
    return {direct, static_cast<size_t>(stride) - direct};
}

// Every stored row's tail, in file order, one after the other.
QByteArray rowTails(const QImage& picture, int depth, RowSplit split)
{
    QByteArray tails(static_cast<qsizetype>(split.tail) * picture.height(), '\0');
    const int tailBits = static_cast<int>(qint64(picture.width()) * depth % 8);
    if (tailBits != 0)
        for (int i = 0; i < picture.height(); ++i) {
            const uchar last = picture.constScanLine(picture.height() - 1 - i)[split.direct];
            tails[static_cast<qsizetype>(split.tail) * i] = static_cast<char>(last & (0xFF00u >> tailBits));
        }
    return tails;
}

void saveFile(const QString& fileName, const QelImage& image)
{
    if (!image.hasPicture())
        throw QelError(QelError::NoPicture, QStringLiteral("The image holds no picture to save."));
    const QImage& picture = image.picture();
    QList<QRgb> palette;
    int depth = 0;
    if (picture.format() == QImage::Format_Mono) {
        depth = 1;
        palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    } else if (picture.format() == QImage::Format_Grayscale8) {
        depth = 8;
        for (int i = 0; i < 256; ++i)
            palette.append(qRgb(i, i, i));
    } else {
        throw QelError(QelError::WrongFormat,
                       QStringLiteral("Only binary and grey images are saved, not colour ones."));
    }
    if (fileName.isEmpty())
        throw QelError(QelError::InvalidArgument, QStringLiteral("No file name was given."));

    const int width = picture.width();
    const int height = picture.height();
    const qint64 stride = (qint64(width) * depth + 31) / 32 * 4;
    const QByteArray head = headers(width, height, depth, palette, stride);
    const RowSplit split = splitRow(width, depth, stride);
    const QByteArray tails = rowTails(picture, depth, split);

    // Rows bottom-up, each straight from the picture but for its tail.
    std::vector<iovec> pieces;
    pieces.reserve(1 + 2 * static_cast<size_t>(height));
    pieces.push_back({const_cast<char*>(head.constData()), static_cast<size_t>(head.size())});
    for (int i = 0; i < height; ++i) {
        if (split.direct != 0)
            pieces.push_back({const_cast<uchar*>(picture.constScanLine(height - 1 - i)), split.direct});
        if (split.tail != 0)
            pieces.push_back({const_cast<char*>(tails.constData()) + split.tail * static_cast<size_t>(i), split.tail});
    }
    FileReplacement file(fileName, head.size() + stride * height);
    file.write(pieces.data(), static_cast<qsizetype>(pieces.size()));
    file.commit();
}

// Names the file in every failure, and turns a failed allocation into the component's own.
template <typename Work> void withFileName(const QString& fileName, const char* verb, Work work)
{
    try {
        work();
    } catch (const QelError& e) {
        throw QelError(e.Number(), QStringLiteral("%1: %2").arg(shownName(fileName), e.Description()));
    } catch (const std::bad_alloc&) {
        throw QelError(
            QelError::OutOfMemory,
            QStringLiteral("%1: not enough memory to %2 the image.").arg(shownName(fileName), QLatin1StringView(verb)));
    }
}

}  // namespace

void QelFileAccess::setFileName(const QString& path)
{
    m_fileName = path;
}

void QelFileAccess::Load(QelImage& image)
{
    withFileName(m_fileName, "read", [&] { loadFile(m_fileName, image); });
}

void QelFileAccess::Save(const QelImage& image)
{
    withFileName(m_fileName, "write", [&] { saveFile(m_fileName, image); });
}
