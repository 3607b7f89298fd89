/*
 * Drives the modal area selection of QelROI with simulated mouse and key input, and checks the
 * corners, region count and status that come back. SelectRegion does not return while its window
 * is open, so a test passes select() a callback, which a timer runs inside the window's event loop
 * and which has to close the window. Helpers translate between image pixels and widget positions
 * and read the coordinate fields. The fixture's picture is 20 by 10 pixels, so corners are
 * inclusive and lie between 0,0 and 19,9.
 */
#include "image/QelImage.h"
#include "widgets/QelROI.h"
#include "image/QelRect.h"
#include "widgets/QelSelectionView.h"
#include "widgets/QelSelectionWindow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

using Corners = std::array<double, 4>;  // X1, Y1, X2, Y2

// Corners are passed on in the order given, without sorting or checking, so reversed areas, values
// outside the picture and NAN can be handed to the code under test.
QelRect rectOf(const Corners& c)
{
    QelRect r;
    r.setX1(c[0]);
    r.setY1(c[1]);
    r.setX2(c[2]);
    r.setY2(c[3]);
    return r;
}

// As an array, all four corners can be compared and printed by a single EXPECT_EQ.
Corners cornersOf(const QelRect& r)
{
    return {r.X1(), r.Y1(), r.X2(), r.Y2()};
}

class RoiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage mono(20, 10, QImage::Format_Mono);
        mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // A new QImage has uninitialised pixels; this makes them all index 0, black in the table
        // above.
        mono.fill(0);
        image.setPicture(mono, 1, 0);
    }

    // Runs SelectRegion on img while act drives the window; returns the status written.
    int select(const std::function<void(QelSelectionWindow&)>& act, const QelImage& img)
    {
        bool ran = false;
        // Queued before SelectRegion is called, because that call blocks; the timer fires once the
        // window's event loop runs.
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<QelSelectionWindow*>(QApplication::activeModalWidget());
            if (!window) {
                ADD_FAILURE() << "no selection window open";
                return;
            }
            ran = true;
            act(*window);
        });
        // Never leave a test waiting for a person.
        QTimer guard;
        // The guard is a local object, so it dies when select returns and cannot fire later into
        // the window of another test.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "the selection window was left open";
                w->close();
            }
        });
        guard.start(10000);
        // Neither 0 nor 1, the values the tests expect, so a SelectRegion that leaves the status
        // unwritten is noticed.
        int status = 7;
        roi.SelectRegion(img, status);
        EXPECT_TRUE(ran);
        return status;
    }
    int select(const std::function<void(QelSelectionWindow&)>& act) { return select(act, image); }

    // Children are looked up by object name, and findChild gives null for an unknown one. The
    // names "view", "X1" to "Y2", "ok", "cancel" and "message" therefore have to stay in step with
    // the window.
    static QelSelectionView* viewOf(QelSelectionWindow& w) { return w.findChild<QelSelectionView*>("view"); }
    static QSpinBox* field(QelSelectionWindow& w, const char* name) { return w.findChild<QSpinBox*>(name); }
    static Corners fields(QelSelectionWindow& w)
    {
        // The explicit double is needed: braces do not allow an int variable to narrow to double.
        return {double(field(w, "X1")->value()), double(field(w, "Y1")->value()), double(field(w, "X2")->value()),
                double(field(w, "Y2")->value())};
    }
    // The widget position at the centre of an image pixel.
    static QPoint at(QelSelectionWindow& w, int x, int y)
    {
        // The centre leaves the most room for rounding to a whole widget position without slipping
        // into a neighbouring pixel.
        return viewOf(w)->widgetRectOf(QRect(x, y, 1, 1)).center().toPoint();
    }
    // Both points are widget positions, not image pixels. The stop half way makes the view handle
    // more than one move, so the outcome has to follow the last position and not the first move.
    static void drag(QelSelectionWindow& w, QPoint from, QPoint to)
    {
        QelSelectionView* v = viewOf(w);
        QTest::mousePress(v, Qt::LeftButton, {}, from);
        QTest::mouseMove(v, (from + to) / 2);
        QTest::mouseMove(v, to);
        QTest::mouseRelease(v, Qt::LeftButton, {}, to);
    }
    Corners result() const
    {
        QelRect r;
        roi.GetRect(r);
        return cornersOf(r);
    }

    // GoogleTest builds a fresh fixture for each test, so an area in roi carries over between
    // select calls of one test but not into the next test.
    QelImage image;
    QelROI roi;
};

// Corners come back in the order dragged; the fields follow the mouse.
TEST_F(RoiTest, DraggedSelectionAcceptedWithEnterInEitherDirection)
{
    // The third case runs leftwards but downwards, so the X and Y order are checked independently
    // of each other.
    const std::vector<Corners> cases = {{2, 1, 7, 6}, {7, 6, 2, 1}, {15, 2, 3, 8}};
    for (const Corners& c : cases) {
        Corners shown{};
        const int status = select([&](QelSelectionWindow& w) {
            drag(w, at(w, int(c[0]), int(c[1])), at(w, int(c[2]), int(c[3])));
            // Read before Enter, while the window and its fields still exist.
            shown = fields(w);
            QTest::keyClick(viewOf(w), Qt::Key_Return);
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(roi.RegionCount(), 1);
        EXPECT_EQ(shown, c);
        EXPECT_EQ(result(), c);
    }
}

TEST_F(RoiTest, DragBeyondThePictureIsClampedToIt)
{
    select([&](QelSelectionWindow& w) {
        QelSelectionView* v = viewOf(w);
        drag(w, at(w, 15, 5), QPoint(v->width() - 1, v->height() - 1));
        // This second drag replaces the first. Its end, 1,1 in widget coordinates, has to give
        // pixel 0,0, while X1 and Y1 stay at the start, 3,5.
        drag(w, at(w, 3, 5), QPoint(1, 1));
        w.findChild<QPushButton*>("ok")->click();
    });
    EXPECT_EQ(result(), (Corners{3, 5, 0, 0}));
    // The drag to the lower right again, now as the only one, since its result was overwritten
    // above: 15,5 to the last pixel, 19,9.
    select([&](QelSelectionWindow& w) {
        drag(w, at(w, 15, 5), QPoint(viewOf(w)->width() - 1, viewOf(w)->height() - 1));
        w.findChild<QPushButton*>("ok")->click();
    });
    EXPECT_EQ(result(), (Corners{15, 5, 19, 9}));
}

TEST_F(RoiTest, TypedCoordinatesAreShownAndAccepted)
{
    roi.SetRect(rectOf({2, 2, 10, 6}));
    QRect shown;
    const int status = select([&](QelSelectionWindow& w) {
        for (auto [name, text] : {std::pair{"X2", "15"}, std::pair{"Y1", "1"}, std::pair{"Y2", "99"}}) {
            QSpinBox* f = field(w, name);
            f->setFocus();
            // Select-all first, so that the typed digits replace the old value instead of being
            // added to it. X1 is not touched and has to stay 2.
            QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(f, text);
        }
        const QelSelectionView* v = viewOf(w);
        // Taken before Enter, so typing alone must have moved the marked area. With no overlay,
        // value(0) gives a default one and the comparison below fails instead of the access.
        shown = v->overlays().value(0).pixels;
        QTest::keyClick(field(w, "Y2"), Qt::Key_Enter);
    });
    EXPECT_EQ(status, 1);
    // "99" is beyond the last row, 9: the field keeps the 9 typed first.
    EXPECT_EQ(result(), (Corners{2, 1, 15, 9}));
    EXPECT_EQ(shown, QRect(QPoint(2, 1), QPoint(15, 9)));
}

TEST_F(RoiTest, AbandonedSelectionGivesStatusZeroAndNoArea)
{
    const std::vector<std::pair<const char*, std::function<void(QelSelectionWindow&)>>> ways = {
        {"Escape", [](QelSelectionWindow& w) { QTest::keyClick(viewOf(w), Qt::Key_Escape); }},
        {"Cancel", [](QelSelectionWindow& w) { w.findChild<QPushButton*>("cancel")->click(); }},
        {"close box", [](QelSelectionWindow& w) { w.close(); }},
    };
    for (const auto& way : ways) {
        // A plain reference, not a structured binding: clang 14 cannot capture those.
        const auto& abandon = way.second;
        SCOPED_TRACE(way.first);
        // Accepts an area first, so that there is one to lose; otherwise a count of 0 at the end
        // would prove nothing.
        select([](QelSelectionWindow& w) { w.findChild<QPushButton*>("ok")->click(); });
        ASSERT_EQ(roi.RegionCount(), 1);
        const int status = select([&](QelSelectionWindow& w) {
            // An area drawn just before leaving must not be taken over either.
            drag(w, at(w, 1, 1), at(w, 5, 5));
            abandon(w);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(roi.RegionCount(), 0);
        EXPECT_EQ(result(), (Corners{-1, -1, -1, -1}));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// The window opens with the area handed in, rounded and clamped, or the whole picture.
TEST_F(RoiTest, WindowOpensWithTheGivenArea)
{
    // Four times -1 means no area: clamping alone would give 0,0,0,0, but the whole picture is
    // expected. One NAN likewise discards the usable 1.4, 1.6 and 3 beside it. In the fourth case
    // each value is clamped by itself, so Y1 keeps its 2.
    const std::vector<std::pair<Corners, Corners>> cases = {
        {{3, 2, 5, 4}, {3, 2, 5, 4}},      {{5, 4, 3, 2}, {5, 4, 3, 2}},        {{-1, -1, -1, -1}, {0, 0, 19, 9}},
        {{-5, 2, 100, 50}, {0, 2, 19, 9}}, {{1.4, 1.6, NAN, 3}, {0, 0, 19, 9}},
    };
    for (const auto& [given, opened] : cases) {
        roi.SetRect(rectOf(given));
        Corners shown{};
        select([&](QelSelectionWindow& w) {
            shown = fields(w);
            w.findChild<QPushButton*>("ok")->click();
        });
        EXPECT_EQ(shown, opened) << given[0] << "," << given[1] << " " << given[2] << "," << given[3];
        EXPECT_EQ(result(), opened);
    }
}

// Edges and corners of the marked area adjust it; a plain click elsewhere keeps it.
TEST_F(RoiTest, MarkedAreaIsAdjustedByItsEdgesAndCorners)
{
    // The start is a function because widget positions are known only once the window is open; the
    // target is an image pixel, converted at that time.
    struct Case {
        const char* name;
        std::function<QPoint(QelSelectionWindow&)> from;
        QPoint toPixel;
        Corners after;
    };
    // Gives a point on the border of the area 2,2 to 10,6, which has to match the one set in the
    // loop below. The middle flags take precedence over right and bottom. QRectF's right and
    // bottom lie just past the last pixel, hence the step back by 1.
    auto edgePoint = [](QelSelectionWindow& w, bool right, bool bottom, bool middleX, bool middleY) {
        const QRectF r = viewOf(w)->widgetRectOf(QRect(QPoint(2, 2), QPoint(10, 6)));
        return QPointF(middleX ? r.center().x()
                       : right ? r.right() - 1
                               : r.left(),
                       middleY  ? r.center().y()
                       : bottom ? r.bottom() - 1
                                : r.top())
            .toPoint();
    };
    // An edge moves one coordinate and ignores the other direction: the right edge dropped at 14,4
    // changes only X2. A corner moves two. The left edge dragged to 12 gives X1 = 12 beside X2 =
    // 10, so crossing over does not swap the corners.
    const std::vector<Case> cases = {
        {"right edge",
         [&](QelSelectionWindow& w) { return edgePoint(w, true, false, false, true); },
         {14, 4},
         {2, 2, 14, 6}},
        {"top edge",
         [&](QelSelectionWindow& w) { return edgePoint(w, false, false, true, false); },
         {6, 0},
         {2, 0, 10, 6}},
        {"left edge past the right",
         [&](QelSelectionWindow& w) { return edgePoint(w, false, false, false, true); },
         {12, 4},
         {12, 2, 10, 6}},
        {"bottom left corner",
         [&](QelSelectionWindow& w) { return edgePoint(w, false, true, false, false); },
         {0, 9},
         {0, 2, 10, 9}},
        {"inside starts anew", [&](QelSelectionWindow& w) { return at(w, 5, 4); }, {8, 5}, {5, 4, 8, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because accepting the window stores the adjusted area in roi.
        roi.SetRect(rectOf({2, 2, 10, 6}));
        select([&](QelSelectionWindow& w) {
            drag(w, c.from(w), at(w, c.toPixel.x(), c.toPixel.y()));
            QTest::keyClick(viewOf(w), Qt::Key_Return);
        });
        EXPECT_EQ(result(), c.after);
    }

    roi.SetRect(rectOf({2, 2, 10, 6}));
    select([&](QelSelectionWindow& w) {
        // Press and release at one spot outside the area: without a movement this must not become
        // a new area of one pixel.
        QTest::mouseClick(viewOf(w), Qt::LeftButton, {}, at(w, 17, 1));
        QTest::keyClick(viewOf(w), Qt::Key_Return);
    });
    EXPECT_EQ(result(), (Corners{2, 2, 10, 6}));
}

// The cursor tells what a press would grab.
TEST_F(RoiTest, CursorShowsTheGripUnderIt)
{
    // X1,Y1 is the lower right corner here, so the cursor shapes have to follow the place on
    // screen and not the order of the corners.
    roi.SetRect(rectOf({10, 6, 2, 2}));  // corners in reverse order
    select([&](QelSelectionWindow& w) {
        QelSelectionView* v = viewOf(w);
        const QRectF r = v->widgetRectOf(QRect(QPoint(2, 2), QPoint(10, 6)));
        const std::vector<std::pair<QPointF, Qt::CursorShape>> cases = {
            {{r.right() - 1, r.center().y()}, Qt::SizeHorCursor},
            {{r.center().x(), r.top()}, Qt::SizeVerCursor},
            {r.topLeft(), Qt::SizeFDiagCursor},
            {{r.right() - 1, r.bottom() - 1}, Qt::SizeFDiagCursor},
            {{r.left(), r.bottom() - 1}, Qt::SizeBDiagCursor},
            {r.center(), Qt::CrossCursor},
        };
        for (const auto& [pos, shape] : cases) {
            QTest::mouseMove(v, pos.toPoint());
            EXPECT_EQ(v->cursor().shape(), shape) << pos.x() << "," << pos.y();
        }
        // The modal loop ends only when the window closes, and the cursor check needs no accepted
        // area.
        w.reject();
    });
}

TEST_F(RoiTest, SquareKeepsTheDraggedRectangleSquare)
{
    roi.setSquare(true);
    select([&](QelSelectionWindow& w) {
        // From 10,1 to 2,8 the drag spans 9 columns and 8 rows. The shorter side decides and the
        // start stays fixed, so X2 becomes 3 and the area is 8 by 8.
        drag(w, at(w, 10, 1), at(w, 2, 8));
        QTest::keyClick(viewOf(w), Qt::Key_Return);
    });
    EXPECT_EQ(result(), (Corners{10, 1, 3, 8}));
}

// Enter then does what the one button does.
TEST_F(RoiTest, WithoutAPictureOnlyCancelIsPossible)
{
    QelImage empty;
    const std::vector<std::function<void(QelSelectionWindow&)>> closes = {
        [](QelSelectionWindow& w) { w.findChild<QPushButton*>("cancel")->click(); },
        [](QelSelectionWindow& w) { QTest::keyClick(&w, Qt::Key_Return); },
    };
    for (const auto& close : closes) {
        QString message;
        const int status = select(
            [&](QelSelectionWindow& w) {
                EXPECT_EQ(w.findChild<QPushButton*>("ok"), nullptr);
                // The field still has to exist, only hidden, whereas the OK button is not created
                // at all.
                EXPECT_FALSE(field(w, "X1")->isVisible());
                // Copied out before close, to be checked after the window is gone.
                message = w.findChild<QLabel*>("message")->text();
                close(w);
            },
            empty);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(roi.RegionCount(), 0);
        EXPECT_FALSE(message.isEmpty());
    }
}

TEST_F(RoiTest, EveryControlHasAnAccessibleNameAndTheGivenParent)
{
    QWidget host;
    roi.setDialogParent(&host);
    select([&](QelSelectionWindow& w) {
        EXPECT_EQ(w.parentWidget(), &host);
        // findChildren searches all levels, so controls nested in other widgets are checked too.
        for (QWidget* child : w.findChildren<QWidget*>()) {
            // A spin box's own line edit is part of the spin box, not a control of its own.
            if (qobject_cast<QAbstractSpinBox*>(child->parentWidget()))
                continue;
            // Whatever can take the focus needs a name, and so do labels, which usually cannot
            // take it and would otherwise be passed over.
            if (child->focusPolicy() != Qt::NoFocus || qobject_cast<QLabel*>(child)) {
                EXPECT_FALSE(child->accessibleName().isEmpty())
                    << child->metaObject()->className() << " " << child->objectName().toStdString();
            }
        }
        w.reject();
    });
}

}  // namespace
