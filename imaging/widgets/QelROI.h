#pragma once

#include "image/QelRect.h"

#include <QPointer>
#include <QWidget>

class QelImage;

// Interactive selection of a rectangular area on a binary image, in a modal window.
class QelROI {
public:
    QelROI();
    virtual ~QelROI() = default;

    // The area shown when the selection window opens. Coordinates are rounded to pixel
    // indices and clamped to the image; an area with all four -1 (or a corner that is not a
    // finite number) starts with the whole image marked.
    virtual void SetRect(const QelRect& rect);
    // When true, the dragged rectangle is kept square. Typed coordinates are taken as typed.
    virtual void setSquare(bool square);
    // Opens the modal selection window over the image and returns when the user has
    // finished: status 1 when an area was accepted (OK or Enter), else 0 (Cancel, Escape, the
    // close box, or an image without a picture, on which there is nothing to select).
    virtual void SelectRegion(const QelImage& image, int& status);
    // How many areas the last SelectRegion accepted: 1 or 0.
    virtual int RegionCount() const;
    // The accepted area's corners, pixel indices clamped to the image, in the order dragged;
    // all four -1 when the last SelectRegion accepted none.
    virtual void GetRect(QelRect& rect) const;

    // The window the selection window is modal to; without one, the active window.
    void setDialogParent(QWidget* parent) { m_dialogParent = parent; }

private:
    QelRect m_initial;
    QelRect m_accepted;
    bool m_square = false;
    int m_regionCount = 0;
    QPointer<QWidget> m_dialogParent;
};
