#include "files/TiffReader.h"

#include "files/DecodedPicture.h"
#include "files/InputFile.h"
#include "files/ReadAhead.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

// Strips up to this size are decoded whole.
constexpr size_t StripBytes = size_t(16) << 20;

// The largest single allocation libtiff may make: a strip of the largest picture, at 16 bits.
constexpr tmsize_t MaxAllocation = tmsize_t(QelImage::MaxPixels) * 2 + (tmsize_t(1) << 20);

// The file as libtiff sees it: positioned reads through InputFile, a strip after the one before
// it served from a block read ahead, and what went wrong.
struct Source {
    explicit Source(const InputFile& f) : file(&f), reads(f) {}

    const InputFile* file;
    ReadAhead reads;
    qint64 at = 0;
    QString error;               // libtiff's first complaint
    QString cutShort;            // a warning that a tag's data is not in the file
    std::exception_ptr failure;  // of a read, which may not cross libtiff
};

tmsize_t readFile(thandle_t handle, void* buffer, tmsize_t size)
{
    auto& s = *static_cast<Source*>(handle);
    try {
        const qint64 done = s.reads.read(s.at, buffer, static_cast<qint64>(size));
        s.at += done;
        return static_cast<tmsize_t>(done);
    } catch (...) {
        s.failure = std::current_exception();
        return -1;
    }
}

tmsize_t writeFile(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence)
{
    auto& s = *static_cast<Source*>(handle);
    const qint64 base = whence == SEEK_CUR ? s.at : whence == SEEK_END ? s.file->size() : 0;
    s.at = base + static_cast<qint64>(offset);
    return static_cast<toff_t>(s.at);
}

int closeFile(thandle_t)
{
    return 0;
}

toff_t fileSize(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<Source*>(handle)->file->size());
}

int mapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void unmapNothing(thandle_t, void*, toff_t) {}

QString complaint(const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    return module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), QString::fromLocal8Bit(text))
                  : QString::fromLocal8Bit(text);
}

int keepError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto& s = *static_cast<Source*>(user);
    if (s.error.isEmpty())
        s.error = complaint(module, format, args);
    return 1;
}

// libtiff only warns where a tag's data lies past the end of the file, and goes on without the
// tag (a palette file then reads as grey): that is a file cut short. Other warnings (unknown
// tags) are harmless.
int keepCutShort(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto& s = *static_cast<Source*>(user);
    if (const QString text = complaint(module, format, args);
        s.cutShort.isEmpty() && text.contains(QLatin1String("IO error")))
        s.cutShort = text;
    return 1;
}

[[noreturn]] void failed(const Source& s, const char* what)
{
    if (s.failure)
        std::rethrow_exception(s.failure);
    throw QelError(QelError::BadFile,
                   QStringLiteral("The TIFF file %1 (%2).")
                       .arg(QLatin1StringView(what), s.error.isEmpty() ? QStringLiteral("no reason given") : s.error));
}

struct Closer {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Tiff = std::unique_ptr<TIFF, Closer>;

template <typename T> T field(TIFF* tif, ttag_t tag, T fallback)
{
    T value{};
    return TIFFGetField(tif, tag, &value) == 1 ? value : fallback;
}

// The layout of the first page's samples.
struct Layout {
    int width;
    int height;
    int bits;
    int samples;
    int photometric;
    int planar;
    int format;
};

// No place of its own for a row: readRows decodes it into a buffer of its own.
uchar* noPlace(int)
{
    return nullptr;
}

// Hands every row of one plane to out(y, row), strips and tiles alike: the pixel-interleaved
// samples, or one sample of each pixel when the planes are separate. A row of strips is
// decoded straight into place(y) where that gives a place (of the row's size).
template <typename Row, typename Place = decltype(&noPlace)>
void readRows(TIFF* tif, const Source& s, const Layout& l, Row out, int plane = 0, Place place = noPlace)
{
    const auto sample = static_cast<uint16_t>(plane);
    const auto rowBytes = static_cast<size_t>(TIFFScanlineSize64(tif));
    if (rowBytes == 0)
        failed(s, "gives no size to its rows");
    if (!TIFFIsTiled(tif)) {
        // Whole strips decode faster; a strip that claims much more than a few rows of the
        // picture is read a row at a time, so that memory goes with the picture, not the claim.
        const auto rowsPerStrip =
            std::clamp<uint32_t>(field<uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(l.height)), 1, uint32_t(l.height));
        if (const auto stripBytes = static_cast<size_t>(TIFFStripSize64(tif));
            stripBytes <= StripBytes && stripBytes >= rowBytes * rowsPerStrip) {
            std::vector<uchar> strip;
            for (uint32_t first = 0; first < uint32_t(l.height); first += rowsPerStrip) {
                const uint32_t rows = std::min(rowsPerStrip, uint32_t(l.height) - first);
                const auto bytes = static_cast<tmsize_t>(rowBytes * rows);
                // A strip whose rows lie in place one after the other is decoded there.
                uchar* into = place(int(first));
                const bool direct = into && place(int(first + rows - 1)) == into + rowBytes * (rows - 1);
                if (!direct && strip.empty())
                    strip.resize(stripBytes);
                uchar* decoded = direct ? into : strip.data();
                if (TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, first, sample), decoded, bytes) < bytes)
                    failed(s, "cannot be read");
                for (uint32_t i = 0; i < rows; ++i) {
                    const uchar* in = decoded + rowBytes * i;
                    if (uchar* at = direct ? nullptr : place(int(first + i))) {
                        std::memcpy(at, in, rowBytes);
                        in = at;
                    }
                    out(int(first + i), in);
                }
            }
            return;
        }
        std::vector<uchar> row(rowBytes);
        for (uint32_t y = 0; y < uint32_t(l.height); ++y) {
            uchar* into = place(int(y));
            if (TIFFReadScanline(tif, into ? into : row.data(), y, sample) != 1)
                failed(s, "cannot be read");
            out(int(y), into ? into : row.data());
        }
        return;
    }
    const auto tileWidth = field<uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
    const auto tileLength = field<uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
    const auto tileRowBytes = static_cast<size_t>(TIFFTileRowSize64(tif));
    if (tileWidth == 0 || tileLength == 0 || tileRowBytes == 0)
        failed(s, "gives no size to its tiles");
    // Tiles may reach past the picture, though not by more than a tile.
    const auto tileBytes = static_cast<size_t>(TIFFTileSize64(tif));
    if (tileWidth > 2 * uint32_t(l.width) + 16 || tileLength > 2 * uint32_t(l.height) + 16)
        throw QelError(QelError::BadFile, QStringLiteral("The TIFF tiles of %1 x %2 pixels are larger than the %3 x %4 "
                                                         "picture.")
                                              .arg(tileWidth)
                                              .arg(tileLength)
                                              .arg(l.width)
                                              .arg(l.height));
    const int pixelBits = l.bits * (l.planar == PLANARCONFIG_CONTIG ? l.samples : 1);
    std::vector<uchar> tile(tileBytes);
    std::vector<uchar> band(rowBytes * std::min(tileLength, uint32_t(l.height)));
    for (uint32_t top = 0; top < uint32_t(l.height); top += tileLength) {
        const uint32_t rows = std::min(tileLength, uint32_t(l.height) - top);
        for (uint32_t left = 0; left < uint32_t(l.width); left += tileWidth) {
            if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, left, top, 0, sample), tile.data(),
                                    static_cast<tmsize_t>(tile.size()))
                < 0)
                failed(s, "cannot be read");
            // Tiles start at whole bytes; a tile's columns fill whole bytes but perhaps the last.
            const size_t from = size_t(left) * size_t(pixelBits) / 8;
            const size_t bytes = std::min(tileRowBytes, rowBytes - from);
            for (uint32_t i = 0; i < rows; ++i)
                std::memcpy(band.data() + rowBytes * i + from, tile.data() + tileRowBytes * i, bytes);
        }
        for (uint32_t i = 0; i < rows; ++i)
            out(int(top + i), band.data() + rowBytes * i);
    }
}

// Sample x of a row of b-bit samples, most significant bit first (16-bit ones in host order).
int sampleAt(const uchar* row, qint64 index, int bits)
{
    if (bits == 8)
        return row[index];
    if (bits == 16)
        return reinterpret_cast<const std::uint16_t*>(row)[index];
    const qint64 bit = index * bits;
    int value = 0;
    for (int i = 0; i < bits; ++i) {
        const qint64 at = bit + i;
        value = value << 1 | ((row[at >> 3] >> (7 - (at & 7))) & 1);
    }
    return value;
}

void readGrey(TIFF* tif, const Source& s, const Layout& l, QelImage& image, int pages)
{
    const bool whiteIsZero = l.photometric == PHOTOMETRIC_MINISWHITE;
    const int max = (1 << l.bits) - 1;
    const int stride = l.planar == PLANARCONFIG_CONTIG ? l.samples : 1;
    if (l.bits == 1 && stride == 1) {
        DecodedPicture picture(image, l.width, l.height, DecodedPicture::Kind::Binary);
        const size_t bytes = (size_t(l.width) + 7) / 8;
        readRows(tif, s, l, [&](int y, const uchar* in) {
            uchar* out = picture.row(y);
            for (size_t i = 0; i < bytes; ++i)
                out[i] = whiteIsZero ? static_cast<uchar>(~in[i]) : in[i];
        });
        picture.take(image, pages);
        return;
    }
    if (l.bits > 8) {
        DecodedPicture::NativeRange range = DecodedPicture::bitsRange(l.bits);
        // libtiff gives the sample range as doubles.
        double low = 0;
        double high = 0;
        if (TIFFGetField(tif, TIFFTAG_SMINSAMPLEVALUE, &low) == 1
            && TIFFGetField(tif, TIFFTAG_SMAXSAMPLEVALUE, &high) == 1 && 0 <= low && low < high && high <= max) {
            range.low = static_cast<int>(low);
            range.high = static_cast<int>(high);
        }
        DecodedPicture picture(image, l.width, l.height, DecodedPicture::Kind::Native, range);
        // Rows of 16-bit samples alone are the native rows as they stand.
        const bool inPlace = l.bits == 16 && stride == 1;
        readRows(
            tif, s, l,
            [&](int y, const uchar* in) {
                std::uint16_t* out = picture.nativeRow(y);
                const bool placed = in == reinterpret_cast<const uchar*>(out);  // tiles come in bands
                for (int x = 0; x < l.width && !(placed && !whiteIsZero); ++x) {
                    const int v = placed ? out[x] : sampleAt(in, qint64(x) * stride, l.bits);
                    out[x] = static_cast<std::uint16_t>(whiteIsZero ? max - v : v);
                }
                picture.narrowRow(y);
            },
            0, [&](int y) { return inPlace ? reinterpret_cast<uchar*>(picture.nativeRow(y)) : nullptr; });
        picture.take(image, pages);
        return;
    }
    DecodedPicture picture(image, l.width, l.height, DecodedPicture::Kind::Grey);
    // Rows of 8-bit samples alone are the picture's rows as they stand.
    const bool inPlace = l.bits == 8 && stride == 1;
    readRows(
        tif, s, l,
        [&](int y, const uchar* in) {
            uchar* out = picture.row(y);
            const bool placed = in == out;  // tiles come in bands
            if (placed && !whiteIsZero)
                return;
            for (int x = 0; x < l.width; ++x) {
                const int v = placed ? out[x] : sampleAt(in, qint64(x) * stride, l.bits);
                out[x] = static_cast<uchar>((whiteIsZero ? max - v : v) * 255 / max);
            }
        },
        0, [&](int y) { return inPlace ? picture.row(y) : nullptr; });
    picture.take(image, pages);
}

void readRgb(TIFF* tif, const Source& s, const Layout& l, QelImage& image, int pages)
{
    DecodedPicture picture(image, l.width, l.height, DecodedPicture::Kind::Colour);
    const int shift = l.bits - 8;
    const auto w = size_t(l.width);
    if (l.planar == PLANARCONFIG_CONTIG) {
        std::vector<uchar> colour(w * 3);
        readRows(tif, s, l, [&](int y, const uchar* in) {
            for (int x = 0; x < l.width; ++x)
                for (int c = 0; c < 3; ++c)
                    colour[size_t(x) * 3 + size_t(c)] =
                        static_cast<uchar>(sampleAt(in, qint64(x) * l.samples + c, l.bits) >> shift);
            picture.setColourRow(y, colour.data(), 3);
        });
    } else {
        // Red and green planes are kept until blue comes.
        std::vector<uchar> planes(w * size_t(l.height) * 3);
        for (int plane = 0; plane < 3; ++plane)
            readRows(
                tif, s, l,
                [&](int y, const uchar* in) {
                    uchar* out = planes.data() + (w * size_t(y)) * 3 + size_t(plane);
                    for (int x = 0; x < l.width; ++x)
                        out[size_t(x) * 3] = static_cast<uchar>(sampleAt(in, x, l.bits) >> shift);
                    if (plane == 2)
                        picture.setColourRow(y, planes.data() + w * size_t(y) * 3, 3);
                },
                plane);
    }
    picture.take(image, pages);
}

void readShown(TIFF* tif, const Source& s, const Layout& l, QelImage& image, int pages)
{
    char why[1024] = {};
    if (TIFFRGBAImageOK(tif, why) != 1)
        throw QelError(QelError::Unsupported,
                       QStringLiteral("TIFF files of this kind are not read: %1.").arg(QString::fromLocal8Bit(why)));
    DecodedPicture picture(image, l.width, l.height, DecodedPicture::Kind::Colour);
    // Not cleared: pages of a picture whose data ends early are never touched.
    const auto raster = std::make_unique_for_overwrite<uint32_t[]>(size_t(l.width) * size_t(l.height));
    if (TIFFReadRGBAImageOriented(tif, uint32_t(l.width), uint32_t(l.height), raster.get(), ORIENTATION_TOPLEFT, 1)
        != 1)
        failed(s, "cannot be read");
    std::vector<uchar> colour(size_t(l.width) * 3);
    for (int y = 0; y < l.height; ++y) {
        const uint32_t* in = raster.get() + size_t(l.width) * size_t(y);
        for (int x = 0; x < l.width; ++x) {
            colour[size_t(x) * 3] = static_cast<uchar>(TIFFGetR(in[x]));
            colour[size_t(x) * 3 + 1] = static_cast<uchar>(TIFFGetG(in[x]));
            colour[size_t(x) * 3 + 2] = static_cast<uchar>(TIFFGetB(in[x]));
        }
        picture.setColourRow(y, colour.data(), 3);
    }
    picture.take(image, pages);
}

}  // namespace

bool TiffReader::recognises(QByteArrayView start)
{
    return start.startsWith("II*\0") || start.startsWith("MM\0*") || start.startsWith("II+\0")
           || start.startsWith("MM\0+");
}

void TiffReader::load(const InputFile& file, QelImage& image)
{
    Source s(file);
    const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                               TIFFOpenOptionsFree);
    if (!options)
        throw QelError(QelError::OutOfMemory, QStringLiteral("Not enough memory to read the TIFF file."));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), MaxAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), keepCutShort, &s);
    const Tiff tif(TIFFClientOpenExt("TIFF", "rm", &s, readFile, writeFile, seekFile, closeFile, fileSize, mapNothing,
                                     unmapNothing, options.get()));
    if (!tif)
        failed(s, "cannot be opened");
    if (!s.cutShort.isEmpty())
        throw QelError(QelError::BadFile, QStringLiteral("The TIFF file is truncated (%1).").arg(s.cutShort));
    TIFF* t = tif.get();
    const auto width = field<uint32_t>(t, TIFFTAG_IMAGEWIDTH, 0);
    const auto height = field<uint32_t>(t, TIFFTAG_IMAGELENGTH, 0);
    QelImage::checkSize(width, height);
    const Layout l{int(width),
                   int(height),
                   field<uint16_t>(t, TIFFTAG_BITSPERSAMPLE, 1),
                   field<uint16_t>(t, TIFFTAG_SAMPLESPERPIXEL, 1),
                   field<uint16_t>(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK),
                   field<uint16_t>(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG),
                   field<uint16_t>(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT)};
    // Colour and its extra samples take a few; the decoded rows of more would outgrow the picture.
    if (l.samples > 8)
        throw QelError(QelError::Unsupported,
                       QStringLiteral("TIFF files of %1 samples a pixel are not read; at most 8 are.").arg(l.samples));
    const bool grey = (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE)
                      && l.format == SAMPLEFORMAT_UINT && l.bits >= 1 && l.bits <= 16 && l.samples >= 1;
    const bool rgb = l.photometric == PHOTOMETRIC_RGB && l.samples >= 3 && l.format == SAMPLEFORMAT_UINT
                     && (l.bits == 8 || l.bits == 16);
    // Counting follows the chain of pages without leaving the first.
    const int pages = std::max(1, int(TIFFNumberOfDirectories(t)));
    if (!s.error.isEmpty())
        failed(s, "ends inside its chain of pages");
    if (grey)
        readGrey(t, s, l, image, pages);
    else if (rgb)
        readRgb(t, s, l, image, pages);
    else
        readShown(t, s, l, image, pages);
}
