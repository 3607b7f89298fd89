#pragma once

#include "Recipe.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// The processing area within a picture, as the area window sets it: the corners held within
// the picture's pixels (PixelArea), and a note for the user when that moved them.
struct ClampedArea {
    QRect pixels;
    QString note;  // empty when the area was within the picture
};

// wanted: in image pixels, inclusive; none is the whole picture. The picture is not empty.
ClampedArea clampProcessArea(const std::optional<QRect>& wanted, QSize picture);

// A recipe's area in image pixels, or none for the whole image.
std::optional<QRect> areaPixels(const std::optional<Recipe::Area>& area);
