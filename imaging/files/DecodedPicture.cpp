/*
 * Holds the buffers a reader decodes into and hands them to the image at the end. The constructor
 * settles size, formats and narrowing range; rows are then filled through row(), setColourRow() or
 * nativeRow() with narrowRow(), and take() comes last, because it moves the buffers out.
 */
#include "files/DecodedPicture.h"

#include "image/QelImage.h"

#include <utility>

DecodedPicture::DecodedPicture(QelImage& image, int width, int height, Kind kind, NativeRange native)
    : m_kind(kind), m_range(native), m_narrowing(qel::kernels::GreyNarrowing::range(native.low, native.high))
{
    // Refuses a size before any buffer is looked for.
    QelImage::checkSize(width, height);
    const QImage::Format format = kind == Kind::Binary ? QImage::Format_Mono : QImage::Format_Grayscale8;
    m_picture = image.takeSpare(width, height, format);
    if (m_picture.isNull())
        m_picture = QelImage::newPicture(width, height, format);
    if (kind == Kind::Native) {
        m_native = image.takeSpareNative(width, height);
        if (m_native.isNull())
            m_native = QelImage::newPicture(width, height, QImage::Format_Grayscale16);
    }
    // Taken once the buffer is final: bits() detaches a shared QImage, so asking for each row
    // would repeat that check.
    m_bits = m_picture.bits();
    m_stride = m_picture.bytesPerLine();
}

void DecodedPicture::setColourRow(int y, const uchar* samples, int samplesPerPixel)
{
    uchar* out = row(y);
    const int width = m_picture.width();
    for (int x = 0; x < width; ++x, samples += samplesPerPixel)
        out[x] = luma(samples[0], samples[1], samples[2]);
}

std::uint16_t* DecodedPicture::nativeRow(int y)
{
    return reinterpret_cast<std::uint16_t*>(m_native.scanLine(y));
}

void DecodedPicture::narrowRow(int y)
{
    m_narrowing.row(nativeRow(y), row(y), m_picture.width());
}

void DecodedPicture::take(QelImage& image, int pages)
{
    if (m_kind == Kind::Binary)
        QelImage::clearMonoPadding(m_picture);
    // The picture goes first, then the details that describe it.
    image.setPicture(std::move(m_picture), m_kind == Kind::Binary ? 1 : 8, 0);
    if (m_kind == Kind::Native)
        image.setFileDetails({std::move(m_native), m_range.max, pages, m_range.low, m_range.high});
    else
        image.setFileDetails({QImage(), 255, pages});
}
