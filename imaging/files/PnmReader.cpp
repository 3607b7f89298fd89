/*
 * Turns a Netpbm file into a picture in two stages. The header is parsed first and yields the
 * kind, the size, the maximum value and the offset of the pixel data; the kind then selects
 * between raw data, read in blocks of whole rows, and plain data, parsed number by number. Both
 * routes fill a DecodedPicture row by row and call its take only after the last row, so a
 * truncated file throws before that step.
 */
#include "files/PnmReader.h"

#include "files/DecodedPicture.h"
#include "files/FileBlocks.h"
#include "files/InputFile.h"
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

// The header's tokens must come within this many bytes (comments included).
constexpr qint64 MaxHeaderBytes = qint64(64) << 10;

[[noreturn]] void bad(const QString& what)
{
    throw QelError(QelError::BadFile, what);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A whole number in ASCII of at most `digits` digits, after white space (and, in the header,
// comments); -1 when the file ends first. The byte after it is not taken.
qint64 number(FileBlocks& in, bool comments, int digits, const char* what)
{
    // A comment is skipped up to its line end, which the outer loop then takes as white space.
    // With comments false a '#' ends the loop and is refused below as not a number.
    for (int c = in.peek(); c >= 0 && (isSpace(static_cast<char>(c)) || (comments && c == '#')); c = in.peek()) {
        in.skip(1);
        if (c == '#')
            for (c = in.peek(); c >= 0 && c != '\n' && c != '\r'; c = in.peek())
                in.skip(1);
    }
    int c = in.peek();
    if (c < 0)
        return -1;
    // A sign is refused here too, so a result of -1 can only mean that the file has ended.
    if (c < '0' || c > '9')
        bad(QStringLiteral("The %1 at byte %2 is not a number.").arg(QLatin1StringView(what)).arg(in.position()));
    qint64 value = 0;
    // The limit keeps value far from overflow (ten digits at most in this file) and leaves further
    // digits for the next call: with a limit of 1, "101" is read as 1, 0 and 1 by three calls.
    for (int n = 0; c >= '0' && c <= '9' && n < digits; ++n, c = in.peek()) {
        in.skip(1);
        value = value * 10 + (c - '0');
    }
    return value;
}

struct Header {
    char kind;  // '1' to '6'
    int width;
    int height;
    // 1 for bitmaps, whose header has no such field.
    int maxval;
    qint64 rasterAt;  // where the pixel data starts
};

// Expects a file that recognises has accepted, as the kind is taken from byte 1 unchecked. For "P5
// 640 480 255" and a line feed, scanning starts at byte 2, the last digit is byte 13, the line
// feed byte 14, and rasterAt becomes 15.
Header readHeader(const InputFile& file)
{
    FileBlocks in(file, 2, file.size());
    Header h{};
    h.kind = file.readAt(1, 1).at(0);
    const bool bitmap = h.kind == '1' || h.kind == '4';
    const auto field = [&](const char* what) {
        const qint64 v = number(in, true, 10, what);
        if (v < 0)
            bad(QStringLiteral("The file is truncated: it ends at byte %1, in its header.").arg(file.size()));
        if (in.position() > MaxHeaderBytes)
            bad(QStringLiteral("The header is longer than %1 bytes.").arg(MaxHeaderBytes));
        return v;
    };
    // Each call moves on through the file, so the fields must be read in this order.
    const qint64 width = field("width");
    const qint64 height = field("height");
    const qint64 maxval = bitmap ? 1 : field("maximum value");
    // One white space character ends the header.
    if (const int end = in.peek(); end < 0 || !isSpace(static_cast<char>(end)))
        bad(QStringLiteral("The header does not end with white space at byte %1.").arg(in.position()));
    // Checked while still 64 bits wide: ten digits can exceed an int, and the casts below would
    // then change the value.
    QelImage::checkSize(width, height);
    if (maxval < 1 || maxval > 65535)
        bad(QStringLiteral("The maximum value %1 is not possible (1 to 65535).").arg(maxval));
    h.width = static_cast<int>(width);
    h.height = static_cast<int>(height);
    h.maxval = static_cast<int>(maxval);
    // The white space was only peeked at, so the position is still on it. Exactly one byte is
    // passed over, because a raw pixel may itself have the value of a space or line feed.
    h.rasterAt = in.position() + 1;
    return h;
}

// Reads the raw pixel data row by row into out(y, row).
template <typename Row> void readRawRows(const InputFile& file, const Header& h, qint64 rowBytes, Row out)
{
    // As many whole rows as fit a block, but at least one when a single row is longer than that.
    // With 4 rows a block, a picture of 10 rows is read as 4, 4 and 2.
    const int rowsPerBlock = static_cast<int>(std::clamp<qint64>(FileBlocks::BlockBytes / rowBytes, 1, h.height));
    const qint64 needed = h.rasterAt + rowBytes * h.height;
    for (int first = 0; first < h.height; first += rowsPerBlock) {
        const int rows = std::min(rowsPerBlock, h.height - first);
        const QByteArray block = file.readAt(h.rasterAt + first * rowBytes, rows * rowBytes);
        if (block.size() != rows * rowBytes)
            bad(QStringLiteral("The file is truncated: it ends at byte %1 of the %2 that its pixel data needs.")
                    .arg(h.rasterAt + first * rowBytes + block.size())
                    .arg(needed));
        // The row pointer is valid only during the call: the block is released before the next one
        // is read.
        for (int i = 0; i < rows; ++i)
            out(first + i, reinterpret_cast<const uchar*>(block.constData()) + i * rowBytes);
    }
}

// A sample of 0 .. maxval on the scale 0 .. 255, rounded half up.
int scaled(int value, int maxval)
{
    // Adding half of maxval before the division does the rounding: 50 of 100 gives (12750 + 50) /
    // 100 = 128, for an exact 127.5.
    return maxval == 255 ? value : (value * 255 + maxval / 2) / maxval;
}

void readRaw(const InputFile& file, const Header& h, QelImage& image)
{
    const int samples = h.kind == '6' ? 3 : 1;
    const int bytes = h.maxval > 255 ? 2 : 1;
    if (h.kind == '4') {
        DecodedPicture picture(image, h.width, h.height, DecodedPicture::Kind::Binary);
        const qint64 rowBytes = (qint64(h.width) + 7) / 8;
        readRawRows(file, h, rowBytes, [&](int y, const uchar* in) {
            uchar* out = picture.row(y);
            // In the file 1 is black, in the picture 1 is white, so whole bytes are inverted: 0xA0
            // becomes 0x5F. Unused bits at the end of a row are inverted with them.
            for (qint64 i = 0; i < rowBytes; ++i)
                out[i] = static_cast<uchar>(~in[i]);
        });
        picture.take(image);
        return;
    }
    const qint64 rowBytes = qint64(h.width) * samples * bytes;
    // The index counts samples, not bytes. Two-byte samples have the high byte first: 0x01 0x2C is
    // 300.
    const auto sample = [&](const uchar* in, qint64 i) { return bytes == 2 ? in[2 * i] << 8 | in[2 * i + 1] : in[i]; };
    if (samples == 1 && bytes == 2) {
        DecodedPicture picture(image, h.width, h.height, DecodedPicture::Kind::Native, {h.maxval, 0, h.maxval});
        readRawRows(file, h, rowBytes, [&](int y, const uchar* in) {
            std::uint16_t* out = picture.nativeRow(y);
            for (int x = 0; x < h.width; ++x)
                out[x] = static_cast<std::uint16_t>(sample(in, x));
            picture.narrowRow(y);
        });
        picture.take(image);
        return;
    }
    DecodedPicture picture(image, h.width, h.height,
                           samples == 1 ? DecodedPicture::Kind::Grey : DecodedPicture::Kind::Colour);
    std::vector<uchar> colour(static_cast<size_t>(h.width) * 3);
    readRawRows(file, h, rowBytes, [&](int y, const uchar* in) {
        // Grey samples go straight into the picture's row; colour ones are collected in a buffer
        // of one row, reused for each, and handed over when the row is complete.
        uchar* out = samples == 1 ? picture.row(y) : colour.data();
        for (qint64 i = 0; i < qint64(h.width) * samples; ++i)
            out[i] = static_cast<uchar>(scaled(sample(in, i), h.maxval));
        if (samples == 3)
            picture.setColourRow(y, colour.data(), 3);
    });
    picture.take(image);
}

void readPlain(const InputFile& file, const Header& h, QelImage& image)
{
    FileBlocks in(file, h.rasterAt, file.size());
    const int samples = h.kind == '3' ? 3 : 1;
    // Bitmaps are tested first; colour comes before the maxval test, so colour samples above 255
    // are scaled to 8 bits while grey ones keep their native values.
    const DecodedPicture::Kind kind = h.kind == '1'    ? DecodedPicture::Kind::Binary
                                      : samples == 3   ? DecodedPicture::Kind::Colour
                                      : h.maxval > 255 ? DecodedPicture::Kind::Native
                                                       : DecodedPicture::Kind::Grey;
    DecodedPicture picture(image, h.width, h.height, kind, {h.maxval, 0, h.maxval});
    std::vector<uchar> colour(static_cast<size_t>(h.width) * 3);
    for (int y = 0; y < h.height; ++y) {
        // Only white pixels are written below, so the row must start all black.
        if (kind == DecodedPicture::Kind::Binary)
            std::fill_n(picture.row(y), (h.width + 7) / 8, uchar(0));
        for (int x = 0; x < h.width; ++x)
            for (int s = 0; s < samples; ++s) {
                // A bitmap's digits need no white space between them.
                const qint64 v = number(in, false, kind == DecodedPicture::Kind::Binary ? 1 : 6, "pixel value");
                if (v < 0)
                    bad(QStringLiteral("The file is truncated: it ends at byte %1, at pixel (%2, %3) of %4 x %5.")
                            .arg(file.size())
                            .arg(x)
                            .arg(y)
                            .arg(h.width)
                            .arg(h.height));
                // This must come before the casts: it keeps native values within 16 bits and
                // scaled ones within 0 .. 255. For a bitmap, whose maxval is 1, it refuses the
                // digits 2 to 9.
                if (v > h.maxval)
                    bad(QStringLiteral("The pixel value %1 before byte %2 is above the maximum value %3.")
                            .arg(v)
                            .arg(in.position())
                            .arg(h.maxval));
                const int value = static_cast<int>(v);
                switch (kind) {
                case DecodedPicture::Kind::Binary:
                    if (value == 0)
                        MonoRow::set(picture.row(y), x);
                    break;
                case DecodedPicture::Kind::Native: picture.nativeRow(y)[x] = static_cast<std::uint16_t>(value); break;
                case DecodedPicture::Kind::Grey: picture.row(y)[x] = static_cast<uchar>(scaled(value, h.maxval)); break;
                case DecodedPicture::Kind::Colour:
                    // Three bytes a pixel, in the file's order: the second sample of pixel 2 goes
                    // to index 7.
                    colour[static_cast<size_t>(x) * 3 + static_cast<size_t>(s)] =
                        static_cast<uchar>(scaled(value, h.maxval));
                    break;
                }
            }
        // Both conversions work on a whole row, so they wait for its last sample.
        if (kind == DecodedPicture::Kind::Colour)
            picture.setColourRow(y, colour.data(), 3);
        else if (kind == DecodedPicture::Kind::Native)
            picture.narrowRow(y);
    }
    picture.take(image);
}

}  // namespace

bool PnmReader::recognises(QByteArrayView start)
{
    // The size is tested first, which makes the three index accesses valid for a shorter or empty
    // start.
    return start.size() >= 3 && start[0] == 'P' && start[1] >= '1' && start[1] <= '6' && isSpace(start[2]);
}

void PnmReader::load(const InputFile& file, QelImage& image)
{
    const Header h = readHeader(file);
    // The digits '4' to '6' are the raw kinds, '1' to '3' the plain ones.
    if (h.kind >= '4')
        readRaw(file, h, image);
    else
        readPlain(file, h, image);
}
