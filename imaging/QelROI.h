#pragma once

#include "QelRect.h"

class QelImage;

// Interactive selection of a rectangular area on a binary image, in a modal window.
class QelROI {
public:
    virtual ~QelROI() = default;

    // The area shown when the selection window opens.
    virtual void SetRect(const QelRect& rect);
    // When true, the dragged rectangle is kept square.
    virtual void setSquare(bool square);
    // Opens the modal selection window over the image and returns when the user has
    // finished: status 1 when an area was accepted (OK or Enter), else 0.
    virtual void SelectRegion(const QelImage& image, int& status);
    // How many areas the last SelectRegion accepted: 1 or 0.
    virtual int RegionCount() const;
    // The accepted area's corners, pixel indices clamped to the image, in the order dragged.
    virtual void GetRect(QelRect& rect) const;
};
