#pragma once

#include "kernels/ShiftSearch.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

// What an inspection found: the shift, the defects as blobs and the verdict.
struct InspectionResult {
    // Missing: white in the master with nothing white in the processing image near it; extra:
    // white in the processing image with nothing white in the master near it.
    enum class Kind { Missing, Extra };
    enum class Reason { Counted, BelowMinimum, AboveMaximum };
    struct Blob {
        Kind kind = Kind::Missing;
        std::int64_t area = 0;
        int left = 0, top = 0, width = 0, height = 0;
        double cx = 0, cy = 0;  // the mean of its pixels' coordinates
        Reason reason = Reason::Counted;
        bool counted() const { return reason == Reason::Counted; }
    };
    enum class Rule { MaxBlobs, MaxTotalArea, MaxBlobArea };

    int width = 0, height = 0;
    // The pixels inspected.
    QRect area;
    // The shift of the processing image found against the master, the pixels of the area in
    // which they differ at it, and how well it fits: the share of the white pixels of either
    // image at that shift that are white in both (1 when neither has any).
    qel::kernels::Shift found;
    std::uint64_t differing = 0;
    double fit = 1;
    // The shift the comparison was made at: the one found, or none.
    qel::kernels::Shift applied;

    // The blobs that count, largest first, then those that do not, largest first.
    std::vector<Blob> blobs;
    std::int64_t countedBlobs = 0;
    std::int64_t countedArea = 0;
    std::int64_t largestArea = 0;  // of the counting blobs

    bool pass = true;
    std::vector<Rule> failed;  // in the order of the rules

    // White: the missing and the extra pixels (of every blob). Pixels are shared, as a
    // QelImage's are. The blobs that do not count are drawn by QelInspection::rejected().
    QImage missing;
    QImage extra;
};
