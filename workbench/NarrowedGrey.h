#pragma once

#include "image/QelImage.h"
#include "ViewBinarization.h"

// A view's grey image narrowed again from its native values with a window of the user's, by
// the rule its file or camera used (GreyNarrowing), made once per grey picture and window: a
// threshold change binarizes the same narrowed grey again, and a new frame is narrowed into the
// buffer of an earlier one once nothing holds it. The grey image itself stays as it came.
class NarrowedGrey {
public:
    // grey's picture narrowed from its native values by window, with grey's details (the same
    // native values, window as the range narrowed); grey itself when it has no native values.
    const QelImage& of(const QelImage& grey, const NativeWindow& window);
    // The last narrowed grey; no picture before the first.
    const QelImage& image() const { return m_narrowed; }

private:
    QelImage m_narrowed;
    qint64 m_fromKey = 0;
    NativeWindow m_fromWindow;
};
