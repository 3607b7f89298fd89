#pragma once

#include <QImage>

// Pixels of an image that are still being computed, on a thread of the component's own, and
// are finished on first need. QelImage holds one in place of its picture: its size and format
// are known at once, its pixels only through finish().
class QelPendingPicture {
public:
    // When the pixels are a grey picture thresholded (set where threshold <= grey <= high: a
    // band of grey values, up to 255 for a plain threshold), what a display may sample at once
    // instead of waiting for the whole picture.
    struct Thresholded {
        QImage grey;
        int threshold;
        int high = 255;
    };

    QelPendingPicture() = default;
    virtual ~QelPendingPicture() = default;
    QelPendingPicture(const QelPendingPicture&) = delete;
    QelPendingPicture& operator=(const QelPendingPicture&) = delete;

    // The finished picture: the work still to do is done on the calling thread, the work in
    // flight waited for. Called once, on the thread that owns the image.
    virtual QImage finish() = 0;
    // Stops the work without waiting for what is in flight: a thread that waited here for a
    // background thread of low priority would wait as long as the machine is busy. Called at
    // most once instead of finish().
    virtual void abandon() = 0;
    // After abandon(): the buffer, contents unspecified, for reuse once nothing writes it any
    // more; a null picture while something still does.
    virtual QImage reclaimBuffer() = 0;
    // Null unless the pixels are a grey picture thresholded.
    virtual const Thresholded* thresholded() const = 0;
};
