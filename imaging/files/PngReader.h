#pragma once

#include <QByteArrayView>

class InputFile;
class QelImage;

// Reads PNG files through libpng, which checks every chunk and its CRC; the picture's size is
// held against the component's limit from the header, each chunk besides the pixels is bounded,
// and those the picture does not need are skipped. The pixels are decoded row by row straight
// into the picture where its rows are the decoded ones.
//   grey, 1 bit                      binary picture (1 is white, as in the file)
//   grey, 2, 4 or 8 bits             grey picture (2 and 4 bits scaled to 0 .. 255)
//   grey, 16 bits                    the native values, narrowed: with an sBIT chunk of b bits
//                                    the top b bits of each sample, else all 16
//   palette, colour (8 or 16 bits)   the luma of the colours (16-bit samples by their top byte)
// Transparency and gamma are left out: the pixels are the stored ones. The passes of interlaced
// files are merged in the picture (colour in a buffer of the whole picture), then converted.
class PngReader {
public:
    // The eight bytes of the PNG signature.
    static bool recognises(QByteArrayView start);
    static void load(const InputFile& file, QelImage& image);
};
