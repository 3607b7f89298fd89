/*
 * Combines two binary pictures pixel by pixel, with AND, OR or exclusive or, inside a stored
 * rectangle. The public operations pass their operator to combine, which checks the sources, takes
 * the destination's buffer, runs the kernel and hands the result over. The checks come before the
 * destination is touched, so a failed one leaves it as it was. The rectangle becomes pixel corners
 * only at each call, because the whole-image case depends on the picture's size.
 */
#include "kernels/QelBinFilter.h"

#include "image/PixelArea.h"
#include "image/QelError.h"
#include "image/QelImage.h"
#include "kernels/Kernels.h"

#include <utility>
#include <vector>

using qel::kernels::LogicOp;

namespace {

QString sizeText(const QImage& picture)
{
    return QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height());
}

void requireBinary(const QelImage& image, int number)
{
    // An image without a picture passes, because combine reads it as black.
    if (image.hasPicture() && !image.isBinary())
        throw QelError(QelError::WrongFormat,
                       QStringLiteral("Image %1 of the logic operation is not a binary image.").arg(number));
}

}  // namespace

void QelBinFilter::SetRect(const QelRect& rect)
{
    m_rect.setCorners(rect);
}

qel::kernels::Corners QelBinFilter::pixelArea(const QelRect& rect, int width, int height)
{
    // Both corners are included, so a 640 x 480 image gives 0, 0, 639, 479.
    if (rect.isUnset())
        return {0, 0, width - 1, height - 1};
    // Infinities and NaN have no nearest pixel; the corners returned lie outside every image, so
    // clipping leaves nothing of them.
    if (!rect.isFinite())
        return {-1, -1, -1, -1};
    const QRect pixels = PixelArea(rect).pixels();
    return {pixels.left(), pixels.top(), pixels.right(), pixels.bottom()};
}

void QelBinFilter::LogicAnd(const QelImage& image1, const QelImage& image2, QelImage& destination)
{
    combine(LogicOp::And, image1, image2, destination);
}

void QelBinFilter::LogicOr(const QelImage& image1, const QelImage& image2, QelImage& destination)
{
    combine(LogicOp::Or, image1, image2, destination);
}

void QelBinFilter::LogicEor(const QelImage& image1, const QelImage& image2, QelImage& destination)
{
    combine(LogicOp::Eor, image1, image2, destination);
}

void QelBinFilter::combine(LogicOp op, const QelImage& image1, const QelImage& image2, QelImage& destination) const
{
    requireBinary(image1, 1);
    requireBinary(image2, 2);
    // Read before takeBuffer, which may move the picture out of a destination that is also a
    // source.
    const bool has1 = image1.hasPicture();
    const bool has2 = image2.hasPicture();
    if (!has1 && !has2) {
        destination.Clear();
        return;
    }
    if (has1 && has2 && image1.picture().size() != image2.picture().size())
        throw QelError(QelError::SizeMismatch,
                       QStringLiteral("The images of the logic operation differ in size: %1 and %2.")
                           .arg(sizeText(image1.picture()), sizeText(image2.picture())));
    const int width = (has1 ? image1 : image2).picture().width();
    const int height = (has1 ? image1 : image2).picture().height();

    // Shallow copies keep the sources' pixels while the destination's buffer is taken. A source
    // that is the destination itself is not copied, so that its buffer can be reused in place:
    // each output byte depends only on the input bytes at the same place.
    const QImage kept1 = &image1 == &destination ? QImage() : image1.picture();
    const QImage kept2 = &image2 == &destination ? QImage() : image2.picture();
    QImage result = destination.takeBuffer(width, height, QImage::Format_Mono);
    // Taken before the source pointers: bits() detaches a shared picture, so calling it later
    // could part the output from an in-place source.
    uchar* out = result.bits();

    // A source without a picture reads one black row for every row.
    const std::vector<uchar> blackRow(std::size_t(width + 7) / 8, 0);
    auto pixels = [&](const QelImage& image, bool has, const QImage& kept) -> qel::kernels::MonoPixels {
        // A stride of 0 keeps every row on the same bytes; a width of 10 needs (10 + 7) / 8 = 2 of
        // them.
        if (!has)
            return {blackRow.data(), 0};
        if (&image != &destination)
            return {kept.constBits(), kept.bytesPerLine()};
        // The destination's picture, unless takeBuffer moved it into the result.
        const QImage& own = destination.hasPicture() ? destination.picture() : result;
        return {own.constBits(), own.bytesPerLine()};
    };

    qel::kernels::Options options;
    options.threads = m_threads;
    qel::kernels::logic(op, pixels(image1, has1, kept1), pixels(image2, has2, kept2), {out, result.bytesPerLine()},
                        {width, height}, pixelArea(m_rect, width, height), options);
    destination.setPicture(std::move(result), 1, 0);
}
