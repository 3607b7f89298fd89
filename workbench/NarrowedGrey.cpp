/*
 * Holds one narrowed 8-bit picture and makes it again only when the source picture's cache key or
 * the window differs. The result is a reference to the argument or to the member, so a later call
 * can change what an earlier caller still refers to.
 */
#include "NarrowedGrey.h"

#include "kernels/GreyNarrowing.h"

#include <cstdint>
#include <utility>

const QelImage& NarrowedGrey::of(const QelImage& grey, const NativeWindow& window)
{
    if (!grey.isGrey())
        return grey;
    const QImage& picture = grey.picture();
    QelImage::FileDetails details = grey.fileDetails();
    // The loop below reads native rows by the picture's width and height, so native values of
    // another size are not used.
    if (details.native.isNull() || details.native.size() != picture.size())
        return grey;
    if (m_narrowed.hasPicture() && picture.cacheKey() == m_fromKey && window == m_fromWindow)
        return m_narrowed;
    const auto narrowing = qel::kernels::GreyNarrowing::range(window.low, window.high);
    QImage narrowed = m_narrowed.takeBuffer(picture.width(), picture.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
        narrowing.row(reinterpret_cast<const std::uint16_t*>(details.native.constScanLine(y)), narrowed.scanLine(y),
                      picture.width());
    // The native values of the last picture (a camera's frame among them) are let go at once.
    m_narrowed.setFileDetails({});
    m_narrowed.setPicture(std::move(narrowed), 8, 0);
    details.low = window.low;
    details.high = window.high;
    m_narrowed.setFileDetails(std::move(details));
    m_fromKey = picture.cacheKey();
    m_fromWindow = window;
    return m_narrowed;
}
