#pragma once

#include <QByteArrayView>

class InputFile;
class QelImage;

// Reads the Netpbm files: PBM (P1 plain, P4 raw), PGM (P2, P5) and PPM (P3, P6), the first
// image of the file.
//   PBM                 binary picture (1 in the file is black, so it is a clear bit)
//   PGM, maxval 255     grey picture of the values
//   PGM, maxval < 255   grey picture, each value scaled to 0 .. 255 (rounded)
//   PGM, maxval > 255   the native values (2 bytes each, most significant first), narrowed
//   PPM                 the luma of the colours, each sample scaled to 0 .. 255 first
// The header is read whole before anything is allocated; sizes beyond the component's limit
// are refused (TooLarge), a file that ends before its last pixel is refused (BadFile) with
// where it ends.
class PnmReader {
public:
    // "P1" to "P6" followed by white space.
    static bool recognises(QByteArrayView start);
    static void load(const InputFile& file, QelImage& image);
};
