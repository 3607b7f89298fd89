/*
 * Turns grey pictures into binary ones and counts grey values. Both public binarizations become a
 * band of grey values handled by one private method. It runs the kernel at once for small
 * pictures; from m_deferFrom pixels on it gives the grey picture and the output buffer to
 * background work and leaves the destination with a pending picture. The source's format is
 * checked before the destination changes.
 */
#include "kernels/QelChangeImage.h"

#include "kernels/QelBackgroundBinarization.h"
#include "image/QelError.h"
#include "image/QelImage.h"
#include "kernels/Kernels.h"

#include <utility>

namespace {

void requireGrey(const QelImage& source, const char* what)
{
    if (!source.isGrey())
        throw QelError(QelError::WrongFormat,
                       QStringLiteral("Only a grey image can %1; this one is %2.")
                           .arg(QLatin1String(what),
                                source.isBinary() ? QStringLiteral("already binary") : QStringLiteral("in colour")));
}

}  // namespace

void QelChangeImage::Binarize(const QelImage& source, QelImage& destination, int threshold)
{
    // An 8-bit grey never exceeds 255, so grey >= threshold is the band threshold .. 255; a
    // threshold of 256 gives 256 .. 255, which is empty.
    binarize(source, destination, threshold, 255);
}

void QelChangeImage::BinarizeBand(const QelImage& source, QelImage& destination, int low, int high)
{
    binarize(source, destination, low, high);
}

void QelChangeImage::binarize(const QelImage& source, QelImage& destination, int low, int high)
{
    if (!source.hasPicture())
        return;
    // Has to come before abandonPending, or a refused source would cost the destination its
    // unfinished picture.
    requireGrey(source, "be binarized");
    // A shallow copy keeps the grey pixels alive when the source is the destination itself.
    const QImage grey = source.picture();  // NOLINT(performance-unnecessary-copy-initialization)
    // The destination's present pixels are replaced whatever they are: unfinished work on them
    // is dropped, not finished.
    destination.abandonPending();
    // The binarization writes every byte of every row, padding included.
    QImage binary =
        destination.takeBuffer(grey.width(), grey.height(), QImage::Format_Mono, QelImage::NewBuffer::WrittenWhole);
    // Multiplied in 64 bits, since 50000 x 50000 overflows an int. With the default limit, 2048 x
    // 1024 is exactly 2^21 and is deferred.
    if (qint64(grey.width()) * grey.height() >= m_deferFrom) {
        const int width = grey.width();
        const int height = grey.height();
        destination.setPendingPicture(startInBackground(grey, std::move(binary), low, high), width, height, 1, 0);
        return;
    }
    qel::kernels::Options options;
    options.threads = m_threads;
    qel::kernels::binarize({grey.constBits(), grey.bytesPerLine()}, {binary.bits(), binary.bytesPerLine()},
                           {grey.width(), grey.height()}, qel::kernels::GreyBand{low, high}, options);
    destination.setPicture(std::move(binary), 1, 0);
}

std::shared_ptr<QelPendingPicture> QelChangeImage::startInBackground(QImage grey, QImage binary, int low,
                                                                     int high) const
{
    // m_threads limits only what finish() does at once; background bands use one thread each.
    return QelBackgroundBinarization::start(std::move(grey), std::move(binary), qel::kernels::GreyBand{low, high},
                                            m_threads);
}

QelChangeImage::Histogram QelChangeImage::GreyHistogram(const QelImage& source) const
{
    // Zeroed here, since a source without a picture returns these counts as they are.
    Histogram counts{};
    if (!source.hasPicture())
        return counts;
    requireGrey(source, "have a grey histogram");
    const QImage& grey = source.picture();
    qel::kernels::Options options;
    options.threads = m_threads;
    qel::kernels::histogram({grey.constBits(), grey.bytesPerLine()}, {grey.width(), grey.height()}, counts.data(),
                            options);
    return counts;
}
