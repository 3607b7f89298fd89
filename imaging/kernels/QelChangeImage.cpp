#include "QelChangeImage.h"

#include "QelError.h"
#include "QelImage.h"
#include "Kernels.h"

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
    if (!source.hasPicture())
        return;
    requireGrey(source, "be binarized");
    // A shallow copy keeps the grey pixels alive when the source is the destination itself.
    const QImage grey = source.picture();  // NOLINT(performance-unnecessary-copy-initialization)
    QImage binary = destination.takeBuffer(grey.width(), grey.height(), QImage::Format_Mono);
    qel::kernels::Options options;
    options.threads = m_threads;
    qel::kernels::binarize({grey.constBits(), grey.bytesPerLine()}, {binary.bits(), binary.bytesPerLine()},
                           {grey.width(), grey.height()}, threshold, options);
    destination.setPicture(std::move(binary), 1, 0);
}

QelChangeImage::Histogram QelChangeImage::GreyHistogram(const QelImage& source) const
{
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
