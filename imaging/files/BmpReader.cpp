#include "files/BmpReader.h"

#include "files/BmpRunLengths.h"
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "image/QelImage.h"
#include "kernels/RowBands.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/uio.h>

namespace {

// Stored rows read and converted at a time on the converting path.
constexpr qint64 BlockBytes = qint64(1) << 20;
// Stored rows handed on at a time by readGreyRows: a band that stays in the second-level cache.
constexpr qint64 BandBytes = qint64(128) << 10;
// Pixel arrays up to this size are read whole and their rows swapped when stored bottom-up.
constexpr qint64 TurnOverBytes = qint64(4) << 20;

bool isGreyRamp(const QList<QRgb>& palette)
{
    if (palette.size() != 256)
        return false;
    for (int i = 0; i < 256; ++i)
        if (palette[i] != qRgb(i, i, i))
            return false;
    return true;
}

// One channel of a bit-field pixel, scaled to 0..255.
class Channel {
public:
    explicit Channel(quint32 mask)
        : m_mask(mask), m_shift(mask == 0 ? 0 : std::countr_zero(mask)), m_max(mask >> m_shift)
    {}
    int operator()(quint32 pixel) const
    {
        const quint32 v = (pixel & m_mask) >> m_shift;
        if (m_max == 255 || m_max == 0)
            return static_cast<int>(v);
        return static_cast<int>((quint64(v) * 255 + m_max / 2) / m_max);
    }

private:
    quint32 m_mask;
    int m_shift;
    quint32 m_max;
};

// The palette index of pixel x of a stored row of Bpp bits a pixel.
template <int Bpp> size_t paletteIndex(const uchar* in, int x)
{
    if constexpr (Bpp == 1)
        return MonoRow::bit(in, x) ? 1 : 0;
    else if constexpr (Bpp == 4)
        return (in[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F;
    else
        return in[x];
}

// Looks every pixel of a row up in a table; the table is a copy of the caller's, so that the
// stores cannot alias it and the loop stays tight.
template <int Bpp, typename Out> void lookUp(const uchar* in, Out* out, int width, const std::array<Out, 256>& table)
{
    const std::array<Out, 256> local = table;
    for (int x = 0; x < width; ++x)
        out[x] = local[paletteIndex<Bpp>(in, x)];
}

// Turns a stored row of bpp bits a pixel into a picture row of the component's format.
// Palette indices beyond the palette are black.
class RowConverter {
public:
    RowConverter(const BmpHeader& header, int bpp)
        : m_bpp(bpp), m_red(header.masks()[0]), m_green(header.masks()[1]), m_blue(header.masks()[2])
    {
        m_grey.fill(0);
        m_colour.fill(qRgb(0, 0, 0));
        const QList<QRgb>& palette = header.palette();
        for (qsizetype i = 0; i < palette.size(); ++i) {
            m_grey[static_cast<size_t>(i)] = static_cast<uchar>(qRed(palette[i]));
            m_colour[static_cast<size_t>(i)] = palette[i] | 0xFF000000u;
        }
    }

    const std::array<uchar, 256>& greys() const { return m_grey; }

    void operator()(const uchar* in, uchar* out, int width, QImage::Format format) const
    {
        auto* rgb = reinterpret_cast<QRgb*>(out);
        const bool grey = format == QImage::Format_Grayscale8;
        switch (m_bpp) {
        case 1: grey ? lookUp<1>(in, out, width, m_grey) : lookUp<1>(in, rgb, width, m_colour); break;
        case 4: grey ? lookUp<4>(in, out, width, m_grey) : lookUp<4>(in, rgb, width, m_colour); break;
        case 8: grey ? lookUp<8>(in, out, width, m_grey) : lookUp<8>(in, rgb, width, m_colour); break;
        case 16:
            for (int x = 0; x < width; ++x, in += 2)
                rgb[x] = colour(quint32(in[0]) | quint32(in[1]) << 8);
            break;
        case 24:
            for (int x = 0; x < width; ++x, in += 3)
                rgb[x] = qRgb(in[2], in[1], in[0]);
            break;
        default:
            for (int x = 0; x < width; ++x, in += 4)
                rgb[x] = colour(quint32(in[0]) | quint32(in[1]) << 8 | quint32(in[2]) << 16 | quint32(in[3]) << 24);
        }
    }

private:
    QRgb colour(quint32 pixel) const { return qRgb(m_red(pixel), m_green(pixel), m_blue(pixel)); }

    int m_bpp;
    Channel m_red;  // of 16- and 32-bit files only
    Channel m_green;
    Channel m_blue;
    std::array<uchar, 256> m_grey{};
    std::array<QRgb, 256> m_colour{};
};

// Makes a set bit mean white, whatever the palette order, and clears the padding bits.
void toBinary(QImage& mono, const RowConverter& palette)
{
    const uchar ones = palette.greys()[1] >= 128 ? 0xFF : 0x00;
    const uchar zeros = palette.greys()[0] >= 128 ? 0xFF : 0x00;
    if (ones != 0xFF || zeros != 0x00) {
        const int usedBytes = (mono.width() + 7) / 8;
        const int height = mono.height();
        const auto stride = static_cast<size_t>(mono.bytesPerLine());
        uchar* const bits = mono.bits();
        for (int y = 0; y < height; ++y) {
            uchar* row = bits + stride * static_cast<size_t>(y);
            for (int i = 0; i < usedBytes; ++i)
                row[i] = static_cast<uchar>((row[i] & ones) | (~row[i] & zeros));
        }
    }
    QelImage::clearMonoPadding(mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
}

// The failure of a read in bands at the smallest offset: a file that ends early (no error) or
// a failed read. Bands may note theirs at the same time.
class EarliestFailure {
public:
    void note(qint64 offset, std::exception_ptr error)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_offset || offset < *m_offset) {
            m_offset = offset;
            m_error = std::move(error);
        }
    }
    std::optional<qint64> offset() const { return m_offset; }
    // Throws the failed read's error, if it was one.
    void rethrow() const
    {
        if (m_error)
            std::rethrow_exception(m_error);
    }

private:
    std::mutex m_mutex;
    std::optional<qint64> m_offset;
    std::exception_ptr m_error;
};

// Replaces each palette index of an 8-bit picture by its grey value, in place.
void indicesToGrey(QImage& picture, const BmpHeader& header, const RowConverter& palette)
{
    if (!isGreyRamp(header.palette())) {
        const int width = picture.width();
        const int height = picture.height();
        const auto stride = static_cast<size_t>(picture.bytesPerLine());
        uchar* const bits = picture.bits();
        for (int y = 0; y < height; ++y) {
            uchar* row = bits + stride * static_cast<size_t>(y);
            lookUp<8>(row, row, width, palette.greys());
        }
    }
    picture.setColorTable({});
    picture.reinterpretAsFormat(QImage::Format_Grayscale8);
}

}  // namespace

BmpReader::BmpReader(const InputFile& file)
    : m_file(file), m_header(BmpHeader::parse(file.readAt(0, BmpHeader::MaxPrefixSize), file.size()))
{}

bool BmpReader::recognises(QByteArrayView start)
{
    return start.startsWith("BM");
}

void BmpReader::load(const InputFile& file, QelImage& image)
{
    const BmpReader reader(file);
    const BmpHeader& header = reader.header();
    // Loading files of one size in turn then alternates between two buffers.
    QImage picture = reader.picture(image.takeSpare(header.width(), header.height(), reader.format()));
    image.setPicture(std::move(picture), header.bpp(), header.grey() ? 0 : 1);
}

QImage::Format BmpReader::format() const
{
    if (!m_header.grey())
        return QImage::Format_RGB32;
    return m_header.bpp() == 1 ? QImage::Format_Mono : QImage::Format_Grayscale8;
}

QImage BmpReader::picture(QImage buffer) const
{
    const BmpHeader& h = m_header;
    if (h.compressed()) {
        QImage indices = BmpRunLengths::decode(h, m_file);
        if (h.grey()) {
            indicesToGrey(indices, h, RowConverter(h, 8));
            return indices;
        }
        QImage picture = QelImage::newPicture(h.width(), h.height(), QImage::Format_RGB32);
        const RowConverter convert(h, 8);
        for (int y = 0; y < h.height(); ++y)
            convert(indices.constScanLine(y), picture.scanLine(y), h.width(), QImage::Format_RGB32);
        return picture;
    }
    const QImage::Format format = this->format();
    const bool fits = buffer.width() == h.width() && buffer.height() == h.height() && buffer.format() == format;
    QImage picture = fits ? std::move(buffer) : QelImage::newPicture(h.width(), h.height(), format);
    // Other grey palettes are looked up while the stored rows are still in the cache.
    const bool sameRows = (h.bpp() == 1 && format == QImage::Format_Mono) || storesGreyRows();
    if (sameRows && picture.bytesPerLine() == h.stride()) {
        readRowsInto(picture);
        const RowConverter palette(h, h.bpp());
        if (format == QImage::Format_Mono)
            toBinary(picture, palette);
        else
            indicesToGrey(picture, h, palette);
    } else {
        convertRowsInto(picture);
    }
    return picture;
}

bool BmpReader::storesGreyRows() const
{
    return !m_header.compressed() && m_header.bpp() == 8 && format() == QImage::Format_Grayscale8
           && isGreyRamp(m_header.palette());
}

void BmpReader::readGreyRows(std::vector<uchar>& band,
                             const std::function<void(const QelFileAccess::GreyRows&)>& take) const
{
    const QSize size(m_header.width(), m_header.height());
    const qint64 stride = m_header.stride();
    const int rowsPerBand = static_cast<int>(qBound(qint64(1), BandBytes / stride, qint64(size.height())));
    band.resize(static_cast<size_t>(rowsPerBand * stride));
    for (int first = 0; first < size.height(); first += rowsPerBand) {
        const int rows = qMin(rowsPerBand, size.height() - first);
        const qint64 offset = m_header.pixelOffset() + first * stride;
        iovec piece{band.data(), static_cast<size_t>(rows * stride)};
        if (const qint64 done = m_file.readInto(&piece, 1, offset); done != rows * stride)
            endedAt(offset + done);
        if (m_header.topDown())
            take({size, first, rows, band.data(), stride});
        else
            take({size, size.height() - first - rows, rows, band.data() + (rows - 1) * stride, -stride});
    }
}

QByteArray BmpReader::readAt(qint64 offset, qint64 count) const
{
    QByteArray bytes = m_file.readAt(offset, count);
    if (bytes.size() != count)
        endedAt(offset + bytes.size());
    return bytes;
}

void BmpReader::readRowsInto(QImage& picture) const
{
    const int height = m_header.height();
    const auto stride = static_cast<size_t>(m_header.stride());
    uchar* const bits = picture.bits();
    const auto row = [&](int y) { return bits + stride * static_cast<size_t>(y); };
    // A gathered read costs some 20 ns a row in the kernel: a small bottom-up picture, still
    // in the cache afterwards, is cheaper read whole and turned over in place.
    if (!m_header.topDown() && m_header.pixelBytes() <= TurnOverBytes) {
        iovec whole{bits, static_cast<size_t>(m_header.pixelBytes())};
        if (const qint64 done = m_file.readInto(&whole, 1, m_header.pixelOffset()); done != m_header.pixelBytes())
            endedAt(m_header.pixelOffset() + done);
        std::vector<uchar> spare(stride);
        for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::memcpy(spare.data(), row(top), stride);
            std::memcpy(row(top), row(bottom), stride);
            std::memcpy(row(bottom), spare.data(), stride);
        }
        return;
    }
    // A read from the page cache is a copy in the kernel, which scales with threads as any
    // other copy does: bands of stored rows are read at once, each by a gathered read of its
    // own, and the failure told is the one a read from the start would have met first.
    EarliestFailure failure;
    qel::kernels::detail::forRowBands({qel::kernels::detail::Work::Read, height, stride, 0}, [&](int first, int end) {
        const qint64 offset = m_header.pixelOffset() + qint64(first) * qint64(stride);
        try {
            std::vector<iovec> rows(static_cast<size_t>(end - first));
            for (int i = first; i < end; ++i)
                rows[static_cast<size_t>(i - first)] = {row(m_header.topDown() ? i : height - 1 - i), stride};
            const qint64 done = m_file.readInto(rows.data(), static_cast<qsizetype>(rows.size()), offset);
            if (done != qint64(end - first) * qint64(stride))
                failure.note(offset + done, nullptr);
        } catch (...) {
            failure.note(offset, std::current_exception());
        }
    });
    if (const std::optional<qint64> at = failure.offset()) {
        failure.rethrow();
        endedAt(*at);
    }
}

void BmpReader::convertRowsInto(QImage& picture) const
{
    const BmpHeader& h = m_header;
    const RowConverter convert(h, h.bpp());
    const qint64 stride = h.stride();
    const int rowsPerBlock = static_cast<int>(qBound(qint64(1), BlockBytes / stride, qint64(h.height())));
    for (int first = 0; first < h.height(); first += rowsPerBlock) {
        const int rows = qMin(rowsPerBlock, h.height() - first);
        const QByteArray block = readAt(h.pixelOffset() + first * stride, rows * stride);
        for (int i = 0; i < rows; ++i) {
            const int fileRow = first + i;
            uchar* out = picture.scanLine(h.topDown() ? fileRow : h.height() - 1 - fileRow);
            convert(reinterpret_cast<const uchar*>(block.constData()) + i * stride, out, h.width(), picture.format());
        }
    }
}

void BmpReader::endedAt(qint64 offset) const
{
    throw QelError(QelError::BadFile,
                   QStringLiteral("The file is truncated: it ends at byte %1 of the %2 that its pixel data needs.")
                       .arg(offset)
                       .arg(m_header.pixelOffset() + m_header.pixelBytes()));
}
