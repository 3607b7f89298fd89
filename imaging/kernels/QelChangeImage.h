#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>

class QelImage;
class QelPendingPicture;

// Binarization of grey images.
class QelChangeImage {
public:
    // Images of at least this many pixels are binarized in the background (see Binarize).
    static constexpr std::int64_t DeferFromPixels = std::int64_t(1) << 21;

    // threads: 0 splits large images across threads, 1 keeps to the calling thread, n uses at
    // most n threads. deferFrom: the pixel count from which Binarize finishes in the background.
    QelChangeImage() = default;
    explicit QelChangeImage(int threads, std::int64_t deferFrom = DeferFromPixels)
        : m_threads(threads), m_deferFrom(deferFrom)
    {}
    virtual ~QelChangeImage() = default;

    // The destination becomes the binary image of the 8-bit grey source, of the same size: a
    // pixel is set (white) when its grey value >= threshold. So 0 sets every pixel, 255 only
    // the pixels that are 255; below 0 acts as 0, above 255 sets nothing.
    // A 4-bit grey picture holds 8-bit grey values (its palette's) and is binarized the same way.
    // A source with no picture completes and leaves the destination as it is. A source that is
    // not grey (binary or colour) fails (WrongFormat) and leaves the destination as it was.
    // The source and the destination may be the same object. The destination's pixel buffer
    // is reused when its size and format fit and nothing else shares it.
    // A large image's pixels are finished in the background: the destination holds them as
    // pending (see QelImage) and finishes them on first read, while a display shows them at
    // once from the grey pixels. Binarizing again before that abandons the unfinished work.
    virtual void Binarize(const QelImage& source, QelImage& destination, int threshold);
    // The same with a band of grey values: a pixel is set where low <= grey <= high, both
    // included (none when low > high). Dark objects are the band 0 .. t - 1, a range low .. high.
    // A large image is finished in the background as Binarize's is.
    virtual void BinarizeBand(const QelImage& source, QelImage& destination, int low, int high);

    // The number of pixels of each grey value 0 .. 255 of a grey source (4-bit grey counts its
    // palette's 8-bit values). A source with no picture gives all zeros; one that is not grey
    // fails (WrongFormat).
    using Histogram = std::array<std::uint64_t, 256>;
    virtual Histogram GreyHistogram(const QelImage& source) const;

protected:
    // Hands a deferred binarization of grey into binary (a buffer nobody else holds), set where
    // low <= grey <= high, to the component's background thread.
    virtual std::shared_ptr<QelPendingPicture> startInBackground(QImage grey, QImage binary, int low, int high) const;

private:
    void binarize(const QelImage& source, QelImage& destination, int low, int high);

    int m_threads = 0;
    std::int64_t m_deferFrom = DeferFromPixels;
};
