/*
 * Holds the last prepared picture together with the cache key and settings it was made from, and
 * returns it while both still match. The reference returned is the member's, so the next
 * preparation replaces what it shows.
 */
#include "PreparedGrey.h"

const QelImage& PreparedGrey::of(const QelImage& grey, const qel::kernels::LocalThresholdSettings& settings)
{
    if (!grey.hasPicture())
        return grey;
    const QImage& picture = grey.picture();
    if (m_prepared.hasPicture() && picture.cacheKey() == m_fromKey && settings == m_fromSettings)
        return m_prepared;
    QImage prepared = m_prepared.takeBuffer(picture.width(), picture.height(), QImage::Format_Grayscale8);
    m_local.prepare({picture.constBits(), picture.bytesPerLine()}, {picture.width(), picture.height()}, settings,
                    prepared.bits(), prepared.bytesPerLine());
    m_prepared.setPicture(std::move(prepared), 8, 0);
    m_fromKey = picture.cacheKey();
    m_fromSettings = settings;
    return m_prepared;
}
