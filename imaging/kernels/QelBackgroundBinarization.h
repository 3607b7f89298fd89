#pragma once

#include "image/QelPendingPicture.h"
#include "kernels/Kernels.h"

#include <atomic>
#include <memory>

// A binarization finished in bands: by the component's background thread, which runs only
// when a core is otherwise idle, and by whoever needs the picture first, who does what is left
// at once. The grey picture is held (shared, unchanged) until the work is done. Neither side
// ever waits for a lock the other holds: bands are claimed and counted with atomics.
class QelBackgroundBinarization : public QelPendingPicture {
public:
    // Binarizes grey into binary, a Format_Mono buffer of the grey picture's size that nobody
    // else holds, setting the pixels whose grey lies in band, in bands of bandRows rows (0: a size that suits the
    // machine's caches). threads is the limit for the work that finish() does at once. Nothing runs until start() hands
    // the work to the background thread, or runBand() or finish() is called.
    QelBackgroundBinarization(QImage grey, QImage binary, qel::kernels::GreyBand band, int threads, int bandRows = 0);
    // Makes one and hands it to the background thread. Abandoned work lets its grey picture go
    // as soon as no band of it is in flight, on whichever thread ran the last one.
    static std::shared_ptr<QelBackgroundBinarization> start(QImage grey, QImage binary, qel::kernels::GreyBand band,
                                                            int threads);
    ~QelBackgroundBinarization() override;

    QImage finish() override;
    void abandon() override;
    QImage reclaimBuffer() override;
    const Thresholded* thresholded() const override { return &m_source; }

    // Does the next band on the calling thread; false when none is left.
    bool runBand();

private:
    void binarizeRows(int first, int rows, int threads);
    // Lets the grey picture go, once: abandoned work needs it no longer once no band is in
    // flight, and holding a large picture on makes the next one of its size take fresh memory.
    void releaseGrey();
    // Takes every band not yet begun away from the background thread; returns where they start.
    int stopBands();

    Thresholded m_source;
    QImage m_binary;
    const uchar* m_greyBits;
    qsizetype m_greyStride;
    uchar* m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
    int m_bandRows;
    int m_threads;

    std::atomic<int> m_nextRow{0};
    std::atomic<int> m_bandsInFlight{0};
    std::atomic<bool> m_abandoned{false};
    std::atomic<bool> m_greyReleased{false};
};
