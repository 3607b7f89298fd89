/*
 * Turns left-button mouse input on an image view into a rectangle given by two pixel corners. A
 * press records what was grabbed and the corners as they stood, a move beyond a threshold starts
 * the drag, and later moves and the release recompute both corners from that recorded start, not
 * from the previous step. Corners changed by dragging are drawn as an overlay and announced with
 * selectionChanged. Corners set through setSelection are drawn without a signal, so an owner can
 * write them back without starting a loop.
 */
#include "widgets/QelSelectionView.h"

#include "image/PixelArea.h"

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

namespace {

const QColor SelectionColour(255, 140, 0);  // stands out on black and on white
constexpr double GripTolerance = 4.0;       // logical pixels either side of an edge

// The moving coordinate kept at the same distance from the fixed one on both axes.
int squared(int fixed, int moving, int side)
{
    // With fixed 10 and side 3, a moving 4 gives 7 and a moving 15 gives 13. Equal coordinates
    // take the plus branch, but side is then 0, being the smaller of both distances.
    return moving < fixed ? fixed - side : fixed + side;
}

}  // namespace

QelSelectionView::QelSelectionView(QWidget* parent) : QelImageView(parent)
{
    setPanButtons(Qt::MiddleButton | Qt::RightButton);
    // The right button pans here; the view's commands stay on their shortcuts.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setCursor(Qt::CrossCursor);
}

void QelSelectionView::setSelection(QPoint first, QPoint second)
{
    // Without a picture there is nothing to clamp to, so the given corners are dropped for default
    // points.
    const PixelArea area = picture().isNull() ? PixelArea(QPoint(), QPoint())
                                              : PixelArea(first, second, PixelArea::within(picture().size()));
    m_first = area.first();
    m_second = area.second();
    showSelection();
}

void QelSelectionView::showSelection()
{
    if (picture().isNull())
        setOverlays({});
    else
        setOverlays({{PixelArea(m_first, m_second).pixels(), SelectionColour}});
}

QelSelectionView::Grip QelSelectionView::gripAt(QPointF pos) const
{
    const QRectF r = widgetRectOf(PixelArea(m_first, m_second).pixels());
    const bool inX = pos.x() >= r.left() - GripTolerance && pos.x() <= r.right() + GripTolerance;
    const bool inY = pos.y() >= r.top() - GripTolerance && pos.y() <= r.bottom() + GripTolerance;
    const double toLeft = std::abs(pos.x() - r.left()), toRight = std::abs(pos.x() - r.right());
    const double toTop = std::abs(pos.y() - r.top()), toBottom = std::abs(pos.y() - r.bottom());
    const bool firstIsLeft = m_first.x() <= m_second.x();
    const bool firstIsTop = m_first.y() <= m_second.y();

    Grip grip;
    // The nearer edge wins, the left one on a tie, and is then mapped to the corner that owns it:
    // with first x 50 and second x 20, a press on the left edge sets x2.
    if (inY && std::min(toLeft, toRight) <= GripTolerance)
        (toLeft <= toRight) == firstIsLeft ? grip.x1 = true : grip.x2 = true;
    if (inX && std::min(toTop, toBottom) <= GripTolerance)
        (toTop <= toBottom) == firstIsTop ? grip.y1 = true : grip.y2 = true;
    const bool corner = (grip.x1 || grip.x2) && (grip.y1 || grip.y2);
    // An edge moves one axis only and would break the square, so such a press starts a new
    // rectangle.
    if (m_square && !corner)
        grip = {};
    return grip;
}

void QelSelectionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || picture().isNull()) {
        QelImageView::mousePressEvent(event);
        return;
    }
    m_pressPos = event->position();
    // The threshold is crossed some way from here, yet a new rectangle must start where the button
    // went down.
    m_pressPixel = clampedPixelAt(event->position());
    m_startFirst = m_first;
    m_startSecond = m_second;
    m_grip = gripAt(event->position());
    m_dragging = false;
    event->accept();
}

void QelSelectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressPos && !m_dragging) {
        // A plain click must not throw away the rectangle: a new one starts only after a
        // real drag; grips follow at once.
        const double moved = (event->position() - *m_pressPos).manhattanLength();
        const double threshold = m_grip.any() ? 1.0 : QApplication::startDragDistance();
        if (moved >= threshold) {
            m_dragging = true;
            if (!m_grip.any()) {
                m_startFirst = m_startSecond = m_pressPixel;
                m_grip = {};
                m_grip.x2 = m_grip.y2 = true;
            }
        }
    }
    if (m_dragging)
        dragTo(event->position());
    else if (event->buttons() == Qt::NoButton)
        setCursor(cursorFor(gripAt(event->position())));
    QelImageView::mouseMoveEvent(event);
}

Qt::CursorShape QelSelectionView::cursorFor(const Grip& grip) const
{
    const bool horizontal = grip.x1 || grip.x2;
    const bool vertical = grip.y1 || grip.y2;
    if (horizontal && vertical) {
        // Turns the grabbed coordinate into a side: x2 is the left edge when first lies to the
        // right.
        const bool atLeft = grip.x1 == (m_first.x() <= m_second.x());
        const bool atTop = grip.y1 == (m_first.y() <= m_second.y());
        return atLeft == atTop ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : vertical ? Qt::SizeVerCursor : Qt::CrossCursor;
}

void QelSelectionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressPos) {
        QelImageView::mouseReleaseEvent(event);
        return;
    }
    if (m_dragging)
        dragTo(event->position());
    m_pressPos.reset();
    m_dragging = false;
    event->accept();
}

void QelSelectionView::dragTo(QPointF pos)
{
    const QPoint p = clampedPixelAt(pos);
    QPoint first = m_startFirst, second = m_startSecond;
    if (m_grip.x1)
        first.setX(p.x());
    if (m_grip.y1)
        first.setY(p.y());
    if (m_grip.x2)
        second.setX(p.x());
    if (m_grip.y2)
        second.setY(p.y());
    if (m_square) {
        // Corner drags only (gripAt offers no edges): per axis one coordinate moves.
        int& movingX = m_grip.x1 ? first.rx() : second.rx();
        int& movingY = m_grip.y1 ? first.ry() : second.ry();
        const int fixedX = m_grip.x1 ? second.x() : first.x();
        const int fixedY = m_grip.y1 ? second.y() : first.y();
        // Taking the shorter distance keeps the corner from passing the mouse or the picture:
        // fixed (10, 10) and mouse (30, 22) give side 12 and corner (22, 22).
        const int side = std::min(std::abs(movingX - fixedX), std::abs(movingY - fixedY));
        movingX = squared(fixedX, movingX, side);
        movingY = squared(fixedY, movingY, side);
    }
    // Moves within one pixel stop here, so listeners hear only of real changes.
    if (first == m_first && second == m_second)
        return;
    m_first = first;
    m_second = second;
    showSelection();
    emit selectionChanged();
}
