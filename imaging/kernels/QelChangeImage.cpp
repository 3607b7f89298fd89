#include "QelChangeImage.h"

#include "QelError.h"
#include "QelImage.h"
#include "Kernels.h"

#include <utility>

void QelChangeImage::Binarize(const QelImage& source, QelImage& destination, int threshold)
{
    if (!source.hasPicture())
        return;
    if (!source.isGrey())
        throw QelError(QelError::WrongFormat,
                       QStringLiteral("Only a grey image can be binarized; this one is %1.")
                           .arg(source.isBinary() ? QStringLiteral("already binary") : QStringLiteral("in colour")));
    // A shallow copy keeps the grey pixels alive when the source is the destination itself.
    const QImage grey = source.picture();
    QImage binary = destination.takeBuffer(grey.width(), grey.height(), QImage::Format_Mono);
    qel::kernels::Options options;
    options.threads = m_threads;
    qel::kernels::binarize({grey.constBits(), grey.bytesPerLine()}, {binary.bits(), binary.bytesPerLine()},
                           {grey.width(), grey.height()}, threshold, options);
    destination.setPicture(std::move(binary), 1, 0);
}
