#pragma once

class QelImage;

// Binarization of grey images.
class QelChangeImage {
public:
    virtual ~QelChangeImage() = default;

    // The destination becomes the binary image of the 8-bit grey source, of the same size: a
    // pixel is set (white) when its grey value >= threshold. So 0 sets every pixel, 255 only
    // the pixels that are 255; below 0 acts as 0, above 255 sets nothing.
    // A source with no picture completes and leaves the destination as it is. A source that is
    // not 8-bit grey fails (WrongFormat) and leaves the destination as it was. The source and
    // the destination may be the same object.
    virtual void Binarize(const QelImage& source, QelImage& destination, int threshold);
};
