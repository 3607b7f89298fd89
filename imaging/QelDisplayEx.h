#pragma once

#include <QWidget>

class QelImage;
class QelRect;

// The visible control: shows one image with overlay rectangles.
class QelDisplayEx : public QWidget {
    Q_OBJECT
public:
    explicit QelDisplayEx(QWidget* parent = nullptr);
    ~QelDisplayEx() override;

    virtual void Init();
    // Shows the image as it is now; later changes to it appear at the next SetImage.
    virtual void SetImage(const QelImage& image);
    virtual void ClearGraphics();
    // Colour of the following drawing: red + 256 * green + 65536 * blue.
    virtual void setDrawColor(int colour);
    // Draws (or replaces) overlay rectangle number index, in image coordinates, corners
    // included. All four coordinates -1 draw nothing.
    virtual void DrawRect(int index, const QelRect& rect);

    // Placement on the host window in twips (1440 to the inch, at the screen's logical DPI).
    // Negative sizes are never applied.
    virtual float Left() const;
    virtual float Top() const;
    virtual void setLeft(float twips);
    virtual void setTop(float twips);
    virtual void setWidth(float twips);
    virtual void setHeight(float twips);
};
