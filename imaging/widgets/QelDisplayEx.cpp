#include "widgets/QelDisplayEx.h"

#include "image/PixelArea.h"
#include "image/QelError.h"
#include "image/QelImage.h"
#include "image/QelRect.h"
#include "widgets/Twips.h"

#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

const QColor InitialColour(255, 0, 0);

// Twips to a size in pixels; a negative (or not a number) size becomes zero.
int sizeInPixels(float twips, double dpi)
{
    return twips > 0 ? Twips::toPixels(twips, dpi) : 0;
}

}  // namespace

QelDisplayEx::QelDisplayEx(QWidget* parent)
    : QWidget(parent), m_view(new QelImageView(this)), m_drawColour(InitialColour)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    // Its keys only zoom the picture: a click gives it the focus, Tab passes it by, so that the
    // host window's Tab order is that of its own controls.
    m_view->setFocusPolicy(Qt::ClickFocus);
    m_view->setObjectName(QStringLiteral("view"));
    m_view->setAccessibleName(QStringLiteral("Image display"));
}

QelDisplayEx::~QelDisplayEx() = default;

void QelDisplayEx::Init()
{
    m_view->setPicture(QImage());
    m_drawColour = InitialColour;
    ClearGraphics();
}

void QelDisplayEx::SetImage(const QelImage& image)
{
    // A binarization still being finished is shown at once from its grey pixels: the view
    // samples only what it shows.
    const QelPendingPicture* pending = image.pendingPicture();
    if (const QelPendingPicture::Thresholded* source = pending ? pending->thresholded() : nullptr)
        m_view->setThresholdedPicture(source->grey, source->threshold, source->high);
    else
        m_view->setPicture(image.picture());
}

void QelDisplayEx::ClearGraphics()
{
    m_drawings.clear();
    showOverlays();
}

void QelDisplayEx::setDrawColor(int colour)
{
    if (colour < 0 || colour > 0xFFFFFF)
        throw QelError(QelError::InvalidArgument,
                       QStringLiteral("%1 is not a colour (red + 256 * green + 65536 * blue).").arg(colour));
    m_drawColour = QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

void QelDisplayEx::DrawRect(int index, const QelRect& rect)
{
    if (index < 0)
        throw QelError(QelError::InvalidArgument, QStringLiteral("Drawing number %1 is not possible.").arg(index));
    if (rect.isUnset() || !rect.isFinite()) {
        m_drawings.erase(index);
    } else {
        // Far-off corners stay just outside the picture, so that the frame is cut where it ends.
        m_drawings[index] = {PixelArea(rect).pixels(), m_drawColour};
    }
    showOverlays();
}

void QelDisplayEx::showOverlays()
{
    QList<QelImageView::Overlay> overlays;
    for (const auto& [index, overlay] : m_drawings)
        overlays.append(overlay);
    m_view->setOverlays(std::move(overlays));
}

float QelDisplayEx::Left() const
{
    return static_cast<float>(Twips::fromPixels(x(), logicalDpiX()));
}

float QelDisplayEx::Top() const
{
    return static_cast<float>(Twips::fromPixels(y(), logicalDpiY()));
}

void QelDisplayEx::setLeft(float twips)
{
    move(Twips::toPixels(twips, logicalDpiX()), y());
}

void QelDisplayEx::setTop(float twips)
{
    move(x(), Twips::toPixels(twips, logicalDpiY()));
}

void QelDisplayEx::setWidth(float twips)
{
    resize(sizeInPixels(twips, logicalDpiX()), height());
}

void QelDisplayEx::setHeight(float twips)
{
    resize(width(), sizeInPixels(twips, logicalDpiY()));
}

void QelDisplayEx::addContextAction(QAction* action)
{
    m_view->addContextAction(action);
}

void QelDisplayEx::addReadoutPart(const QString& name, QelImageView::ReadoutPart part, const QString& before)
{
    m_view->addReadoutPart(name, std::move(part), before);
}

void QelDisplayEx::updateReadout()
{
    m_view->updateReadout();
}

void QelDisplayEx::setUnderlay(const QImage& grey)
{
    m_view->setUnderlay(grey);
}

void QelDisplayEx::setBinaryLook(const QelImageView::BinaryLook& look)
{
    m_view->setBinaryLook(look);
}

void QelDisplayEx::setMarks(QelImageView::Marks marks)
{
    m_view->setMarks(std::move(marks));
}

void QelDisplayEx::showPixels(const QRect& pixels)
{
    m_view->showPixels(pixels);
}
