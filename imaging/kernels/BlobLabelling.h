#pragma once

#include "kernels/Kernels.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace qel::kernels {

// One 8-connected group of white pixels: its pixel count, the box around it (corners
// included) and the sums of its pixels' coordinates, whose means are its centroid.
struct Blob {
    std::int64_t area = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::int64_t sumX = 0, sumY = 0;

    double cx() const { return double(sumX) / double(area); }
    double cy() const { return double(sumY) / double(area); }
};

// Groups the white pixels of a packed binary image into 8-connected blobs: two white pixels
// belong to one blob when a path of white pixels joins them, each step to one of the eight
// neighbours. The rows are read as runs of white pixels; a run joins the runs of the row above
// that it touches, corners included. The runs are kept, for the blob under a pixel and for
// drawing chosen blobs; they and the other buffers are kept from one image to the next, so
// that a camera's frames allocate nothing once the largest has been seen.
class BlobLabelling {
public:
    // The blobs of rows top..bottom (clipped to the image; rows outside count as black), in
    // the order of their first pixel: by its row, then its column. whiteRows, when given,
    // tells for each row y whether it has a white pixel (whiteRows[y] != 0); rows it says are
    // black are not read.
    const std::vector<Blob>& label(MonoPixels pixels, Size size, int top, int bottom,
                                   const std::uint8_t* whiteRows = nullptr);
    const std::vector<Blob>& blobs() const { return m_blobs; }
    // The index of the blob that pixel (x, y) belongs to, or -1 when the pixel is black.
    int blobAt(int x, int y) const;
    // Sets the pixels of the blobs for which chosen(index) holds in out, which has the
    // labelled image's size; other pixels are left as they are.
    void draw(const std::function<bool(int)>& chosen, MonoOutput out) const;

private:
    struct Run {
        int x0, x1;
        int label;  // while labelling; afterwards the blob's index
    };

    int root(int label);
    void join(int a, int b);

    std::vector<Run> m_runs;
    std::vector<std::size_t> m_rowStart;  // runs of row top + i from m_rowStart[i]
    std::vector<int> m_parent;
    std::vector<int> m_blobOf;
    std::vector<Blob> m_blobs;
    int m_top = 0;
};

}  // namespace qel::kernels
