#pragma once

#include "image/QelImage.h"
#include "inspection/InspectionResult.h"
#include "inspection/InspectionSettings.h"
#include "kernels/BinaryWords.h"
#include "kernels/BlobLabelling.h"
#include "kernels/ShiftSearch.h"
#include "kernels/TolerantDifference.h"

#include <vector>

class QelRect;

// The inspection of a processing image against a master: both binary, compared within the
// processing area (the logic operations' rule: corners rounded to pixels, all four -1 for the
// whole image). It finds the shift of the processing image that agrees best with the master
// (from the binary images: they are what is compared, and an image loaded from a 1-bit file
// has no grey one), compares at that shift or at none with a tolerance, groups the missing and
// the extra pixels into 8-connected blobs, sorts out the blobs that do not count, and judges
// by the rules. Needs no window: the workbench's tool and a batch run call the same member.
//
// The buffers are kept from one call to the next, so that a camera's frames of one size
// allocate nothing after the first two.
class QelInspection {
public:
    // threads: 0 splits large images across threads, 1 keeps to the calling thread, n uses at
    // most n threads.
    QelInspection() = default;
    explicit QelInspection(int threads) : m_threads(threads) {}
    virtual ~QelInspection() = default;
    QelInspection(const QelInspection&) = delete;
    QelInspection& operator=(const QelInspection&) = delete;

    // Fails, leaving no result, when an image has no picture (NoPicture) or is not binary
    // (WrongFormat), when the sizes differ (SizeMismatch, naming both), when the area holds no
    // pixel of the image (InvalidArgument), or when a setting is out of its range
    // (InvalidArgument, naming it).
    virtual const InspectionResult& Inspect(const QelImage& master, const QelImage& processing, const QelRect& area,
                                            const InspectionSettings& settings);
    const InspectionResult& result() const { return m_result; }
    // White: the pixels of the result's blobs that do not count; null when there is no result.
    // Drawn the first time it is asked for after an inspection: a batch that writes no images
    // never draws it.
    const QImage& rejected();
    // The index in result().blobs of the blob at a pixel, or -1.
    int blobAt(int x, int y) const;

    // Throws InvalidArgument, naming the setting, unless each is within its range.
    static void check(const InspectionSettings& settings);

private:
    void collectBlobs(InspectionResult::Kind kind, const qel::kernels::BlobLabelling& labelling,
                      const InspectionSettings& settings);

    int m_threads = 0;
    qel::kernels::BinaryWords m_master;
    // What m_master was loaded from: the picture's cache key, which changes with every write
    // to its pixels, and the area. A master that stays as it was is loaded once.
    qint64 m_masterKey = 0;
    qel::kernels::Corners m_masterCorners{0, 0, -1, -1};
    qel::kernels::BinaryWords m_processing;
    qel::kernels::ShiftSearch m_search;
    qel::kernels::TolerantDifference m_difference;
    qel::kernels::BlobLabelling m_missingBlobs;
    qel::kernels::BlobLabelling m_extraBlobs;
    // The labellings' blob indices in result().blobs.
    std::vector<int> m_missingIndex;
    std::vector<int> m_extraIndex;
    // For sorting the blobs, kept from one call to the next.
    std::vector<int> m_order;
    std::vector<InspectionResult::Blob> m_sorted;
    QelImage m_missing;
    QelImage m_extra;
    QelImage m_rejected;
    QImage m_rejectedPicture;  // null until rejected() draws it
    InspectionResult m_result;
};
