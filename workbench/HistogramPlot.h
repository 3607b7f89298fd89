#pragma once

#include "ThresholdMethods.h"
#include "ViewBinarization.h"

#include <QWidget>

#include <optional>

// The 256 bins of a grey histogram side by side, linear or logarithmic, the bins at or above
// the threshold (the white pixels) lighter than those below, a marker at the threshold and the
// fragile band shaded, above an axis of grey values. A click or a drag with the left button
// picks the grey value under the cursor as the threshold; the grey value under the pointer is
// told as it moves.
class HistogramPlot : public QWidget {
    Q_OBJECT
public:
    explicit HistogramPlot(QWidget* parent = nullptr);

    void setCounts(const ThresholdMethods::Histogram& counts);
    void setLogarithmic(bool logarithmic);
    void setThreshold(int threshold);
    // Grey values within band of the threshold are shaded; 0 shades nothing.
    void setBand(int band);
    // Which bins are white, as the view's binarization makes them: those below the threshold
    // (dark objects), or those from the threshold to a range's high end, which is marked too;
    // plainly those at or above the threshold.
    void setSense(const ViewBinarization& binarization);

    int threshold() const { return m_threshold; }
    // The grey value shown at a widget x position, clamped to 0..255.
    int greyAt(double x) const;
    // The widget x position of the left edge of a grey value's bin.
    double xOf(int grey) const;
    // Where the bars stand: the whole width, above the axis.
    QRectF barArea() const;
    // The grey values the axis marks and labels.
    static constexpr int AxisMarks[] = {0, 32, 64, 96, 128, 160, 192, 224, 255};

    QSize sizeHint() const override { return {520, 220}; }
    QSize minimumSizeHint() const override { return {260, 120}; }

signals:
    void thresholdPicked(int threshold);
    // The grey value under the pointer, or -1 when it has left the plot.
    void pointedAt(int grey);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void pick(double x);
    int axisHeight() const;

    ThresholdMethods::Histogram m_counts{};
    bool m_logarithmic = false;
    int m_threshold = 0;
    int m_band = 0;
    qel::kernels::ThresholdSweep::Sense m_white;
    std::optional<int> m_high;  // a range's high end, marked
};
