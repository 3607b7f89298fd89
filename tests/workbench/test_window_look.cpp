// How the window and its dialogs look at the scale factor the run was started with
// (QT_SCALE_FACTOR): every caption drawn whole, the selected view plain to see.
#include "WorkbenchFixture.h"

#include "frmFileLoad.h"
#include "frmFileSave.h"
#include "frmSelectVideoConfFile.h"

#include "widgets/QelImageView.h"
#include "ViewOption.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace {

// Where a caption is drawn and how much room its control gives it, in the control's pixels.
struct Caption {
    // The object name; captionsOf() sorts by it, and the caption test compares the sorted names
    // with its expected list.
    QString control;
    QString text;
    QRectF room;     // the control's contents rectangle for its text
    QRectF ink;      // the glyphs as drawn
    double advance;  // the width the text takes
};

// Finds the glyphs in two steps: a line box of the text's advance by the font's height is aligned
// in the room, then the tight glyph rectangle is moved onto that box's baseline. With a room of
// 100 x 30 at the origin, an advance of 40, a height of 16 and an ascent of 12, centring puts the
// box at (30, 7) and the baseline at y = 19.
QRectF inkOf(const QString& text, const QFont& font, const QRectF& room, Qt::Alignment alignment)
{
    const QFontMetricsF metrics(font);
    // The box is not cut to the room. A centred text 60 wide in a room 50 wide starts at -5, so
    // its ink sticks out and the containment check can catch it.
    const QRectF line = QStyle::alignedRect(
        Qt::LeftToRight, alignment, QSizeF(metrics.horizontalAdvance(text), metrics.height()).toSize(), room.toRect());
    // tightBoundingRect() measures from the baseline origin, with negative y above it, hence the
    // shift by the ascent as well as by the box's corner.
    return metrics.tightBoundingRect(text).translated(line.left(), line.top() + metrics.ascent());
}

Caption captionOf(const QString& name, const QString& text, const QFont& font, const QRectF& room,
                  Qt::Alignment alignment)
{
    // The advance is kept as a fraction here, whereas inkOf() rounds the line box to whole pixels.
    return {name, text, room, inkOf(text, font, room, alignment), QFontMetricsF(font).horizontalAdvance(text)};
}

// Every caption and label of a form, with the rectangle its style draws it in.
std::vector<Caption> captionsOf(QWidget* form)
{
    std::vector<Caption> all;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        QStyle* style = w->style();
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            // initFrom() takes over the state, rectangle, palette and font metrics but not the
            // caption, so the text is set separately in each branch.
            option.initFrom(button);
            option.text = button->text();
            const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            all.push_back(captionOf(name, button->text(), button->font(), room, Qt::AlignCenter));
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const QRect room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
            all.push_back(captionOf(name, box->text(), box->font(), room, Qt::AlignLeft | Qt::AlignVCenter));
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            // Empty labels draw nothing, and names beginning with "qt_" are those Qt gives to its
            // own internal children. Either would put a name in the result that no expected list
            // holds.
            if (label->text().isEmpty() || name.startsWith(QLatin1String("qt_")))
                continue;
            all.push_back(captionOf(name, label->text(), label->font(), label->contentsRect(), label->alignment()));
        } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
            QStyleOptionGroupBox option;
            option.initFrom(frame);
            option.text = frame->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            option.textAlignment = frame->alignment();
            // The label's place, cut to the frame: the style sizes it to the text it is given.
            const QRect room = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame)
                                   .intersected(frame->rect());
            // The room is already the size of the title, so centring leaves the text where the
            // style puts it. When the frame cuts the room, its width falls below the advance and
            // the test fails.
            all.push_back(captionOf(name, frame->title(), frame->font(), room, Qt::AlignCenter));
        }
    }
    // findChildren() follows the object tree, not the names. QString compares by character code,
    // so capitals come first: "Label1" stands before "cmdAnd", as in the expected lists.
    std::sort(all.begin(), all.end(), [](const Caption& a, const Caption& b) { return a.control < b.control; });
    return all;
}

// Builds the failure message. The first arg() call fills %1 to %4 from strings in one pass, then
// the two numbers take the lowest markers left, %5 and %6.
QString describe(const Caption& c)
{
    const auto rect = [](const QRectF& r) {
        return QStringLiteral("(%1, %2 %3 x %4)").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
    };
    return QStringLiteral("%1 \"%2\": room %3, ink %4, advance %5 at scale %6")
        .arg(c.control, c.text, rect(c.room), rect(c.ink))
        .arg(c.advance)
        .arg(qApp->devicePixelRatio());
}

enum class Form { Window, VideoDialog, LoadDialog, SaveDialog };

struct FormCase {
    const char* name;
    Form form;
    QStringList controls;  // every captioned control, sorted by name
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << c.name;
}

// Opens one of the four forms and hands it to a check, so that the same measuring code serves the
// window and the modal dialogs.
class Look : public WorkbenchTest {
protected:
    // Runs inspect on the form while it is open, then closes it.
    void withForm(Form form, const std::function<void(QWidget*)>& inspect)
    {
        startUp();
        // The main window is not modal, so it can be inspected straight after start-up without the
        // timer.
        if (form == Form::Window) {
            inspect(&window());
            return;
        }
        // ShowModal() below holds this function until the dialog is closed, so the inspection has
        // to come from a timer running in the dialog's event loop. The lambda may capture these
        // locals by reference because they outlive that call.
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // Until the dialog is up there is no modal widget, and a message box is not the form
            // wanted; in both cases the next tick looks again.
            if (!modal || qobject_cast<QMessageBox*>(modal))
                return;
            // Stopped before inspecting, so that events handled during the inspection or the
            // closing cannot start a second one.
            poll.stop();
            seen = true;
            inspect(modal);
            modal->close();
        });
        poll.start(5);
        // The form is a temporary that lives to the end of its statement, and so for the whole of
        // ShowModal(). The Window case returned above and stands here to complete the switch.
        switch (form) {
        case Form::Window: break;
        case Form::VideoDialog: frmSelectVideoConfFile().ShowModal(&window()); break;
        case Form::LoadDialog: frmFileLoad().ShowModal(&window()); break;
        case Form::SaveDialog: frmFileSave().ShowModal(&window()); break;
        }
        // Without this, a dialog that never became the active modal widget would pass with nothing
        // inspected.
        EXPECT_TRUE(seen);
    }
};

class EveryCaption : public Look, public ::testing::WithParamInterface<FormCase> {};

TEST_P(EveryCaption, IsDrawnWholeInsideItsControl)
{
    const FormCase& c = GetParam();
    withForm(c.form, [&](QWidget* form) {
        const std::vector<Caption> captions = captionsOf(form);
        QStringList measured;
        for (const Caption& caption : captions) {
            measured << caption.control;
            // Both checks are needed. An advance of 60.4 in a room of 60 fails here although the
            // rounded line box fits, while the ink check also catches glyphs cut off at the top or
            // bottom.
            EXPECT_LE(caption.advance, caption.room.width()) << describe(caption).toStdString();
            EXPECT_TRUE(caption.room.contains(caption.ink)) << describe(caption).toStdString();
        }
        // Guards against a vacuous pass: a control that captionsOf() no longer finds, or a new one
        // nobody listed, changes the names and fails.
        EXPECT_EQ(measured, c.controls) << "the captions measured";
    });
}

// A new captioned control has to be added to its form's list in sorted place. The last argument
// turns the case name into part of the test name, so it must consist of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, EveryCaption,
    ::testing::Values(FormCase{"Window",
                               Form::Window,
                               {"Frame2", "Label1", "cmdAnd", "cmdEor", "cmdExeRegion", "cmdGrab", "cmdLoadImage",
                                "cmdOr", "cmdSaveImage", "optDispDst", "optDispMaster", "optDispSrc"}},
                      FormCase{"VideoDialog", Form::VideoDialog, {"Label1", "Label2", "chkNotUseCamera", "cmdOK"}},
                      FormCase{"LoadDialog", Form::LoadDialog, {"Label1", "Label2", "Label3", "cmdCancel", "cmdOK"}},
                      FormCase{"SaveDialog", Form::SaveDialog, {"Label1", "Label2", "Label3", "cmdCancel", "cmdOK"}}),
    [](const ::testing::TestParamInfo<FormCase>& c) { return std::string(c.param.name); });

// --- The selected view -------------------------------------------------------------------

// Relative luminance of a colour (WCAG 2.x).
double luminance(QRgb rgb)
{
    // Scales a channel to 0..1 and undoes the sRGB curve, which is linear near black. Channel 128
    // becomes 0.502 and then about 0.216.
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so black gives 0 and white gives 1.
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

// The order of the arguments does not matter, and the result runs from 1 for equal luminances to
// 21 for black on white. Luminances 0.40 and 0.10 give 0.45 / 0.15 = 3.
double contrast(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The luminance of a button's face: the median over a patch between its border and its
// caption, in device pixels.
double faceLuminance(QWidget* button)
{
    const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<double> values;
    // Percentages keep the patch in the same place at any scale factor. A shot of 100 x 40 gives
    // rows 14 to 25 and columns 8 to 13, which is 72 values.
    for (int y = shot.height() * 35 / 100; y < shot.height() * 65 / 100; ++y)
        for (int x = shot.width() * 8 / 100; x < shot.width() * 14 / 100; ++x)
            values.push_back(luminance(shot.pixel(x, y)));
    EXPECT_FALSE(values.empty());
    // Puts the median in its place without sorting the rest. A few stray border or caption pixels
    // would shift a mean but hardly move the median.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

TEST_F(Look, SelectedViewStandsOutFromTheOthersByAContrastOfThreeToOne)
{
    startUp();
    for (const char* selected : {"optDispMaster", "optDispSrc", "optDispDst"}) {
        // The click changes the selection, so all three faces are measured afresh in each round,
        // after it.
        button(selected)->click();
        const double face = faceLuminance(button(selected));
        for (const char* other : {"optDispMaster", "optDispSrc", "optDispDst"}) {
            if (QLatin1String(other) == QLatin1String(selected))
                continue;
            const double ratio = contrast(face, faceLuminance(button(other)));
            // Printed for passing pairs too, so the log shows how near each one is to the limit at
            // this scale.
            std::cout << "contrast " << selected << " against " << other << " at scale "
                      << button(selected)->devicePixelRatioF() << ": " << ratio << "\n";
            EXPECT_GE(ratio, 3.0) << selected << " against " << other;
        }
    }
}

TEST_F(Look, SelectedViewKeepsThePressedLookOfACheckedButton)
{
    startUp();
    QPushButton* selected = button("optDispSrc");
    selected->click();
    // The style's own checked button in the selected option's colours, for comparison.
    QPushButton plain(selected->text(), &window());
    // Same parent, place and text as the real button, so that any difference left between the two
    // pictures comes from how the button is drawn.
    plain.setGeometry(selected->geometry());
    plain.setCheckable(true);
    plain.setChecked(true);
    plain.setPalette(ViewOption::selectedPalette(selected->palette()));
    plain.show();
    // A focus mark on the clicked button would make the exact picture comparison fail.
    selected->clearFocus();
    EXPECT_EQ(selected->grab().toImage(), plain.grab().toImage());
}

// The title bar shows the program's icon, not the toolkit's, at every size it is packaged in.
TEST_F(Look, TheWindowCarriesTheProgramsIconInEveryPackagedSize)
{
    const QIcon icon = window().windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // Further sizes may be present; these seven must be.
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    EXPECT_EQ(frmMain::Icon().availableSizes(), sizes) << "the one the program's dialogs get";
}

// --- Accessibility --------------------------------------------------------------------------

TEST_F(Look, ViewOptionsAreToggleButtonsThatTellWhetherTheyArePressed)
{
    startUp();
    for (const char* name : {"optDispMaster", "optDispSrc", "optDispDst"}) {
        QAccessibleInterface* option = QAccessible::queryAccessibleInterface(button(name));
        ASSERT_NE(option, nullptr) << name;
        EXPECT_EQ(option->role(), QAccessible::Button) << name;
        EXPECT_TRUE(option->state().checkable) << name;
        // After start-up the master view is the one expected to be selected.
        const bool selected = QLatin1String(name) == QLatin1String("optDispMaster");
        // The state flags are one-bit integer fields; bool() lets them be compared and printed as
        // truth values.
        EXPECT_EQ(bool(option->state().checked), selected) << name;
        EXPECT_EQ(bool(option->state().pressed), selected) << name;
        EXPECT_EQ(option->text(QAccessible::Name), button(name)->text());
        // What a screen reader on Linux learns beside "push button" and the pressed state.
        EXPECT_TRUE(option->text(QAccessible::Description).startsWith("Toggle button, ")) << name;
        EXPECT_EQ(option->text(QAccessible::Description).contains("not selected"), !selected) << name;
    }

    // Toggling through assistive technology selects the view as a click does.
    QAccessibleInterface* src = QAccessible::queryAccessibleInterface(button("optDispSrc"));
    ASSERT_NE(src->actionInterface(), nullptr);
    EXPECT_TRUE(src->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    src->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The whole list is compared, so a missing, different or additional display call fails.
    EXPECT_EQ(takeCalls(), QStringList{"QelDisplayEx1.SetImage(QelImageSrcBin)"});
    EXPECT_TRUE(src->state().checked && src->state().pressed);
    // Selecting one view must release the one selected before, in the accessible state as well.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(button("optDispMaster"))->state().pressed);
    EXPECT_EQ(src->text(QAccessible::Description), "Toggle button, selected: the view on display");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(button("optDispMaster"))->text(QAccessible::Description),
              "Toggle button, not selected");
}

TEST_F(Look, DisplayCommandsNameTheirShortcutsToAssistiveTechnology)
{
    startUp();
    auto* view = window().findChild<QelImageView*>();
    ASSERT_NE(view, nullptr);
    for (const auto command : {QelImageView::Command::Fit, QelImageView::Command::ActualPixels,
                               QelImageView::Command::ZoomIn, QelImageView::Command::ZoomOut}) {
        const QAction* action = view->action(command);
        const QString keys = action->shortcut().toString(QKeySequence::NativeText);
        // Has to be checked first: contains() is true for an empty string, so an action without a
        // shortcut would pass the two checks below.
        EXPECT_FALSE(keys.isEmpty());
        EXPECT_TRUE(action->toolTip().contains(keys)) << action->toolTip().toStdString();
        EXPECT_TRUE(action->statusTip().contains(keys)) << action->statusTip().toStdString();
    }
}

}  // namespace
