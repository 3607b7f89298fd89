#include "files/ImageFormat.h"

#include "files/BmpReader.h"
#include "image/QelError.h"

const QList<ImageFormat>& ImageFormat::all()
{
    static const QList<ImageFormat> formats{
        {QStringLiteral("BMP"),
         {QStringLiteral("*.bmp")},
         {QStringLiteral("image/bmp")},
         QStringLiteral("\"BM\""),
         BmpReader::recognises,
         BmpReader::load},
    };
    return formats;
}

const ImageFormat& ImageFormat::of(QByteArrayView start)
{
    QStringList names;
    QStringList signatures;
    for (const ImageFormat& format : all()) {
        if (format.recognises(start))
            return format;
        names.append(format.name);
        signatures.append(all().size() == 1 ? format.signature
                                            : QStringLiteral("%1 (%2)").arg(format.signature, format.name));
    }
    const QString first =
        start.isEmpty()
            ? QStringLiteral("nothing (it is empty)")
            : QStringLiteral("the bytes %1")
                  .arg(QString::fromLatin1(start.first(qMin(start.size(), qsizetype(4))).toByteArray().toHex(' ')));
    const auto listed = [](const QStringList& items, const QString& last) {
        return items.size() < 2 ? items.join(QString())
                                : items.first(items.size() - 1).join(QStringLiteral(", ")) + last + items.last();
    };
    throw QelError(QelError::BadFile,
                   QStringLiteral("The file is not a %1 file: it starts with %2, not with %3.")
                       .arg(listed(names, QStringLiteral(" or ")), first, listed(signatures, QStringLiteral(" or "))));
}
