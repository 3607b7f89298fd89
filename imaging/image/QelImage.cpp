/*
 * Holds one picture and recycles its memory so that a run of results needs few allocations. A
 * kernel's caller takes a buffer from takeBuffer, writes it and returns it through setPicture; the
 * picture displaced there becomes the spare for the next round while size and format still match.
 * Work computed in the background sits in m_pending instead of m_picture, and is either finished
 * on first need or abandoned, its buffer being reclaimed later. Property writes go through
 * reformat, which converts, crops or pads the pixels and then drops the spares.
 */
#include "image/QelImage.h"

#include "image/MonoRow.h"
#include "image/QelError.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// A fresh buffer costs a page fault for each page of it at its first touch, which for a new
// 256 MB picture takes far longer than filling it. Large pictures therefore live in memory of
// their own, aligned to and advised for the system's 2 MiB pages: 512 times fewer faults.
// Below 32 MiB the C library keeps freed buffers for the next of their size (its largest
// threshold for mapping fresh memory), which costs no fault at all.
constexpr qsizetype LargePage = qsizetype(2) << 20;
constexpr qsizetype LargeFrom = qsizetype(32) << 20;

QImage inLargePages(int width, int height, QImage::Format format)
{
#ifdef __linux__
    const qsizetype stride = (qsizetype(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    // Counted in qsizetype because int would overflow: 65536 x 16384 colour pixels at 4 bytes each
    // are 4 GiB.
    const qsizetype bytes = stride * height;
    if (bytes < LargeFrom)
        return QImage(width, height, format);
    // Whole large pages, so that the advice covers the last pixels too: 33 MiB becomes 34 MiB.
    const auto rounded = static_cast<size_t>((bytes + LargePage - 1) / LargePage * LargePage);
    void* memory = nullptr;
    if (posix_memalign(&memory, static_cast<size_t>(LargePage), rounded) != 0)
        return QImage();
    // Only advice: where the system keeps no large pages the buffer works as any other.
    madvise(memory, rounded, MADV_HUGEPAGE);
    // From here the image owns the memory: the cleanup function frees it when the last QImage
    // sharing it goes.
    QImage picture(
        static_cast<uchar*>(memory), width, height, stride, format, [](void* m) { std::free(m); }, memory);
    // A null image took nothing over and will never run the cleanup, so the memory is freed here.
    if (picture.isNull())
        std::free(memory);
    return picture;
#else
    return QImage(width, height, format);
#endif
}

bool validBpp(int bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// Black, padding bits included: QImage::fill leaves the padding of 1-bit rows as it was.
void fillBlack(QImage& picture)
{
    if (picture.format() == QImage::Format_RGB32)
        picture.fill(qRgb(0, 0, 0));
    else
        std::memset(picture.bits(), 0, static_cast<size_t>(picture.sizeInBytes()));
}

// Goes by the bits alone, not the colour table. As 0 and 255 lie on either side of 128, greyToMono
// turns the result back into the same bits.
QImage monoToGrey(const QImage& mono)
{
    QImage grey = QelImage::newPicture(mono.width(), mono.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < mono.height(); ++y) {
        const uchar* in = mono.constScanLine(y);
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < mono.width(); ++x)
            out[x] = MonoRow::bit(in, x) ? 255 : 0;
    }
    return grey;
}

// Only white pixels are written, so the buffer has to be black beforehand, which also zeroes the
// row padding. Grey 127 stays black, 128 turns white.
QImage greyToMono(const QImage& grey)
{
    QImage mono = QelImage::newPicture(grey.width(), grey.height(), QImage::Format_Mono);
    fillBlack(mono);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* out = mono.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (in[x] >= 128)
                MonoRow::set(out, x);
    }
    return mono;
}

// Reads each row as 32-bit QRgb values, so the source must be Format_RGB32. qGray weights the
// channels: pure red gives 255 * 11 / 32 = 87, which greyToMono would make black.
QImage colourToGrey(const QImage& colour)
{
    QImage grey = QelImage::newPicture(colour.width(), colour.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < colour.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uchar* out = grey.scanLine(y);
        for (int x = 0; x < colour.width(); ++x)
            out[x] = static_cast<uchar>(qGray(in[x]));
    }
    return grey;
}

QImage toColour(const QImage& picture)
{
    QImage colour = picture.convertToFormat(QImage::Format_RGB32);
    if (colour.isNull())
        throw QelError(QelError::OutOfMemory, QStringLiteral("Not enough memory to convert the image."));
    return colour;
}

// Converts between the three pixel formats a picture can have.
QImage convertPixels(const QImage& picture, QImage::Format to)
{
    const QImage::Format from = picture.format();
    if (from == to)
        return picture;
    if (to == QImage::Format_RGB32)
        return toColour(picture);
    // Grey is the step between: colour to binary runs through colourToGrey and then greyToMono, so
    // the threshold applies to luminance. A grey source is used as it is.
    const QImage grey = from == QImage::Format_RGB32  ? colourToGrey(picture)
                        : from == QImage::Format_Mono ? monoToGrey(picture)
                                                      : picture;
    return to == QImage::Format_Mono ? greyToMono(grey) : grey;
}

}  // namespace

QelImage::~QelImage()
{
    // Nothing is computed any more for an image that is gone.
    if (m_pending)
        m_pending->abandon();
}

int QelImage::Width() const
{
    return m_width;
}
int QelImage::Height() const
{
    return m_height;
}
int QelImage::Bpp() const
{
    return m_bpp;
}
int QelImage::ColorMode() const
{
    return m_colorMode;
}

void QelImage::setWidth(int width)
{
    reformat(width, m_height, m_bpp, m_colorMode);
}
void QelImage::setHeight(int height)
{
    reformat(m_width, height, m_bpp, m_colorMode);
}

void QelImage::setBpp(int bpp)
{
    if (!validBpp(bpp))
        throw QelError(QelError::InvalidArgument,
                       QStringLiteral("%1 bits per pixel is not supported (1, 4, 8, 16, 24 or 32).").arg(bpp));
    int colorMode = m_colorMode;
    if (bpp > 8 && colorMode == 0)
        colorMode = 1;
    reformat(m_width, m_height, bpp, colorMode);
}

void QelImage::setColorMode(int colorMode)
{
    // The depth changes only when the mode crosses between zero and non-zero. Writing 0 to an
    // image already in mode 0 keeps its depth, so a binary picture stays binary, and going from
    // mode 1 to 2 keeps the depth recorded.
    int bpp = m_bpp;
    if (colorMode == 0 && m_colorMode != 0)
        bpp = 8;
    else if (colorMode != 0 && m_colorMode == 0)
        bpp = 24;
    reformat(m_width, m_height, bpp, colorMode);
}

void QelImage::Clear()
{
    // Has to come first: it may put a buffer into m_spare or m_reserve and a task into
    // m_abandoned, all of which are dropped below.
    abandonPending();
    m_abandoned.reset();
    m_picture = QImage();
    m_spare = QImage();
    m_reserve = QImage();
    m_details = {};
    m_spareNative = QImage();
}

void QelImage::CopyTo(QelImage& destination) const
{
    // Copying onto itself would abandon the pending work before picture() could finish it.
    if (&destination == this)
        return;
    destination.abandonPending();
    destination.m_picture = picture();
    destination.m_spare = QImage();
    destination.m_reserve = QImage();
    destination.m_details = m_details;
    destination.m_spareNative = QImage();
    destination.m_width = m_width;
    destination.m_height = m_height;
    destination.m_bpp = m_bpp;
    destination.m_colorMode = m_colorMode;
}

void QelImage::setPicture(QImage picture, int bpp, int colorMode)
{
    Q_ASSERT(!picture.isNull());
    Q_ASSERT(picture.format() == formatFor(bpp, colorMode));
    // Must precede replacePicture: a reclaimed buffer is compared with the size and format still
    // stored here, and replacePicture then discards it if the new picture differs.
    abandonPending();
    const int width = picture.width();
    const int height = picture.height();
    replacePicture(std::move(picture), width, height, bpp, colorMode);
}

void QelImage::setPendingPicture(std::shared_ptr<QelPendingPicture> pending, int width, int height, int bpp,
                                 int colorMode)
{
    Q_ASSERT(pending);
    abandonPending();
    // Size and format are valid at once, while m_picture stays null until finishPending fills it.
    // The old picture becomes the spare if it fits.
    replacePicture(QImage(), width, height, bpp, colorMode);
    m_pending = std::move(pending);
}

void QelImage::replacePicture(QImage picture, int width, int height, int bpp, int colorMode)
{
    // The native values the picture came with are kept for the next file of their size.
    if (!m_details.native.isNull())
        m_spareNative = std::move(m_details.native);
    m_details = {};
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_colorMode = colorMode;
    // After takeBuffer has moved the picture out there is no previous one, and the spare already
    // kept must survive; hence the null test.
    QImage previous = std::exchange(m_picture, std::move(picture));
    if (!previous.isNull())
        m_spare = std::move(previous);
    // Compares pixel formats, not depths: going from Bpp 8 to 4 at the same size keeps a grey
    // spare, while going from 512 to 640 pixels wide drops it.
    const auto stale = [&](const QImage& buffer) {
        return buffer.size() != QSize(width, height) || buffer.format() != formatFor(bpp, colorMode);
    };
    if (stale(m_spare))
        m_spare = QImage();
    if (stale(m_reserve))
        m_reserve = QImage();
}

void QelImage::abandonPending()
{
    if (!m_pending)
        return;
    std::shared_ptr<QelPendingPicture> pending = std::exchange(m_pending, nullptr);
    pending->abandon();
    // The work abandoned before has finished its band by now, as a rule: its buffer first.
    keepForReuse(reclaimAbandoned());
    // Null means the background still writes the buffer. The task is then parked in m_abandoned so
    // that takeBuffer can ask again; there is one such place, so a newer task displaces an older
    // one still busy.
    QImage buffer = pending->reclaimBuffer();
    if (buffer.isNull())
        m_abandoned = std::move(pending);
    else
        keepForReuse(std::move(buffer));
}

QImage QelImage::reclaimAbandoned()
{
    if (!m_abandoned)
        return QImage();
    QImage buffer = m_abandoned->reclaimBuffer();
    if (!buffer.isNull())
        m_abandoned.reset();
    return buffer;
}

void QelImage::keepForReuse(QImage buffer)
{
    if (buffer.size() != QSize(m_width, m_height) || buffer.format() != formatFor(m_bpp, m_colorMode))
        return;
    // While work in the background is abandoned mid-band again and again, its buffer and the
    // next one take turns; keeping both saves allocating (and first touching) a third.
    if (m_spare.size() == buffer.size() && m_spare.format() == buffer.format())
        m_reserve = std::move(buffer);
    else
        m_spare = std::move(buffer);
}

void QelImage::finishPending() const
{
    // Dereferenced without a test, so callers check m_pending first. Emptying the member before
    // finish() ensures that the same task is never finished twice.
    const std::shared_ptr<QelPendingPicture> pending = std::exchange(m_pending, nullptr);
    m_picture = pending->finish();
}

QImage QelImage::takeBuffer(int width, int height, QImage::Format format, NewBuffer fresh)
{
    checkSize(width, height);
    if (m_pending)
        finishPending();
    // isDetached protects the other holders: a buffer that the display still shares fails the
    // test, and the next candidate is tried.
    const auto reusable = [&](const QImage& picture) {
        return picture.width() == width && picture.height() == height && picture.format() == format
               && picture.isDetached();
    };
    if (reusable(m_picture)) {
        m_details = {};
        return std::exchange(m_picture, QImage());
    }
    if (reusable(m_spare))
        return std::exchange(m_spare, QImage());
    if (reusable(m_reserve))
        return std::exchange(m_reserve, QImage());
    if (QImage reclaimed = reclaimAbandoned(); reusable(reclaimed))
        return reclaimed;
    // No kept buffer can be used, so they are let go before allocating rather than held beside the
    // new one.
    m_spare = QImage();
    m_reserve = QImage();
    QImage buffer = newPicture(width, height, format);
    if (format == QImage::Format_Mono && fresh == NewBuffer::Zeroed)
        fillBlack(buffer);
    return buffer;
}

QImage QelImage::takeSpareNative(int width, int height)
{
    if (m_spareNative.size() == QSize(width, height) && m_spareNative.isDetached())
        return std::exchange(m_spareNative, QImage());
    return {};
}

QImage QelImage::takeSpare(int width, int height, QImage::Format format)
{
    if (m_spare.width() == width && m_spare.height() == height && m_spare.format() == format && m_spare.isDetached())
        return std::exchange(m_spare, QImage());
    return {};
}

QImage QelImage::newPicture(int width, int height, QImage::Format format)
{
    QImage picture = inLargePages(width, height, format);
    if (picture.isNull())
        throw QelError(QelError::OutOfMemory,
                       QStringLiteral("Not enough memory for a %1 x %2 image.").arg(width).arg(height));
    if (format == QImage::Format_Mono)
        picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    return picture;
}

void QelImage::clearMonoPadding(QImage& mono)
{
    // For a mono picture 10 wide with a 4-byte stride: 1 full byte and 2 tail bits. The mask
    // 0xFF00 >> 2 leaves 0xC0 in its low byte, keeping the two leftmost bits of byte 1, and bytes
    // 2 and 3 are zeroed.
    const int tailBits = mono.width() % 8;
    const int fullBytes = mono.width() / 8;
    const auto stride = static_cast<size_t>(mono.bytesPerLine());
    if (tailBits == 0 && static_cast<size_t>(fullBytes) == stride)
        return;  // rows without padding
    const int height = mono.height();
    uchar* const bits = mono.bits();  // once: scanLine checks for sharing on every call
    for (int y = 0; y < height; ++y) {
        uchar* row = bits + stride * static_cast<size_t>(y);
        size_t first = static_cast<size_t>(fullBytes);
        if (tailBits != 0)
            row[first++] &= static_cast<uchar>(0xFF00u >> tailBits);
        if (first < stride)
            std::memset(row + first, 0, stride - first);
    }
}

void QelImage::checkSize(qint64 width, qint64 height)
{
    if (width < 1 || height < 1)
        throw QelError(QelError::InvalidArgument,
                       QStringLiteral("An image of %1 x %2 pixels is not possible.").arg(width).arg(height));
    // The side tests come first, so the product cannot overflow 64 bits. 65536 x 16384 is exactly
    // 2^30 and allowed; 65536 x 65536 passes the side tests but not the last.
    if (width > MaxSide || height > MaxSide || width * height > MaxPixels)
        throw QelError(QelError::TooLarge, QStringLiteral("An image of %1 x %2 pixels is larger than the limit of %3 "
                                                          "pixels a side and %4 (2^30) pixels in all.")
                                               .arg(width)
                                               .arg(height)
                                               .arg(MaxSide)
                                               .arg(MaxPixels));
}

QImage::Format QelImage::formatFor(int bpp, int colorMode)
{
    if (colorMode != 0)
        return QImage::Format_RGB32;
    return bpp == 1 ? QImage::Format_Mono : QImage::Format_Grayscale8;
}

void QelImage::reformat(int width, int height, int bpp, int colorMode)
{
    checkSize(width, height);
    if (m_pending)
        finishPending();
    const QImage::Format format = formatFor(bpp, colorMode);
    // Built in a local and moved into the members only after the last step that can throw, so a
    // failed conversion or resize leaves the former pixels and format in place.
    QImage picture;
    if (m_picture.isNull()) {
        picture = newPicture(width, height, format);
        fillBlack(picture);
    } else {
        picture = convertPixels(m_picture, format);
        if (picture.width() != width || picture.height() != height) {
            // QImage::copy fills what lies outside the source with 0: black in every format.
            picture = picture.copy(0, 0, width, height);
            if (picture.isNull())
                throw QelError(QelError::OutOfMemory, QStringLiteral("Not enough memory to resize the image."));
            // A crop may end within a byte, as from 16 to 10 pixels wide, and the bits beyond the
            // new width have to be zero.
            if (format == QImage::Format_Mono)
                clearMonoPadding(picture);
        }
    }
    m_picture = std::move(picture);
    m_details = {};
    m_spare = QImage();
    m_reserve = QImage();
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_colorMode = colorMode;
}
