#pragma once

#include <QByteArrayView>

class InputFile;
class QelImage;

// Reads TIFF files through libtiff (every compression it decodes, strips and tiles), the first
// page; the image's file details say how many pages there were.
//   grey (black or white is zero), 1 bit    binary picture
//   grey, 2 to 8 bits                       grey picture (fewer than 8 bits scaled to 0 .. 255)
//   grey, 9 to 16 bits                      the native values, narrowed: the range from
//                                           SMinSampleValue to SMaxSampleValue where the file
//                                           gives one, else all of BitsPerSample
//   RGB of 8 or 16 bits, pixel-interleaved  the luma of the colours (16-bit samples by their top
//                                           byte)
//   every other kind libtiff can show       the luma of the colours it shows (palette, YCbCr,
//                                           separate planes, CMYK ...)
// Extra samples (alpha) are left out. libtiff's failures are its words, with the file's.
class TiffReader {
public:
    // "II*\0" or "MM\0*" (and the BigTIFF forms, 43 for 42).
    static bool recognises(QByteArrayView start);
    static void load(const InputFile& file, QelImage& image);
};
