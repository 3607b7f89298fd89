#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QelImage;

// Image file reading and writing: the component's front door to files.
//
// Load goes by a file's first bytes, not its name, and hands the file to the reader of its
// kind (ImageFormat); only regular files are read. A file of no kind that is read is refused
// (BadFile) with what it starts with and what each kind starts with.
//
// BMP files: every common kind is read: the Windows headers (40 bytes and the 52, 56, V4 and
// V5 extensions) and the old OS/2 one, rows bottom-up or top-down, RLE8 and RLE4 compression,
// bit-field colour masks, 1, 4, 8, 16, 24 and 32 bits per pixel. The image gets the file's
// size and its depth as Bpp; ColorMode is 0 exactly when every palette colour is grey
// (red = green = blue), and files of 16 bits and more are colour (ColorMode 1):
//   1 bit, grey palette      binary picture; a pixel is white when its palette colour is
//                            128 or brighter, so white in the file is white in the image
//                            whatever the palette order
//   4 or 8 bits, grey        grey picture holding each pixel's palette grey (an inverted
//                            palette gives the grey values that are seen)
//   anything else            colour picture (RGB32) of the colours that are seen
// A pixel index beyond the palette reads as black. Pixels that compressed data skips take
// the first palette colour; runs may fill a stored row's padding (some writers encode it).
// Every size within the component's limit (QelImage::MaxSide a side, QelImage::MaxPixels in
// all) is read; larger ones are refused from the header (TooLarge). BmpReader reads them.
// Not read: the OS/2 2.x header, embedded JPEG or PNG, depths other than those above, and
// compressed data that would expand more than BmpHeader::MaxRunLengthExpansion times
// (Unsupported).
//
// Save writes a binary image as a 1-bit BMP with the palette (black, white), a grey image as
// an 8-bit BMP with the grey ramp as palette (BmpWriter); it refuses colour images
// (WrongFormat), since the workbench only saves binary ones.
class QelFileAccess {
public:
    virtual ~QelFileAccess() = default;

    // The file of the next Load or Save.
    virtual void setFileName(const QString& path);
    // Reads the file into the image with the file's size, depth (Bpp) and colour mode.
    // On failure the image keeps what it held; the description says what is wrong.
    virtual void Load(QelImage& image);
    // Writes a binary image as a 1-bit BMP, a grey one as an 8-bit BMP, through a
    // FileReplacement: it returns only when every byte is on the disc, and a failed save
    // leaves the file that was there byte for byte as it was.
    virtual void Save(const QelImage& image);
    // Writes a binary image as a 1-bit PNG file (PngWriter), as Save does a BMP file; other
    // images are refused (WrongFormat).
    void saveAsPng(const QelImage& image);

    // Rows of a grey picture as a file holds them: rows top .. top + count - 1 of a picture of
    // the size, row top + i at bits + i * stride (a stride below 0 where the file stores its
    // rows bottom-up).
    struct GreyRows {
        QSize size;
        int top;
        int count;
        const uchar* bits;
        qptrdiff stride;
    };
    // Reads a file whose stored rows are its grey picture's rows (an uncompressed 8-bit BMP file
    // with the grey ramp as palette) a band of rows at a time, handing each band to take before
    // the next is read: a caller that only derives something from the grey values never has the
    // picture in memory whole, and reads each band while it is still in the cache. Returns
    // false, having read no pixel, for any other file, which Load reads. Fails as Load does;
    // take may have seen some of the rows then.
    bool loadGreyRows(const std::function<void(const GreyRows&)>& take);

    // What Load reads, for those who choose files by name (a drop, the desktop entry, the
    // manual page): the kinds' names ("BMP"), the patterns of their file names ("*.bmp") and
    // their MIME types ("image/bmp").
    static QStringList loadableFormats();
    // The same in words: "BMP, PNG, TIFF or PNM".
    static QString loadableFormatsText();
    static QStringList loadablePatterns();
    static QStringList loadableMimeTypes();
    // The kind of file Save writes, which the file dialogs list: "*.bmp" and "bmp".
    static QString savedPattern();
    static QString savedExtension();

private:
    QString m_fileName;
    // The band of loadGreyRows, kept from one file to the next.
    std::vector<uchar> m_band;
};
