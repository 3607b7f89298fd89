// Fills a template with what the imaging component loads, so that the desktop entry and the
// manual page name exactly the files that Load reads:
//   loadable_formats TEMPLATE OUTPUT
// @LOADABLE_MIME_TYPES@ becomes the MIME types, each ended by ";" (a desktop entry's list),
// @LOADABLE_FORMATS@ the kinds' names ("BMP", "BMP, PNG or TIFF").
#include "files/QelFileAccess.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: loadable_formats TEMPLATE OUTPUT\n", stderr);
        return 2;
    }
    QFile in(QFile::decodeName(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "loadable_formats: %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    QString text = QString::fromUtf8(in.readAll());
    text.replace(QStringLiteral("@LOADABLE_MIME_TYPES@"), QelFileAccess::loadableMimeTypes().join(u';') + u';');
    text.replace(QStringLiteral("@LOADABLE_FORMATS@"), QelFileAccess::loadableFormatsText());
    QFile out(QFile::decodeName(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0 || !out.flush()) {
        std::fprintf(stderr, "loadable_formats: %s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    return 0;
}
