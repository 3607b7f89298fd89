#include "RandomGrey.h"
#include "widgets/QelDisplayEx.h"
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "image/QelImage.h"
#include "widgets/QelImageView.h"
#include "image/QelRect.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QScreen>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// A binary picture from rows of '#' (white) and '.' (black).
QImage monoFrom(const std::vector<const char*>& rows)
{
    const int w = static_cast<int>(std::strlen(rows[0]));
    const int h = static_cast<int>(rows.size());
    QImage mono(w, h, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[static_cast<size_t>(y)][x] == '#')
                MonoRow::set(mono.scanLine(y), x);
    return mono;
}

QelRect rectOf(double x1, double y1, double x2, double y2)
{
    QelRect r;
    r.setX1(x1);
    r.setY1(y1);
    r.setX2(x2);
    r.setY2(y2);
    return r;
}

const std::vector<const char*> Checker = {
    "#.#.##..",
    ".#.#..##",
    "##..#.#.",
    "..##.#.#",
};

// The display 100 x 40 device pixels wide with an 8 x 4 picture: fitted at 10 device pixels
// a pixel, centred with 10 pixels of background left and right.
class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display.Init();
        display.resize(100, 40);
        display.show();
        ASSERT_EQ(display.devicePixelRatioF(), 1.0);
        image.setPicture(monoFrom(Checker), 1, 0);
        display.SetImage(image);
    }

    QelImageView* view() const { return display.findChild<QelImageView*>(QStringLiteral("view")); }
    // Takes the cursor off the view, so that no readout covers the picture.
    void leave() const
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(view(), &event);
    }
    QImage shot() { return display.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb background() { return shot().pixel(0, 0); }

    // Image pixel shown at device pixel (x, y) for a scale and origin, or nullopt off the image.
    struct Mapping {
        double scale = 10, ox = 10, oy = 0;
    };
    static std::optional<QPoint> shownPixel(const Mapping& m, int x, int y)
    {
        const int ix = static_cast<int>(std::floor((x + 0.5 - m.ox) / m.scale));
        const int iy = static_cast<int>(std::floor((y + 0.5 - m.oy) / m.scale));
        if (ix < 0 || iy < 0 || ix >= 8 || iy >= 4)
            return std::nullopt;
        return QPoint(ix, iy);
    }

    // Compares every pixel of a shot with the checker pattern under the mapping, with a frame
    // in frameColour around the image pixels in frame (corners included) when it is set.
    void expectShows(const Mapping& m, std::optional<QRect> frame = std::nullopt, QRgb frameColour = 0)
    {
        const QImage got = shot();
        const QRgb bg = qRgb(64, 64, 64);
        int wrong = 0;
        for (int y = 0; y < got.height(); ++y)
            for (int x = 0; x < got.width(); ++x) {
                const auto p = shownPixel(m, x, y);
                QRgb want = bg;
                if (p) {
                    want = Checker[static_cast<size_t>(p->y())][p->x()] == '#' ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                    // A device pixel belongs to the frame when it is inside the framed block
                    // and its neighbour on some side is not.
                    auto inFrame = [&](int dx, int dy) {
                        const auto q = shownPixel(m, dx, dy);
                        return q && frame->contains(*q);
                    };
                    if (frame && frame->contains(*p)
                        && (!inFrame(x - 1, y) || !inFrame(x + 1, y) || !inFrame(x, y - 1) || !inFrame(x, y + 1)))
                        want = frameColour;
                }
                if (got.pixel(x, y) != want && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got.pixel(x, y) << " not "
                                  << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    QelImage image;
    QelDisplayEx display;
};

// Init empties a display that was in use: no picture, no overlay, and red for what is drawn
// next, whatever colour was set before.
TEST_F(DisplayTest, InitEmptiesTheDisplayAndDrawsInRedAgain)
{
    display.setDrawColor(16711680);
    display.DrawRect(0, QelRect(1, 1, 3, 2));
    display.DrawRect(3, QelRect(0, 0, 7, 3));
    ASSERT_FALSE(display.picture().isNull());

    display.Init();
    EXPECT_TRUE(display.picture().isNull());
    EXPECT_TRUE(view()->overlays().isEmpty());
    const QImage empty = shot();
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            ASSERT_EQ(empty.pixel(x, y), qRgb(64, 64, 64)) << x << "," << y;

    display.SetImage(image);
    leave();
    expectShows({});
    display.DrawRect(0, QelRect(1, 1, 3, 2));
    expectShows({}, QRect(QPoint(1, 1), QPoint(3, 2)), qRgb(255, 0, 0));
}

TEST_F(DisplayTest, FitsKeepingTheAspectRatioWithCrispPixels)
{
    expectShows({});
}

// The frame lies on the outermost device pixels of the framed image pixels, so that the corner
// pixels that the filter includes are covered; corner order and far-off coordinates do not
// matter.
TEST_F(DisplayTest, FrameCoversTheCornerPixelsInclusively)
{
    struct Case {
        QelRect rect;
        QRect frame;
    };
    const std::vector<Case> cases = {
        {rectOf(1, 1, 3, 2), QRect(QPoint(1, 1), QPoint(3, 2))},
        {rectOf(3, 2, 1, 1), QRect(QPoint(1, 1), QPoint(3, 2))},
        {rectOf(3, 1, 1, 2), QRect(QPoint(1, 1), QPoint(3, 2))},
        {rectOf(5, 0, 5, 3), QRect(QPoint(5, 0), QPoint(5, 3))},
        {rectOf(0, 0, 0, 0), QRect(0, 0, 1, 1)},
        {rectOf(-1, -1, 20, 9), QRect(0, 0, 8, 4)},
        {rectOf(6.4, 0.6, 1e300, -7), QRect(QPoint(6, 0), QPoint(7, 1))},
    };
    display.setDrawColor(16711680);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.rect.X1() << "," << c.rect.Y1() << " " << c.rect.X2() << "," << c.rect.Y2());
        display.DrawRect(0, c.rect);
        expectShows({}, c.frame, qRgb(0, 0, 255));
    }
}

// Marked pixels in their colours over the picture (the first mask over the second), faintly
// where the faint mask says; frames as overlays are drawn. Masks of another size draw nothing.
TEST_F(DisplayTest, MarksColourTheirPixels)
{
    leave();
    QelImageView::Marks marks;
    marks.first = monoFrom({"..#.....", "........", "..#.....", "........"});
    marks.second = monoFrom({"..#.....", ".....#..", "........", "#......."});
    marks.faint = monoFrom({"........", "........", "..#.....", "#......."});
    marks.firstColour = QColor(213, 94, 0);
    marks.secondColour = QColor(86, 180, 233);
    marks.frames = {{QRect(6, 0, 2, 2), QColor(0, 158, 115)}};
    display.setMarks(marks);
    const QImage got = shot();
    // The centre of image pixel (x, y) at 10 device pixels a pixel, 10 pixels from the left.
    const auto at = [&](int x, int y) { return got.pixel(15 + 10 * x, 5 + 10 * y); };
    const auto third = [](QRgb colour, QRgb beneath) {
        return qRgb((qRed(colour) + 2 * qRed(beneath)) / 3, (qGreen(colour) + 2 * qGreen(beneath)) / 3,
                    (qBlue(colour) + 2 * qBlue(beneath)) / 3);
    };
    EXPECT_EQ(at(2, 0), qRgb(213, 94, 0)) << "first over second";
    EXPECT_EQ(at(5, 1), qRgb(86, 180, 233));
    EXPECT_EQ(at(2, 2), third(qRgb(213, 94, 0), qRgb(0, 0, 0))) << "faint over black";
    EXPECT_EQ(at(0, 3), third(qRgb(86, 180, 233), qRgb(0, 0, 0))) << "faint over black";
    EXPECT_EQ(at(0, 0), qRgb(255, 255, 255)) << "unmarked";
    EXPECT_EQ(at(1, 0), qRgb(0, 0, 0)) << "unmarked";
    EXPECT_EQ(got.pixel(10 + 60, 0), qRgb(0, 158, 115)) << "the frame's corner";

    marks.first = monoFrom({"..#....", "..#....", "..#....", "..#...."});
    display.setMarks(marks);
    const QImage other = shot();
    EXPECT_EQ(other.pixel(15 + 20, 5), qRgb(255, 255, 255)) << "masks of another size are not drawn";
    EXPECT_EQ(other.pixel(10 + 60, 0), qRgb(0, 158, 115)) << "the frames still are";
    marks.first = monoFrom({"........", "........", "........", "#......."});
    marks.second = monoFrom({"........", "........", "........", "........"});
    marks.faint = QImage();
    marks.offset = QPoint(7, -3);
    display.setMarks(marks);
    const QImage moved = shot();
    EXPECT_EQ(moved.pixel(15 + 70, 5), qRgb(213, 94, 0)) << "mask pixel (0, 3) over picture pixel (7, 0)";
    EXPECT_EQ(moved.pixel(15, 35), qRgb(0, 0, 0)) << "not where it is in the mask";
    display.setMarks({});
    expectShows({});
}

// A block of pixels brought to the middle of the view, zoomed in to be seen, and no further
// out than the view was.
TEST_F(DisplayTest, ShowPixelsCentresABlockAndZoomsInToIt)
{
    QImage large(400, 160, QImage::Format_Mono);
    large.fill(0);
    image.setPicture(large, 1, 0);
    display.SetImage(image);
    ASSERT_DOUBLE_EQ(view()->scale(), 0.25);
    display.showPixels(QRect(300, 100, 4, 4));
    EXPECT_DOUBLE_EQ(view()->scale(), 1.25) << "an eighth of the 40 pixels' height";
    EXPECT_NEAR(view()->centrePoint().x(), 302.5, 0.5);
    EXPECT_NEAR(view()->centrePoint().y(), 102.5, 0.5);
    display.showPixels(QRect(10, 10, 200, 100));
    EXPECT_DOUBLE_EQ(view()->scale(), 1.25) << "never zoomed out";
    EXPECT_NEAR(view()->centrePoint().x(), 110.5, 0.5);
    EXPECT_NEAR(view()->centrePoint().y(), 60.5, 0.5);
}

TEST_F(DisplayTest, RectangleOfFourMinusOnesOrNotANumberDrawsNothing)
{
    for (const QelRect& r : {rectOf(-1, -1, -1, -1), rectOf(NAN, 1, 2, 3), rectOf(1, 1, 2, INFINITY)}) {
        display.DrawRect(0, rectOf(1, 1, 3, 2));
        display.DrawRect(0, r);
        expectShows({});
    }
}

TEST_F(DisplayTest, DrawColourIsRedPlus256GreenPlus65536Blue)
{
    const std::vector<std::pair<int, QRgb>> cases = {
        {16711680, qRgb(0, 0, 255)},        {255, qRgb(255, 0, 0)}, {65280, qRgb(0, 255, 0)},
        {0x123456, qRgb(0x56, 0x34, 0x12)}, {0, qRgb(0, 0, 0)},     {0xFFFFFF, qRgb(255, 255, 255)},
    };
    for (const auto& [packed, rgb] : cases) {
        display.setDrawColor(packed);
        display.DrawRect(0, rectOf(0, 0, 7, 3));
        EXPECT_EQ(shot().pixel(10, 0), rgb) << packed;
    }
    for (int bad : {-1, 0x1000000, INT32_MIN}) {
        try {
            display.setDrawColor(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), QelError::InvalidArgument);
        }
    }
}

// Each drawing keeps the colour it was drawn in; drawing an index again replaces only it.
TEST_F(DisplayTest, DrawingsAreKeptByIndex)
{
    display.setDrawColor(255);
    display.DrawRect(0, rectOf(0, 0, 1, 1));
    display.setDrawColor(16711680);
    display.DrawRect(1, rectOf(6, 2, 7, 3));
    display.setDrawColor(65280);
    display.DrawRect(0, rectOf(3, 0, 4, 1));
    const QImage got = shot();
    EXPECT_EQ(got.pixel(40, 0), qRgb(0, 255, 0));      // index 0 at its new place, in green
    EXPECT_EQ(got.pixel(10, 0), qRgb(255, 255, 255));  // and no longer at the old one
    EXPECT_EQ(got.pixel(89, 39), qRgb(0, 0, 255));     // index 1 untouched, in blue
    EXPECT_THROW(display.DrawRect(-1, rectOf(0, 0, 1, 1)), QelError);
}

TEST_F(DisplayTest, OverlayStaysAcrossSetImageUntilClearGraphics)
{
    display.setDrawColor(16711680);
    display.DrawRect(0, rectOf(1, 1, 3, 2));
    QelImage other;
    other.setPicture(monoFrom(Checker), 1, 0);
    display.SetImage(other);
    expectShows({}, QRect(QPoint(1, 1), QPoint(3, 2)), qRgb(0, 0, 255));

    QelImage empty;
    display.SetImage(empty);
    display.SetImage(image);
    expectShows({}, QRect(QPoint(1, 1), QPoint(3, 2)), qRgb(0, 0, 255));

    display.ClearGraphics();
    expectShows({});
}

// The display shows the picture as it was at SetImage, sharing its pixels rather than copying.
TEST_F(DisplayTest, SetImageSharesThePictureAsItIsAtTheCall)
{
    EXPECT_EQ(view()->picture().constBits(), image.picture().constBits());

    QImage white(8, 4, QImage::Format_Mono);
    white.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    white.fill(1);
    image.setPicture(white, 1, 0);
    expectShows({});  // still the checker until the next SetImage

    display.SetImage(image);
    EXPECT_EQ(shot().pixel(15, 5), qRgb(255, 255, 255));
    EXPECT_EQ(shot().pixel(25, 5), qRgb(255, 255, 255));
}

TEST_F(DisplayTest, ShowsEachKindOfImage)
{
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.scanLine(0)[0] = 17;
    grey.scanLine(0)[1] = 200;
    QImage colour(2, 1, QImage::Format_RGB32);
    colour.setPixel(0, 0, qRgb(10, 20, 30));
    colour.setPixel(1, 0, qRgb(200, 100, 0));
    struct Case {
        QImage picture;
        int bpp, colorMode;
        QRgb left, right;
        const char* rightReadout;
    };
    const std::vector<Case> cases = {
        {monoFrom({"#."}), 1, 0, qRgb(255, 255, 255), qRgb(0, 0, 0), "x 1  y 0  0 (black)  zoom 4000%"},
        {grey, 8, 0, qRgb(17, 17, 17), qRgb(200, 200, 200), "x 1  y 0  200  zoom 4000%"},
        {colour, 24, 1, qRgb(10, 20, 30), qRgb(200, 100, 0), "x 1  y 0  R 200 G 100 B 0  zoom 4000%"},
    };
    int hoverX = 60;  // a new place each time: a move to where the cursor already is is dropped
    for (const Case& c : cases) {
        QelImage img;
        img.setPicture(c.picture, c.bpp, c.colorMode);
        display.SetImage(img);
        const QImage got = shot();  // 2 x 1 fitted at 40 a pixel: columns 10..49 and 50..89
        EXPECT_EQ(got.pixel(30, 20), c.left) << c.bpp;
        EXPECT_EQ(got.pixel(70, 20), c.right) << c.bpp;
        QTest::mouseMove(view(), QPoint(hoverX++, 20));
        EXPECT_EQ(view()->readoutText().toStdString(), c.rightReadout);
        leave();
    }
}

TEST_F(DisplayTest, ImageWithoutPictureShowsAnEmptyDisplay)
{
    display.setDrawColor(16711680);
    display.DrawRect(0, rectOf(1, 1, 3, 2));
    QelImage empty;
    ASSERT_NO_THROW(display.SetImage(empty));
    const QImage got = shot();
    const QRgb bg = got.pixel(0, 0);
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            ASSERT_EQ(got.pixel(x, y), bg) << x << "," << y;
    EXPECT_NE(bg, qRgb(0, 0, 255));
}

// Zooming about a point keeps the image pixel under it; the frame follows the pixels; panning
// moves the picture with the mouse; F and a double click fit again.
TEST_F(DisplayTest, ZoomPanAndFitKeepTheFrameOnItsPixels)
{
    display.setDrawColor(16711680);
    display.DrawRect(0, rectOf(1, 1, 3, 2));
    const QRect frame(QPoint(1, 1), QPoint(3, 2));
    const QRgb blue = qRgb(0, 0, 255);
    QelImageView* v = view();

    v->zoomAt(QPointF(50, 20), 2.0);  // image point (4, 2) stays under (50, 20)
    expectShows({20, -30, -20}, frame, blue);

    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(50, 20));
    QTest::mouseMove(v, QPoint(60, 25));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(60, 25));
    leave();
    expectShows({20, -20, -15}, frame, blue);

    QTest::keyClick(v, Qt::Key_F);
    leave();
    expectShows({}, frame, blue);

    QWheelEvent wheel(QPointF(30, 10), v->mapToGlobal(QPointF(30, 10)), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &wheel);
    EXPECT_FALSE(v->isFitted());
    EXPECT_EQ(v->pixelAt(QPointF(30, 10)), QPoint(2, 1));
    QTest::mouseDClick(v, Qt::LeftButton, {}, QPoint(30, 10));
    leave();
    expectShows({}, frame, blue);
}

// The readout is drawn by the view itself at the bottom left; nothing is laid out anew. It
// follows the picture under a resting cursor.
TEST_F(DisplayTest, ReadoutShowsThePixelUnderTheCursor)
{
    QelImageView* v = view();
    const QImage before = shot();
    const QRect geometry = v->geometry();
    QTest::mouseMove(v, QPoint(35, 15));
    EXPECT_EQ(v->readoutText().toStdString(), "x 2  y 1  0 (black)  zoom 1000%");
    const QImage hovered = shot();
    EXPECT_EQ(v->geometry(), geometry);
    EXPECT_NE(hovered.copy(0, 28, 60, 12), before.copy(0, 28, 60, 12));
    EXPECT_EQ(hovered.copy(0, 0, 100, 10), before.copy(0, 0, 100, 10));

    QTest::keyClick(v, Qt::Key_Plus);
    QTest::keyClick(v, Qt::Key_Plus);
    const QPoint now = v->pixelAt(QPointF(35, 15)).value();
    EXPECT_NE(now, QPoint(2, 1));
    EXPECT_TRUE(v->readoutText().startsWith(QStringLiteral("x %1  y %2  ").arg(now.x()).arg(now.y())));

    QTest::mouseMove(v, QPoint(5, 15));  // over the background once fitted again
    QTest::keyClick(v, Qt::Key_0);
    EXPECT_TRUE(v->readoutText().isEmpty());
    EXPECT_EQ(shot(), before);
}

// The view's commands reached by their shortcuts from another control of the same window:
// they act on the display and the key never reaches the control that has the focus.
class DisplayInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        box->setGeometry(0, 0, 60, 20);
        display->setGeometry(0, 30, 100, 40);
        window.resize(100, 70);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        image.setPicture(monoFrom(Checker), 1, 0);
        display->SetImage(image);
        box->setFocus();
    }
    QelImageView* view() const { return display->findChild<QelImageView*>(QStringLiteral("view")); }

    QWidget window;
    QLineEdit* box = new QLineEdit(QStringLiteral("128"), &window);
    QelDisplayEx* display = new QelDisplayEx(&window);
    QelImage image;
};

struct CommandCase {
    const char* name;
    QelImageView::Command command;
    QKeySequence keys;
    double scale;  // after the command, from twice the fitted zoom
    bool fitted;
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class ViewCommand : public DisplayInWindow, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ViewCommand, WorksFromAnyControlOfTheWindowAboutTheCentre)
{
    const CommandCase& c = GetParam();
    QelImageView* v = view();
    v->zoomAt(QPointF(50, 20), 2.0);  // 20 device pixels a pixel, image point (4, 2) at the centre
    ASSERT_EQ(v->scale(), 20.0);
    ASSERT_EQ(v->action(c.command)->shortcut(), c.keys);

    QTest::keySequence(box, c.keys);
    EXPECT_DOUBLE_EQ(v->scale(), c.scale);
    EXPECT_EQ(v->isFitted(), c.fitted);
    // Rounding the origin to whole device pixels moves the centre by at most half of one.
    EXPECT_NEAR(v->centrePoint().x(), 4.0, 0.5 / c.scale);
    EXPECT_NEAR(v->centrePoint().y(), 2.0, 0.5 / c.scale);
    EXPECT_EQ(box->text(), QStringLiteral("128")) << "the key went into the box";
    EXPECT_TRUE(box->hasFocus());
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, ViewCommand,
    ::testing::Values(
        CommandCase{"Fit", QelImageView::Command::Fit, QKeySequence(Qt::CTRL | Qt::Key_0), 10, true},
        CommandCase{"ActualPixels", QelImageView::Command::ActualPixels, QKeySequence(Qt::CTRL | Qt::Key_1), 1, false},
        CommandCase{"ZoomIn", QelImageView::Command::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal), 25, false},
        CommandCase{"ZoomOut", QelImageView::Command::ZoomOut, QKeySequence(Qt::CTRL | Qt::Key_Minus), 16, false}),
    [](const ::testing::TestParamInfo<CommandCase>& c) { return std::string(c.param.name); });

TEST_F(DisplayInWindow, ShortcutsDoNothingWhileTheDisplayIsDisabled)
{
    view()->zoomAt(QPointF(50, 20), 2.0);
    display->setEnabled(false);
    QTest::keySequence(box, QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_EQ(view()->scale(), 20.0);
    EXPECT_FALSE(view()->isFitted());
}

// Opens the view's context menu at a point, hands the menu to inspect while it is open, then
// closes it.
void withContextMenu(QelImageView* v, const std::function<void(QMenu&)>& inspect)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu) {
            seen = true;
            inspect(*menu);
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), v->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(v, &event);
    EXPECT_TRUE(seen) << "no context menu opened";
}

QStringList entries(const QMenu& menu)
{
    QStringList texts;
    for (const QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("--")
                                        : action->text() + QLatin1Char('\t') + action->shortcut().toString());
    return texts;
}

TEST_F(DisplayInWindow, ContextMenuListsTheCommandsThenTheHostsActions)
{
    auto* histogram = new QAction(QStringLiteral("Histogram..."), &window);
    histogram->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    int histograms = 0;
    QObject::connect(histogram, &QAction::triggered, [&] { ++histograms; });
    display->addContextAction(histogram);
    QTest::keySequence(box, QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(histograms, 1) << "an added action's shortcut works in the whole window";

    withContextMenu(view(), [](QMenu& menu) {
        EXPECT_EQ(entries(menu), (QStringList{"Fit to Window\tCtrl+0", "Actual Pixels\tCtrl+1",
                                              "Zoom In\tCtrl+=", "Zoom Out\tCtrl+-", "--", "Histogram...\tCtrl+H"}));
    });
}

TEST_F(DisplayInWindow, AccessibleMenuEntriesTellTheirShortcuts)
{
    auto* histogram = new QAction(QStringLiteral("&Histogram..."), &window);
    histogram->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    auto* ownTip = new QAction(QStringLiteral("Live"), &window);
    ownTip->setToolTip(QStringLiteral("Grabs every frame"));
    display->addContextAction(histogram);
    display->addContextAction(ownTip);
    int histograms = 0;
    QObject::connect(histogram, &QAction::triggered, [&] { ++histograms; });

    withContextMenu(view(), [&](QMenu& menu) {
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&menu);
        ASSERT_NE(list, nullptr);
        const QList<QAction*> actions = menu.actions();
        ASSERT_EQ(list->childCount(), actions.size());
        for (int i = 0; i < list->childCount(); ++i) {
            const QAction* action = actions.at(i);
            if (action->isSeparator() || action == ownTip)
                continue;
            QAccessibleInterface* entry = list->child(i);
            const QString keys = action->shortcut().toString(QKeySequence::NativeText);
            const QString described = QStringLiteral("%1 (%2)").arg(action->text().remove('&'), keys);
            EXPECT_EQ(entry->role(), QAccessible::MenuItem);
            EXPECT_EQ(entry->text(QAccessible::Name), action->text().remove('&'));
            EXPECT_EQ(entry->text(QAccessible::Accelerator), keys) << i;
            EXPECT_EQ(entry->text(QAccessible::Description), described) << i;
            EXPECT_EQ(action->toolTip(), described);
            EXPECT_EQ(action->statusTip(), described);
            EXPECT_EQ(entry->parent()->object(), &menu);
        }
        EXPECT_EQ(ownTip->toolTip(), QStringLiteral("Grabs every frame")) << "a tip of its own stays";
        // Pressed through assistive technology, an entry runs its action as a click does.
        QAccessibleInterface* entry = list->child(static_cast<int>(actions.indexOf(histogram)));
        ASSERT_NE(entry->actionInterface(), nullptr);
        entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    EXPECT_EQ(histograms, 1);

    histogram->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    EXPECT_EQ(histogram->toolTip(), QStringLiteral("Histogram... (Ctrl+G)")) << "follows a new shortcut";
}

// A screen reader reads the menu anew at each opening: every entry is there each time, with
// its name, whatever became of the menus of earlier openings.
TEST_F(DisplayInWindow, EveryOpeningOfTheContextMenuOffersEachEntryToAssistiveTechnology)
{
    auto* histogram = new QAction(QStringLiteral("Histogram..."), &window);
    display->addContextAction(histogram);
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        if (opening == 3)
            display->addContextAction(new QAction(QStringLiteral("Live"), &window));
        withContextMenu(view(), [&](QMenu& menu) {
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&menu);
            ASSERT_NE(list, nullptr);
            const QList<QAction*> actions = menu.actions();
            ASSERT_EQ(list->childCount(), actions.size());
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface* entry = list->child(i);
                ASSERT_NE(entry, nullptr) << i;
                ASSERT_TRUE(entry->isValid()) << i;
                EXPECT_EQ(entry->object(), actions.at(i)) << i;
                EXPECT_EQ(entry->parent()->object(), &menu) << i;
                if (!actions.at(i)->isSeparator()) {
                    EXPECT_EQ(entry->text(QAccessible::Name), actions.at(i)->text()) << i;
                }
            }
        });
    }
}

TEST_F(DisplayTest, ReadoutPartsTakeTheirPlacesAndEmptyOnesAreLeftOut)
{
    QelImageView* v = view();
    QString status;
    display.addReadoutPart(QStringLiteral("status"), [&](const std::optional<QPoint>&) { return status; });
    display.addReadoutPart(
        QStringLiteral("grey"),
        [](const std::optional<QPoint>& pixel) {
            return pixel ? QStringLiteral("grey %1").arg(pixel->x()) : QString();
        },
        QStringLiteral("zoom"));
    display.addReadoutPart(
        QStringLiteral("last"), [](const std::optional<QPoint>&) { return QStringLiteral("end"); },
        QStringLiteral("no such part"));

    QTest::mouseMove(v, QPoint(35, 15));
    EXPECT_EQ(v->readoutText().toStdString(), "x 2  y 1  0 (black)  grey 2  zoom 1000%  end");
    status = QStringLiteral("live");
    EXPECT_EQ(v->readoutText().toStdString(), "x 2  y 1  0 (black)  grey 2  zoom 1000%  live  end");
    leave();
    EXPECT_EQ(v->readoutText().toStdString(), "live  end") << "parts that speak off the picture stay";
}

TEST(ZoomText, IsAPercentageOfDevicePixelsPerImagePixel)
{
    const std::pair<double, const char*> cases[] = {{1, "100%"},       {10, "1000%"},    {64, "6400%"},
                                                    {1.25, "125%"},    {0.8, "80%"},     {0.512, "51.2%"},
                                                    {0.0123, "1.23%"}, {1.5625, "156%"}, {0.999, "99.9%"}};
    for (const auto& [scale, text] : cases)
        EXPECT_EQ(QelImageView::zoomText(scale).toStdString(), text) << scale;
}

class TwipsTest : public ::testing::Test {
protected:
    QWidget host;
    QelDisplayEx display{&host};
    void SetUp() override { display.resize(50, 60); }
    double dpiX() const { return display.logicalDpiX(); }
    double dpiY() const { return display.logicalDpiY(); }
};

TEST_F(TwipsTest, PlacementIsInTwipsAtTheLogicalDpi)
{
    display.setLeft(1800);
    display.setTop(660);
    EXPECT_EQ(display.x(), std::lround(1800 * dpiX() / 1440));
    EXPECT_EQ(display.y(), std::lround(660 * dpiY() / 1440));
    EXPECT_NEAR(display.Left(), 1800, 1440 / dpiX());
    EXPECT_NEAR(display.Top(), 660, 1440 / dpiY());

    display.setWidth(7935);
    display.setHeight(7455);
    EXPECT_EQ(display.width(), std::lround(7935 * dpiX() / 1440));
    EXPECT_EQ(display.height(), std::lround(7455 * dpiY() / 1440));
    EXPECT_EQ(display.x(), std::lround(1800 * dpiX() / 1440));  // sizing does not move it
}

TEST_F(TwipsTest, NegativeSizesBecomeZero)
{
    for (float bad : {-1.0f, -5000.0f, NAN}) {
        display.resize(50, 60);
        display.setWidth(bad);
        EXPECT_EQ(display.size(), QSize(0, 60)) << bad;
        display.resize(50, 60);
        display.setHeight(bad);
        EXPECT_EQ(display.size(), QSize(50, 0)) << bad;
    }
}

}  // namespace

namespace {

// A grey picture shown thresholded (or as it is) is painted from grey samples the view keeps
// between paints. Whatever happened since they were taken (another threshold, zoom, pan, a
// new picture of the same size, a paint of part of the view), the screen is pixel for pixel
// what painting the finished picture gives: the binary picture, or the grey one as colour,
// which the view samples directly.
// The oracle: white where threshold <= grey <= high, a pixel at a time.
QImage binaryOf(const QImage& grey, int threshold, int high)
{
    QImage mono(grey.size(), QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    std::memset(mono.bits(), 0, static_cast<size_t>(mono.sizeInBytes()));
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            if (grey.constScanLine(y)[x] >= threshold && grey.constScanLine(y)[x] <= high)
                MonoRow::set(mono.scanLine(y), x);
    return mono;
}

enum class KeptLook { Plain, OverGrey, Band, GreyAsIs };

// How the threshold t picks the white grey values: t .. 255, a range t .. t + 60, dark objects
// 0 .. t - 1.
enum class KeptBand { Threshold, Range, Dark };

struct KeptCase {
    const char* name;
    QSize size;
    KeptLook look;
    KeptBand band = KeptBand::Threshold;
};

void PrintTo(const KeptCase& c, std::ostream* out)
{
    *out << c.name;
}

class KeptSamples : public ::testing::TestWithParam<KeptCase> {
protected:
    // The view under test and the reference, the same size, given the same commands.
    QelImageView kept;
    QelImageView reference;
    QImage grey;
    int threshold = 0;

    void SetUp() override
    {
        for (QelImageView* v : {&kept, &reference}) {
            v->resize(160, 120);
            v->show();
            QelImageView::BinaryLook look;
            look.overGrey = GetParam().look == KeptLook::OverGrey;
            look.band = GetParam().look == KeptLook::Band ? 12 : 0;
            look.bandThreshold = 100;
            v->setBinaryLook(look);
        }
    }

    void show(const QImage& picture, int at)
    {
        grey = picture;
        threshold = at;
        const bool asIs = GetParam().look == KeptLook::GreyAsIs;
        const KeptBand band = GetParam().band;
        const int low = band == KeptBand::Dark ? 0 : at;
        const int high = band == KeptBand::Dark ? at - 1 : band == KeptBand::Range ? at + 60 : 255;
        if (asIs)
            kept.setPicture(grey);
        else
            kept.setThresholdedPicture(grey, low, high);
        reference.setPicture(asIs ? grey.convertToFormat(QImage::Format_RGB32) : binaryOf(grey, low, high));
        for (QelImageView* v : {&kept, &reference})
            v->setUnderlay(GetParam().look == KeptLook::Plain ? QImage() : grey);
    }

    template <typename Command> void both(Command command)
    {
        command(kept);
        command(reference);
    }

    void expectSame(const char* step, QRect part = QRect())
    {
        const QImage got = kept.grab(part.isNull() ? kept.rect() : part).toImage();
        const QImage want = reference.grab(part.isNull() ? reference.rect() : part).toImage();
        EXPECT_TRUE(got == want) << step << " (threshold " << threshold << ", scale " << kept.scale() << ")";
    }
};

TEST_P(KeptSamples, PaintAsTheFinishedPictureWouldAfterEveryChange)
{
    const QSize size = GetParam().size;
    show(randomGrey(size, 1), 100);
    expectSame("fitted");
    for (const int t : {0, 1, 255, 256, 37}) {
        show(grey, t);
        expectSame("a new threshold");
    }
    both([](QelImageView& v) { v.zoomAt(QPointF(40, 30), 2.5); });
    expectSame("zoomed in about a point");
    show(grey, 180);
    expectSame("a new threshold, zoomed in");
    both([](QelImageView& v) {
        QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(80, 60));
        QTest::mouseMove(&v, QPoint(53, 71));
        QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(53, 71));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&v, &leave);
    });
    expectSame("panned");
    show(grey, 60);
    expectSame("a new threshold, panned");
    expectSame("part of the view", QRect(17, 9, 61, 50));
    show(grey, 200);
    expectSame("a new threshold after a partial paint");
    show(randomGrey(size, 2), 200);
    expectSame("another picture of the same size at the same threshold");
    both([](QelImageView& v) { v.showActualPixels(); });
    show(grey, 128);
    expectSame("actual pixels");
    both([size](QelImageView& v) { v.showPixels(QRect(size.width() / 3, size.height() / 2, 3, 2)); });
    expectSame("a block shown zoomed in");
    both([](QelImageView& v) { v.resize(97, 143); });
    show(grey, 129);
    expectSame("the view resized");
    both([](QelImageView& v) { v.fitToWindow(); });
    expectSame("fitted again");
}

INSTANTIATE_TEST_SUITE_P(SizesAndLooks, KeptSamples,
                         ::testing::Values(KeptCase{"OnePixel", {1, 1}, KeptLook::Plain},
                                           KeptCase{"SmallerThanTheView", {37, 23}, KeptLook::Plain},
                                           KeptCase{"LargerThanTheView", {300, 200}, KeptLook::Plain},
                                           KeptCase{"WideAndLow", {2000, 61}, KeptLook::Plain},
                                           KeptCase{"TallAndNarrow", {45, 1500}, KeptLook::Plain},
                                           KeptCase{"OverGrey", {300, 200}, KeptLook::OverGrey},
                                           KeptCase{"Band", {37, 23}, KeptLook::Band},
                                           KeptCase{"GreyAsIs", {300, 200}, KeptLook::GreyAsIs},
                                           KeptCase{"Range", {300, 200}, KeptLook::Plain, KeptBand::Range},
                                           KeptCase{"RangeOverGrey", {37, 23}, KeptLook::OverGrey, KeptBand::Range},
                                           KeptCase{"Dark", {2000, 61}, KeptLook::Plain, KeptBand::Dark},
                                           KeptCase{"DarkWithBand", {300, 200}, KeptLook::Band, KeptBand::Dark},
                                           KeptCase{"GreyAsIsSmall", {37, 23}, KeptLook::GreyAsIs}),
                         [](const ::testing::TestParamInfo<KeptCase>& param) { return std::string(param.param.name); });

// A large view samples and paints its rows in bands, on as many threads as pay, and each
// paint may try another split: the screen is still what sampling the finished picture gives.
TEST(KeptSamplesOfALargeView, PaintAsTheFinishedPictureWouldWhateverTheSplit)
{
    QelImageView kept;
    QelImageView reference;
    for (QelImageView* v : {&kept, &reference}) {
        v->resize(1280, 960);
        v->show();
    }
    const QImage pictures[] = {randomGrey(QSize(2048, 1536), 4), randomGrey(QSize(2048, 1536), 5)};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("paint " + std::to_string(i));
        const QImage& grey = pictures[i % 2];
        if (i % 3 == 2) {
            kept.setPicture(grey);
            reference.setPicture(grey.convertToFormat(QImage::Format_RGB32));
        } else {
            kept.setThresholdedPicture(grey, 90 + i);
            reference.setPicture(binaryOf(grey, 90 + i, 255));
        }
        EXPECT_TRUE(kept.grab().toImage() == reference.grab().toImage());
    }
}

}  // namespace

namespace {

// The view writes its pixels straight into the image it is painted on where it can (32-bit
// pixels, moved by whole pixels, nothing of its part clipped away), else into a buffer that is
// then drawn. Wherever the view lies on the image and whatever parts of it are painted, the
// image shows what painting through the buffer shows (the reference: an image of a format the
// view cannot write in place), and every pixel outside the parts painted is left alone.
struct InPlaceCase {
    const char* name;
    QPoint offset;
    std::vector<QRect> parts;  // of the view; none: the whole view
};

void PrintTo(const InPlaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class PaintInPlace : public ::testing::TestWithParam<InPlaceCase> {
protected:
    // Steps of what the view shows, each painted and compared in turn.
    static std::vector<std::pair<const char*, std::function<void(QelImageView&)>>> steps()
    {
        const QImage grey = randomGrey(QSize(300, 200), 3);
        QelImageView::Marks marks;
        marks.first = QImage(300, 200, QImage::Format_Mono);
        marks.first.fill(0);
        for (int y = 40; y < 90; ++y)
            MonoRow::set(marks.first.scanLine(y), y + 20);
        marks.second = marks.first.mirrored(true, false);
        marks.firstColour = Qt::red;
        marks.secondColour = Qt::green;
        return {
            {"thresholded, fitted", [grey](QelImageView& v) { v.setThresholdedPicture(grey, 100); }},
            {"zoomed in and off the centre", [](QelImageView& v) { v.zoomAt(QPointF(30, 20), 3.0); }},
            {"another threshold", [grey](QelImageView& v) { v.setThresholdedPicture(grey, 37); }},
            {"grey as it is", [grey](QelImageView& v) { v.setPicture(grey); }},
            {"binary with marks",
             [grey, marks](QelImageView& v) {
                 v.setPicture(binaryOf(grey, 128, 255));
                 v.setMarks(marks);
                 v.fitToWindow();
             }},
        };
    }
};

TEST_P(PaintInPlace, GivesWhatABufferGivesAndLeavesOtherPixelsAlone)
{
    const InPlaceCase& c = GetParam();
    QelImageView view;
    view.resize(160, 120);
    QRegion painted;
    for (const QRect& part : c.parts)
        painted += part;
    if (painted.isEmpty())
        painted = view.rect();
    const QRgb untouched = qRgb(1, 2, 3);
    for (const auto& [step, change] : steps()) {
        change(view);
        QImage reference(view.size(), QImage::Format_ARGB32);
        view.render(&reference);
        reference = reference.convertToFormat(QImage::Format_RGB32);
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
            QImage target(view.width() + 40, view.height() + 30, format);
            target.fill(untouched);
            view.render(&target, c.offset, painted);
            int wrong = 0;
            for (int y = 0; y < target.height(); ++y)
                for (int x = 0; x < target.width(); ++x) {
                    // Rendering puts the top left of the parts' bounds at the offset.
                    const QPoint at = QPoint(x, y) - c.offset + painted.boundingRect().topLeft();
                    const QRgb want = painted.contains(at) ? reference.pixel(at) : untouched;
                    if (target.pixel(x, y) != want && ++wrong <= 3)
                        ADD_FAILURE() << step << ": pixel " << x << "," << y << " is " << std::hex << target.pixel(x, y)
                                      << " not " << want;
                }
            EXPECT_EQ(wrong, 0) << step << ", format " << format;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    PlacesAndParts, PaintInPlace,
    ::testing::Values(InPlaceCase{"WholeViewAtTheCorner", {0, 0}, {}}, InPlaceCase{"WholeViewMovedIn", {13, 7}, {}},
                      InPlaceCase{"OnePart", {13, 7}, {QRect(17, 9, 61, 50)}},
                      InPlaceCase{"TwoPartsWithAGapBetween", {5, 21}, {QRect(3, 4, 40, 30), QRect(90, 60, 50, 41)}}),
    [](const ::testing::TestParamInfo<InPlaceCase>& param) { return std::string(param.param.name); });

// On the screen: the view, placed inside a window, writes into the window's backing store at
// its own place what painting through the buffer gives.
TEST(PaintInPlaceOnScreen, TheWindowShowsWhatABufferGives)
{
    QWidget window;
    window.resize(200, 150);
    auto* view = new QelImageView(&window);
    view->setGeometry(13, 7, 160, 120);
    view->setThresholdedPicture(randomGrey(QSize(300, 200), 4), 90);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.devicePixelRatioF(), 1.0);
    view->repaint();
    QApplication::processEvents();
    QImage reference(view->size(), QImage::Format_ARGB32);
    view->render(&reference);
    const QImage screen = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = screen.copy(view->geometry());
    reference = reference.convertToFormat(QImage::Format_RGB32);
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != reference.pixel(x, y) && ++wrong <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << shown.pixel(x, y) << " not "
                              << reference.pixel(x, y);
    EXPECT_EQ(wrong, 0) << "of " << screen.width() << " x " << screen.height();
}

}  // namespace
