/*
 * Paints the stability curve and the threshold marks over one horizontal axis. setCurve and
 * setMarks only store their values and ask for a repaint, so they may be called in either order.
 * paintEvent rebuilds the picture from the stored members, with ticks and marker even when there
 * is no curve.
 */
#include "StabilityPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

const QColor PlateauShade(0, 160, 0, 60);
const QColor MethodTick(0, 90, 200);
const QColor Marker(220, 0, 0);
constexpr int TickLength = 6;

}  // namespace

const QColor StabilityPlot::WhiteColour(120, 120, 120);
const QColor StabilityPlot::BlobColour(230, 120, 0);

StabilityPlot::StabilityPlot(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Stability curve"));
}

void StabilityPlot::setCurve(const std::optional<StabilityCurve>& curve)
{
    m_curve = curve;
    update();
}

void StabilityPlot::setMarks(std::vector<int> methodThresholds, int threshold)
{
    m_methods = std::move(methodThresholds);
    m_threshold = threshold;
    update();
}

// Threshold t stands where the histogram above marks it: at the left edge of grey value t's bin.
double StabilityPlot::xOf(double threshold) const
{
    // One slot per grey value: at width 512, threshold 128 lands on 256 and 255 on 510, short of
    // the right edge.
    return threshold * double(width()) / 256;
}

void StabilityPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const double top = TickLength + 2;
    const double bottom = height() - 1;
    // At least 1, so a very low widget cannot turn the curves upside down.
    const double span = std::max(bottom - top, 1.0);
    if (m_curve) {
        if (const auto& plateau = m_curve->plateau) {
            const double left = xOf(plateau->first);
            // last + 1 takes in the last threshold's whole slot: at width 512 a plateau of 100 to
            // 119 covers 200 to 240.
            painter.fillRect(QRectF(left, top, xOf(plateau->last + 1) - left, span), PlateauShade);
        }
        // At least 1, so a curve without blobs lies flat at the bottom instead of dividing by
        // zero.
        const std::uint32_t most = std::max(*std::max_element(m_curve->blobs.begin(), m_curve->blobs.end()), 1u);
        QPainterPath white;
        QPainterPath blobs;
        for (int t = 0; t < 256; ++t) {
            const QPointF w(xOf(t), bottom - m_curve->whiteFraction[t] * span);
            const QPointF b(xOf(t), bottom - double(m_curve->blobs[t]) / most * span);
            if (t == 0) {
                white.moveTo(w);
                blobs.moveTo(b);
            } else {
                white.lineTo(w);
                blobs.lineTo(b);
            }
        }
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(WhiteColour, 1.5));
        painter.drawPath(white);
        painter.setPen(QPen(BlobColour, 1.5));
        painter.drawPath(blobs);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    painter.setPen(QPen(MethodTick, 2));
    for (int t : m_methods)
        painter.drawLine(QPointF(xOf(t), 0), QPointF(xOf(t), TickLength));
    painter.setPen(QPen(Marker, 1));
    painter.drawLine(QPointF(xOf(m_threshold), top), QPointF(xOf(m_threshold), bottom));
}
