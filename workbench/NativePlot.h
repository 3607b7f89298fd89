#pragma once

#include "NativeHistogram.h"

#include <QWidget>

// The bins of a native histogram (grey of more than 8 bits) side by side above an axis of native
// values, the window [low, high] that maps them onto grey 0 .. 255 shaded between a handle at
// each end, and the view's threshold marked where it stands in native values. A press with the
// left button takes the handle nearer to it, and dragging moves that end of the window, which is
// told as it moves, as a brightness and contrast tool does.
class NativePlot : public QWidget {
    Q_OBJECT
public:
    explicit NativePlot(QWidget* parent = nullptr);

    void setHistogram(const NativeHistogram& histogram);
    void setWindow(int low, int high);
    // The lowest native value that is white at the view's threshold.
    void setThreshold(int native);

    int low() const { return m_low; }
    int high() const { return m_high; }
    // The native value shown at a widget x position, clamped to 0 .. top.
    int valueAt(double x) const;
    // The widget x position of the left edge of a native value's place on the axis.
    double xOf(int value) const;

    QSize sizeHint() const override { return {520, 160}; }
    QSize minimumSizeHint() const override { return {260, 100}; }

signals:
    void windowDragged(int low, int high);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class End { None, Low, High };
    void drag(double x);
    int axisHeight() const;

    NativeHistogram m_histogram;
    int m_low = 0;
    int m_high = 0;
    int m_threshold = 0;
    End m_dragging = End::None;
};
