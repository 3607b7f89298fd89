/*
 * Draws the bins, the window and the threshold on one linear scale of top + 1 value places, which
 * xOf() and valueAt() convert in either direction. A press picks the end to drag, and m_dragging
 * keeps it until the release. Dragging does not alter the window here: it emits windowDragged(),
 * and the handles move when setWindow() is called.
 */
#include "NativePlot.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QColor Bar(110, 110, 110);
const QColor Window(40, 120, 220, 60);
const QColor Handle(40, 120, 220);
const QColor Marker(220, 0, 0);
constexpr int TickLength = 4;

}  // namespace

NativePlot::NativePlot(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Native histogram"));
    setCursor(Qt::SizeHorCursor);
}

void NativePlot::setHistogram(const NativeHistogram& histogram)
{
    m_histogram = histogram;
    update();
}

void NativePlot::setWindow(int low, int high)
{
    m_low = low;
    m_high = high;
    update();
}

void NativePlot::setThreshold(int native)
{
    m_threshold = native;
    update();
}

int NativePlot::valueAt(double x) const
{
    const int top = m_histogram.top;
    // With top 4095 and a width of 512, x = 100.5 gives 804. A drag can leave the widget, so x =
    // 512, which computes to 4096, is held at 4095.
    return std::clamp(static_cast<int>(std::floor(x * (top + 1) / std::max(width(), 1))), 0, top);
}

double NativePlot::xOf(int value) const
{
    // Value top + 1 lands exactly on the right border, which leaves the top value a place of its
    // own.
    return value * double(width()) / (m_histogram.top + 1);
}

int NativePlot::axisHeight() const
{
    return TickLength + fontMetrics().height() + 2;
}

void NativePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // At least 1, so that the bar heights, scaled to bottom - 1, never become negative in a very
    // low widget.
    const double bottom = std::max(height() - axisHeight(), 1);
    const auto tallest = m_histogram.counts.empty()
                             ? std::uint64_t(0)
                             : *std::max_element(m_histogram.counts.begin(), m_histogram.counts.end());
    // top + 1 is allowed because it serves as the exclusive right edge of the last value.
    const auto clamped = [this](int value) { return std::clamp(value, 0, m_histogram.top + 1); };
    // The window includes high, so the shading runs to the left edge of high + 1.
    painter.fillRect(QRectF(xOf(clamped(m_low)), 0, xOf(clamped(m_high + 1)) - xOf(clamped(m_low)), bottom), Window);
    if (tallest > 0)
        for (int bin = 0; bin < m_histogram.bins(); ++bin) {
            const double h = double(m_histogram.counts[std::size_t(bin)]) / double(tallest) * (bottom - 1);
            const double left = xOf(bin * m_histogram.binWidth);
            // The last bin can reach past the range: top 1500 gives bins of 2 values, and bin 750
            // would end at 1502 but is cut at 1501.
            const double right = xOf(clamped((bin + 1) * m_histogram.binWidth));
            // Bins can be narrower than a pixel, 1024 of them in 520 pixels for example; each is
            // still drawn one pixel wide, overlapping its neighbour.
            painter.fillRect(QRectF(left, bottom - h, std::max(right - left, 1.0), h), Bar);
        }

    // The axis: quarters of the native range, labelled inside the widget at the ends.
    painter.setPen(palette().color(QPalette::Text));
    painter.drawLine(QPointF(0, bottom), QPointF(width(), bottom));
    const int top = m_histogram.top;
    for (const int value : std::array<int, 5>{0, (top + 1) / 4, (top + 1) / 2, (top + 1) / 4 * 3, top}) {
        const double x = xOf(value);
        painter.drawLine(QPointF(x, bottom), QPointF(x, bottom + TickLength));
        const QString label = QString::number(value);
        const double labelWidth = fontMetrics().horizontalAdvance(label);
        // Centred on its tick, but pushed inside at both ends. The inner maximum keeps the clamp's
        // bounds in order when the label is wider than the widget.
        const double left = std::clamp(x - labelWidth / 2, 0.0, std::max(width() - labelWidth, 0.0));
        painter.drawText(QRectF(left, bottom + TickLength, labelWidth + 1, fontMetrics().height()),
                         Qt::AlignLeft | Qt::AlignTop, label);
    }

    painter.setPen(QPen(Handle, 3));
    for (const double x : {xOf(clamped(m_low)), xOf(clamped(m_high + 1))})
        painter.drawLine(QPointF(x, 0), QPointF(x, bottom));
    painter.setPen(QPen(Marker, 2));
    const double x = xOf(clamped(m_threshold));
    painter.drawLine(QPointF(x, 0), QPointF(x, bottom));
}

void NativePlot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_histogram.counts.empty())
        return QWidget::mousePressEvent(event);
    const double x = event->position().x();
    // The distance to the high end is measured from high + 1, where its handle is drawn. A press
    // exactly midway takes the low end.
    m_dragging = std::abs(x - xOf(m_low)) <= std::abs(x - xOf(m_high + 1)) ? End::Low : End::High;
}

void NativePlot::mouseMoveEvent(QMouseEvent* event)
{
    // A move event carries no single button, so the held ones are asked for.
    if (m_dragging == End::None || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    drag(event->position().x());
}

void NativePlot::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging != End::None && event->button() == Qt::LeftButton) {
        // The release position counts as the last step of the drag, applied before the end is let
        // go.
        drag(event->position().x());
        m_dragging = End::None;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void NativePlot::drag(double x)
{
    const int value = valueAt(x);
    const int low = m_dragging == End::Low ? value : m_low;
    const int high = m_dragging == End::High ? value : m_high;
    // Moves that stay within the same native value are not reported again.
    if (low == m_low && high == m_high)
        return;
    // The owner applies the window or refuses it, and sets the one that holds.
    emit windowDragged(low, high);
}
