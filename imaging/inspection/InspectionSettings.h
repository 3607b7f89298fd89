#pragma once

#include <cstdint>
#include <optional>

// What an inspection does and how it judges, in one plain struct that a recipe file can hold.
struct InspectionSettings {
    static constexpr int MaxSearch = 64;
    static constexpr int MaxTolerance = 8;

    // Compare at the shift found rather than at no shift. The shift is searched either way.
    bool align = true;
    // The shift is searched within +/- search pixels each way (0 .. MaxSearch).
    int search = 16;
    // A pixel is matched by one of the other image within this many pixels (0 .. MaxTolerance),
    // in the square around it.
    int tolerance = 1;
    // Blobs smaller than minArea or larger than maxArea pixels do not count.
    std::int64_t minArea = 4;
    std::optional<std::int64_t> maxArea;

    // The rules; each one that is set must hold for PASS.
    std::optional<std::int64_t> maxBlobs = 0;  // at most this many counting blobs
    std::optional<std::int64_t> maxTotalArea;  // at most this many pixels in all counting blobs
    std::optional<std::int64_t> maxBlobArea;   // no counting blob larger than this

    bool operator==(const InspectionSettings&) const = default;
};
