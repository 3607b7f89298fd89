#include "LegacyFont.h"

#include <QFontDatabase>
#include <QStringList>

QFont legacyFont()
{
    // The layout was drawn for "MS Sans Serif"; where it is missing, a face of about the same
    // widths keeps captions such as "Select Process Area" inside their buttons. The system's
    // own sans is the last resort.
    const QStringList families = {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                  QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    for (const QString& family : families) {
        if (QFontDatabase::hasFamily(family)) {
            font = QFont(family);
            break;
        }
    }
    font.setPointSizeF(8.25);
    return font;
}
