#pragma once

#include "image/QelImage.h"
#include "kernels/LocalThreshold.h"

// A view's grey image relative to its local thresholds (LocalThreshold::prepare), made once
// per grey picture and method: a threshold change binarizes the same prepared values again,
// and a new frame is prepared into the buffer of an earlier one once nothing holds it.
class PreparedGrey {
public:
    // The prepared values of grey's picture; grey itself when it has no picture.
    const QelImage& of(const QelImage& grey, const qel::kernels::LocalThresholdSettings& settings);

private:
    qel::kernels::LocalThreshold m_local;
    QelImage m_prepared;
    qint64 m_fromKey = 0;
    qel::kernels::LocalThresholdSettings m_fromSettings;
};
