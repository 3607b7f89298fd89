#include "LegacyFont.h"

#include <QFontDatabase>

QFont legacyFont()
{
    const QString family = QStringLiteral("MS Sans Serif");
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family)
                                                  : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(8.25);
    return font;
}
