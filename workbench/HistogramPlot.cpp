/*
 * Paints a grey histogram as coloured bars and lets the mouse choose a threshold on it. The
 * setters store what they are given and ask for a repaint; paintEvent then draws the whole plot
 * anew from that stored state. xOf and greyAt convert between grey values and widget positions for
 * both painting and mouse input, so a click lands on the bin that is seen there. A left press or
 * drag goes through pick, which signals the choice, whereas setThreshold called from code signals
 * nothing.
 */
#include "HistogramPlot.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor Below(70, 70, 70);
const QColor AtOrAbove(170, 170, 170);
const QColor Marker(220, 0, 0);
const QColor Band(255, 0, 255, 70);
constexpr int TickLength = 4;

}  // namespace

HistogramPlot::HistogramPlot(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Grey histogram"));
    setCursor(Qt::PointingHandCursor);
    // Without tracking, Qt sends move events only while a button is held, and pointedAt would stay
    // silent on a plain hover.
    setMouseTracking(true);
}

void HistogramPlot::setCounts(const ThresholdMethods::Histogram& counts)
{
    m_counts = counts;
    update();
}

void HistogramPlot::setLogarithmic(bool logarithmic)
{
    m_logarithmic = logarithmic;
    update();
}

void HistogramPlot::setThreshold(int threshold)
{
    m_threshold = std::clamp(threshold, 0, 255);
    update();
}

void HistogramPlot::setBand(int band)
{
    m_band = std::max(band, 0);
    update();
}

void HistogramPlot::setSense(const ViewBinarization& binarization)
{
    // An empty high also takes away the dashed marker of an earlier range.
    m_white = binarization.sense();
    m_high = binarization.high;
    update();
}

int HistogramPlot::greyAt(double x) const
{
    // At a width of 520, x = 260 gives floor(128.0) = 128. During a drag x can lie outside the
    // widget, hence the clamp; the lower bound on the width avoids a division by zero.
    return std::clamp(static_cast<int>(std::floor(x * 256 / std::max(width(), 1))), 0, 255);
}

double HistogramPlot::xOf(int grey) const
{
    return grey * double(width()) / 256;
}

int HistogramPlot::axisHeight() const
{
    return TickLength + fontMetrics().height() + 2;
}

QRectF HistogramPlot::barArea() const
{
    return QRectF(0, 0, width(), std::max(height() - axisHeight(), 1));
}

void HistogramPlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const QRectF bars = barArea();
    const auto height = [this](std::uint64_t count) {
        // log1p maps an empty bin to 0 and a single pixel to about 0.69, so rare values still get
        // a bar.
        return m_logarithmic ? std::log1p(double(count)) : double(count);
    };
    double tallest = 0;
    for (std::uint64_t count : m_counts)
        tallest = std::max(tallest, height(count));
    if (m_band > 0) {
        const double left = xOf(std::max(m_threshold - m_band, 0));
        // The band includes both ends: threshold 100 with band 3 shades bins 97 to 103, up to the
        // left edge of bin 104.
        const double right = xOf(std::min(m_threshold + m_band, 255) + 1);
        painter.fillRect(QRectF(left, 0, right - left, bars.height()), Band);
    }
    // A histogram without pixels has no tallest bar to divide by, so only the axis and markers are
    // drawn.
    if (tallest > 0)
        for (int v = 0; v < 256; ++v) {
            const double h = height(m_counts[v]) / tallest * (bars.height() - 1);
            const QRectF bar(xOf(v), bars.bottom() - h, xOf(v + 1) - xOf(v), h);
            const bool white = m_white.white(v, m_threshold);
            painter.fillRect(bar, white ? AtOrAbove : Below);
        }

    // The axis: a line under the bars, a tick in the middle of each marked value's bin and its
    // value below, kept inside the widget at the ends.
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(QPointF(0, bars.bottom()), QPointF(width(), bars.bottom()));
    for (const int grey : AxisMarks) {
        const double x = (xOf(grey) + xOf(grey + 1)) / 2;
        painter.drawLine(QPointF(x, bars.bottom()), QPointF(x, bars.bottom() + TickLength));
        const QString label = QString::number(grey);
        const double labelWidth = fontMetrics().horizontalAdvance(label);
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        const double left = std::clamp(x - labelWidth / 2, 0.0, std::max(width() - labelWidth, 0.0));
        painter.drawText(QRectF(left, bars.bottom() + TickLength, labelWidth + 1, fontMetrics().height()),
                         Qt::AlignLeft | Qt::AlignTop, label);
    }

    painter.setPen(QPen(Marker, 2));
    const double x = xOf(m_threshold);
    painter.drawLine(QPointF(x, 0), QPointF(x, bars.bottom()));
    if (m_high) {
        // The range's high end: the right edge of its bin, dashed.
        painter.setPen(QPen(Marker, 2, Qt::DashLine));
        const double end = xOf(*m_high + 1);
        painter.drawLine(QPointF(end, 0), QPointF(end, bars.bottom()));
    }
}

void HistogramPlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pick(event->position().x());
}

void HistogramPlot::mouseMoveEvent(QMouseEvent* event)
{
    emit pointedAt(greyAt(event->position().x()));
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    pick(event->position().x());
}

void HistogramPlot::leaveEvent(QEvent* event)
{
    emit pointedAt(-1);
    QWidget::leaveEvent(event);
}

void HistogramPlot::pick(double x)
{
    const int grey = greyAt(x);
    // Set before the signal, so that a receiver asking for threshold() gets the new value.
    setThreshold(grey);
    emit thresholdPicked(grey);
}
