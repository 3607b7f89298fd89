/*
 * Finds where two images differ beyond a tolerance in up to three passes, run one after another
 * over bands of rows. The first shifts the processing image and spreads it, and the master too
 * when needed; the second widens the master's spread to a full square; the last compares and
 * writes both outputs. The master's two spread copies outlast the call, keyed by its load and the
 * tolerance.
 */
#include "kernels/TolerantDifference.h"

#include "kernels/BinaryWords.h"
#include "kernels/KernelTargets.h"
#include "kernels/RowBands.h"

#include <algorithm>

namespace qel::kernels {

void TolerantDifference::compute(const BinaryWords& master, const BinaryWords& processing, Shift shift, int tolerance,
                                 MonoOutput missing, MonoOutput extra, Options options)
{
    const Size size = master.size();
    const detail::WordArea& a = master.wordArea();
    // The clamped value is also the cache key, so tolerances 8 and 12 share one spread master.
    const int d = std::clamp(tolerance, 0, MaxTolerance);
    const detail::WordOutput moved = BinaryWords::rowsIn(m_moved, size);
    const detail::WordOutput masterNear = BinaryWords::rowsIn(m_masterNear, size);
    const detail::WordOutput masterSquare = BinaryWords::rowsIn(m_masterSquare, size);
    const detail::WordOutput processingNear = BinaryWords::rowsIn(m_processingNear, size);
    const detail::TargetKernels& kernels = detail::kernelsOf(options.target);
    // Both ends of the area are inclusive: words 2 to 5 make 4 words, 32 bytes.
    const std::size_t areaBytes = 8 * std::size_t(a.last - a.first + 1);

    // The master's spread copy depends on nothing of the processing image: a master that stays
    // loaded is spread once for each tolerance.
    const bool spreadMaster = m_masterNearOf != master.generation() || m_masterNearTolerance != d;
    const detail::SpreadJob spread{
        {master.rows(), processing.rows(), a, shift.dx, shift.dy}, d, moved, masterNear, processingNear, spreadMaster};
    // Forgotten first: a spreading that fails part way leaves nothing to trust.
    if (spreadMaster)
        m_masterNearOf = 0;
    const detail::RowWork spreading{detail::Work::Spread, a.bottom - a.top + 1, 5 * areaBytes, options.threads};
    // Bands count from 0 at the area's top row, hence a.top added to both ends.
    detail::forRowBands(spreading,
                        [&](int y0, int y1) { kernels.inspection.spreadRows(spread, a.top + y0, a.top + y1); });
    if (spreadMaster) {
        // Each row takes 2d + 1 rows of the spread: only once all of them are there.
        const detail::SquareJob square{{masterNear.words, masterNear.stride}, masterSquare, a, d};
        const detail::RowWork squaring{detail::Work::Spread, a.bottom - a.top + 1, std::size_t(2 * d + 2) * areaBytes,
                                       options.threads};
        detail::forRowBands(squaring,
                            [&](int y0, int y1) { kernels.inspection.squareRows(square, a.top + y0, a.top + y1); });
    }
    // Set only after both master passes are done, so an exception in either leaves 0 here.
    m_masterNearOf = master.generation();
    m_masterNearTolerance = d;

    // The master comes in as a finished square, but the processing image is spread by the first
    // pass only, so d goes along for this one.
    const detail::DifferenceJob difference{master.rows(),
                                           {moved.words, moved.stride},
                                           {masterSquare.words, masterSquare.stride},
                                           {processingNear.words, processingNear.stride},
                                           a,
                                           d,
                                           missing,
                                           extra};
    // Covers the image's full height, not just the area, because rows outside it must be written
    // black. With d = 2 a row is costed at 7 area widths plus one row of each output.
    const detail::RowWork differing{detail::Work::Difference, size.height,
                                    std::size_t(2 * d + 3) * areaBytes + std::size_t(missing.stride + extra.stride),
                                    options.threads};
    detail::forRowBands(differing, [&](int y0, int y1) { kernels.inspection.differenceRows(difference, y0, y1); });
}

}  // namespace qel::kernels
