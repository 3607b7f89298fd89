/*
 * Compares two binary pictures inside an area, turns the pixels that differ into blobs and decides
 * pass or fail from the settings. Inspect() checks its input, packs both pictures into words,
 * searches for the shift, computes the missing and extra pixels, labels them, sorts the blobs and
 * applies the rules. The two labellings and their index tables outlive the call: rejected() and
 * blobAt() use them to get from a pixel or a labelled blob to its place in the sorted result. Both
 * therefore answer for the latest Inspect(), and a result width of 0 tells them there is none.
 */
#include "inspection/QelInspection.h"

#include "image/QelError.h"
#include "image/QelRect.h"
#include "kernels/QelBinFilter.h"

#include <algorithm>
#include <cstring>
#include <utility>

using qel::kernels::Blob;

namespace {

QString sizeText(const QImage& picture)
{
    return QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height());
}

// The picture is tested before its format, so an empty image is reported as NoPicture and not as
// WrongFormat.
void requireBinary(const QelImage& image, const char* role)
{
    if (!image.hasPicture())
        throw QelError(QelError::NoPicture, QStringLiteral("The %1 image holds no picture.").arg(QLatin1String(role)));
    if (!image.isBinary())
        throw QelError(QelError::WrongFormat, QStringLiteral("The %1 image is not binary.").arg(QLatin1String(role)));
}

// Both ends are allowed values. The 64-bit parameters let the int settings and the pixel counts
// share one check.
void requireWithin(std::int64_t value, std::int64_t low, std::int64_t high, const char* what)
{
    if (value < low || value > high)
        throw QelError(QelError::InvalidArgument, QStringLiteral("The %1 is %2; it must be %3 to %4.")
                                                      .arg(QLatin1String(what))
                                                      .arg(value)
                                                      .arg(low)
                                                      .arg(high));
}

constexpr std::int64_t kMostPixels = QelImage::MaxPixels;

// constBits() does not detach, so the picture's cache key stays the same. The view borrows the
// pixels and holds good only while the image lives unchanged.
qel::kernels::MonoPixels pixelsOf(const QImage& mono)
{
    return {mono.constBits(), mono.bytesPerLine()};
}
// bits() detaches an image that shares its pixels, so the pointer must come from the very image
// that is kept afterwards.
qel::kernels::MonoOutput outputOf(QImage& mono)
{
    return {mono.bits(), mono.bytesPerLine()};
}

}  // namespace

void QelInspection::check(const InspectionSettings& settings)
{
    requireWithin(settings.search, 0, InspectionSettings::MaxSearch, "search range");
    requireWithin(settings.tolerance, 0, InspectionSettings::MaxTolerance, "tolerance");
    requireWithin(settings.minArea, 0, kMostPixels, "minimum area");
    // The lower bound is minArea, so the two limits cannot cross: 4 and 3 throw, while 4 and 4
    // count only blobs of exactly 4 pixels.
    if (settings.maxArea)
        requireWithin(*settings.maxArea, settings.minArea, kMostPixels, "maximum area");
    if (settings.maxBlobs)
        requireWithin(*settings.maxBlobs, 0, kMostPixels, "most blobs allowed");
    if (settings.maxTotalArea)
        requireWithin(*settings.maxTotalArea, 0, kMostPixels, "most pixels allowed in all");
    if (settings.maxBlobArea)
        requireWithin(*settings.maxBlobArea, 0, kMostPixels, "largest blob allowed");
}

const InspectionResult& QelInspection::Inspect(const QelImage& master, const QelImage& processing, const QelRect& area,
                                               const InspectionSettings& settings)
{
    // Dropped first: a result of a failed call is no result, and the images of the last one must
    // not be held here while their buffers are taken for this one.
    m_result = InspectionResult();
    m_rejectedPicture = QImage();
    check(settings);
    requireBinary(master, "master");
    requireBinary(processing, "processing");
    const QImage& masterPicture = master.picture();
    const QImage& processingPicture = processing.picture();
    if (masterPicture.size() != processingPicture.size())
        throw QelError(QelError::SizeMismatch,
                       QStringLiteral("The master and processing images differ in size: %1 and %2.")
                           .arg(sizeText(masterPicture), sizeText(processingPicture)));
    const int width = masterPicture.width();
    const int height = masterPicture.height();
    const qel::kernels::Size size{width, height};
    const qel::kernels::Corners corners = QelBinFilter::pixelArea(area, width, height);

    qel::kernels::Options options;
    options.threads = m_threads;
    // These are the corners before load() clips them to the image, so two areas that clip to the
    // same pixels still cause a reload.
    const bool sameCorners = corners.x1 == m_masterCorners.x1 && corners.y1 == m_masterCorners.y1
                             && corners.x2 == m_masterCorners.x2 && corners.y2 == m_masterCorners.y2;
    if (masterPicture.cacheKey() != m_masterKey || !sameCorners) {
        // Forgotten first: a load that fails part way leaves nothing to trust.
        m_masterKey = 0;
        m_master.load(pixelsOf(masterPicture), size, corners, options);
        m_masterKey = masterPicture.cacheKey();
        m_masterCorners = corners;
    }
    // The key and corners are already recorded here, so a repeat with the same master and area
    // throws again without another load.
    if (m_master.empty())
        throw QelError(
            QelError::InvalidArgument,
            QStringLiteral("The processing area holds no pixel of the %1 x %2 image.").arg(width).arg(height));
    m_processing.load(pixelsOf(processingPicture), size, corners, options);

    InspectionResult result;
    result.width = width;
    result.height = height;
    // The clipped corners are inclusive, as QRect's two-point constructor takes them: x1 = 10 and
    // x2 = 19 give a width of 10.
    const qel::kernels::Corners inside = m_master.area();
    result.area = QRect(QPoint(inside.x1, inside.y1), QPoint(inside.x2, inside.y2));
    const qel::kernels::ShiftSearch::Found found = m_search.find(m_master, m_processing, settings.search, options);
    result.found = found.shift;
    result.differing = found.differing;
    // Either image's white pixels at the shift: both, and each on its own (the differing ones).
    const std::uint64_t either = (m_master.count() + found.processingPixels + found.differing) / 2;
    // Adding both counts and the differing pixels counts every white pixel twice, so the halving
    // is exact. With 100 and 98 white pixels and 6 differing, either is 204 / 2 = 102 and the fit
    // 1 - 6 / 102, about 0.94. The test for 0 avoids dividing by zero when both are black.
    result.fit = either == 0 ? 1.0 : 1.0 - double(found.differing) / double(either);
    result.applied = settings.align ? found.shift : qel::kernels::Shift{};

    QImage missing = m_missing.takeBuffer(width, height, QImage::Format_Mono);
    QImage extra = m_extra.takeBuffer(width, height, QImage::Format_Mono);
    m_difference.compute(m_master, m_processing, result.applied, settings.tolerance, outputOf(missing), outputOf(extra),
                         options);
    m_missingBlobs.label(pixelsOf(missing), size, inside.y1, inside.y2);
    m_extraBlobs.label(pixelsOf(extra), size, inside.y1, inside.y2);

    // Must come before collectBlobs(), which appends to m_result.blobs. Missing goes before extra
    // because the index split below depends on that order.
    m_result = std::move(result);
    collectBlobs(InspectionResult::Kind::Missing, m_missingBlobs, settings);
    collectBlobs(InspectionResult::Kind::Extra, m_extraBlobs, settings);
    std::vector<InspectionResult::Blob>& blobs = m_result.blobs;
    // The labellings' indices go with their blobs into the sorted order.
    m_order.resize(blobs.size());
    for (std::size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = int(i);
    // Sorts positions, not blobs, so each blob's origin stays known. Ties keep their order,
    // missing before extra. With minArea 4, missing areas 5 and 2 and an extra area 9 give the
    // order 2, 0, 1.
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const InspectionResult::Blob& p = blobs[std::size_t(a)];
        const InspectionResult::Blob& q = blobs[std::size_t(b)];
        if (p.counted() != q.counted())
            return p.counted();
        return p.area > q.area;
    });
    // The missing blobs came first, in the labelling's order, then the extra ones.
    const std::size_t missingCount = m_missingIndex.size();
    m_sorted.clear();
    // Inverts the order into the index tables. In that example place 0 comes from 2, which is
    // extra blob 0, so m_extraIndex becomes {0} and m_missingIndex {1, 2}.
    for (std::size_t place = 0; place < m_order.size(); ++place) {
        const auto from = std::size_t(m_order[place]);
        m_sorted.push_back(blobs[from]);
        if (from < missingCount)
            m_missingIndex[from] = int(place);
        else
            m_extraIndex[from - missingCount] = int(place);
    }
    // The reference still names m_result.blobs after the swap, so the loop below reads the sorted
    // blobs.
    blobs.swap(m_sorted);

    for (const InspectionResult::Blob& blob : blobs)
        if (blob.counted()) {
            ++m_result.countedBlobs;
            m_result.countedArea += blob.area;
            m_result.largestArea = std::max(m_result.largestArea, blob.area);
        }
    // Limits are inclusive and an unset one is skipped: with maxBlobs 0 a single counting blob
    // fails. With no counting blob all three totals are 0, which no limit accepted by check() can
    // fail.
    if (settings.maxBlobs && m_result.countedBlobs > *settings.maxBlobs)
        m_result.failed.push_back(InspectionResult::Rule::MaxBlobs);
    if (settings.maxTotalArea && m_result.countedArea > *settings.maxTotalArea)
        m_result.failed.push_back(InspectionResult::Rule::MaxTotalArea);
    if (settings.maxBlobArea && m_result.largestArea > *settings.maxBlobArea)
        m_result.failed.push_back(InspectionResult::Rule::MaxBlobArea);
    m_result.pass = m_result.failed.empty();

    m_missing.setPicture(std::move(missing), 1, 0);
    m_extra.setPicture(std::move(extra), 1, 0);
    m_result.missing = m_missing.picture();
    m_result.extra = m_extra.picture();
    return m_result;
}

const QImage& QelInspection::rejected()
{
    // A picture already drawn is returned as it is; Inspect() resets it, which makes the next
    // request draw again.
    if (!m_rejectedPicture.isNull() || m_result.width == 0)
        return m_rejectedPicture;
    QImage rejected = m_rejected.takeBuffer(m_result.width, m_result.height, QImage::Format_Mono);
    // draw() only sets pixels, so whatever the reused buffer held must be cleared first.
    std::memset(rejected.bits(), 0, std::size_t(rejected.sizeInBytes()));
    const std::vector<InspectionResult::Blob>& blobs = m_result.blobs;
    // Builds the filter for one labelling: its blob number goes through the index table to the
    // sorted blob, whose reason decides.
    const auto notCounted = [&](const std::vector<int>& index) {
        return [&](int blob) { return !blobs[std::size_t(index[std::size_t(blob)])].counted(); };
    };
    m_missingBlobs.draw(notCounted(m_missingIndex), outputOf(rejected));
    m_extraBlobs.draw(notCounted(m_extraIndex), outputOf(rejected));
    m_rejected.setPicture(std::move(rejected), 1, 0);
    m_rejectedPicture = m_rejected.picture();
    return m_rejectedPicture;
}

// Only sizes the index table; Inspect() fills in the places once the blobs are sorted.
void QelInspection::collectBlobs(InspectionResult::Kind kind, const qel::kernels::BlobLabelling& labelling,
                                 const InspectionSettings& settings)
{
    (kind == InspectionResult::Kind::Missing ? m_missingIndex : m_extraIndex).resize(labelling.blobs().size());
    for (const Blob& b : labelling.blobs()) {
        InspectionResult::Blob blob;
        blob.kind = kind;
        blob.area = b.area;
        blob.left = b.left;
        blob.top = b.top;
        // The right and bottom edges are inclusive, hence the 1: left 10 and right 12 make a width
        // of 3.
        blob.width = b.right - b.left + 1;
        blob.height = b.bottom - b.top + 1;
        blob.cx = b.cx();
        blob.cy = b.cy();
        // An area equal to either limit counts. With minArea 4 and maxArea 50, 3 is below, 4 and
        // 50 count and 51 is above.
        if (b.area < settings.minArea)
            blob.reason = InspectionResult::Reason::BelowMinimum;
        else if (settings.maxArea && b.area > *settings.maxArea)
            blob.reason = InspectionResult::Reason::AboveMaximum;
        m_result.blobs.push_back(blob);
    }
}

// Finds blobs that do not count as well. A pixel outside the labelled rows or the image needs no
// check here, since the labellings answer -1 for it.
int QelInspection::blobAt(int x, int y) const
{
    // After a failed Inspect() the labellings can still hold earlier blobs while the result has
    // none, so they must not be asked.
    if (m_result.width == 0)
        return -1;
    if (const int missing = m_missingBlobs.blobAt(x, y); missing >= 0)
        return m_missingIndex[std::size_t(missing)];
    if (const int extra = m_extraBlobs.blobAt(x, y); extra >= 0)
        return m_extraIndex[std::size_t(extra)];
    return -1;
}
