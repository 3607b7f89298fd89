#pragma once

#include "StabilityCurve.h"

#include <QWidget>

#include <optional>
#include <vector>

// The stability curve against the thresholds 0 .. 255, on the histogram's grey axis: the white
// fraction (0 to 1) and the blob count (0 to its largest), the widest plateau of the blob count
// shaded, the automatic methods' thresholds as ticks along the top and the threshold marked.
class StabilityPlot : public QWidget {
    Q_OBJECT
public:
    explicit StabilityPlot(QWidget* parent = nullptr);

    // No curve: the plot is empty (no grey picture, or the curve not yet computed).
    void setCurve(const std::optional<StabilityCurve>& curve);
    void setMarks(std::vector<int> methodThresholds, int threshold);

    QSize sizeHint() const override { return {520, 120}; }
    QSize minimumSizeHint() const override { return {260, 70}; }

    static const QColor WhiteColour;
    static const QColor BlobColour;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double xOf(double threshold) const;

    std::optional<StabilityCurve> m_curve;
    std::vector<int> m_methods;
    int m_threshold = 0;
};
