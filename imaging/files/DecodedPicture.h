#pragma once

#include "kernels/GreyNarrowing.h"

#include <QImage>

#include <cstdint>

class QelImage;

// The picture that a reader of PNG, TIFF or PNM files decodes, built row by row in the
// component's formats, to be handed to an image whole once every row is there:
//   Binary   1 bit a pixel, most significant bit leftmost, set = white   Format_Mono, Bpp 1
//   Grey     8 bits a pixel                                            Format_Grayscale8, Bpp 8
//   Colour   red, green, blue of 8 bits (and more samples, left out)   their luma, Bpp 8
//   Native   grey of up to 16 bits in [0, max]                         narrowed, Bpp 8, the
//            native values kept beside the picture (QelImage::FileDetails)
// Native values are narrowed by the one rule of the component (GreyNarrowing), the camera
// input's too: the range [low, high] mapped linearly onto 0 .. 255.
// Colour becomes its luma with the weights 0.299, 0.587, 0.114 in 14-bit fixed point, rounded
// half up: (4899 R + 9617 G + 1868 B + 8192) >> 14, as OpenCV converts colour to grey, so that
// a picture is the same grey wherever it is converted.
class DecodedPicture {
public:
    enum class Kind { Binary, Grey, Colour, Native };

    // Native values: the largest there can be, and the range that is mapped onto 0 .. 255.
    struct NativeRange {
        int max;
        int low;
        int high;
    };
    // The range of values of b bits, all of them mapped.
    static NativeRange bitsRange(int bits) { return {(1 << bits) - 1, 0, (1 << bits) - 1}; }

    // Throws QelError TooLarge beyond the component's size limit, OutOfMemory. The buffers
    // come from the spares of the image the picture is for, where it has them (loading files of
    // one size in turn then alternates between two buffers: fresh memory costs as much as the
    // decoding), else new.
    DecodedPicture(QelImage& image, int width, int height, Kind kind, NativeRange native = {65535, 0, 65535});

    int width() const { return m_picture.width(); }
    int height() const { return m_picture.height(); }
    Kind kind() const { return m_kind; }

    // Binary and Grey: row y of the picture, to be written in place (padding bits of binary
    // rows are cleared by take()).
    uchar* row(int y) { return m_bits + m_stride * static_cast<qsizetype>(y); }
    // Colour: row y from samplesPerPixel samples a pixel, red, green and blue first.
    void setColourRow(int y, const uchar* samples, int samplesPerPixel);
    // Native: row y of the native values, host order, to be written in place; then
    // narrowRow(y) makes the grey row of them while they are still in the cache.
    std::uint16_t* nativeRow(int y);
    void narrowRow(int y);

    // Hands the picture to the image, with pages as the number of pages of the file.
    void take(QelImage& image, int pages = 1);

    static uchar luma(int red, int green, int blue)
    {
        return static_cast<uchar>((red * 4899 + green * 9617 + blue * 1868 + 8192) >> 14);
    }

private:
    Kind m_kind;
    NativeRange m_range;
    qel::kernels::GreyNarrowing m_narrowing;
    QImage m_picture;
    QImage m_native;
    uchar* m_bits = nullptr;
    qsizetype m_stride = 0;
};
