#include "files/PngReader.h"

#include "files/DecodedPicture.h"
#include "files/InputFile.h"
#include "files/ReadAhead.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// What a single chunk besides the pixels may take.
constexpr size_t MetadataBytes = size_t(64) << 20;

// The file as libpng reads it (a chunk's header, its data in pieces of a few kilobytes, its CRC
// in turn), and what went wrong where libpng called back: nothing may be thrown through libpng,
// whose failures end in a longjmp to the function that called it.
struct Source {
    explicit Source(const InputFile& file) : reads(file) {}

    ReadAhead reads;
    qint64 at = 0;
    std::exception_ptr failure;  // of a read
    bool truncated = false;
    bool outOfMemory = false;
    char message[160] = {};  // libpng's reason
};

// Whether all length bytes came; a failure is kept in s.
bool readBytes(Source& s, void* dst, size_t length) noexcept
{
    try {
        const qint64 done = s.reads.read(s.at, dst, static_cast<qint64>(length));
        s.at += done;
        s.truncated = done != static_cast<qint64>(length);
        return !s.truncated;
    } catch (...) {
        s.failure = std::current_exception();
        return false;
    }
}

Source& sourceOf(png_structp png)
{
    return *static_cast<Source*>(png_get_error_ptr(png));
}

void PNGCBAPI readFile(png_structp png, png_bytep dst, size_t length)
{
    if (!readBytes(sourceOf(png), dst, length))
        png_error(png, "the file ends early");
}

void PNGCBAPI onError(png_structp png, png_const_charp message)
{
    Source& s = sourceOf(png);
    std::strncpy(s.message, message, sizeof s.message - 1);
    png_longjmp(png, 1);
}

void PNGCBAPI onWarning(png_structp, png_const_charp) {}

png_voidp PNGCBAPI allocate(png_structp png, png_alloc_size_t size)
{
    void* block = std::malloc(size);
    if (block == nullptr)
        static_cast<Source*>(png_get_mem_ptr(png))->outOfMemory = true;
    return block;
}

void PNGCBAPI release(png_structp, png_voidp block)
{
    std::free(block);
}

[[noreturn]] void outOfMemory()
{
    throw QelError(QelError::OutOfMemory, QStringLiteral("Not enough memory to decode the PNG data."));
}

// Throws what made libpng fail.
[[noreturn]] void fail(const Source& s)
{
    if (s.failure)
        std::rethrow_exception(s.failure);
    if (s.outOfMemory)
        outOfMemory();
    if (s.truncated)
        throw QelError(QelError::BadFile,
                       QStringLiteral("The file is truncated: it ends at byte %1, inside its PNG data.").arg(s.at));
    throw QelError(
        QelError::BadFile,
        QStringLiteral("The PNG data is not valid near byte %1: %2.").arg(s.at).arg(QString::fromLatin1(s.message)));
}

// The size the header claims, held against the component's limit before libpng reads the
// chunks up to the pixels: a picture refused for its size reads nothing more. Only a whole
// header is looked at; libpng judges any other.
void checkClaimedSize(QByteArrayView start)
{
    const auto big32 = [&](qsizetype at) {
        return quint32(uchar(start[at])) << 24 | quint32(uchar(start[at + 1])) << 16
               | quint32(uchar(start[at + 2])) << 8 | quint32(uchar(start[at + 3]));
    };
    if (start.size() < 33 || start.sliced(8, 8) != QByteArrayView("\0\0\0\x0dIHDR", 8))
        return;
    if (crc32(0, reinterpret_cast<const Bytef*>(start.data() + 12), 17) != big32(29))
        return;
    const quint32 width = big32(16);
    const quint32 height = big32(20);
    if (width >= 1 && height >= 1 && width <= PNG_UINT_31_MAX && height <= PNG_UINT_31_MAX)
        QelImage::checkSize(width, height);
}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
    int greyBits = 0;  // of the sBIT chunk, 0 without one
};

// Reads the chunks up to the pixels; false where libpng failed.
bool readHeader(png_structp png, png_infop info, Header& h)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &h.width, &h.height, &h.bitDepth, &h.colourType, &h.interlace, nullptr, nullptr);
    if (png_color_8p sbit = nullptr; png_get_sBIT(png, info, &sbit) != 0)
        h.greyBits = sbit->gray;
    return true;
}

// How the rows are decoded, and the kind of picture that becomes.
struct Plan {
    DecodedPicture::Kind kind;
    int bytesPerPixel;  // of the decoded rows; 0 for packed bits
    int shift;          // of native values, to their significant bits
};

Plan plan(const Header& h)
{
    const bool grey = (h.colourType & PNG_COLOR_MASK_COLOR) == 0;
    if (grey && h.bitDepth == 1 && h.colourType == PNG_COLOR_TYPE_GRAY)
        return {DecodedPicture::Kind::Binary, 0, 0};
    if (grey && h.bitDepth == 16)
        return {DecodedPicture::Kind::Native, 2, 16 - std::clamp(h.greyBits == 0 ? 16 : h.greyBits, 8, 16)};
    if (grey)
        return {DecodedPicture::Kind::Grey, 1, 0};
    return {DecodedPicture::Kind::Colour, 3, 0};
}

// Where row y is decoded to: the picture's own rows where the decoded row is the picture's (or
// its native values'), else a buffer of one row or, interlaced, of all of them.
struct Rows {
    DecodedPicture* picture;
    uchar* buffer;
    size_t bufferStride;  // 0 for one row

    uchar* at(const Plan& p, int y) const
    {
        switch (p.kind) {
        case DecodedPicture::Kind::Binary:
        case DecodedPicture::Kind::Grey: return picture->row(y);
        case DecodedPicture::Kind::Native: return reinterpret_cast<uchar*>(picture->nativeRow(y));
        case DecodedPicture::Kind::Colour: break;
        }
        return buffer + bufferStride * size_t(y);
    }

    // Makes the picture's row y of what was decoded for it.
    void finish(const Plan& p, int y) const
    {
        if (p.kind == DecodedPicture::Kind::Native) {
            // Most significant byte first in the file: turned to the host's order in place.
            std::uint16_t* values = picture->nativeRow(y);
            for (int x = 0, width = picture->width(); x < width; ++x)
                values[x] = static_cast<std::uint16_t>((values[x] << 8 | values[x] >> 8) >> p.shift);
            picture->narrowRow(y);
        } else if (p.kind == DecodedPicture::Kind::Colour) {
            picture->setColourRow(y, at(p, y), 3);
        }
    }
};

// Sets libpng's transformations for the plan and decodes every row; false where libpng failed.
// Transparency and gamma are not applied: the pixels are the stored ones.
bool readRows(png_structp png, png_infop info, const Header& h, const Plan& p, const Rows& rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (h.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    else if (p.kind == DecodedPicture::Kind::Grey && h.bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (p.kind == DecodedPicture::Kind::Colour && h.bitDepth == 16)
        png_set_strip_16(png);  // the top byte of each sample
    if ((h.colourType & PNG_COLOR_MASK_ALPHA) != 0)
        png_set_strip_alpha(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int width = rows.picture->width();
    const size_t rowBytes = p.bytesPerPixel == 0 ? (size_t(width) + 7) / 8 : size_t(width) * size_t(p.bytesPerPixel);
    // The rows are written in place: they must be what the plan says.
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected layout of the decoded rows");
    const int height = rows.picture->height();
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < height; ++y) {
            png_read_row(png, rows.at(p, y), nullptr);
            if (passes == 1)
                rows.finish(p, y);
        }
    if (passes > 1)
        for (int y = 0; y < height; ++y)
            rows.finish(p, y);
    return true;
}

// libpng's structures for one file, freed together.
struct Reading {
    Source source;
    png_structp png = nullptr;
    png_infop info = nullptr;

    explicit Reading(const InputFile& file) : source(file)
    {
        png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &source, onError, onWarning, &source, allocate, release);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

}  // namespace

bool PngReader::recognises(QByteArrayView start)
{
    return start.startsWith("\x89PNG\r\n\x1a\n");
}

void PngReader::load(const InputFile& file, QelImage& image)
{
    Reading r(file);
    if (r.info == nullptr)
        outOfMemory();
    Source& s = r.source;
    char start[33];
    checkClaimedSize(QByteArrayView(start, s.reads.read(0, start, sizeof start)));
    png_set_read_fn(r.png, &s, readFile);
    png_set_user_limits(r.png, QelImage::MaxSide, QelImage::MaxSide);
    png_set_chunk_malloc_max(r.png, MetadataBytes);
    // Chunks the picture does not need are skipped unread (their CRC still checked).
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    static const png_byte unused[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sCAL\0"
                                     "sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, unused, int(sizeof unused / 5));
    // The Adler-32 of the pixel data is left unchecked: the CRC of every chunk covers the same
    // bytes, and checking both costs a pass over the inflated data.
    png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);

    Header h;
    if (!readHeader(r.png, r.info, h))
        fail(s);
    QelImage::checkSize(h.width, h.height);
    const Plan p = plan(h);
    DecodedPicture picture(image, int(h.width), int(h.height), p.kind, DecodedPicture::bitsRange(16 - p.shift));
    // Colour rows, and the whole of an interlaced colour picture (its passes are merged in it).
    std::vector<uchar> buffer;
    const size_t stride = size_t(h.width) * 3;
    if (p.kind == DecodedPicture::Kind::Colour) {
        try {
            buffer.resize(h.interlace == PNG_INTERLACE_NONE ? stride : stride * h.height);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    }
    const Rows rows{&picture, buffer.data(), h.interlace == PNG_INTERLACE_NONE ? 0 : stride};
    if (!readRows(r.png, r.info, h, p, rows))
        fail(s);
    picture.take(image);
}
