#pragma once

#include "image/QelRect.h"

class QelImage;

namespace qel::kernels {
enum class LogicOp;
struct Corners;
}  // namespace qel::kernels

// Pixelwise AND, OR and exclusive or of two binary images within a processing area.
//
// The area's corners are pixel indices, both included, in either order, clipped to the image.
// Coordinates that are not whole numbers round to the nearest pixel, halves away from zero
// (9.5 is pixel 10). Before the first SetRect, and while all four coordinates are -1, the area
// is the whole image. Outside the area the destination is black; an area wholly outside the
// image (or with a coordinate that is not a finite number) leaves the whole destination
// black, with no failure. The destination gets the sources' size and may be either source.
// Sources of different sizes fail (SizeMismatch, naming both sizes) and nothing is written; a
// source with no picture counts as all black of the other's size (both without: the
// destination is left without a picture); a source that is not binary fails (WrongFormat) and
// nothing is written.
class QelBinFilter {
public:
    // threads: 0 splits large images across threads, 1 keeps to the calling thread, n uses at
    // most n threads.
    QelBinFilter() = default;
    explicit QelBinFilter(int threads) : m_threads(threads) {}
    virtual ~QelBinFilter() = default;

    // Stores the area by value: later changes to the rectangle do not move it.
    virtual void SetRect(const QelRect& rect);
    // The pixels a rectangle stands for in an image of that size, by the rules above: whole
    // image, corners clipped by the kernels, or {-1, -1, -1, -1} for none.
    static qel::kernels::Corners pixelArea(const QelRect& rect, int width, int height);
    virtual void LogicAnd(const QelImage& image1, const QelImage& image2, QelImage& destination);
    virtual void LogicOr(const QelImage& image1, const QelImage& image2, QelImage& destination);
    virtual void LogicEor(const QelImage& image1, const QelImage& image2, QelImage& destination);

private:
    void combine(qel::kernels::LogicOp op, const QelImage& image1, const QelImage& image2, QelImage& destination) const;

    int m_threads = 0;
    QelRect m_rect{-1, -1, -1, -1};  // until the first SetRect: the whole image
};
