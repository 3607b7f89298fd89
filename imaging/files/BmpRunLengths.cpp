#include "files/BmpRunLengths.h"

#include "files/BmpHeader.h"
#include "files/FileBlocks.h"
#include "files/InputFile.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <utility>

namespace {

[[noreturn]] void bad(const QString& what)
{
    throw QelError(QelError::BadFile, what);
}

}  // namespace

QImage BmpRunLengths::decode(const BmpHeader& header, const InputFile& file)
{
    const int width = header.width();
    const int height = header.height();
    QImage picture = QelImage::newPicture(width, height, QImage::Format_Indexed8);
    // Pixels that the data skips take the first palette colour.
    picture.fill(0);
    picture.setColorTable(header.palette());

    const bool rle4 = header.compression() == BmpHeader::Rle4;
    const qint64 begin = header.pixelOffset();
    FileBlocks data(file, begin, begin + header.pixelBytes());
    // Some writers encode whole stored rows, padding included; those extra pixels are
    // dropped, and a run that reaches further is an error.
    const qint64 rowPixels = header.stride() * 8 / header.bpp();
    // Each code but a skip of nothing moves on by a pixel (at most 4 bytes, a skip of one) or
    // ends a row (at most 4 bytes); then the end marker.
    const qint64 largest = qint64(height) * (4 * rowPixels + 4) + 2;
    int x = 0;          // may pass the width inside a row's padding
    int y = 0;          // in file order
    qint64 codeAt = 0;  // where the code being decoded starts in the file, for the failures
    // Where a run of pixels goes, and how many of them are inside the picture.
    const auto target = [&](int run) {
        if (y >= height || x + run > rowPixels)
            bad(QStringLiteral(
                    "The compressed run at byte %1, of %2 pixels at (%3, %4), goes past the edge of the %5 x "
                    "%6 image.")
                    .arg(codeAt)
                    .arg(run)
                    .arg(x)
                    .arg(y)
                    .arg(width)
                    .arg(height));
        uchar* row = picture.scanLine(header.topDown() ? y : height - 1 - y);
        return std::pair(row + qMin(x, width), qBound(0, width - x, run));
    };
    while (data.have(2)) {
        codeAt = data.position();
        if (codeAt - begin >= largest)
            bad(QStringLiteral("The compressed pixel data goes on past byte %1: more than the %2 bytes that any "
                               "encoding of %3 x %4 pixels takes (the file holds %5 bytes of it).")
                    .arg(codeAt)
                    .arg(largest)
                    .arg(width)
                    .arg(height)
                    .arg(data.end() - begin));
        const int count = data[0];
        const int code = data[1];
        data.skip(2);
        if (count > 0) {  // a run of one value (RLE4: two alternating nibbles)
            const auto [out, inside] = target(count);
            for (int i = 0; i < inside; ++i)
                out[i] = rle4 ? static_cast<uchar>(i % 2 == 0 ? code >> 4 : code & 0x0F) : static_cast<uchar>(code);
            x += count;
        } else if (code == 0) {  // end of line
            // Once every row has ended, the picture takes nothing more.
            if (y >= height)
                return picture;
            x = 0;
            ++y;
        } else if (code == 1) {  // end of picture
            return picture;
        } else if (code == 2) {  // skip right and down
            if (!data.have(2))
                break;
            const int dx = data[0];
            const int dy = data[1];
            data.skip(2);
            if (x + dx > width || y + dy > height)
                bad(QStringLiteral(
                        "The compressed skip at byte %1, of (%2, %3) from (%4, %5), leaves the %6 x %7 image.")
                        .arg(codeAt)
                        .arg(dx)
                        .arg(dy)
                        .arg(x)
                        .arg(y)
                        .arg(width)
                        .arg(height));
            x += dx;
            y += dy;
        } else {  // literal pixels, padded to 16 bits
            const auto [out, inside] = target(code);
            const qint64 bytes = rle4 ? (code + 1) / 2 : code;
            if (!data.have(bytes))
                break;
            for (int i = 0; i < inside; ++i) {
                const int b = data[rle4 ? i / 2 : i];
                out[i] = rle4 ? static_cast<uchar>(i % 2 == 0 ? b >> 4 : b & 0x0F) : static_cast<uchar>(b);
            }
            data.skip((bytes + 1) / 2 * 2);
            x += code;
        }
    }
    // Without an end marker the data must at least have reached the last pixel.
    if (y < height - 1 || (y == height - 1 && x < width))
        bad(QStringLiteral(
                "The file is truncated: its compressed pixel data ends at byte %1, at pixel (%2, %3) of %4 x "
                "%5.")
                .arg(data.end())
                .arg(x)
                .arg(y)
                .arg(width)
                .arg(height));
    return picture;
}
