#pragma once

#include <QImage>

class BmpHeader;
class InputFile;

// Decodes the RLE8 or RLE4 pixel data of a BMP file into an Indexed8 picture with the
// palette as colour table, reading the data a block at a time: memory and time go with the
// picture, not with the file, whatever follows the data.
//
// Every run must stay within its row and the picture, and data without an end marker must
// reach the last pixel; otherwise QelError BadFile. Skipped pixels are index 0. Decoding
// stops at the end marker, or at an end of line once every row has ended: nothing after it
// is read. Data that goes on past the most that any encoding of the picture takes (every
// code moves on by at least a pixel or a row) is refused (BadFile) with both sizes.
class BmpRunLengths {
public:
    static QImage decode(const BmpHeader& header, const InputFile& file);
};
