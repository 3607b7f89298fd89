// Input beside the specified window: stepping the threshold, Enter on buttons, shortcuts,
// the Tab order, dropped files. Events go through the window as the platform delivers them.
#include "WorkbenchFixture.h"

#include "widgets/QelImageView.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

namespace {

// These tests send keys, clicks, wheel turns and drags to the started window and compare two
// things with what is expected: the state of its controls and the list of calls recorded by the
// fixture. A test first goes through startUpIn, which leaves a chosen view selected, the call list
// emptied and the window active. It then sets the focus and any contents, calls takeCalls to drop
// what that preparation recorded, performs the input and takes the calls again. Tables of cases
// cover threshold steps, Enter on buttons, drops and zoom keys; single tests cover the rest.
class WindowInput : public WorkbenchTest {
protected:
    // Starts up in view and makes the window the active one, as after a click on it.
    void startUpIn(const char* view)
    {
        // The order matters: the view button exists only once the window is up, and selecting a
        // view records calls of its own, which takeCalls drops so that a test sees only what its
        // own input caused.
        startUp();
        button(view)->click();
        takeCalls();
        window().activateWindow();
        // Key events reach the focused widget only in an active window, and activation may take a
        // few turns of the event loop, hence the wait before any key is sent.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    }
    // Events go to the QWindow rather than to a widget, so Qt itself picks the receiver: the focus
    // widget for keys, the widget under the position for the mouse and the wheel. The handle is
    // null until the window has a native window, so use it after startUpIn.
    QWindow* handle() { return window().windowHandle(); }
    // Events sent to the window carry window coordinates. With w placed at (10, 20), its point (3,
    // 3) becomes (13, 23).
    QPoint inWindow(QWidget* w, QPoint at) { return w->mapTo(&window(), at); }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(handle(), static_cast<Qt::Key>(key), modifiers);
    }
    void clickOn(QWidget* w, QPoint at)
    {
        QTest::mouseClick(handle(), Qt::LeftButton, Qt::NoModifier, inWindow(w, at));
    }
    // Turns the wheel over the middle of w by eighths of a degree (120 a notch).
    void wheelOver(QWidget* w, int eighths)
    {
        const QPointF at = inWindow(w, w->rect().center());
        // The pixel delta is left empty, so the angle delta alone says how far the wheel was
        // turned; positive values turn it up.
        QWheelEvent event(at, window().mapToGlobal(at), {}, QPoint(0, eighths), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(handle(), &event);
    }
};

// --- Stepping the threshold --------------------------------------------------------------

enum class Step { Up, Down, PageUp, PageDown, KeypadUp, WheelUp, WheelDown, FourQuarterNotches, ThreeQuarterNotches };

// One row of the step table. The text before the step may be anything a user could type, while the
// text after it is in the shown form with a leading blank. A binarized value of -1 covers two
// situations: the text did not change, or the result view is selected, where only the text
// changes.
struct StepCase {
    const char* name;
    const char* view;
    const char* text;  // in the box before the step
    Step step;
    const char* after;  // the box's text after the step
    int binarized;      // threshold binarized with, -1 for none
};

// GoogleTest finds this overload through the namespace of StepCase and uses it when it prints a
// parameter. Without it the raw bytes of the struct, pointers included, would appear and differ
// from run to run.
void PrintTo(const StepCase& c, std::ostream* out)
{
    *out << c.name;
}

// WithParamInterface adds the parameter to an existing fixture; TestWithParam would bring in a
// second testing::Test base beside the one WindowInput already has.
class ThresholdStep : public WindowInput, public ::testing::WithParamInterface<StepCase> {
protected:
    // Keys go to whatever has the focus, so the caller must have focused the box. The wheel is
    // aimed at the box by position and needs no focus.
    void run(Step step)
    {
        QLineEdit* box = thresholdBox();
        switch (step) {
        case Step::Up: key(Qt::Key_Up); break;
        case Step::Down: key(Qt::Key_Down); break;
        case Step::PageUp: key(Qt::Key_PageUp); break;
        case Step::PageDown: key(Qt::Key_PageDown); break;
        // Arrows on the keypad carry KeypadModifier, which must not stop the step as Shift and Alt
        // do.
        case Step::KeypadUp: key(Qt::Key_Up, Qt::KeypadModifier); break;
        case Step::WheelUp: wheelOver(box, 120); break;
        case Step::WheelDown: wheelOver(box, -120); break;
        // Four turns of 30 add up to 120, so 100 becomes 101. Three reach only 90, and the text
        // stays at 100 with no call made.
        case Step::FourQuarterNotches:
        case Step::ThreeQuarterNotches:
            // A fine-grained wheel: a step is taken once a whole notch has been turned.
            for (int i = step == Step::FourQuarterNotches ? 4 : 3; i > 0; --i)
                wheelOver(box, 30);
            break;
        }
    }
};

// Each row is checked three ways after one step: the text in the box, the exact list of calls, and
// the stored threshold of both grey images. The last two follow from the row's binarized value.
TEST_P(ThresholdStep, SetsTheShownFormOfTheNextValueAndRunsTheChangeHandling)
{
    const StepCase& c = GetParam();
    startUpIn(c.view);
    paste(QLatin1String(c.text));
    thresholdBox()->setFocus();
    takeCalls();
    const bool master = QLatin1String(c.view) == QLatin1String("optDispMaster");
    // Read after the paste, because a change of the text can itself store a level. The comparison
    // below is then about the step alone.
    const int masterBefore = window().binLevelMaster();
    const int srcBefore = window().binLevelSrc();

    run(c.step);

    EXPECT_EQ(thresholdBox()->text(), QLatin1String(c.after));
    QStringList expected;
    if (c.binarized >= 0) {
        const QString grey = master ? "QelImageMaster" : "QelImageSrc";
        // The first arg fills both places of %1, the second fills %2. For the master view and 129
        // this gives Binarize(QelImageMaster, QelImageMasterBin, 129), followed by showing
        // QelImageMasterBin.
        expected << QStringLiteral("QelChangeImage1.Binarize(%1, %1Bin, %2)").arg(grey).arg(c.binarized)
                 << QStringLiteral("QelDisplayEx1.SetImage(%1Bin)").arg(grey);
    }
    EXPECT_EQ(takeCalls(), expected);
    const bool remembered = c.binarized >= 0;
    // Only the level that belongs to the selected view may move; the other must keep its earlier
    // value. In the result view, or when nothing was binarized, both stay as they were.
    EXPECT_EQ(window().binLevelMaster(), remembered && master ? c.binarized : masterBefore);
    EXPECT_EQ(window().binLevelSrc(), remembered && !master ? c.binarized : srcBefore);
}

// The rows pin down that a step starts from the value read out of the text: "127.5" counts as 128
// and gives 129, "abc" counts as 0 and gives 1. They also show that the handling depends on the
// text changing: Up at " 255" leaves the same text and runs nothing, while PageUp at "300" ends at
// " 255" and binarizes with 255.
INSTANTIATE_TEST_SUITE_P(
    Table, ThresholdStep,
    ::testing::Values(StepCase{"UpInMaster", "optDispMaster", " 128", Step::Up, " 129", 129},
                      StepCase{"DownInProcessing", "optDispSrc", " 128", Step::Down, " 127", 127},
                      StepCase{"PageUpByTen", "optDispMaster", " 128", Step::PageUp, " 138", 138},
                      StepCase{"PageDownByTen", "optDispSrc", " 128", Step::PageDown, " 118", 118},
                      StepCase{"KeypadArrow", "optDispMaster", " 7", Step::KeypadUp, " 8", 8},
                      StepCase{"WheelUp", "optDispMaster", " 128", Step::WheelUp, " 129", 129},
                      StepCase{"WheelDown", "optDispSrc", " 0", Step::WheelDown, " 0", -1},
                      StepCase{"FineWheelWholeNotch", "optDispMaster", " 100", Step::FourQuarterNotches, " 101", 101},
                      StepCase{"FineWheelPartOfANotch", "optDispMaster", " 100", Step::ThreeQuarterNotches, " 100", -1},
                      StepCase{"FromTheReadValueNotTheText", "optDispMaster", "127.5", Step::Up, " 129", 129},
                      StepCase{"FromTextWithoutTheBlank", "optDispMaster", "128", Step::Down, " 127", 127},
                      StepCase{"FromLetters", "optDispSrc", "abc", Step::Up, " 1", 1},
                      StepCase{"ClampedAtTheTopWithTheSameText", "optDispMaster", " 255", Step::Up, " 255", -1},
                      StepCase{"ClampedAtTheTopFromAnotherText", "optDispMaster", "300", Step::PageUp, " 255", 255},
                      StepCase{"ClampedAtTheBottom", "optDispSrc", " 5", Step::PageDown, " 0", 0},
                      StepCase{"ResultViewChangesOnlyTheText", "optDispDst", " 128", Step::Up, " 129", -1},
                      StepCase{"ResultViewWheel", "optDispDst", " 128", Step::WheelDown, " 127", -1}),
    [](const ::testing::TestParamInfo<StepCase>& c) { return std::string(c.param.name); });

TEST_F(WindowInput, WheelOverADisabledBoxDoesNothing)
{
    startUpIn("optDispMaster");
    thresholdBox()->setEnabled(false);
    // The wheel reaches the box by position even without focus, so being disabled is the only
    // thing here that keeps the text at the " 128" of the start-up.
    wheelOver(thresholdBox(), 120);
    EXPECT_EQ(thresholdBox()->text(), " 128");
    EXPECT_EQ(takeCalls(), QStringList{});
}

TEST_F(WindowInput, StepsWithOtherModifiersAreNotSteps)
{
    startUpIn("optDispMaster");
    thresholdBox()->setFocus();
    // One check after both keys is enough, since they could not cancel out: taken as steps they
    // would give 128 + 1 - 10 = 119.
    key(Qt::Key_Up, Qt::ShiftModifier);
    key(Qt::Key_PageDown, Qt::AltModifier);
    EXPECT_EQ(thresholdBox()->text(), " 128");
    EXPECT_EQ(takeCalls(), QStringList{});
}

TEST_F(WindowInput, FailingStepIsReportedAsAFailedThresholdChange)
{
    startUpIn("optDispMaster");
    thresholdBox()->setFocus();
    // The failure is tied to the exact text of one call, so it has to be set up before the key and
    // must name the value the step arrives at, 129.
    log().failAt("QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 129)");
    key(Qt::Key_Up);
    const QStringList calls = takeCalls();
    // Exactly two entries: the failing Binarize, which is still recorded, and the message. The
    // SetImage that normally follows must be absent. Asserting the size also keeps the indexing
    // below in range.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0], "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 129)");
    EXPECT_TRUE(calls[1].startsWith("message ")) << calls[1].toStdString();
    EXPECT_TRUE(calls[1].contains("\"Threshold\" failed.")) << calls[1].toStdString();
    EXPECT_EQ(window().binLevelMaster(), 129) << "stored before the failing call";
}

TEST_F(WindowInput, ClickIntoTheBoxSelectsTheTextSoThatTypingReplacesIt)
{
    startUpIn("optDispMaster");
    // Puts the focus somewhere else first, so that the click is what brings it into the box.
    button("cmdSaveImage")->setFocus();
    clickOn(thresholdBox(), QPoint(5, thresholdBox()->height() / 2));
    EXPECT_TRUE(thresholdBox()->hasFocus());
    EXPECT_EQ(thresholdBox()->selectedText(), " 128");
    QTest::keyClicks(thresholdBox(), "90");
    EXPECT_EQ(thresholdBox()->text(), "90");
    // The first key replaces the selected " 128" by "9" and the second makes it "90", and the
    // handling runs for each. Typed text stays as typed: no leading blank is put in front, unlike
    // after a step.
    EXPECT_EQ(takeCalls(), (QStringList{"QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 9)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)",
                                        "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 90)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));

    // A second click places the cursor: typing goes in where it was placed.
    clickOn(thresholdBox(), QPoint(thresholdBox()->width() - 2, thresholdBox()->height() / 2));
    // The box already had the focus, so this click must not select again. It lands right of the
    // text, which puts the cursor behind "90" and turns the typed 1 into "901".
    EXPECT_FALSE(thresholdBox()->hasSelectedText());
    QTest::keyClicks(thresholdBox(), "1");
    EXPECT_EQ(thresholdBox()->text(), "901");
}

TEST_F(WindowInput, TabIntoTheBoxStillSelectsTheText)
{
    startUpIn("optDispMaster");
    // cmdExeRegion comes directly before the box in the Tab order, so a single Tab lands in it.
    button("cmdExeRegion")->setFocus();
    key(Qt::Key_Tab);
    EXPECT_TRUE(thresholdBox()->hasFocus());
    EXPECT_EQ(thresholdBox()->selectedText(), " 128");
}

// --- Enter on buttons --------------------------------------------------------------------

struct EnterCase {
    const char* button;
    const char* firstCall;  // of the handling the button runs
};

void PrintTo(const EnterCase& c, std::ostream* out)
{
    *out << c.button;
}

class EnterOnAButton : public WindowInput,
                       public ::testing::WithParamInterface<std::tuple<EnterCase, Qt::KeyboardModifiers>> {};

TEST_P(EnterOnAButton, PressesTheFocusedButtonAsSpaceDoes)
{
    const auto& [c, modifiers] = GetParam();
    parts().videoConfPath = "cam.ini";  // so that Grab is enabled
    startUpIn("optDispMaster");
    button(c.button)->setFocus();
    // One parameter decides both key and modifier: the keypad's Enter is Key_Enter with
    // KeypadModifier, the main one is Key_Return without any.
    key(modifiers == Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return, modifiers);
    const QStringList calls = takeCalls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), QLatin1String(c.firstCall));

    // Space, for comparison, runs the same handling.
    button(c.button)->setFocus();
    // Enter has just selected this option, so another view is selected first. A click() from code
    // leaves the keyboard focus alone, so the Space below still goes to the button under test.
    if (QLatin1String(c.button).startsWith(QLatin1String("opt")))
        button("optDispMaster")->click();  // a selected view does not run again
    takeCalls();
    key(Qt::Key_Space);
    // On an empty list value(0) gives an empty string, so a Space that did nothing fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(takeCalls().value(0), QLatin1String(c.firstCall));
}

// Nine buttons times two modifiers give 18 tests. optDispMaster is not among them because
// startUpIn has already selected it, and pressing a selected view runs nothing.
INSTANTIATE_TEST_SUITE_P(
    EveryButton, EnterOnAButton,
    ::testing::Combine(
        ::testing::Values(
            EnterCase{"cmdGrab", "QelVideo1.SetupImage(QelImageMaster)"},
            EnterCase{"cmdLoadImage", "frmFileLoad.ShowModal(*.bmp)"},
            EnterCase{"cmdSaveImage", "frmFileSave.ShowModal(*.bmp, bmp)"},
            EnterCase{"cmdExeRegion", "QelROI1.SetRect(-1, -1, -1, -1)"},
            EnterCase{"optDispSrc", "QelDisplayEx1.SetImage(QelImageSrcBin)"},
            EnterCase{"optDispDst", "QelDisplayEx1.SetImage(QelImageDstBin)"},
            EnterCase{"cmdAnd", "QelBinFilter1.LogicAnd(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)"},
            EnterCase{"cmdOr", "QelBinFilter1.LogicOr(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)"},
            EnterCase{"cmdEor", "QelBinFilter1.LogicEor(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)"}),
        ::testing::Values(Qt::NoModifier, Qt::KeypadModifier)),
    [](const ::testing::TestParamInfo<std::tuple<EnterCase, Qt::KeyboardModifiers>>& c) {
        // GoogleTest wants unique names of plain letters and digits, so the modifier becomes a
        // suffix, as in cmdGrabReturn and cmdGrabKeypadEnter.
        return std::string(std::get<0>(c.param).button)
               + (std::get<1>(c.param) == Qt::KeypadModifier ? "KeypadEnter" : "Return");
    });

TEST_F(WindowInput, EnterElsewhereOrWithModifiersPressesNothing)
{
    startUpIn("optDispMaster");
    thresholdBox()->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(takeCalls(), QStringList{});
    EXPECT_EQ(thresholdBox()->text(), " 128");

    // Pressed without a modifier, this button records a LogicAnd call, so an empty list shows that
    // neither combination pressed it.
    button("cmdAnd")->setFocus();
    key(Qt::Key_Return, Qt::ControlModifier);
    key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(takeCalls(), QStringList{});
}

// --- Dropped files ------------------------------------------------------------------------

enum class Dropped { OneBmp, UpperCaseBmp, OtherKind, TwoBmps, OtherExtension, Folder, NotThere, RemoteUrl, Text };

struct DropCase {
    const char* name;
    Dropped what;
    bool taken;
};

void PrintTo(const DropCase& c, std::ostream* out)
{
    *out << c.name;
}

class DroppedOnTheDisplay : public WindowInput, public ::testing::WithParamInterface<DropCase> {
protected:
    // Mime data of the kind, with its files written; path is the file a taken drop loads.
    void make(Dropped what, QMimeData& mime, QString& path)
    {
        // Begins like a bitmap but cannot be loaded. A taken drop therefore gets as far as Load
        // and ends in the warning, which leaves the window unchanged, so taken and refused rows
        // can share the same final checks.
        const QByteArray garbage = "BM not an image";
        switch (what) {
        case Dropped::OneBmp: path = writeFile("one.bmp", garbage); break;
        case Dropped::UpperCaseBmp: path = writeFile("UPPER.BMP", garbage); break;
        // Another kind that the component loads is taken by its name; the load says what it is.
        case Dropped::OtherKind: path = writeFile("picture.tif", garbage); break;
        case Dropped::TwoBmps:
            // The cases that fill the mime data themselves return here and leave path empty; that
            // is fine because path is compared only for drops that are taken.
            mime.setUrls(
                {QUrl::fromLocalFile(writeFile("a.bmp", garbage)), QUrl::fromLocalFile(writeFile("b.bmp", garbage))});
            return;
        case Dropped::OtherExtension: path = writeFile("picture.gif", garbage); break;
        case Dropped::Folder:
            // The folder has a .bmp name, so its name cannot be the reason for refusing it.
            path = filePath("folder.bmp");
            QDir().mkpath(path);
            break;
        case Dropped::NotThere: path = filePath("missing.bmp"); break;
        case Dropped::RemoteUrl: mime.setUrls({QUrl(QStringLiteral("http://127.0.0.1/picture.bmp"))}); return;
        // The file exists, but its path is offered as plain text and not as a URL.
        case Dropped::Text: mime.setText(writeFile("text.bmp", garbage)); return;
        }
        mime.setUrls({QUrl::fromLocalFile(path)});
    }
};

TEST_P(DroppedOnTheDisplay, IsTakenOnlyAsOneBmpFileAndRefusedChangesNothing)
{
    const DropCase& c = GetParam();
    startUpIn("optDispMaster");
    QMimeData mime;
    QString path;
    make(c.what, mime, path);
    const QString text = thresholdBox()->text();

    EXPECT_EQ(dropOnDisplay(mime), c.taken);
    if (c.taken)
        EXPECT_EQ(takeCalls(), (QStringList{"QelFileAccess1.FileName = " + QDir::toNativeSeparators(path),
                                            "QelFileAccess1.Load(QelImageTemp)",
                                            "message Reading failure [warning]: Reading went wrong."}));
    else
        EXPECT_EQ(takeCalls(), QStringList{});
    EXPECT_EQ(thresholdBox()->text(), text);
    EXPECT_EQ(viewAndCommands(), "M-- 0111111");
}

// The extension is matched regardless of case, and .tif is taken as well as .bmp, while .gif is
// refused although its file exists just the same.
INSTANTIATE_TEST_SUITE_P(Table, DroppedOnTheDisplay,
                         ::testing::Values(DropCase{"OneBmpFile", Dropped::OneBmp, true},
                                           DropCase{"UpperCaseExtension", Dropped::UpperCaseBmp, true},
                                           DropCase{"FileOfAnotherKindThatLoads", Dropped::OtherKind, true},
                                           DropCase{"TwoFiles", Dropped::TwoBmps, false},
                                           DropCase{"OtherExtension", Dropped::OtherExtension, false},
                                           DropCase{"Folder", Dropped::Folder, false},
                                           DropCase{"FileNotThere", Dropped::NotThere, false},
                                           DropCase{"RemoteUrl", Dropped::RemoteUrl, false},
                                           DropCase{"TextNotAFile", Dropped::Text, false}),
                         [](const ::testing::TestParamInfo<DropCase>& c) { return std::string(c.param.name); });

TEST_F(WindowInput, DropDuringAModalDialogDoesNothing)
{
    startUpIn("optDispMaster");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(writeFile("one.bmp", "BM"))});
    QDialog modal(&window());
    // Starts as true, so that the false expected below can only come from the drop having been
    // tried and refused.
    bool taken = true;
    // exec blocks, so the drop has to come from a timer that fires inside the dialog's own event
    // loop. The reject after it ends that loop; without it the test would hang.
    QTimer::singleShot(0, &modal, [&] {
        taken = dropOnDisplay(mime);
        modal.reject();
    });
    modal.exec();
    EXPECT_FALSE(taken);
    EXPECT_EQ(takeCalls(), QStringList{});
}

TEST_F(WindowInput, DropOutsideTheDisplayIsRefused)
{
    startUpIn("optDispMaster");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(writeFile("one.bmp", "BM"))});
    const QPoint at = inWindow(button("cmdAnd"), QPoint(3, 3));
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    // Ends the drag that the enter event began, so that the window does not keep a drag in
    // progress.
    QDragLeaveEvent leave;
    QApplication::sendEvent(handle(), &leave);
    EXPECT_EQ(takeCalls(), QStringList{});
}

// --- Tab order and the display -----------------------------------------------------------

// The view options are one group: as option buttons do, Tab stops at the selected one (the
// arrow keys move within the group).
TEST_F(WindowInput, TabVisitsExactlyTheListedControlsAndClickFocusesTheDisplay)
{
    startUpIn("optDispMaster");
    // All eleven controls in Tab order. For each view the two options not selected are left out,
    // so nine stops are expected.
    const QStringList order{"cmdGrab",     "cmdLoadImage",  "cmdSaveImage", "cmdExeRegion",
                            "txtBinLevel", "optDispMaster", "optDispSrc",   "optDispDst",
                            "cmdAnd",      "cmdOr",         "cmdEor"};
    for (const char* view : {"optDispMaster", "optDispSrc", "optDispDst"}) {
        button(view)->click();
        for (const char* command : {"cmdGrab", "cmdLoadImage", "cmdExeRegion"})
            button(command)->setEnabled(true);  // disabled ones are passed by; these are listed
        button("cmdGrab")->setFocus();
        QStringList expected;
        for (const QString& name : order)
            if (!name.startsWith(QLatin1String("optDisp")) || name == QLatin1String(view))
                expected << name;
        QStringList visited;
        // Two rounds, 18 stops, show that Tab wraps from cmdEor back to cmdGrab and that no
        // unlisted control slips in. The focus is noted before each Tab, so the list starts with
        // cmdGrab itself.
        for (qsizetype i = 0; i < expected.size() * 2; ++i) {
            visited << QApplication::focusWidget()->objectName();
            key(Qt::Key_Tab);
        }
        EXPECT_EQ(visited, expected + expected) << view;
        button("cmdAnd")->setFocus();
        // Shift+Tab arrives in Qt as Key_Backtab with Shift still held. From cmdAnd it must go
        // back to the selected option, not merely to the last one of the group.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(view)) << "back into the group";
    }

    // The display is missing from the Tab list above, so a click is the way to give it the focus.
    QWidget* display = window().findChild<QWidget*>(QStringLiteral("QelDisplayEx1"));
    clickOn(display, display->rect().center());
    EXPECT_TRUE(display->hasFocus()) << "a click still gives the display its keys";
}

// --- Fit and zoom from anywhere in the window ---------------------------------------------

struct ShortcutCase {
    const char* name;
    int key;
    // A negative value is a factor on the zoom before the key: -1.25 expects 1.25 times that zoom.
    double scale;  // device pixels per image pixel afterwards, 0 for fitted
};

void PrintTo(const ShortcutCase& c, std::ostream* out)
{
    *out << c.name;
}

class ZoomShortcut : public WindowInput, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(ZoomShortcut, WorksWithTheFocusInTheBoxAndTypesNothing)
{
    const ShortcutCase& c = GetParam();
    startUpIn("optDispMaster");
    image("QelImageMasterBin").setPicture(QImage(40, 30, QImage::Format_Mono), 1, 0);
    button("optDispSrc")->click();
    button("optDispMaster")->click();  // shows that picture
    auto* view = window().findChild<QelImageView*>();
    ASSERT_NE(view, nullptr);
    // Leaves the fitted state, so that the Fit key has something to undo and the relative keys
    // have a known starting zoom.
    view->zoomAt(QRectF(view->rect()).center(), 3.0);
    const double zoomed = view->scale();
    thresholdBox()->setFocus();
    takeCalls();

    key(c.key, Qt::ControlModifier);

    // The keys are 0, 1, = and -, which the focused box could take as typing; its text must stay
    // the same.
    EXPECT_EQ(thresholdBox()->text(), " 128");
    EXPECT_EQ(takeCalls(), QStringList{});
    EXPECT_TRUE(thresholdBox()->hasFocus());
    if (c.scale == 0) {
        EXPECT_TRUE(view->isFitted());
    } else {
        EXPECT_FALSE(view->isFitted());
        // Compared with a tolerance of a few last digits, as the view may reach the same product
        // with different rounding.
        EXPECT_DOUBLE_EQ(view->scale(), c.scale > 0 ? c.scale : zoomed * -c.scale);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ZoomShortcut,
                         ::testing::Values(ShortcutCase{"Fit", Qt::Key_0, 0},
                                           ShortcutCase{"ActualPixels", Qt::Key_1, 1},
                                           ShortcutCase{"ZoomIn", Qt::Key_Equal, -1.25},
                                           ShortcutCase{"ZoomOut", Qt::Key_Minus, -0.8}),
                         [](const ::testing::TestParamInfo<ShortcutCase>& c) { return std::string(c.param.name); });

// --- Zoom across views ---------------------------------------------------------------------

TEST_F(WindowInput, ViewsOfTheSameSizeKeepTheZoomAndCentreOthersFitAgain)
{
    startUpIn("optDispMaster");
    // Master and source pictures share the size 400 x 300 and the result is 64 x 48, so one switch
    // keeps the size and another changes it. The pictures are set before the two clicks below
    // because selecting a view is what shows its picture.
    image("QelImageMasterBin").setPicture(QImage(400, 300, QImage::Format_Mono), 1, 0);
    image("QelImageSrcBin").setPicture(QImage(400, 300, QImage::Format_Mono), 1, 0);
    image("QelImageDstBin").setPicture(QImage(64, 48, QImage::Format_Mono), 1, 0);
    button("optDispSrc")->click();
    button("optDispMaster")->click();
    auto* view = window().findChild<QelImageView*>();
    ASSERT_NE(view, nullptr);
    key(Qt::Key_1, Qt::ControlModifier);
    // Ctrl+1 has set the scale to 1, so the factor 2 makes it 2. Zooming about (10, 10) holds that
    // point in place and so shifts the centre, which makes a view that merely recentres the
    // picture fail below.
    view->zoomAt(QPointF(10, 10), 2.0);  // 2 device pixels a pixel, off the centre of the picture
    const double scale = view->scale();
    const QPointF centre = view->centrePoint();
    ASSERT_FALSE(view->isFitted());

    button("optDispSrc")->click();
    // Compared exactly: between pictures of one size the scale and the centre are to be carried
    // over unchanged.
    EXPECT_EQ(view->scale(), scale);
    EXPECT_EQ(view->centrePoint(), centre);
    // Two places: a move to where the cursor already is would be dropped.
    QTest::mouseMove(view, view->rect().center() - QPoint(3, 3));
    // The readout follows the mouse, so the cursor has to move over the view before its text can
    // be checked.
    QTest::mouseMove(view, view->rect().center());
    EXPECT_TRUE(view->readoutText().endsWith(QStringLiteral("zoom %1").arg(QelImageView::zoomText(scale))))
        << view->readoutText().toStdString();

    button("optDispDst")->click();
    EXPECT_TRUE(view->isFitted()) << "a picture of another size is fitted";
    button("optDispMaster")->click();
    // Back at 400 x 300 the earlier zoom does not return: the size has changed again, and the
    // picture is fitted.
    EXPECT_TRUE(view->isFitted());
}

}  // namespace
