#pragma once

#include "kernels/Kernels.h"
#include "kernels/ShiftSearch.h"

#include <cstdint>
#include <vector>

namespace qel::kernels {

class BinaryWords;

// What differs between a master and a processing image beyond a tolerance, within the area
// both were loaded with, the processing image moved by a shift (a pixel moved out of the area
// is black):
//   missing  a white master pixel with no white processing pixel within the tolerance,
//   extra    a white processing pixel with no white master pixel within it.
// Within the tolerance d means in the square of 2d + 1 pixels a side around the pixel (the
// chessboard distance): it is separable into a row and a column pass on packed words, and
// tolerates a little more along the diagonals than a disc would (d * sqrt(2)). With d = 0
// missing and extra are the two halves of the exclusive or.
class TolerantDifference {
public:
    static constexpr int MaxTolerance = 8;

    // Both images loaded with the same size and area; |dx|, |dy| <= ShiftSearch::MaxSearch;
    // tolerance 0 .. MaxTolerance. missing and extra are packed images of that size; every byte
    // of every row is written, black outside the area.
    void compute(const BinaryWords& master, const BinaryWords& processing, Shift shift, int tolerance,
                 MonoOutput missing, MonoOutput extra, Options options = {});

private:
    // Kept between calls, so that a camera's frames allocate nothing after the first.
    std::vector<std::uint64_t> m_moved;
    std::vector<std::uint64_t> m_masterNear;
    // m_masterNear spread across the rows as well: the master's whole square neighbourhood.
    std::vector<std::uint64_t> m_masterSquare;
    // The master's load and the tolerance that m_masterNear and m_masterSquare were spread from.
    std::uint64_t m_masterNearOf = 0;
    int m_masterNearTolerance = 0;
    std::vector<std::uint64_t> m_processingNear;
};

}  // namespace qel::kernels
