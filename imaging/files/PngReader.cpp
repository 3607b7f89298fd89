#include "files/PngReader.h"

#include "files/DecodedPicture.h"
#include "files/InputFile.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <QByteArray>

#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

// What the chunks besides the pixels (text, profiles) may take, in all.
constexpr size_t MetadataBytes = size_t(64) << 20;

struct Context {
    struct Free {
        void operator()(spng_ctx* context) const { spng_ctx_free(context); }
    };
    // Adler-32 of the pixel data is left unchecked: the CRC of every chunk covers the same bytes.
    std::unique_ptr<spng_ctx, Free> ctx{spng_ctx_new(SPNG_CTX_IGNORE_ADLER32)};
    const InputFile* file = nullptr;
    qint64 at = 0;
    QByteArray ahead;  // the bytes from aheadStart on, read ahead
    qint64 aheadStart = 0;
    std::exception_ptr failure;  // of a read, which may not cross libspng
};

// libspng asks for each chunk's header and its data in turn: small requests are served from a
// block of the file read ahead, large ones read straight into place.
int readFile(spng_ctx*, void* user, void* dst, size_t length)
{
    auto& c = *static_cast<Context*>(user);
    constexpr qint64 AheadBytes = qint64(256) << 10;
    try {
        const auto wanted = static_cast<qint64>(length);
        const qint64 cached = c.aheadStart + c.ahead.size() - c.at;
        if (wanted > cached && wanted < AheadBytes) {
            c.ahead = c.file->readAt(c.at, AheadBytes);
            c.aheadStart = c.at;
        }
        qint64 done = 0;
        if (c.at >= c.aheadStart && c.at + wanted <= c.aheadStart + c.ahead.size()) {
            std::memcpy(dst, c.ahead.constData() + (c.at - c.aheadStart), length);
            done = wanted;
        } else {
            iovec piece{dst, length};
            done = c.file->readInto(&piece, 1, c.at);
        }
        c.at += done;
        return done == wanted ? 0 : SPNG_IO_EOF;
    } catch (...) {
        c.failure = std::current_exception();
        return SPNG_IO_ERROR;
    }
}

[[noreturn]] void outOfMemory()
{
    throw QelError(QelError::OutOfMemory, QStringLiteral("Not enough memory to decode the PNG data."));
}

// Throws the failure that a libspng call returned, if any.
void check(const Context& c, int status)
{
    if (status == 0 || status == SPNG_EOI)
        return;
    if (c.failure)
        std::rethrow_exception(c.failure);
    if (status == SPNG_IO_EOF)
        throw QelError(QelError::BadFile,
                       QStringLiteral("The file is truncated: it ends at byte %1, inside its PNG data.").arg(c.at));
    if (status == SPNG_EMEM)
        outOfMemory();
    throw QelError(QelError::BadFile, QStringLiteral("The PNG data is not valid near byte %1: %2.")
                                          .arg(c.at)
                                          .arg(QString::fromLatin1(spng_strerror(status))));
}

// The format libspng decodes into, and the kind of picture that becomes.
struct Plan {
    int format;
    DecodedPicture::Kind kind;
    int bytesPerPixel;  // of the decoded rows; 0 for packed bits
};

Plan plan(const spng_ihdr& ihdr)
{
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    if (grey && ihdr.bit_depth == 1)
        return {SPNG_FMT_PNG, DecodedPicture::Kind::Binary, 0};
    if (grey && ihdr.bit_depth == 16)
        return {SPNG_FMT_RAW, DecodedPicture::Kind::Native, 2};
    if (grey)
        return {SPNG_FMT_G8, DecodedPicture::Kind::Grey, 1};
    if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA)
        return ihdr.bit_depth == 16 ? Plan{SPNG_FMT_RAW, DecodedPicture::Kind::Native, 4}
                                    : Plan{SPNG_FMT_RAW, DecodedPicture::Kind::Grey, 2};
    return {SPNG_FMT_RGB8, DecodedPicture::Kind::Colour, 3};
}

// Puts one decoded row into the picture.
void convertRow(DecodedPicture& picture, const Plan& p, int y, const uchar* in, int shift)
{
    const int width = picture.width();
    switch (p.kind) {
    case DecodedPicture::Kind::Binary: std::memcpy(picture.row(y), in, (size_t(width) + 7) / 8); break;
    case DecodedPicture::Kind::Grey: {
        uchar* out = picture.row(y);
        for (int x = 0; x < width; ++x)
            out[x] = in[qsizetype(x) * p.bytesPerPixel];
        break;
    }
    case DecodedPicture::Kind::Native: {
        std::uint16_t* out = picture.nativeRow(y);
        // Most significant byte first; the grey sample is the first of a pixel.
        for (int x = 0; x < width; ++x) {
            const uchar* sample = in + qsizetype(x) * p.bytesPerPixel;
            out[x] = static_cast<std::uint16_t>((sample[0] << 8 | sample[1]) >> shift);
        }
        picture.narrowRow(y);
        break;
    }
    case DecodedPicture::Kind::Colour: picture.setColourRow(y, in, 3); break;
    }
}

}  // namespace

bool PngReader::recognises(QByteArrayView start)
{
    return start.startsWith("\x89PNG\r\n\x1a\n");
}

void PngReader::load(const InputFile& file, QelImage& image)
{
    Context c;
    if (!c.ctx)
        outOfMemory();
    c.file = &file;
    spng_ctx* ctx = c.ctx.get();
    check(c, spng_set_png_stream(ctx, readFile, &c));
    check(c, spng_set_chunk_limits(ctx, MetadataBytes, MetadataBytes));
    spng_ihdr ihdr{};
    check(c, spng_get_ihdr(ctx, &ihdr));
    QelImage::checkSize(ihdr.width, ihdr.height);
    const int width = static_cast<int>(ihdr.width);
    const int height = static_cast<int>(ihdr.height);
    const Plan p = plan(ihdr);

    // Significant bits of 16-bit grey: the top ones of each sample hold the value.
    int bits = 16;
    if (spng_sbit sbit{}; p.kind == DecodedPicture::Kind::Native && spng_get_sbit(ctx, &sbit) == 0)
        bits = std::clamp(int(sbit.grayscale_bits), 8, 16);
    DecodedPicture picture(image, width, height, p.kind, DecodedPicture::bitsRange(bits));
    const int shift = 16 - bits;

    size_t rowBytes = p.bytesPerPixel == 0 ? (size_t(width) + 7) / 8 : size_t(width) * size_t(p.bytesPerPixel);
    if (ihdr.interlace_method == 0 && p.kind == DecodedPicture::Kind::Grey && p.bytesPerPixel == 1) {
        // Rows straight into the picture.
        check(c, spng_decode_image(ctx, nullptr, 0, p.format, SPNG_DECODE_PROGRESSIVE));
        for (int y = 0; y < height; ++y)
            check(c, spng_decode_row(ctx, picture.row(y), rowBytes));
    } else if (ihdr.interlace_method == 0 && p.kind == DecodedPicture::Kind::Native && p.bytesPerPixel == 2) {
        // Rows straight into the native values, turned to the host's order in place.
        check(c, spng_decode_image(ctx, nullptr, 0, p.format, SPNG_DECODE_PROGRESSIVE));
        for (int y = 0; y < height; ++y) {
            std::uint16_t* values = picture.nativeRow(y);
            check(c, spng_decode_row(ctx, values, rowBytes));
            for (int x = 0; x < width; ++x)
                values[x] = static_cast<std::uint16_t>((values[x] << 8 | values[x] >> 8) >> shift);
            picture.narrowRow(y);
        }
    } else if (ihdr.interlace_method == 0) {
        check(c, spng_decode_image(ctx, nullptr, 0, p.format, SPNG_DECODE_PROGRESSIVE));
        std::vector<uchar> row(rowBytes);
        for (int y = 0; y < height; ++y) {
            check(c, spng_decode_row(ctx, row.data(), rowBytes));
            convertRow(picture, p, y, row.data(), shift);
        }
    } else {
        size_t size = 0;
        check(c, spng_decoded_image_size(ctx, p.format, &size));
        rowBytes = size / size_t(height);
        // Zero, as the passes of packed pixels are merged into it, and fresh from the system:
        // pages of a picture whose data ends early are never touched.
        const std::unique_ptr<uchar, void (*)(void*)> whole(static_cast<uchar*>(std::calloc(size, 1)), std::free);
        if (!whole)
            outOfMemory();
        check(c, spng_decode_image(ctx, whole.get(), size, p.format, 0));
        for (int y = 0; y < height; ++y)
            convertRow(picture, p, y, whole.get() + rowBytes * size_t(y), shift);
    }
    picture.take(image);
}
