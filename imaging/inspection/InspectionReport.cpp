/*
 * Turns an inspection's result and settings into text, a CSV file and a defect image. The small
 * text helpers supply units and wording, which the reason, rule and verdict texts build on, and
 * csv gathers them into comment lines followed by a table of blobs. Result and settings must
 * belong together, because the texts set measured values from one beside limits from the other.
 * Saving goes through FileReplacement for the CSV and through the caller's QelFileAccess for the
 * image.
 */
#include "inspection/InspectionReport.h"

#include "files/FileReplacement.h"
#include "image/QelError.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "kernels/Kernels.h"

#include <QStringList>

namespace {

QString pixelsText(std::int64_t n)
{
    return QStringLiteral("%1 px").arg(n);
}

QString blobsText(std::int64_t n)
{
    return n == 1 ? QStringLiteral("1 blob") : QStringLiteral("%1 blobs").arg(n);
}

// An unset limit reads "none", so the texts for limits never dereference an empty optional.
QString optionalText(const std::optional<std::int64_t>& value)
{
    return value ? pixelsText(*value) : QStringLiteral("none");
}

// A field as CSV has it: quoted when it holds a comma, a quote or a line break.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    // Inner quotes are doubled before the outer ones are added, otherwise those would be doubled
    // too: a "b", c becomes "a ""b"", c".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A comment line holds one line: line breaks in a name become blanks.
QString commentLine(const QString& what, QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Both texts go into one arg call, which fills the places together: a file name containing %1
    // or %2 is written as it is, not taken for a place.
    return QStringLiteral("# %1: %2\n").arg(what, text);
}

QString shiftText(qel::kernels::Shift shift)
{
    return QStringLiteral("%1, %2").arg(shift.dx).arg(shift.dy);
}

}  // namespace

QString InspectionReport::kindName(InspectionResult::Kind kind)
{
    return kind == InspectionResult::Kind::Missing ? QStringLiteral("missing") : QStringLiteral("extra");
}

// A counted blob has no reason, which leaves the last CSV column empty. The limits quoted come
// from the settings, not from the blob.
QString InspectionReport::reasonText(const InspectionResult::Blob& blob, const InspectionSettings& settings)
{
    switch (blob.reason) {
    case InspectionResult::Reason::Counted: return {};
    case InspectionResult::Reason::BelowMinimum:
        return QStringLiteral("below the minimum area of %1").arg(pixelsText(settings.minArea));
    case InspectionResult::Reason::AboveMaximum:
        return QStringLiteral("above the maximum area of %1").arg(optionalText(settings.maxArea));
    }
    return {};
}

QString InspectionReport::ruleText(InspectionResult::Rule rule, const InspectionResult& result,
                                   const InspectionSettings& settings)
{
    switch (rule) {
    case InspectionResult::Rule::MaxBlobs:
        // With 3 counted blobs and a limit of 2 this reads "3 blobs, at most 2 allowed". Blobs
        // left out by the area limits are not in the number.
        return QStringLiteral("%1, at most %2 allowed")
            .arg(blobsText(result.countedBlobs))
            .arg(settings.maxBlobs.value_or(0));
    case InspectionResult::Rule::MaxTotalArea:
        return QStringLiteral("%1 in all, at most %2 allowed")
            .arg(pixelsText(result.countedArea), optionalText(settings.maxTotalArea));
    case InspectionResult::Rule::MaxBlobArea:
        return QStringLiteral("a blob of %1, at most %2 allowed")
            .arg(pixelsText(result.largestArea), optionalText(settings.maxBlobArea));
    }
    return {};
}

QString InspectionReport::verdictText(const InspectionResult& result, const InspectionSettings& settings)
{
    // The pass flag alone decides the verdict; the failed rules only explain it, in the order the
    // result lists them.
    if (result.pass)
        return QStringLiteral("PASS");
    QStringList failed;
    for (InspectionResult::Rule rule : result.failed)
        failed << ruleText(rule, result, settings);
    return QStringLiteral("FAIL: ") + failed.join(QStringLiteral("; "));
}

QString InspectionReport::rulesText(const InspectionSettings& settings)
{
    QStringList rules;
    // Tests whether a limit is set, not its value: a limit of 0 is a rule too and reads "at most 0
    // blobs".
    if (settings.maxBlobs)
        rules << QStringLiteral("at most %1").arg(blobsText(*settings.maxBlobs));
    if (settings.maxTotalArea)
        rules << QStringLiteral("at most %1 in all").arg(pixelsText(*settings.maxTotalArea));
    if (settings.maxBlobArea)
        rules << QStringLiteral("no blob above %1").arg(pixelsText(*settings.maxBlobArea));
    return rules.isEmpty() ? QStringLiteral("no rules") : rules.join(QStringLiteral("; "));
}

QByteArray InspectionReport::csv(const InspectionResult& result, const InspectionSettings& settings,
                                 const Sources& sources)
{
    QString text;
    // Every line above the column names goes through commentLine, so a line break in a source name
    // cannot start a line that a reader would take for data.
    text += commentLine(QStringLiteral("master"), sources.master);
    text += commentLine(QStringLiteral("processing"), sources.processing);
    text += commentLine(QStringLiteral("area"), QStringLiteral("left %1, top %2, width %3, height %4")
                                                    .arg(result.area.left())
                                                    .arg(result.area.top())
                                                    .arg(result.area.width())
                                                    .arg(result.area.height()));
    // The shift found is reported even when alignment is off; the end of the line tells which
    // shift the comparison used. fit is a fraction: 0.9876 is written as 98.76%.
    text += commentLine(QStringLiteral("shift"),
                        QStringLiteral("%1 found within %2 px, %3 differing, fit %4%; %5")
                            .arg(shiftText(result.found))
                            .arg(settings.search)
                            .arg(pixelsText(std::int64_t(result.differing)))
                            .arg(100.0 * result.fit, 0, 'f', 2)
                            .arg(settings.align ? QStringLiteral("compared at %1").arg(shiftText(result.applied))
                                                : QStringLiteral("compared at no shift")));
    text += commentLine(QStringLiteral("tolerance"), QStringLiteral("%1 (square)").arg(pixelsText(settings.tolerance)));
    text += commentLine(QStringLiteral("blobs counted"),
                        QStringLiteral("from %1 to %2")
                            .arg(pixelsText(settings.minArea),
                                 settings.maxArea ? pixelsText(*settings.maxArea) : QStringLiteral("any size")));
    text += commentLine(QStringLiteral("rules"), rulesText(settings));
    text += commentLine(QStringLiteral("verdict"), verdictText(result, settings));
    text += QStringLiteral("kind,area,left,top,width,height,cx,cy,counted,reason\n");
    // Blobs that were not counted get a row as well, with false and the reason. The places %1 to
    // %10 must keep the order of the column names above.
    for (const InspectionResult::Blob& blob : result.blobs)
        text += QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10\n")
                    .arg(kindName(blob.kind))
                    .arg(blob.area)
                    .arg(blob.left)
                    .arg(blob.top)
                    .arg(blob.width)
                    .arg(blob.height)
                    .arg(blob.cx, 0, 'f', 2)
                    .arg(blob.cy, 0, 'f', 2)
                    .arg(blob.counted() ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(csvField(reasonText(blob, settings)));
    return text.toUtf8();
}

void InspectionReport::SaveCsv(const QString& path, const InspectionResult& result, const InspectionSettings& settings,
                               const Sources& sources)
{
    QByteArray bytes = csv(result, settings, sources);
    FileReplacement file(path, bytes.size());
    // The iovec only points at the text, so bytes has to live until write is done.
    const iovec piece{bytes.data(), std::size_t(bytes.size())};
    file.write(&piece, 1);
    file.commit();
}

void InspectionReport::SaveDefects(const QString& path, const InspectionResult& result, QelFileAccess& writer)
{
    // Both maps are needed, as the defect image is their union.
    if (result.missing.isNull() || result.extra.isNull())
        throw QelError(QelError::NoPicture, QStringLiteral("There is no inspection whose defects could be saved."));
    QImage defects(result.width, result.height, QImage::Format_Mono);
    if (defects.isNull())
        throw QelError(QelError::OutOfMemory, QStringLiteral("The defect image could not be allocated."));
    defects.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // The kernel receives bare pointers, strides and one common size, so both maps must be 1-bit
    // pictures of result.width x result.height. The area's corners are inclusive, hence the - 1: a
    // width of 640 ends at column 639.
    qel::kernels::logic(qel::kernels::LogicOp::Or, {result.missing.constBits(), result.missing.bytesPerLine()},
                        {result.extra.constBits(), result.extra.bytesPerLine()},
                        {defects.bits(), defects.bytesPerLine()}, {result.width, result.height},
                        {0, 0, result.width - 1, result.height - 1});
    QelImage image;
    // Depth 1 with colour mode 0 is the pair that setPicture expects for Format_Mono.
    image.setPicture(std::move(defects), 1, 0);
    writer.setFileName(path);
    writer.Save(image);
}
