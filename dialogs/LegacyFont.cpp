#include "LegacyFont.h"

#include <QFontDatabase>

QFont legacyFont()
{
    // The layout was drawn for "MS Sans Serif". Where it is missing, a face of about the same
    // height keeps the captions inside their controls when it is drawn a little narrower: at
    // 95 % of its width "Threshold(0-255)" fits its label in Arial's metrics at every scale
    // factor, where at full width its first letter was cut off. The system's own sans is the
    // last resort.
    struct Face {
        const char* family;
        int stretch;  // percent of the face's own width
    };
    const Face faces[] = {
        {"MS Sans Serif", 100}, {"Microsoft Sans Serif", 100}, {"Arial", 95}, {"Liberation Sans", 95}};
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const Face& face : faces) {
        const QString family = QString::fromLatin1(face.family);
        if (QFontDatabase::hasFamily(family)) {
            font = QFont(family);
            font.setStretch(face.stretch);
            break;
        }
    }
    font.setPointSizeF(8.25);
    return font;
}
