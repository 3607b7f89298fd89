#pragma once

// Two opposite corners of an area of an image, X1 paired with X2 and Y1 with Y2. The values
// are pixel indices held as doubles; all four -1 means "no area chosen".
class QelRect {
public:
    virtual ~QelRect() = default;

    virtual double X1() const { return m_x1; }
    virtual double Y1() const { return m_y1; }
    virtual double X2() const { return m_x2; }
    virtual double Y2() const { return m_y2; }
    virtual void setX1(double v) { m_x1 = v; }
    virtual void setY1(double v) { m_y1 = v; }
    virtual void setX2(double v) { m_x2 = v; }
    virtual void setY2(double v) { m_y2 = v; }

    bool isUnset() const { return X1() == -1 && Y1() == -1 && X2() == -1 && Y2() == -1; }

private:
    double m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
};
