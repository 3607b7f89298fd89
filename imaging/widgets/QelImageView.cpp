/*
 * Draws a picture at a scale in device pixels per image pixel, with an origin that is the device
 * position of the picture's top left corner. Wheel, keys, drags and resizes change these two,
 * after which clampOrigin keeps the picture in the view, refreshHover finds the pixel under the
 * cursor again and a repaint is asked for. A paint maps device pixels back to image pixels by
 * nearest neighbour, either straight from the picture or through a kept grey sample of the visible
 * part, then lays marks, frames and the readout line over it. Thresholds and looks are applied
 * while painting, so changing them leaves the picture's pixels alone.
 */
#include "widgets/QelImageView.h"

#include "image/MonoRow.h"
#include "kernels/Kernels.h"
#include "kernels/RowBands.h"
#include "widgets/QelShortcutDescription.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr double MaxScale = 64.0;     // device pixels per image pixel
constexpr double MinScale = 1e-6;     // keeps a view of no size from dividing by zero
constexpr double WheelStep = 1.25;    // zoom factor of one wheel notch
const QColor Background(64, 64, 64);  // apart from both black and white pixels

// The product puts the same byte in all three channels: 0x80 * 0x010101 = 0x808080, which becomes
// 0xFF808080 with the opaque alpha.
constexpr QRgb greyToRgb(uchar v)
{
    return 0xFF000000u | (v * 0x010101u);
}

// White or black without a branch: noise would defeat the branch predictor.
constexpr QRgb bitToRgb(bool set)
{
    // Subtracting 1 from 0 wraps to all ones, which the mask cuts to 0x00FFFFFF for white;
    // subtracting 0 leaves black. Both get the opaque alpha.
    return 0xFF000000u | ((0u - static_cast<QRgb>(set)) & 0x00FFFFFFu);
}

// Fills rows [0, rows), each from the image row rowOf(r) and the columns in columnMap; a row
// that repeats the previous image row is copied instead of sampled again.
template <typename Rows, typename Pixel, typename RowOf>
void sample(const Rows& rowsOut, int rows, const QImage& picture, const std::vector<int>& columnMap, RowOf rowOf,
            Pixel pixel)
{
    const auto columns = columnMap.size();
    // Row maps clamp to 0 and up, so -1 matches no image row: output row 0 is sampled and the copy
    // from r - 1 has a row to read.
    int previous = -1;
    for (int r = 0; r < rows; ++r) {
        QRgb* out = rowsOut[r];
        const int sy = rowOf(r);
        if (sy == previous) {
            std::memcpy(out, rowsOut[r - 1], columns * sizeof(QRgb));
            continue;
        }
        previous = sy;
        const uchar* line = picture.constScanLine(sy);
        for (size_t c = 0; c < columns; ++c)
            out[c] = pixel(line, columnMap[c]);
    }
}

// The pixels of the image that the painter paints on, at device rect shown, when writing them
// there gives what drawing a 32-bit opaque image there would: an image of 32-bit pixels,
// reached by a translation of whole pixels, with no part of the rect clipped away. A paint of
// the screen then writes each pixel once, not into a buffer and again in a copy of it.
std::optional<std::pair<uchar*, qsizetype>> pixelsInPlace(QPainter& painter, const QRect& shown)
{
    // Each test below that fails sends the caller to its own buffer and drawImage, which gives the
    // same picture with one more copy.
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter.hasClipping())
        return std::nullopt;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image)
        return std::nullopt;
    const auto* image = static_cast<const QImage*>(device);
    // Both formats store an opaque pixel as 0xFFRRGGBB, the very value the samplers write, so no
    // conversion is needed.
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    const QTransform transform = painter.deviceTransform();
    // The painter's scale of 1 / ratio has to cancel against the device's own ratio. What remains
    // may be a shift, and it must be whole: at dx = 10.5 no image pixel would match a device
    // pixel, so such a shift is refused.
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    if (transform.type() > QTransform::TxTranslate || QPointF(offset) != QPointF(transform.dx(), transform.dy()))
        return std::nullopt;
    const QRect target = shown.translated(offset);
    // An empty system clip means that nothing is clipped. Otherwise the target must lie inside it
    // whole, because direct writes bypass the engine's clipping and would paint over pixels
    // outside the region.
    const QRegion clip = engine->systemClip();
    if (!image->rect().contains(target) || (!clip.isEmpty() && !QRegion(target).subtracted(clip).isEmpty()))
        return std::nullopt;
    // The engine holds the image detached while it paints: its bits are written, not shared.
    auto* bits = const_cast<uchar*>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    // The address of the target's first pixel, at 4 bytes a pixel, and the distance in bytes from
    // one row to the next, which is that of the whole image and not of the target.
    return std::pair{bits + stride * target.top() + qsizetype(target.left()) * 4, stride};
}

QString bitText(bool set)
{
    return set ? QStringLiteral("1 (white)") : QStringLiteral("0 (black)");
}

// The text must agree with what is painted, so a thresholded grey picture reads as a bit: with
// threshold 100 and high 200, the values 100 and 200 read white, 99 and 201 black. The point must
// lie inside the picture, as it is used unchecked.
QString valueText(const QImage& picture, std::optional<int> threshold, int high, QPoint p)
{
    const uchar* line = picture.constScanLine(p.y());
    if (threshold)
        return bitText(line[p.x()] >= *threshold && line[p.x()] <= high);
    switch (picture.format()) {
    case QImage::Format_Mono: return bitText(MonoRow::bit(line, p.x()));
    case QImage::Format_Grayscale8: return QString::number(line[p.x()]);
    default: {
        const QRgb rgb = picture.pixel(p);
        return QStringLiteral("R %1 G %2 B %3").arg(qRed(rgb)).arg(qGreen(rgb)).arg(qBlue(rgb));
    }
    }
}

}  // namespace

QelImageView::QelImageView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and the readout would not
    // follow the cursor.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not erase the widget before a paint, so paintEvent has to cover every device
    // pixel of the dirty area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    createActions();
    // The parts run whenever the readout is painted and read the members then, so a new picture,
    // threshold or scale needs no new registration.
    addReadoutPart(QStringLiteral("pixel"), [this](const std::optional<QPoint>& pixel) {
        if (!pixel)
            return QString();
        return QStringLiteral("x %1  y %2  %3")
            .arg(pixel->x())
            .arg(pixel->y())
            .arg(valueText(m_picture, m_threshold, m_high, *pixel));
    });
    // Without a pixel this part is empty too, so the whole line goes when the cursor leaves the
    // picture, unless another part has something to say.
    addReadoutPart(QStringLiteral("zoom"), [this](const std::optional<QPoint>& pixel) {
        return pixel ? QStringLiteral("zoom ") + zoomText(m_scale) : QString();
    });
}

// Makes the view's own commands in the order of the Command values, because action() uses the
// value as an index into m_commands. They must also be the first actions added to the widget:
// contextMenuEvent puts its separator after that many.
void QelImageView::createActions()
{
    struct Made {
        Command command;
        const char* name;
        QString text;
        QKeySequence shortcut;
        void (QelImageView::*run)();
    };
    const Made made[] = {
        {Command::Fit, "fit", tr("Fit to Window"), QKeySequence(Qt::CTRL | Qt::Key_0), &QelImageView::fitToWindow},
        {Command::ActualPixels, "actualPixels", tr("Actual Pixels"), QKeySequence(Qt::CTRL | Qt::Key_1),
         &QelImageView::showActualPixels},
        {Command::ZoomIn, "zoomIn", tr("Zoom In"), QKeySequence(Qt::CTRL | Qt::Key_Equal), &QelImageView::zoomIn},
        {Command::ZoomOut, "zoomOut", tr("Zoom Out"), QKeySequence(Qt::CTRL | Qt::Key_Minus), &QelImageView::zoomOut},
    };
    for (const Made& m : made) {
        auto* action = new QAction(m.text, this);
        action->setObjectName(QLatin1String(m.name));
        action->setShortcut(m.shortcut);
        describeShortcut(action);
        connect(action, &QAction::triggered, this, m.run);
        // A shortcut works only once its action belongs to a widget; this also puts the action in
        // actions(), from which the context menu is filled.
        addAction(action);
        m_commands.push_back(action);
        // Checks in debug builds that the table above follows the enum; a row out of place would
        // make action() return another command.
        Q_ASSERT(m_commands.size() == static_cast<size_t>(m.command) + 1);
    }
}

QAction* QelImageView::action(Command command) const
{
    return m_commands.at(static_cast<size_t>(command));
}

// The action joins the end of actions(), so it shows up below the separator the next time the menu
// opens. addAction does not take ownership: the action stays with its owner.
void QelImageView::addContextAction(QAction* action)
{
    describeShortcut(action);
    addAction(action);
}

void QelImageView::setPicture(const QImage& picture)
{
    showPicture(picture, std::nullopt);
}

// Keeps the grey picture and its band instead of making a binary one. As the kept samples do not
// depend on the band, moving the threshold over the same picture at the same view recolours them
// without reading the picture again.
void QelImageView::setThresholdedPicture(const QImage& grey, int threshold, int high)
{
    Q_ASSERT(grey.isNull() || grey.format() == QImage::Format_Grayscale8);
    showPicture(grey, threshold, high);
}

// A picture of the same size keeps the user's zoom and position, so that a sequence of frames does
// not jump; another size, or a view still fitted, is fitted anew.
void QelImageView::showPicture(const QImage& picture, std::optional<int> threshold, int high)
{
    const bool sameSize = picture.size() == m_picture.size();
    m_picture = picture;
    m_threshold = threshold;
    m_high = high;
    if (!sameSize || m_fitted)
        fitToWindow();
    refreshHover();
    // Needed even when the hovered pixel stays the same, since its value and the whole picture may
    // have changed.
    update();
}

const QColor QelImageView::WhiteTint(255, 150, 0);
const QColor QelImageView::BandColour(255, 0, 255);

// An underlay that is not 8-bit grey is dropped, because painting reads one byte per pixel from
// it. Its size is compared at paint time, so picture and underlay may be set in either order.
void QelImageView::setUnderlay(const QImage& grey)
{
    m_underlay = grey.format() == QImage::Format_Grayscale8 ? grey : QImage();
    update();
}

// Masks that do not match the picture are accepted here and skipped by markRows, which lets marks
// arrive before the picture they belong to.
void QelImageView::setMarks(Marks marks)
{
    m_marks = std::move(marks);
    update();
}

void QelImageView::setBinaryLook(const BinaryLook& look)
{
    m_look = look;
    // Painting reads the two tables and not the look itself, so they have to be made again with
    // each new look.
    makeLookColours();
    update();
}

// True when the grey value beneath has a say in the colour of a binary pixel. The equal sizes are
// what allows the painting loops to read the underlay at the picture's own row and column.
bool QelImageView::drawsOverGrey() const
{
    const bool binary = m_picture.format() == QImage::Format_Mono || m_threshold;
    return (m_look.overGrey || m_look.band > 0) && binary && m_underlay.size() == m_picture.size();
}

// Fills, for each grey value, the colour of a white and of a black pixel over it, so that painting
// is one table lookup per pixel. The band around bandThreshold wins over the tint: with
// bandThreshold 128 and band 2, greys 126 to 130 get BandColour in both tables.
void QelImageView::makeLookColours()
{
    // The mean rounded up: grey 100 under the tint 255, 150, 0 gives 178, 125, 50.
    const auto mix = [](int grey, int tint) { return (grey + tint + 1) / 2; };
    for (int g = 0; g < 256; ++g) {
        if (m_look.band > 0 && std::abs(g - m_look.bandThreshold) <= m_look.band) {
            m_whiteOver[g] = m_blackOver[g] = BandColour.rgb();
        } else if (m_look.overGrey) {
            m_whiteOver[g] = qRgb(mix(g, WhiteTint.red()), mix(g, WhiteTint.green()), mix(g, WhiteTint.blue()));
            m_blackOver[g] = greyToRgb(static_cast<uchar>(g));
        } else {
            // With a band but no grey beneath, the pixels outside the band stay plain white and
            // black.
            m_whiteOver[g] = greyToRgb(255);
            m_blackOver[g] = greyToRgb(0);
        }
    }
}

void QelImageView::setOverlays(QList<Overlay> overlays)
{
    m_overlays = std::move(overlays);
    update();
}

// The size in device pixels, fractions kept: 333 logical pixels at a ratio of 1.25 are 416.25.
// Scale and origin are in the same unit.
QSizeF QelImageView::deviceSize() const
{
    return QSizeF(size()) * devicePixelRatioF();
}

// The smaller ratio makes the whole picture visible: 1600 x 1000 pixels in an 800 x 600 view give
// min(0.5, 0.6) = 0.5. A null picture gets 1.0, as its size would be a divisor of zero.
double QelImageView::fitScale() const
{
    if (m_picture.isNull())
        return 1.0;
    const QSizeF area = deviceSize();
    return std::min(area.width() / m_picture.width(), area.height() / m_picture.height());
}

void QelImageView::fitToWindow()
{
    // Stays set until the user zooms or pans or showPixels moves the view; while it is set, a
    // resize or a new picture fits again.
    m_fitted = true;
    m_scale = std::max(fitScale(), MinScale);
    clampOrigin();
    refreshHover();
    update();
}

void QelImageView::zoomAt(QPointF pos, double factor)
{
    zoomToScale(pos, m_scale * factor);
}

void QelImageView::zoomIn()
{
    zoomAt(QRectF(rect()).center(), WheelStep);
}

// The exact inverse of zoomIn: 1.25 * 0.8 = 1, so one step each way returns to the same scale
// unless a limit cut one of them.
void QelImageView::zoomOut()
{
    zoomAt(QRectF(rect()).center(), 1 / WheelStep);
}

void QelImageView::showActualPixels()
{
    zoomToScale(QRectF(rect()).center(), 1.0);
}

// Moves the view to the given pixels and zooms in if they would be too small to see. The current
// scale is one of the candidates, so within MaxScale the view is not zoomed out. A null picture or
// an empty rectangle changes nothing.
void QelImageView::showPixels(const QRect& pixels)
{
    if (m_picture.isNull() || pixels.isEmpty())
        return;
    const QSizeF room = deviceSize();
    // The scale at which the area spans an eighth of the view along its tighter axis: 10 x 10
    // pixels in an 800 x 600 view give min(10, 7.5) = 7.5.
    const double eighth = std::min(room.width() / (8.0 * pixels.width()), room.height() / (8.0 * pixels.height()));
    const double scale = std::clamp(std::max({m_scale, 1.0, eighth}), MinScale, MaxScale);
    const QPointF centre = QRectF(pixels).center() + QPointF(0.5, 0.5);
    m_scale = scale;
    m_origin = QPointF(room.width(), room.height()) / 2 - centre * scale;
    m_fitted = false;
    clampOrigin();
    refreshHover();
    update();
}

// The image point in the middle of the view, from device = image * scale + origin solved for
// image: a view 800 wide with origin -400 and scale 2 gives x = (400 + 400) / 2 = 400.
QPointF QelImageView::centrePoint() const
{
    return (QPointF(deviceSize().width(), deviceSize().height()) / 2 - m_origin) / m_scale;
}

// Zooms about pos, a position in logical widget pixels, so that the image point under it stays put
// unless clampOrigin has to move the picture afterwards.
void QelImageView::zoomToScale(QPointF pos, double wanted)
{
    if (m_picture.isNull())
        return;
    // A picture larger than the view can be shrunk until it fits, a smaller one down to its actual
    // pixels: a fit of 0.25 gives the limit 0.25, a fit of 3 gives 1.
    const double minScale = std::max(std::min(fitScale(), 1.0), MinScale);
    const double scale = std::clamp(wanted, minScale, std::max(minScale, MaxScale));
    const QPointF device = pos * devicePixelRatioF();
    // Uses the old scale, so it must come before the assignment below. From scale 1 to 2 about
    // device x 300 with origin 100, the origin becomes 300 - 200 * 2 = -100, and image x 200 is at
    // 300 before and after.
    m_origin = device - (device - m_origin) * (scale / m_scale);
    m_scale = scale;
    m_fitted = false;
    clampOrigin();
    refreshHover();
    update();
}

// Has to follow each change of scale, origin, picture or view size. The rounding puts the
// picture's corner on a whole device pixel.
void QelImageView::clampOrigin()
{
    if (m_picture.isNull()) {
        m_origin = {};
        return;
    }
    const QSizeF area = deviceSize();
    auto clampAxis = [](double origin, double shown, double room) {
        // An axis with room to spare is centred: 500 shown in 800 start at 150.
        if (shown <= room)
            return std::round((room - shown) / 2);
        // A larger axis may be moved only until an edge of the picture meets that of the view:
        // 1000 shown in 800 keep the origin from -200 to 0, so no background shows on this axis.
        return std::round(std::clamp(origin, room - shown, 0.0));
    };
    m_origin.setX(clampAxis(m_origin.x(), m_picture.width() * m_scale, area.width()));
    m_origin.setY(clampAxis(m_origin.y(), m_picture.height() * m_scale, area.height()));
}

// The first device pixel whose centre lies at or past the left or top edge of image pixel i. It
// matches sourceIndex, which samples at centres: at scale 2.5 and origin 0, pixel 1 starts at
// device 2, whose centre 2.5 maps back to 1.
int QelImageView::firstDeviceIndex(int i, double origin) const
{
    return static_cast<int>(std::ceil(i * m_scale + origin - 0.5));
}

// Floor, not truncation: a position just left of the picture gives -1 and not 0, so pixelAt can
// tell it is outside. The result stays in floating point, so the callers can check or clamp it
// before they convert to int.
QPointF QelImageView::imagePointAt(QPointF pos) const
{
    const QPointF device = pos * devicePixelRatioF();
    return QPointF(std::floor((device.x() - m_origin.x()) / m_scale),
                   std::floor((device.y() - m_origin.y()) / m_scale));
}

std::optional<QPoint> QelImageView::pixelAt(QPointF pos) const
{
    if (m_picture.isNull())
        return std::nullopt;
    const QPointF p = imagePointAt(pos);
    if (p.x() < 0 || p.y() < 0 || p.x() >= m_picture.width() || p.y() >= m_picture.height())
        return std::nullopt;
    return p.toPoint();
}

// Gives the nearest edge pixel for a position outside the picture. A null picture gives (0, 0),
// which is no pixel of it, so a caller has to tell that case apart.
QPoint QelImageView::clampedPixelAt(QPointF pos) const
{
    if (m_picture.isNull())
        return {};
    const QPointF p = imagePointAt(pos);
    return QPoint(static_cast<int>(std::clamp(p.x(), 0.0, m_picture.width() - 1.0)),
                  static_cast<int>(std::clamp(p.y(), 0.0, m_picture.height() - 1.0)));
}

// The block of device pixels that shows these image pixels; QRect's right and bottom are
// inclusive, hence the start of the next pixel minus one.
QRect QelImageView::deviceRectOf(const QRect& pixels) const
{
    const int left = firstDeviceIndex(pixels.left(), m_origin.x());
    const int top = firstDeviceIndex(pixels.top(), m_origin.y());
    // When the picture is shrunk, a pixel may be sampled by no device pixel: at scale 0.25 and
    // origin 0, pixel 1 would run from 0 to -1. The maximum keeps it one device pixel wide, so
    // that a frame round it stays visible.
    const int right = std::max(left, firstDeviceIndex(pixels.right() + 1, m_origin.x()) - 1);
    const int bottom = std::max(top, firstDeviceIndex(pixels.bottom() + 1, m_origin.y()) - 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The same block in logical widget pixels; at a fractional ratio the edges are fractions.
QRectF QelImageView::widgetRectOf(const QRect& pixels) const
{
    const QRect device = deviceRectOf(pixels);
    const double ratio = devicePixelRatioF();
    return QRectF(device.left() / ratio, device.top() / ratio, device.width() / ratio, device.height() / ratio);
}

void QelImageView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    // Work in device pixels so the picture and the one-pixel frames land on whole pixels.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const QRect deviceArea(QPoint(0, 0), deviceSize().toSize());
    // Aligned outward, so that a device pixel touched only in part by the logical rectangle, as
    // happens at fractional ratios, is painted too.
    const QRect dirty = QRectF(QRectF(event->rect()).topLeft() * ratio, QRectF(event->rect()).size() * ratio)
                            .toAlignedRect()
                            .intersected(deviceArea);
    // The picture covers its part of the view whole: filling it first would write every pixel
    // of a large view twice.
    const QRect covered = m_picture.isNull() ? QRect() : visiblePicture().intersected(dirty);
    for (const QRect& part : QRegion(dirty).subtracted(covered))
        painter.fillRect(part, Background);
    if (!m_picture.isNull()) {
        // A picture that could not be painted for want of memory is replaced by the background, so
        // the area does not keep stale pixels.
        if (!paintPicture(painter, covered))
            painter.fillRect(covered, Background);
        paintOverlays(painter);
    }
    // The readout is laid out with the widget's font in logical pixels, so the device scale must
    // be gone first. It is painted last, to lie over the frames.
    painter.resetTransform();
    paintReadout(painter);
}

// The image column or row under the centre of a device pixel: at scale 2 and origin 10, device 13
// gives floor(3.5 / 2) = 1. The clamp keeps the index inside the picture where rounding, or the
// one pixel that deviceRectOf guarantees, goes past an edge.
int QelImageView::sourceIndex(int device, double origin, int max) const
{
    const double s = std::floor((device + 0.5 - origin) / m_scale);
    return static_cast<int>(std::clamp(s, 0.0, double(max)));
}

// Returns the visible part of the grey picture, one byte per device pixel, sampled again only when
// picture, scale, origin or visible part changed. It covers all that is visible, not just the
// dirty part, so later small repaints find it ready. The callback runs only for samples made anew,
// on the thread of its band, and so may run on several threads at once. A null result means there
// is no memory for it.
const QImage& QelImageView::greySample(const QRect& visible, const std::function<void(int, int)>& sampled)
{
    const SampleKey key{m_picture.cacheKey(), visible, m_scale, m_origin};
    if (key == m_sampleKey && m_sample.size() == visible.size())
        return m_sample;
    // Cleared before anything is written, so that samples left half done or not allocated are not
    // taken for valid at the next paint.
    m_sampleKey = {};
    if (m_sample.size() != visible.size())
        m_sample = QImage(visible.size(), QImage::Format_Grayscale8);
    if (m_sample.isNull())
        return m_sample;  // no memory: the paint samples the picture itself
    std::vector<int> columns(static_cast<size_t>(visible.width()));
    for (int c = 0; c < visible.width(); ++c)
        columns[static_cast<size_t>(c)] = sourceIndex(visible.left() + c, m_origin.x(), m_picture.width() - 1);
    // The processor's prefetcher stops at every 4 KiB page, and a row of a large picture is a
    // page or more: the next row's bytes are asked for while this row is sampled. The rows of
    // a large view are sampled in bands on several threads, as a picture just read comes from
    // memory, not from the cache.
    const auto rowOf = [&](int r) { return sourceIndex(visible.top() + r, m_origin.y(), m_picture.height() - 1); };
    // The column map never falls, so its first and last entries bound the bytes read from a row;
    // only that span is prefetched.
    const qsizetype firstByte = columns.front();
    const qsizetype endByte = columns.back() + 1;
    // Taken once before the bands start: bits() may detach the image, which must not happen while
    // several threads write to it.
    uchar* const sampleBits = m_sample.bits();
    const qsizetype sampleStride = m_sample.bytesPerLine();
    const uchar* const pictureBits = m_picture.constBits();
    const qsizetype pictureStride = m_picture.bytesPerLine();
    const auto line = [&](int sy) { return pictureBits + pictureStride * sy; };
    // What the caller does with a band counts as part of it: display pixels, 4 bytes a sample.
    const size_t bytesPerRow = static_cast<size_t>(endByte - firstByte) + columns.size() * (sampled ? 5 : 1);
    const qel::kernels::detail::RowWork work{qel::kernels::detail::Work::Sample, visible.height(), bytesPerRow, 0};
    qel::kernels::detail::forRowBands(work, [&](int r0, int r1) {
        // Each band starts afresh and samples its first row, since the row above belongs to
        // another band and may not be written yet.
        int previous = -1;
        for (int r = r0; r < r1; ++r) {
            uchar* out = sampleBits + sampleStride * r;
            const int sy = rowOf(r);
            if (sy == previous) {
                std::memcpy(out, out - sampleStride, columns.size());
                continue;
            }
            previous = sy;
            // At scales above 1 the next row often repeats the same image row and will be copied,
            // so there is nothing to fetch.
            if (r + 1 < r1 && rowOf(r + 1) != sy) {
                const uchar* next = line(rowOf(r + 1));
                for (qsizetype at = firstByte; at < endByte; at += 64)
                    __builtin_prefetch(next + at);
            }
            const uchar* in = line(sy);
            for (size_t c = 0; c < columns.size(); ++c)
                out[c] = in[columns[c]];
        }
        if (sampled)
            sampled(r0, r1);
    });
    // Set only after all the bands are done, when every row of the sample holds valid data.
    m_sampleKey = key;
    return m_sample;
}

// Needs a picture that is not null: deviceRectOf would still give one device pixel for an empty
// one, which is why paintEvent checks first.
QRect QelImageView::visiblePicture() const
{
    return deviceRectOf(QRect(0, 0, m_picture.width(), m_picture.height()))
        .intersected(QRect(QPoint(0, 0), deviceSize().toSize()));
}

// Paints the part of the picture in shown, given in device pixels, and returns false only when no
// buffer could be had. It picks one of several sources for the pixels, which all write to the same
// rows, and then lays the marks over them.
bool QelImageView::paintPicture(QPainter& painter, const QRect& shown)
{
    if (shown.isEmpty())
        return true;
    const QRect visible = visiblePicture();
    const auto inPlace = pixelsInPlace(painter, shown);
    // The buffer grows to the largest part asked for in each direction and is not shrunk, so that
    // repaints of changing size do not allocate each time.
    if (!inPlace && (m_buffer.width() < shown.width() || m_buffer.height() < shown.height()))
        m_buffer = QImage(std::max(m_buffer.width(), shown.width()), std::max(m_buffer.height(), shown.height()),
                          QImage::Format_RGB32);
    if (!inPlace && m_buffer.isNull())
        return false;  // no memory for the buffer
    const PixelRows out =
        inPlace ? PixelRows{inPlace->first, inPlace->second} : PixelRows{m_buffer.bits(), m_buffer.bytesPerLine()};

    const int maxX = m_picture.width() - 1;
    const int maxY = m_picture.height() - 1;
    // Holds the image column for each column of shown. markRows reads the same map, so it must be
    // filled before that call.
    m_columnMap.resize(static_cast<size_t>(shown.width()));
    for (int c = 0; c < shown.width(); ++c)
        m_columnMap[static_cast<size_t>(c)] = sourceIndex(shown.left() + c, m_origin.x(), maxX);
    auto rowOf = [&](int r) { return sourceIndex(shown.top() + r, m_origin.y(), maxY); };
    const int threshold = m_threshold.value_or(0);
    const int high = m_high;

    // Whether an image pixel of a binary picture, or of a grey one shown thresholded, is white.
    // Thresholding commutes with nearest-neighbour sampling: only the sampled pixels are
    // thresholded.
    const auto thresholdedBit = [threshold, high](const uchar* line, int x) {
        return line[x] >= threshold && line[x] <= high;
    };
    // For an underlay that is a separate picture: the binary pixel picks the table and the grey
    // one the entry in it.
    const auto overGrey = [&](auto isWhite) {
        // One image row of each picture for every row shown; the grey picks the colour.
        const auto columns = m_columnMap.size();
        for (int r = 0; r < shown.height(); ++r) {
            QRgb* row = out[r];
            const int sy = rowOf(r);
            const uchar* bits = m_picture.constScanLine(sy);
            const uchar* grey = m_underlay.constScanLine(sy);
            for (size_t c = 0; c < columns; ++c) {
                const int x = m_columnMap[c];
                row[c] = (isWhite(bits, x) ? m_whiteOver : m_blackOver)[grey[x]];
            }
        }
    };
    const auto blackAndWhite = [&](auto isWhite) {
        sample(out, shown.height(), m_picture, m_columnMap, rowOf,
               [isWhite](const uchar* line, int x) { return bitToRgb(isWhite(line, x)); });
    };

    // A grey picture, shown as it is or thresholded (over itself for the looks), is painted
    // from its kept samples: they are the pixels that sampling the picture would give.
    const bool overItself = drawsOverGrey() && m_underlay.cacheKey() == m_picture.cacheKey();
    // Where shown starts within the kept samples, which begin at the corner of the visible part.
    const QPoint at = shown.topLeft() - visible.topLeft();
    const qel::kernels::GreyBand band{threshold, high};
    // Null stands for a plain grey picture; otherwise the band makes the display pixels white or
    // black.
    const qel::kernels::GreyBand* shownBand = m_threshold ? &band : nullptr;
    // The display pixels of the kept samples' rows [r0, r1), those of them that are shown.
    const auto display = [&](int r0, int r1, int threads) {
        // Bands are cut by the visible part, which may reach beyond shown, so rows outside it are
        // left out: they have no place in the output.
        const int top = std::max(r0, at.y());
        const int bottom = std::min(r1, at.y() + shown.height());
        if (top < bottom)
            qel::kernels::toDisplay({m_sample.constScanLine(top) + at.x(), m_sample.bytesPerLine()},
                                    {reinterpret_cast<quint32*>(out[top - at.y()]), out.stride},
                                    {shown.width(), bottom - top}, shownBand, {qel::kernels::activeTarget(), threads});
    };
    // Samples made anew for the plain look are shown band by band while they are in the cache.
    std::atomic<bool> shownWhileSampled = false;
    // Runs on the thread of a band, so the conversion itself stays on one thread. Bands write
    // separate rows; the flag they share is atomic.
    const auto showBand = [&](int r0, int r1) {
        display(r0, r1, 1);
        shownWhileSampled = true;
    };
    // The call to greySample comes last, so samples are made only for a grey picture that will use
    // them. The looks pass no callback, as their colours come from the tables in the loop below.
    const bool fromKept =
        m_picture.format() == QImage::Format_Grayscale8 && (overItself || !drawsOverGrey())
        && !greySample(visible, drawsOverGrey() ? std::function<void(int, int)>() : showBand).isNull();
    const uchar* kept = m_sample.isNull() ? nullptr : m_sample.constScanLine(at.y()) + at.x();
    if (fromKept && overItself) {
        const int columns = shown.width();  // a local bound, so that the loop is vectorized
        for (int r = 0; r < shown.height(); ++r) {
            const uchar* in = kept + m_sample.bytesPerLine() * r;
            // Picture and underlay are the same here, so one sample both decides white or black
            // and picks the table entry.
            std::transform(in, in + columns, out[r],
                           [&](uchar v) { return (v >= threshold && v <= high ? m_whiteOver : m_blackOver)[v]; });
        }
    } else if (fromKept) {
        // The flag is still false when the samples were reused, as greySample then returns without
        // calling back; they are converted here in one go.
        if (!shownWhileSampled)
            display(at.y(), at.y() + shown.height(), 0);
    } else if (drawsOverGrey()) {
        // Without a threshold, drawsOverGrey holds only for a Mono picture, so its pixels can be
        // read as bits.
        if (m_threshold)
            overGrey(thresholdedBit);
        else
            overGrey(MonoRow::bit);
    } else {
        switch (m_picture.format()) {
        case QImage::Format_Mono: blackAndWhite(MonoRow::bit); break;
        case QImage::Format_Grayscale8:
            if (m_threshold)
                blackAndWhite(thresholdedBit);
            else
                sample(out, shown.height(), m_picture, m_columnMap, rowOf,
                       [](const uchar* line, int x) { return greyToRgb(line[x]); });
            break;
        default:
            // Other formats are read as 4 bytes per pixel, so a picture that is neither Mono nor
            // Grayscale8 must be a 32-bit one.
            sample(out, shown.height(), m_picture, m_columnMap, rowOf,
                   [](const uchar* line, int x) { return reinterpret_cast<const QRgb*>(line)[x]; });
            break;
        }
    }
    // After the picture, because faint marks blend with the pixels beneath, and before the buffer
    // is drawn, so that they are part of it.
    markRows(out, shown.height(), rowOf);
    // The source rectangle is needed because the buffer may be larger than shown and hold old
    // pixels beyond it.
    if (!inPlace)
        painter.drawImage(shown.topLeft(), m_buffer, QRect(QPoint(0, 0), shown.size()));
    return true;
}

// Colours the rows already painted, at the marked pixels. The first and second masks must both be
// Mono and of the picture's size, else nothing is marked; the faint mask is optional. Where both
// masks are set, the first one's colour wins.
void QelImageView::markRows(const PixelRows& out, int rows, const std::function<int(int)>& rowOf)
{
    const auto fits = [this](const QImage& mask) {
        return mask.format() == QImage::Format_Mono && mask.size() == m_picture.size();
    };
    if (!fits(m_marks.first) || !fits(m_marks.second))
        return;
    const bool faint = fits(m_marks.faint);
    const QRgb first = m_marks.firstColour.rgb();
    const QRgb second = m_marks.secondColour.rgb();
    // A third of the colour over two thirds of what is beneath, channel by channel.
    const auto faintly = [](QRgb colour, QRgb beneath) {
        // For one channel, a colour of 255 over 60 gives (255 + 120) / 3 = 125.
        return qRgb((qRed(colour) + 2 * qRed(beneath)) / 3, (qGreen(colour) + 2 * qGreen(beneath)) / 3,
                    (qBlue(colour) + 2 * qBlue(beneath)) / 3);
    };
    const auto columns = m_columnMap.size();
    const QPoint offset = m_marks.offset;
    for (int r = 0; r < rows; ++r) {
        // The offset moves the marks over the picture: with offset x 3, image column 10 shows mask
        // column 7. Rows and columns that fall outside the mask are skipped, not wrapped.
        const int sy = rowOf(r) - offset.y();
        if (sy < 0 || sy >= m_picture.height())
            continue;
        const uchar* firstRow = m_marks.first.constScanLine(sy);
        const uchar* secondRow = m_marks.second.constScanLine(sy);
        const uchar* faintRow = faint ? m_marks.faint.constScanLine(sy) : nullptr;
        QRgb* row = out[r];
        for (size_t c = 0; c < columns; ++c) {
            const int x = m_columnMap[c] - offset.x();
            if (x < 0 || x >= m_picture.width())
                continue;
            const bool isFirst = MonoRow::bit(firstRow, x);
            if (!isFirst && !MonoRow::bit(secondRow, x))
                continue;
            const QRgb colour = isFirst ? first : second;
            row[c] = faintRow != nullptr && MonoRow::bit(faintRow, x) ? faintly(colour, row[c]) : colour;
        }
    }
}

void QelImageView::paintOverlays(QPainter& painter) const
{
    const QRect image(0, 0, m_picture.width(), m_picture.height());
    for (const QList<Overlay>* overlays : {&m_marks.frames, &m_overlays})
        for (const Overlay& overlay : *overlays) {
            // An overlay that reaches past the picture gets its frame along the picture's edge
            // there: columns -5 to 5 are framed as 0 to 5. One that lies outside altogether is
            // skipped.
            const QRect pixels = overlay.pixels.intersected(image);
            if (pixels.isEmpty())
                continue;
            // Four one-pixel strips on the outermost device pixels of the covered block, so the
            // frame lies on the corner pixels themselves.
            const QRect d = deviceRectOf(pixels);
            painter.fillRect(QRect(d.left(), d.top(), d.width(), 1), overlay.colour);
            painter.fillRect(QRect(d.left(), d.bottom(), d.width(), 1), overlay.colour);
            painter.fillRect(QRect(d.left(), d.top(), 1, d.height()), overlay.colour);
            painter.fillRect(QRect(d.right(), d.top(), 1, d.height()), overlay.colour);
        }
}

// Asks each part for its text at every paint of the readout, so parts should be quick. They get no
// pixel when the cursor is off the picture, and empty texts are left out so that no double gaps
// appear.
QString QelImageView::readoutText() const
{
    const std::optional<QPoint> pixel = m_picture.isNull() ? std::nullopt : m_hover;
    QStringList texts;
    for (const NamedPart& named : m_readoutParts) {
        const QString text = named.part(pixel);
        if (!text.isEmpty())
            texts << text;
    }
    return texts.join(QStringLiteral("  "));
}

// A name already present has its function replaced and keeps its place, whatever before says. A
// new part goes in front of the one named before, or to the end when that is empty or not found.
void QelImageView::addReadoutPart(const QString& name, ReadoutPart part, const QString& before)
{
    const auto same = std::find_if(m_readoutParts.begin(), m_readoutParts.end(),
                                   [&](const NamedPart& named) { return named.name == name; });
    if (same != m_readoutParts.end()) {
        same->part = std::move(part);
        update();
        return;
    }
    const auto at = std::find_if(m_readoutParts.begin(), m_readoutParts.end(),
                                 [&](const NamedPart& named) { return !before.isEmpty() && named.name == before; });
    m_readoutParts.insert(at, NamedPart{name, std::move(part)});
    update();
}

QString QelImageView::zoomText(double scale)
{
    // Whole percents from 100% up; below, three figures tell the steps of the wheel apart.
    const double percent = scale * 100;
    // A scale of 1.5625 reads 156%, one of 0.512 reads 51.2%.
    return (percent >= 100 ? QString::number(std::lround(percent)) : QString::number(percent, 'g', 3))
           + QLatin1Char('%');
}

void QelImageView::paintReadout(QPainter& painter) const
{
    const QString text = readoutText();
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(font());
    const int margin = 3;
    QRect box(0, 0, metrics.horizontalAdvance(text) + 2 * margin, metrics.height() + 2 * margin);
    // The bottom left corner is fixed, so the box grows to the right with its text.
    box.moveBottomLeft(rect().bottomLeft());
    painter.fillRect(box, QColor(0, 0, 0, 180));
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(margin, margin, -margin, -margin), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void QelImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A zoomed view keeps its scale and only has its origin brought back within the new limits.
    if (m_fitted)
        fitToWindow();
    else
        clampOrigin();
}

void QelImageView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0 || m_picture.isNull()) {
        // Lets the parent have the event, so that a scroll area around the view still scrolls.
        event->ignore();
        return;
    }
    // Stored before the zoom, which looks up the hovered pixel again from this position.
    m_mousePos = event->position();
    // One notch is 120 units, and finer wheels send less: 60 gives 1.25^0.5, about 1.118, so two
    // halves make one notch; -120 gives 0.8.
    zoomAt(event->position(), std::pow(WheelStep, delta / 120.0));
    event->accept();
}

void QelImageView::mousePressEvent(QMouseEvent* event)
{
    if (m_panButtons.testFlag(event->button()) && !m_picture.isNull()) {
        // A value here means a pan is under way; the move and release handlers go by it.
        m_panFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void QelImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_panFrom) {
        // Positions are logical and the origin is in device pixels, hence the ratio. The start is
        // then moved up to the cursor, so each event adds just its own step.
        const QPointF step = (event->position() - *m_panFrom) * devicePixelRatioF();
        m_panFrom = event->position();
        m_origin += step;
        m_fitted = false;
        clampOrigin();
        update();
    }
    m_mousePos = event->position();
    // During a pan this must follow the change of origin, or the readout would name the pixel that
    // was under the cursor before the step.
    refreshHover();
    QWidget::mouseMoveEvent(event);
}

void QelImageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_panFrom && m_panButtons.testFlag(event->button())) {
        m_panFrom.reset();
        unsetCursor();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Qt's own handler would pass a double click on as a press; this one does not, so no pan starts
// with it.
void QelImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    fitToWindow();
    event->accept();
}

void QelImageView::keyPressEvent(QKeyEvent* event)
{
    // Modifiers are not looked at here; the Ctrl combinations are shortcuts of the actions. Other
    // keys go to the base class, so that the parent can have them.
    switch (event->key()) {
    case Qt::Key_F:
    case Qt::Key_0: fitToWindow(); break;
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomIn(); break;
    case Qt::Key_Minus: zoomOut(); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void QelImageView::leaveEvent(QEvent* event)
{
    // Without a position there is no hovered pixel, and the built-in parts of the readout
    // disappear.
    m_mousePos.reset();
    refreshHover();
    QWidget::leaveEvent(event);
}

void QelImageView::contextMenuEvent(QContextMenuEvent* event)
{
    // One menu for the view's life: assistive technology keeps the entry it made for an action
    // tied to the menu that first showed it, so a menu made anew at each opening would offer
    // dead entries from the second opening on.
    if (!m_menu)
        m_menu = new QMenu(this);
    // Removes the entries but deletes only what the menu itself owns, such as the old separator;
    // the actions belong to others and are added again below.
    m_menu->clear();
    const QList<QAction*> all = actions();
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The view's own commands come first in the list, so the separator lands before the first
        // added action, and is missing when there is none.
        if (i == static_cast<qsizetype>(m_commands.size()))
            m_menu->addSeparator();
        m_menu->addAction(all[i]);
    }
    m_menu->exec(event->globalPos());
    event->accept();
}

// Finds the pixel under the last known cursor position again, for when the picture moves beneath a
// cursor that does not. It asks for a repaint only when the pixel changed, so moves within one
// enlarged pixel cost nothing.
void QelImageView::refreshHover()
{
    const std::optional<QPoint> hover = m_mousePos ? pixelAt(*m_mousePos) : std::nullopt;
    if (hover != m_hover) {
        m_hover = hover;
        update();
    }
}
