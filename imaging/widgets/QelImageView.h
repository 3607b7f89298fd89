#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QAction;
class QMenu;

// Shows one picture (Format_Mono, Format_Grayscale8 or Format_RGB32) scaled to fit with its
// aspect ratio kept, with nearest-neighbour sampling so binary pixels stay crisp.
// The mouse wheel zooms about the cursor, dragging with a pan button pans, F, 0 or a double
// click fits the picture again, + and - zoom about the centre. The view's commands (fit, one
// image pixel per screen pixel, zoom in and out) are actions with shortcuts that work anywhere
// in the view's window, and are listed in its context menu. A line at the bottom left reads
// out the pixel under the cursor, its value and the zoom.
//
// Only the visible part is sampled, at the shown scale, into a buffer of the widget's size,
// so the cost of a paint depends on the widget, not on the picture. The samples of a grey
// picture are kept until the picture, the zoom or the pan changes, so that showing it at
// another threshold reads only them.
//
// Geometry is kept in device pixels: the scale is device pixels per image pixel and the
// origin is where the left/top edge of image pixel (0, 0) lies. Device column c shows image
// column floor((c + 0.5 - originX) / scale), and likewise for rows.
class QelImageView : public QWidget {
    Q_OBJECT
public:
    // A frame around a block of image pixels, corners included, one device pixel wide.
    struct Overlay {
        QRect pixels;
        QColor colour;
    };

    // How a binary picture is drawn over the grey picture it was made from (setUnderlay). The
    // default draws the binary picture alone, black and white.
    struct BinaryLook {
        // White pixels a translucent colour over their grey, black pixels their grey.
        bool overGrey = false;
        // Pixels whose grey lies within band of bandThreshold (inclusive) in the band colour;
        // no band when band is 0.
        int band = 0;
        int bandThreshold = 0;
        bool operator==(const BinaryLook&) const = default;
    };
    static const QColor WhiteTint;  // over the grey, at half strength
    static const QColor BandColour;

    // Pixels marked over the picture, drawn only while the masks have the picture's size: the
    // white pixels of each Format_Mono mask in its colour (first over second), those also white
    // in faint only at a third of the colour's strength over what is beneath; and frames. Mask
    // pixel (x, y) lies over picture pixel (x, y) + offset.
    struct Marks {
        QImage first;
        QImage second;
        QImage faint;
        QColor firstColour;
        QColor secondColour;
        QPoint offset;
        QList<Overlay> frames;
    };

    // The view's own commands, in the order of the context menu.
    enum class Command { Fit, ActualPixels, ZoomIn, ZoomOut };

    // A part of the readout line, asked at each paint with the image pixel under the cursor
    // (none when the cursor is off the picture). An empty text leaves the part out.
    using ReadoutPart = std::function<QString(const std::optional<QPoint>& pixel)>;

    explicit QelImageView(QWidget* parent = nullptr);

    // Shares the picture (no pixel copy). A picture of another size is fitted anew; one of
    // the same size keeps the zoom and pan. A null picture shows an empty view.
    void setPicture(const QImage& picture);
    // Shows a Format_Grayscale8 picture as the binary picture it gives at threshold (white
    // where threshold <= grey <= high), sampling only the pixels on show, so that a
    // binarization of any size is on the screen at once. Size and zoom behave as for setPicture.
    void setThresholdedPicture(const QImage& grey, int threshold, int high = 255);
    // The picture on show; the grey one while it is shown thresholded.
    const QImage& picture() const { return m_picture; }
    // The threshold at which picture() is shown, or none when it is shown as it is, and the
    // top of the band shown white with it.
    std::optional<int> threshold() const { return m_threshold; }
    int thresholdHigh() const { return m_high; }

    // The grey picture beneath a binary picture, shared; used only while it has the picture's
    // size and the picture is binary. A null picture removes it.
    void setUnderlay(const QImage& grey);
    const QImage& underlay() const { return m_underlay; }
    void setBinaryLook(const BinaryLook& look);
    const BinaryLook& binaryLook() const { return m_look; }

    void setOverlays(QList<Overlay> overlays);
    const QList<Overlay>& overlays() const { return m_overlays; }
    void setMarks(Marks marks);
    const Marks& marks() const { return m_marks; }

    // Mouse buttons that pan when dragged.
    void setPanButtons(Qt::MouseButtons buttons) { m_panButtons = buttons; }

    void fitToWindow();
    // Zooms by factor keeping the image point under the widget position pos in place.
    void zoomAt(QPointF pos, double factor);
    // Zoom by one wheel notch about the centre of the view.
    void zoomIn();
    void zoomOut();
    // Shows one image pixel per device pixel, keeping the image point at the centre in place.
    void showActualPixels();
    // Centres a block of image pixels in the view, zoomed in (never out) until it is large
    // enough to see: at least one device pixel per image pixel and an eighth of the view,
    // within the zoom's limits.
    void showPixels(const QRect& pixels);
    bool isFitted() const { return m_fitted; }
    // Device pixels per image pixel.
    double scale() const { return m_scale; }
    // The image point at the centre of the view, in image pixels (fractions included).
    QPointF centrePoint() const;

    QAction* action(Command command) const;
    // Appends an action to the context menu, after the view's own commands. Its shortcut, if
    // any, works anywhere in the view's window while the view is visible and enabled, and is
    // named in its tips and its accessible description.
    void addContextAction(QAction* action);

    // The line shown at the bottom left: its parts joined by two blanks, or empty when every
    // part is empty. The view's own parts are "pixel" (position and value) and "zoom"; both
    // are empty while the cursor is not over the picture.
    QString readoutText() const;
    // Adds a part named name, placed before the part named before or, when there is none of
    // that name, at the end. A part of a name already there is replaced in its place.
    void addReadoutPart(const QString& name, ReadoutPart part, const QString& before = QString());
    // Paints the readout again, for a part whose text has changed for reasons of its own.
    void updateReadout() { update(); }
    // The zoom as the readout shows it, as a percentage of device pixels per image pixel.
    static QString zoomText(double scale);

    // The image pixel shown at a widget position, if the position is on the picture.
    std::optional<QPoint> pixelAt(QPointF pos) const;
    // The image pixel nearest to a widget position, clamped to the picture.
    QPoint clampedPixelAt(QPointF pos) const;
    // The device pixels showing a block of image pixels (left/top inclusive, right/bottom
    // inclusive); at least one device pixel wide and high even when zoomed far out.
    QRect deviceRectOf(const QRect& pixels) const;
    // The same in widget (logical) coordinates, for hit tests.
    QRectF widgetRectOf(const QRect& pixels) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct NamedPart {
        QString name;
        ReadoutPart part;
    };

    void createActions();
    void zoomToScale(QPointF pos, double scale);
    QSizeF deviceSize() const;
    // Image coordinates (whole numbers, not clamped) of the pixel at a widget position.
    QPointF imagePointAt(QPointF pos) const;
    double fitScale() const;
    // Centres the picture in a dimension where it is smaller than the view, else keeps the
    // view covered.
    void clampOrigin();
    // The image index (column or row) that a device index shows, held within the picture.
    int sourceIndex(int device, double origin, int max) const;
    // First device column (or row) that shows image index i along one axis.
    int firstDeviceIndex(int i, double origin) const;
    // The readout follows the picture under a resting cursor too (zoom keys, fit, new picture).
    void refreshHover();
    // The device pixels of the view that show the picture.
    QRect visiblePicture() const;
    // Paints the device pixels shown of the picture; false when there was no memory to.
    bool paintPicture(QPainter& painter, const QRect& shown);
    // The grey samples of the whole visible part of a grey picture (one a device pixel), made
    // again only when the picture, the zoom or the pan changes: a new threshold then reads
    // about a megabyte instead of one page of a large picture for every sample.
    // When the samples are made anew, sampled(r0, r1) is called for each band of their rows
    // [r0, r1) as soon as it is done, on the thread that made it, while it is in the cache.
    const QImage& greySample(const QRect& visible, const std::function<void(int, int)>& sampled = {});
    void paintOverlays(QPainter& painter) const;
    // Rows of 32-bit pixels that a paint writes the shown pixels into, row 0 the top one shown.
    struct PixelRows {
        uchar* first = nullptr;
        qsizetype stride = 0;
        QRgb* operator[](int r) const { return reinterpret_cast<QRgb*>(first + stride * r); }
    };
    // The marks' pixels over the sampled rows.
    void markRows(const PixelRows& out, int rows, const std::function<int(int)>& rowOf);
    void paintReadout(QPainter& painter) const;

    void showPicture(const QImage& picture, std::optional<int> threshold, int high = 255);
    bool drawsOverGrey() const;
    // The colours of white and black pixels by their grey value, for the look.
    void makeLookColours();

    QImage m_picture;
    std::optional<int> m_threshold;
    int m_high = 255;
    QImage m_underlay;
    BinaryLook m_look;
    std::array<QRgb, 256> m_whiteOver{};
    std::array<QRgb, 256> m_blackOver{};
    QList<Overlay> m_overlays;
    Marks m_marks;
    // Reused between paints, for painters whose pixels cannot be written in place; only its
    // visible part is written.
    QImage m_buffer;
    struct SampleKey {
        qint64 picture = 0;  // QImage::cacheKey, which changes with the pixels
        QRect visible;
        double scale = 0;
        QPointF origin;
        bool operator==(const SampleKey&) const = default;
    };
    QImage m_sample;
    SampleKey m_sampleKey;
    std::vector<int> m_columnMap;
    double m_scale = 1.0;
    QPointF m_origin;
    bool m_fitted = true;
    Qt::MouseButtons m_panButtons = Qt::LeftButton | Qt::MiddleButton;
    std::optional<QPointF> m_panFrom;
    std::optional<QPointF> m_mousePos;  // last cursor position over the view
    std::optional<QPoint> m_hover;
    std::vector<QAction*> m_commands;  // indexed by Command
    QMenu* m_menu = nullptr;           // the context menu, made at its first opening
    std::vector<NamedPart> m_readoutParts;
};
