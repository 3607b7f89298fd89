/*
 * Keeps the table of readable file kinds and picks one by a file's first bytes. The choice goes
 * down the table and the first recogniser that accepts wins, so the order of rows matters if two
 * could accept the same start. The same rows supply the words of the failure, so a new row shows
 * up there by itself.
 */
#include "files/ImageFormat.h"

#include "files/BmpReader.h"
#include "files/PngReader.h"
#include "files/PnmReader.h"
#include "files/TiffReader.h"
#include "image/QelError.h"

const QList<ImageFormat>& ImageFormat::all()
{
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid.
    static const QList<ImageFormat> formats{
        {QStringLiteral("BMP"),
         {QStringLiteral("*.bmp")},
         {QStringLiteral("image/bmp")},
         QStringLiteral("\"BM\""),
         BmpReader::recognises,
         BmpReader::load},
        {QStringLiteral("PNG"),
         {QStringLiteral("*.png")},
         {QStringLiteral("image/png")},
         QStringLiteral("89 50 4e 47 0d 0a 1a 0a"),
         PngReader::recognises,
         PngReader::load},
        {QStringLiteral("TIFF"),
         {QStringLiteral("*.tif"), QStringLiteral("*.tiff")},
         {QStringLiteral("image/tiff")},
         QStringLiteral("\"II*\" or \"MM*\""),
         TiffReader::recognises,
         TiffReader::load},
        {QStringLiteral("PNM"),
         {QStringLiteral("*.pbm"), QStringLiteral("*.pgm"), QStringLiteral("*.ppm"), QStringLiteral("*.pnm")},
         {QStringLiteral("image/x-portable-bitmap"), QStringLiteral("image/x-portable-graymap"),
          QStringLiteral("image/x-portable-pixmap"), QStringLiteral("image/x-portable-anymap")},
         QStringLiteral("\"P1\" to \"P6\""),
         PnmReader::recognises,
         PnmReader::load},
    };
    return formats;
}

const ImageFormat& ImageFormat::of(QByteArrayView start)
{
    // Gathered during the search, so that they are complete when no kind matches.
    QStringList names;
    QStringList signatures;
    for (const ImageFormat& format : all()) {
        if (format.recognises(start))
            return format;
        names.append(format.name);
        // With a single kind the name is left out here, as the message already gives it.
        signatures.append(all().size() == 1 ? format.signature
                                            : QStringLiteral("%1 (%2)").arg(format.signature, format.name));
    }
    // At most four bytes, in hex: a file starting with GIF8 gives "47 49 46 38".
    const QString first =
        start.isEmpty()
            ? QStringLiteral("nothing (it is empty)")
            : QStringLiteral("the bytes %1")
                  .arg(QString::fromLatin1(start.first(qMin(start.size(), qsizetype(4))).toByteArray().toHex(' ')));
    throw QelError(QelError::BadFile, QStringLiteral("The file is not a %1 file: it starts with %2, not with %3.")
                                          .arg(listed(names), first, listed(signatures)));
}

QString ImageFormat::listed(const QStringList& items)
{
    // Fewer than two items need no "or", and an empty list has no last() to ask for: it gives an
    // empty string. Four items give "BMP, PNG, TIFF or PNM".
    return items.size() < 2
               ? items.join(QString())
               : items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") + items.last();
}
