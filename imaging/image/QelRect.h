#pragma once

#include <cmath>

// Two opposite corners of an area of an image, X1 paired with X2 and Y1 with Y2. The values
// are pixel indices held as doubles; all four -1 means "no area chosen".
class QelRect {
public:
    QelRect() = default;
    QelRect(double x1, double y1, double x2, double y2) : m_x1(x1), m_y1(y1), m_x2(x2), m_y2(y2) {}
    virtual ~QelRect() = default;

    virtual double X1() const { return m_x1; }
    virtual double Y1() const { return m_y1; }
    virtual double X2() const { return m_x2; }
    virtual double Y2() const { return m_y2; }
    virtual void setX1(double v) { m_x1 = v; }
    virtual void setY1(double v) { m_y1 = v; }
    virtual void setX2(double v) { m_x2 = v; }
    virtual void setY2(double v) { m_y2 = v; }

    // Writes another rectangle's corners through this one's setters, X1, Y1, X2, Y2.
    void setCorners(const QelRect& from)
    {
        setX1(from.X1());
        setY1(from.Y1());
        setX2(from.X2());
        setY2(from.Y2());
    }

    bool isUnset() const { return X1() == -1 && Y1() == -1 && X2() == -1 && Y2() == -1; }

    // Whether every corner is a finite number. An area with a corner that is not (NaN or
    // infinite) stands for no pixels; each user of an area says what it does with one.
    bool isFinite() const
    {
        return std::isfinite(X1()) && std::isfinite(Y1()) && std::isfinite(X2()) && std::isfinite(Y2());
    }

private:
    double m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};
