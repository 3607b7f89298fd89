#pragma once

#include "QelRect.h"

class QelImage;

// Pixelwise AND, OR and exclusive or of two binary images within a processing area.
//
// The area's corners are pixel indices, both included, in either order, clipped to the image.
// Before the first SetRect, and while all four coordinates are -1, the area is the whole
// image. Outside the area the destination is black. The destination gets the sources' size
// and may be either source. Sources of different sizes fail (SizeMismatch, naming both sizes)
// and nothing is written; a source with no picture counts as all black of the other's size
// (both without: the destination is left without a picture); a source that is not binary
// fails (WrongFormat).
class QelBinFilter {
public:
    virtual ~QelBinFilter() = default;

    // Stores the area by value: later changes to the rectangle do not move it.
    virtual void SetRect(const QelRect& rect);
    virtual void LogicAnd(const QelImage& image1, const QelImage& image2, QelImage& destination);
    virtual void LogicOr(const QelImage& image1, const QelImage& image2, QelImage& destination);
    virtual void LogicEor(const QelImage& image1, const QelImage& image2, QelImage& destination);
};
