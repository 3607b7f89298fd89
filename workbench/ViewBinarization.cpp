/*
 * Checks, words and carries out one choice of how grey pixels become white. refusal has to come
 * first, since apply checks nothing itself. describe and apply both test dark before high; refusal
 * rejects the two together, so that order never hides a range from the user.
 */
#include "ViewBinarization.h"

#include "kernels/GreyNarrowing.h"
#include "kernels/QelChangeImage.h"
#include "image/QelImage.h"
#include "PreparedGrey.h"

#include <QStringList>

#include <cmath>

// Gives the reason for the first check that fails, or a null string when the settings can be used.
// low is the threshold and matters only when a range is set.
QString ViewBinarization::refusal(int low) const
{
    using Settings = qel::kernels::LocalThresholdSettings;
    if (native) {
        using qel::kernels::GreyNarrowing;
        if (native->low < 0 || native->high > GreyNarrowing::MaxValue)
            return QStringLiteral("The native window %1 to %2 is outside 0 to %3.")
                .arg(native->low)
                .arg(native->high)
                .arg(GreyNarrowing::MaxValue);
        if (native->low >= native->high)
            return QStringLiteral("The native window's low end %1 is not below its high end %2; the window stays "
                                  "as it was.")
                .arg(native->low)
                .arg(native->high);
    }
    // The global method skips these checks, so a leftover radius or k cannot block it.
    if (local.method != qel::kernels::LocalMethod::Global) {
        if (local.radius < Settings::MinRadius || local.radius > Settings::MaxRadius)
            return QStringLiteral("The radius %1 is outside %2 to %3.")
                .arg(local.radius)
                .arg(Settings::MinRadius)
                .arg(Settings::MaxRadius);
        // NaN compares false with everything, so r <= 0 alone would let it through.
        if (!std::isfinite(local.k) || !std::isfinite(local.r) || local.r <= 0)
            return QStringLiteral("The method's parameters k = %1, R = %2 are not usable.").arg(local.k).arg(local.r);
    }
    if (high) {
        if (dark)
            return QStringLiteral("Dark objects and a range do not go together: choose one.");
        if (*high < 0 || *high > 255)
            return QStringLiteral("The high end %1 of the range is outside 0 to 255.").arg(*high);
        // Equal ends pass: 128 to 128 is a range of one grey value.
        if (low > *high)
            return QStringLiteral("The range's low end %1 (the threshold) is above its high end %2.")
                .arg(low)
                .arg(*high);
    }
    return {};
}

const char* ViewBinarization::methodName(qel::kernels::LocalMethod method)
{
    using qel::kernels::LocalMethod;
    switch (method) {
    case LocalMethod::LocalMean: return "Local mean";
    case LocalMethod::Niblack: return "Niblack";
    case LocalMethod::Sauvola: return "Sauvola";
    case LocalMethod::Phansalkar: return "Phansalkar";
    default: return "Global";
    }
}

// For example "native window 100-2000, Niblack r 15 k 0.2, threshold 128"; parts that are not in
// use are left out.
QString ViewBinarization::describe(int threshold) const
{
    using qel::kernels::LocalMethod;
    QStringList parts;
    if (native)
        parts << QStringLiteral("native window %1-%2").arg(native->low).arg(native->high);
    if (local.method != LocalMethod::Global) {
        QString method = QStringLiteral("%1 r %2").arg(QLatin1String(methodName(local.method))).arg(local.radius);
        // The local mean has no parameter; R only matters to the methods that divide by it.
        if (local.method != LocalMethod::LocalMean)
            method += QStringLiteral(" k %1").arg(local.k);
        // R is named only where it differs from the method's default, so the usual text stays
        // short.
        if (local.method == LocalMethod::Sauvola || local.method == LocalMethod::Phansalkar)
            if (local.r != qel::kernels::LocalThresholdSettings::defaults(local.method).r)
                method += QStringLiteral(" R %1").arg(local.r);
        parts << method;
    }
    if (dark)
        parts << QStringLiteral("dark objects below %1").arg(threshold);
    else if (high)
        parts << QStringLiteral("range %1-%2").arg(threshold).arg(*high);
    else
        parts << QStringLiteral("threshold %1").arg(threshold);
    return parts.join(QStringLiteral(", "));
}

// Returns the image that was binarized, by reference: the caller's grey, or what prepared.of gives
// for a local method. It is not a copy, so grey must outlive its use.
const QelImage& ViewBinarization::apply(QelChangeImage& binarizer, PreparedGrey& prepared, const QelImage& grey,
                                        QelImage& binary, int threshold) const
{
    if (isPlain()) {
        binarizer.Binarize(grey, binary, threshold);
        return grey;
    }
    // The grey image stays as it is; a local method binarizes its values relative to their
    // local thresholds, which the box then moves up and down.
    const QelImage& source = local.method == qel::kernels::LocalMethod::Global ? grey : prepared.of(grey, local);
    // The threshold's own grey value does not count as dark, so 128 gives the band 0 to 127, in
    // line with "below" in describe.
    if (dark)
        binarizer.BinarizeBand(source, binary, 0, threshold - 1);
    else if (high)
        binarizer.BinarizeBand(source, binary, threshold, *high);
    else
        binarizer.Binarize(source, binary, threshold);
    return source;
}
