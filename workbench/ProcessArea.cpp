/*
 * Turns optional areas with inclusive corners into pixel rectangles, and words a note when the
 * picture's bounds changed the one asked for.
 */
#include "ProcessArea.h"

#include "image/PixelArea.h"

ClampedArea clampProcessArea(const std::optional<QRect>& wanted, QSize picture)
{
    const QRect whole = PixelArea::within(picture);
    const QRect asked = wanted.value_or(whole);
    ClampedArea area{PixelArea(asked.topLeft(), asked.bottomRight(), whole).pixels(), QString()};
    // In a 640 x 480 picture, 600, 400 - 700, 500 becomes 600, 400 - 639, 479 and gets the note.
    if (area.pixels != asked)
        area.note = QStringLiteral("The area %1, %2 - %3, %4 is clamped to the %5 x %6 picture: %7, %8 - %9, %10.")
                        .arg(asked.left())
                        .arg(asked.top())
                        .arg(asked.right())
                        .arg(asked.bottom())
                        .arg(picture.width())
                        .arg(picture.height())
                        .arg(area.pixels.left())
                        .arg(area.pixels.top())
                        .arg(area.pixels.right())
                        .arg(area.pixels.bottom());
    return area;
}

std::optional<QRect> areaPixels(const std::optional<Recipe::Area>& area)
{
    if (!area)
        return std::nullopt;
    // The two-point constructor takes both corners as inside, so left 10 and right 19 make a width
    // of 10.
    return QRect(QPoint(area->left, area->top), QPoint(area->right, area->bottom));
}
