#pragma once

#include "widgets/QelImageView.h"

#include <QColor>
#include <QWidget>

#include <map>

class QelImage;
class QelRect;

// The visible control: shows one image with overlay rectangles.
//
// The view inside fits the picture to the control and lets the user zoom (wheel, Ctrl+= and
// Ctrl+-), pan (drag), fit again (Ctrl+0, F, 0 or double click) and show one image pixel per
// screen pixel (Ctrl+1); a line at the bottom left reads out the pixel under the cursor and
// the zoom. The view is reached by a click, not by Tab. The picture is shared with the image,
// never copied.
//
// The host window extends the display through its context menu and its readout line.
class QelDisplayEx : public QWidget {
    Q_OBJECT
public:
    explicit QelDisplayEx(QWidget* parent = nullptr);
    ~QelDisplayEx() override;

    // Empties the display: no picture, no overlay, the initial drawing colour (red).
    virtual void Init();
    // Shows the image as it is now; later changes to it appear at the next SetImage.
    // An image with no picture empties the display. The overlay stays.
    virtual void SetImage(const QelImage& image);
    virtual void ClearGraphics();
    // Colour of the following drawing: red + 256 * green + 65536 * blue, 0 to 0xFFFFFF;
    // anything else throws InvalidArgument.
    virtual void setDrawColor(int colour);
    // Draws (or replaces) overlay rectangle number index (>= 0, else InvalidArgument), in image
    // coordinates, corners included, in the current drawing colour. The corners may come in
    // either order; coordinates are rounded to whole pixels and the frame is drawn where the
    // rectangle lies on the image. All four coordinates -1, or a corner that is not a finite
    // number, draw nothing.
    virtual void DrawRect(int index, const QelRect& rect);

    // Placement on the host window in twips (1440 to the inch, at the screen's logical DPI).
    // Negative sizes are never applied: they set the size to zero.
    virtual float Left() const;
    virtual float Top() const;
    virtual void setLeft(float twips);
    virtual void setTop(float twips);
    virtual void setWidth(float twips);
    virtual void setHeight(float twips);

    // Appends an action to the context menu, after the view's own commands; its shortcut works
    // anywhere in the host window.
    void addContextAction(QAction* action);
    // Adds a part to the readout line (see QelImageView::addReadoutPart).
    void addReadoutPart(const QString& name, QelImageView::ReadoutPart part, const QString& before = QString());
    void updateReadout();

    // The picture on show (shared): the grey one while a binarization is shown from its grey
    // pixels, at pictureThreshold().
    const QImage& picture() const { return m_view->picture(); }
    std::optional<int> pictureThreshold() const { return m_view->threshold(); }
    // The top of the band of grey values shown white with it (255 for a plain threshold).
    int pictureThresholdHigh() const { return m_view->thresholdHigh(); }
    // The grey picture that the binary picture on show was made from, for the binary look
    // (see QelImageView::setUnderlay); a null picture when there is none.
    void setUnderlay(const QImage& grey);
    void setBinaryLook(const QelImageView::BinaryLook& look);
    // Pixels and frames marked over the picture (see QelImageView::Marks), and where the view
    // looks (QelImageView::showPixels).
    void setMarks(QelImageView::Marks marks);
    void showPixels(const QRect& pixels);

private:
    void showOverlays();

    QelImageView* m_view;
    std::map<int, QelImageView::Overlay> m_drawings;
    QColor m_drawColour;
};
