#pragma once

#include "image/QelImage.h"
#include "image/QelRect.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cmath>

// The pixels of an area between two opposite corners, in either order, both included: how a
// QelRect's coordinates become pixel indices for every user of an area.
//
// Each coordinate becomes the nearest pixel index, halves away from zero (9.5 is pixel 10),
// held within bounds. The default bounds reach one pixel past every side of the largest image:
// far-off corners are pulled in to where clipping to any image still treats them as they are.
class PixelArea {
public:
    static constexpr QRect Anywhere{QPoint(-1, -1), QPoint(QelImage::MaxSide, QelImage::MaxSide)};

    // Corners of a finite rectangle (QelRect::isFinite), X1 with Y1 and X2 with Y2.
    explicit PixelArea(const QelRect& rect, const QRect& bounds = Anywhere)
        : m_first(pixel(rect.X1(), bounds.left(), bounds.right()), pixel(rect.Y1(), bounds.top(), bounds.bottom())),
          m_second(pixel(rect.X2(), bounds.left(), bounds.right()), pixel(rect.Y2(), bounds.top(), bounds.bottom()))
    {}
    PixelArea(QPoint first, QPoint second, const QRect& bounds = Anywhere)
        : m_first(clamped(first, bounds)), m_second(clamped(second, bounds))
    {}

    // The bounds of a picture of that size: its own pixels.
    static QRect within(QSize size) { return QRect(QPoint(0, 0), size); }

    // The corners in the order given.
    QPoint first() const { return m_first; }
    QPoint second() const { return m_second; }
    // The area with the smaller coordinates top left.
    QRect pixels() const
    {
        return QRect(QPoint(std::min(m_first.x(), m_second.x()), std::min(m_first.y(), m_second.y())),
                     QPoint(std::max(m_first.x(), m_second.x()), std::max(m_first.y(), m_second.y())));
    }

    // The pixel index of a finite coordinate, held within first..last.
    static int pixel(double coordinate, int first, int last)
    {
        return static_cast<int>(std::lround(std::clamp(coordinate, double(first), double(last))));
    }

private:
    static QPoint clamped(QPoint p, const QRect& bounds)
    {
        return QPoint(std::clamp(p.x(), bounds.left(), bounds.right()),
                      std::clamp(p.y(), bounds.top(), bounds.bottom()));
    }

    QPoint m_first;
    QPoint m_second;
};
