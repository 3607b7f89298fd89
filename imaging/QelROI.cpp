/*
 * Keeps two rectangles around a modal selection window: the one it opens with and the one last
 * accepted. SetRect and setSquare prepare the next SelectRegion, which first forgets the previous
 * outcome, then runs the window and stores its corners if they were accepted. RegionCount and
 * GetRect read that outcome afterwards. In both rectangles four corners of -1 mean that there is
 * no area.
 */
#include "QelROI.h"

#include "QelImage.h"
#include "QelSelectionWindow.h"

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

void setUnset(QelRect& rect)
{
    rect.setX1(-1);
    rect.setY1(-1);
    rect.setX2(-1);
    rect.setY2(-1);
}

void copyCorners(const QelRect& from, QelRect& to)
{
    to.setX1(from.X1());
    to.setY1(from.Y1());
    to.setX2(from.X2());
    to.setY2(from.Y2());
}

bool finite(const QelRect& r)
{
    return std::isfinite(r.X1()) && std::isfinite(r.Y1()) && std::isfinite(r.X2()) && std::isfinite(r.Y2());
}

// Clamping comes before rounding, so the result stays within 0 to size - 1: for size 100, -3 gives
// 0, 41.5 gives 42 and 99.6 gives 99. The size must be at least 1 and v not NaN; startCorners sees
// to both.
int pixelIndex(double v, int size)
{
    return static_cast<int>(std::lround(std::clamp(v, 0.0, size - 1.0)));
}

// The corners the window opens with, on a picture of the given size.
std::pair<QPoint, QPoint> startCorners(const QelRect& r, QSize size)
{
    if (size.isEmpty())
        return {};
    if (r.isUnset() || !finite(r))
        return {QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1)};
    return {QPoint(pixelIndex(r.X1(), size.width()), pixelIndex(r.Y1(), size.height())),
            QPoint(pixelIndex(r.X2(), size.width()), pixelIndex(r.Y2(), size.height()))};
}

} // namespace

QelROI::QelROI()
{
    setUnset(m_initial);
    setUnset(m_accepted);
}

void QelROI::SetRect(const QelRect& rect)
{
    copyCorners(rect, m_initial);
}

void QelROI::setSquare(bool square)
{
    m_square = square;
}

void QelROI::SelectRegion(const QelImage& image, int& status)
{
    status = 0;
    m_regionCount = 0;
    setUnset(m_accepted);

    const QImage& picture = image.picture();
    const auto [first, second] = startCorners(m_initial, picture.size());
    QWidget* parent = m_dialogParent ? m_dialogParent.data() : QApplication::activeWindow();
    // On the heap and guarded: whatever happens to the parent during exec must not delete
    // the window twice.
    QPointer<QelSelectionWindow> window = new QelSelectionWindow(picture, first, second, m_square, parent);
    const int result = window->exec();
    // A null guard means the window was destroyed during exec, for example along with its parent.
    // The outcome then stays at status 0 with no area.
    if (!window)
        return;
    if (result == QDialog::Accepted && !picture.isNull()) {
        m_accepted.setX1(window->first().x());
        m_accepted.setY1(window->first().y());
        m_accepted.setX2(window->second().x());
        m_accepted.setY2(window->second().y());
        m_regionCount = 1;
        status = 1;
    }
    delete window.data();
}

int QelROI::RegionCount() const
{
    return m_regionCount;
}

void QelROI::GetRect(QelRect& rect) const
{
    copyCorners(m_accepted, rect);
}
