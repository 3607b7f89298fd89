#include "widgets/QelROI.h"

#include "image/PixelArea.h"
#include "image/QelImage.h"
#include "widgets/QelSelectionWindow.h"

#include <QApplication>

#include <utility>

namespace {

// What GetRect gives while no area has been accepted.
const QelRect Unset{-1, -1, -1, -1};

// The corners the window opens with, on a picture of the given size.
std::pair<QPoint, QPoint> startCorners(const QelRect& r, QSize size)
{
    if (size.isEmpty())
        return {};
    if (r.isUnset() || !r.isFinite())
        return {QPoint(0, 0), QPoint(size.width() - 1, size.height() - 1)};
    const PixelArea area(r, PixelArea::within(size));
    return {area.first(), area.second()};
}

}  // namespace

QelROI::QelROI() : m_initial(Unset), m_accepted(Unset) {}

void QelROI::SetRect(const QelRect& rect)
{
    m_initial.setCorners(rect);
}

void QelROI::setSquare(bool square)
{
    m_square = square;
}

void QelROI::SelectRegion(const QelImage& image, int& status)
{
    status = 0;
    m_regionCount = 0;
    m_accepted = Unset;

    const QImage& picture = image.picture();
    const auto [first, second] = startCorners(m_initial, picture.size());
    QWidget* parent = m_dialogParent ? m_dialogParent.data() : QApplication::activeWindow();
    // On the heap and guarded: whatever happens to the parent during exec must not delete
    // the window twice.
    QPointer<QelSelectionWindow> window = new QelSelectionWindow(picture, first, second, m_square, parent);
    const int result = window->exec();
    if (!window)
        return;
    if (result == QDialog::Accepted && !picture.isNull()) {
        m_accepted = QelRect(window->first().x(), window->first().y(), window->second().x(), window->second().y());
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
    rect.setCorners(m_accepted);
}
