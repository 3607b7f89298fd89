#pragma once

#include "files/BmpHeader.h"
#include "files/InputFile.h"
#include "files/QelFileAccess.h"

#include <QByteArrayView>
#include <QImage>

class QelImage;

// Reads the picture of a BMP file, in the component's formats:
// Format_Mono for 1-bit files with a grey palette, Format_Grayscale8 for 4- and 8-bit ones,
// Format_RGB32 for every other file.
//
// The header is parsed and checked whole before anything is allocated. Uncompressed 1-bit
// and grey 8-bit files, whose stored rows are the picture's rows byte for byte, are read
// straight into the picture by gathered reads (preadv), bottom-up or top-down, in bands on
// several threads where that pays; only a palette other than the grey ramp then costs a pass
// over the pixels. Every other kind is
// read in blocks of rows and converted row by row; run-length data is decoded by BmpHeader.
// Throws QelError: the header's failures, FileRead for a failed read, BadFile for a file
// that ends early, OutOfMemory.
class BmpReader {
public:
    // Parses the header; the file must stay open while the reader is used.
    explicit BmpReader(const InputFile& file);

    // Whether a file that starts with these bytes is a BMP file ("BM").
    static bool recognises(QByteArrayView start);
    // Reads the file into the image with the file's size, depth (Bpp) and colour mode; a
    // failure leaves the image as it was.
    static void load(const InputFile& file, QelImage& image);

    const BmpHeader& header() const { return m_header; }
    // The format of the picture.
    QImage::Format format() const;
    // Reads the picture, into buffer when that has the picture's size and format (first
    // touches of fresh memory cost as much as the read itself), into new memory otherwise.
    QImage picture(QImage buffer = {}) const;
    // Whether the stored rows are the grey picture's rows byte for byte: an uncompressed 8-bit
    // file whose palette is the grey ramp.
    bool storesGreyRows() const;
    // Reads the stored rows of such a file in bands, in the order they are stored, each into
    // band (kept by the caller) and handed to take before the next is read.
    void readGreyRows(std::vector<uchar>& band, const std::function<void(const QelFileAccess::GreyRows&)>& take) const;

private:
    QByteArray readAt(qint64 offset, qint64 count) const;
    void readRowsInto(QImage& picture) const;
    void convertRowsInto(QImage& picture) const;
    [[noreturn]] void endedAt(qint64 offset) const;

    const InputFile& m_file;
    BmpHeader m_header;
};
