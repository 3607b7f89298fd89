/*
 * Loads and saves a picture as a BMP file under a path set beforehand. Loading opens the file, has
 * a BmpReader decode it into a buffer obtained from the image, and hands the result back to the
 * image. Saving builds the headers and the row tails in memory, then lists pointers to them and to
 * the picture's own rows for a FileReplacement, so the bulk of the pixels is not copied here. Both
 * run inside withFileName, which puts the path in front of a QelError's description.
 */
#include "image/QelFileAccess.h"

#include "image/BmpHeader.h"
#include "image/BmpReader.h"
#include "image/FileReplacement.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString shownName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Low byte first whatever the host's byte order, as BMP fields are stored: 2835 (0x0B13) becomes
// 13 0B.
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

// The pixel data starts right after the 14-byte file header, the 40-byte info header and 4 bytes a
// palette entry. A binary picture of 10 x 2 with a stride of 4 has its pixels at 14 + 40 + 8 = 62
// and a file size of 70.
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
    // Entries are stored blue, green, red and a zero byte, not in QRgb's order.
    for (QRgb c : palette) {
        out.append(static_cast<char>(qBlue(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qRed(c)));
        out.append('\0');
    }
    return out;
}

// Closes a file descriptor on every way out.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time, by then perhaps another file's.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

void loadFile(const QString& fileName, QelImage& image)
{
    if (fileName.isEmpty())
        throw QelError(QelError::InvalidArgument, QStringLiteral("No file name was given."));
    const OpenFile file(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) {
        // Kept at once, since building the message may itself change errno.
        const int error = errno;
        throw QelError(error == ENOENT ? QelError::FileNotFound : QelError::FileRead,
                       error == ENOENT
                           ? QStringLiteral("There is no such file.")
                           : QStringLiteral("The file could not be opened (%1).").arg(QelError::systemText(error)));
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        throw QelError(QelError::FileRead,
                       QStringLiteral("The file could not be read (%1).").arg(QelError::systemText(errno)));
    // Opening a folder read-only succeeds, so it has to be caught here.
    if (S_ISDIR(info.st_mode))
        throw QelError(QelError::FileRead, QStringLiteral("This is a folder, not a file."));

    const BmpReader reader(file.fd(), info.st_size);
    const BmpHeader& header = reader.header();
    // Loading files of one size in turn then alternates between two buffers.
    QImage picture = reader.picture(image.takeSpare(header.width(), header.height(), reader.format()));
    image.setPicture(std::move(picture), header.bpp(), header.grey() ? 0 : 1);
}

// The bytes of a stored row that come straight from a picture row of depth bits a pixel, and
// the rest: the last, partly used byte with the bits past the width zeroed, and the padding
// to 4 bytes.
struct RowSplit {
    size_t direct;
    size_t tail;
};

// Ten pixels of 1 bit in a stride of 4 give 1 direct byte and a tail of 3; 32 pixels give 4 and no
// tail.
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
    // With no bits left over, the tail is padding alone and stays zero; the byte at split.direct
    // would then lie past the row's pixels.
    if (tailBits != 0)
        for (int i = 0; i < picture.height(); ++i) {
            const uchar last = picture.constScanLine(picture.height() - 1 - i)[split.direct];
            // Keeps the top tailBits bits: for 2, 0xFF00 >> 2 is 0x3FC0, whose low byte C0 masks
            // the last byte.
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
        // Entry 0 is black and entry 1 white, as a set bit is white; the grey palette maps each
        // value to itself. Stored pixels therefore need no conversion.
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
    const qint64 stride = BmpHeader::strideOf(width, depth);
    const QByteArray head = headers(width, height, depth, palette, stride);
    const RowSplit split = splitRow(width, depth, stride);
    const QByteArray tails = rowTails(picture, depth, split);

    // Rows bottom-up, each straight from the picture but for its tail.
    std::vector<iovec> pieces;
    // One piece for the headers and at most two a row. They only point into head, tails and the
    // picture, which must all stay alive and unchanged until the write is done.
    pieces.reserve(1 + 2 * static_cast<size_t>(height));
    pieces.push_back({const_cast<char*>(head.constData()), static_cast<size_t>(head.size())});
    for (int i = 0; i < height; ++i) {
        // A binary picture narrower than 8 pixels has no whole byte, so its rows consist of tails
        // alone.
        if (split.direct != 0)
            pieces.push_back({const_cast<uchar*>(picture.constScanLine(height - 1 - i)), split.direct});
        if (split.tail != 0)
            pieces.push_back({const_cast<char*>(tails.constData()) + split.tail * static_cast<size_t>(i), split.tail});
    }
    FileReplacement file(fileName, head.size() + stride * height);
    file.write(pieces.data(), static_cast<qsizetype>(pieces.size()));
    // Comes last, so that an exception from the write leaves before the commit.
    file.commit();
}

// Names the file in every failure, and turns a failed allocation into the component's own.
template <typename Work> void withFileName(const QString& fileName, const char* verb, Work work)
{
    try {
        work();
    } catch (const QelError& e) {
        // Without a name there is nothing to put in front, so the original error goes on
        // unchanged.
        if (fileName.isEmpty())
            throw;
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
