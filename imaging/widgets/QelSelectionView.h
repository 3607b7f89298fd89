#pragma once

#include "widgets/QelImageView.h"

#include <QPoint>

#include <optional>

// An image view on which the user marks a rectangle with the left mouse button: dragging
// from an edge or a corner of the rectangle moves that edge or corner, dragging from
// anywhere else draws a new rectangle from the pressed pixel. The middle and right buttons
// pan. Corners are pixel indices on the picture, kept in the order they were dragged
// (the first corner is where a new rectangle was started).
class QelSelectionView : public QelImageView {
    Q_OBJECT
public:
    explicit QelSelectionView(QWidget* parent = nullptr);

    // Corners are clamped to the picture.
    void setSelection(QPoint first, QPoint second);
    QPoint first() const { return m_first; }
    QPoint second() const { return m_second; }
    // Keeps a rectangle that is being drawn, or resized by a corner, square; edges then do
    // not resize on their own.
    void setSquare(bool square) { m_square = square; }

signals:
    void selectionChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Which corner coordinates follow the mouse during a drag.
    struct Grip {
        bool x1 = false, y1 = false, x2 = false, y2 = false;
        bool any() const { return x1 || y1 || x2 || y2; }
    };
    Grip gripAt(QPointF pos) const;
    // Shows the user what a press would grab.
    Qt::CursorShape cursorFor(const Grip& grip) const;
    void dragTo(QPointF pos);
    void showSelection();

    QPoint m_first, m_second;
    bool m_square = false;
    Grip m_grip;
    std::optional<QPointF> m_pressPos;  // a left press not yet turned into a drag
    QPoint m_pressPixel;
    QPoint m_startFirst, m_startSecond;
    bool m_dragging = false;
};
