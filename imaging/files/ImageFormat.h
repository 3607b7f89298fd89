#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

class InputFile;
class QelImage;

// One kind of image file that QelFileAccess::Load reads: how its files start, the names and
// MIME types its files go by, and its reader. Load chooses the reader by a file's first
// bytes, never by its name; the names are for whoever picks files by name (a drop, the
// desktop entry, the manual page).
//
// A new kind is a reader of its own beside BmpReader and one row in ImageFormat::all(). Grey
// of more than 8 bits is narrowed to the component's 8-bit grey by the one rule that the
// camera input follows as well.
struct ImageFormat {
    // The leading bytes that every kind is told apart by.
    static constexpr qsizetype SignatureBytes = 8;

    QString name;  // as failure descriptions name it: "BMP"
    QStringList patterns;
    QStringList mimeTypes;
    QString signature;  // how its files start, in words: "\"BM\""
    bool (*recognises)(QByteArrayView start);
    // Reads a regular file into the image with its size, Bpp and ColorMode; a failure throws
    // QelError and leaves the image as it was.
    void (*load)(const InputFile& file, QelImage& image);

    // Every kind, in the order they are tried.
    static const QList<ImageFormat>& all();
    // The kind a file that starts with these bytes is of; throws QelError BadFile, naming
    // what it starts with and what each kind starts with, when it is of none.
    static const ImageFormat& of(QByteArrayView start);
    // Items in words: "BMP", "BMP or PNG", "BMP, PNG or TIFF".
    static QString listed(const QStringList& items);
};
