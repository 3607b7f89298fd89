/*
 * Checks, by comparing whole call sequences, how the workbench selects a processing area, combines
 * its binary images and copes with a part that throws. Tests script the parts, run start-up, drop
 * the calls made so far, act through the window's own controls and then compare the log and the
 * resulting state. Expected sequences are built from the same case data that scripts the parts, so
 * order matters as much as content. Failures are armed after start-up or inside a dialog, and are
 * expected as exactly one message in the log.
 */
#include "WorkbenchFixture.h"

#include <QApplication>

namespace {

// Two opposite corners in no promised order: a drag to the left or upwards gives x2 below x1 or y2
// below y1.
struct Corners {
    double x1, y1, x2, y2;
};

QString text(const Corners& c)
{
    // Seventeen significant digits tell any two different doubles apart, while 'g' drops trailing
    // zeros, so 10.75 stays "10.75" and -1 stays "-1". The result is compared as a string with the
    // rectangles in the log, so both must use the same format.
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(c.x1, 0, 'g', 17)
        .arg(c.y1, 0, 'g', 17)
        .arg(c.x2, 0, 'g', 17)
        .arg(c.y2, 0, 'g', 17);
}

// One scripted selection and its expected outcome. The accepted cases in the table all have status
// 1, a region count of exactly 1 and a view other than the result view.
struct AreaCase {
    const char* name;
    const char* view;
    int status;
    int regionCount;
    // Handed out by the selector as it stands, before any exchange of corners.
    Corners dragged;
    bool accepted;
    Corners area;  // the processing area afterwards
};

// Lets a failing test show the case name instead of the raw bytes of the struct.
void PrintTo(const AreaCase& c, std::ostream* out)
{
    *out << c.name;
}

class SelectProcessArea : public WorkbenchTest, public ::testing::WithParamInterface<AreaCase> {};

// The calls of one run: the selection, the acceptance test, and when accepted the take-over
// with its exchanges; then in every case the filter's area and the blue overlay.
QStringList areaCalls(const AreaCase& c, const Corners& before)
{
    const bool master = QLatin1String(c.view) == QLatin1String("optDispMaster");
    const bool src = QLatin1String(c.view) == QLatin1String("optDispSrc");
    QStringList calls{"QelROI1.SetRect" + text(before), "QelROI1.Square = false"};
    // The result view has no image to select on, so no selection is expected there, although the
    // steps around it still are.
    if (master || src)
        calls << QStringLiteral("QelROI1.SelectRegion(%1, 0)").arg(master ? "QelImageMasterBin" : "QelImageSrcBin");
    // The count is read even when the selection was abandoned or never ran, so it belongs to every
    // sequence.
    calls << "QelROI1.RegionCount";
    if (c.accepted) {
        // The two reads are the window comparing the corners. What GetRect itself writes into the
        // rectangle is a call between parts and does not show up in the log.
        calls << "QelROI1.GetRect"
              << "rectProcessArea.X1"
              << "rectProcessArea.X2";
        // An exchange is expected only for strictly reversed corners. With x1 = 30.25 and x2 =
        // 10.75 the log shows X1 = 10.75 and then X2 = 30.25; with 15 and 15 it shows neither.
        if (c.dragged.x2 < c.dragged.x1)
            calls << "rectProcessArea.X1 = " + QString::number(c.dragged.x2, 'g', 17)
                  << "rectProcessArea.X2 = " + QString::number(c.dragged.x1, 'g', 17);
        // The vertical corners are compared after the horizontal ones and independently of them,
        // so a drag can be reversed along one axis alone.
        calls << "rectProcessArea.Y1"
              << "rectProcessArea.Y2";
        if (c.dragged.y2 < c.dragged.y1)
            calls << "rectProcessArea.Y1 = " + QString::number(c.dragged.y2, 'g', 17)
                  << "rectProcessArea.Y2 = " + QString::number(c.dragged.y1, 'g', 17);
    }
    // Both the filter and the overlay get the area as it stands afterwards: the new one when
    // accepted, otherwise the one from before.
    return calls
           + QStringList{"QelBinFilter1.SetRect" + text(c.area), "QelDisplayEx1.ClearGraphics()",
                         "QelDisplayEx1.DrawColor = 16711680", "QelDisplayEx1.DrawRect(0, " + text(c.area) + ")"};
}

TEST_P(SelectProcessArea, TakesTheAreaOverOnlyWhenAcceptedAndAlwaysHandsItOnAndDrawsIt)
{
    const AreaCase& c = GetParam();
    startUp();
    button(c.view)->click();
    // The command is disabled in the result view; run it there all the same.
    button("cmdExeRegion")->setEnabled(true);
    // Choosing the view and enabling the command by hand are logged too, and must not count
    // towards the run.
    takeCalls();
    parts().roi->status = c.status;
    parts().roi->regionCount = c.regionCount;
    std::tie(parts().roi->x1, parts().roi->y1, parts().roi->x2, parts().roi->y2) =
        std::tuple(c.dragged.x1, c.dragged.y1, c.dragged.x2, c.dragged.y2);
    // Only the three view marks are kept, because the command part was altered by hand above.
    const QString view = viewAndCommands().left(3);

    button("cmdExeRegion")->click();

    // No area has been accepted since start-up, so the selector is first handed the unset corners.
    EXPECT_EQ(takeCalls(), areaCalls(c, {-1, -1, -1, -1}));
    // Read without logging, so this check leaves no trace in the log.
    EXPECT_EQ(parts().rect->coordinates(), text(c.area));
    EXPECT_EQ(viewAndCommands().left(3), view) << "the view does not change";
}

// The area as it stands before the first accepted selection; every refused case in the table must
// leave it so.
constexpr Corners Unset{-1, -1, -1, -1};

// The refused cases script plausible corners on purpose: if one were taken over, the area would
// become 10, 20, 30, 40 instead of staying unset.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectProcessArea,
    ::testing::Values(
        AreaCase{"Forward", "optDispMaster", 1, 1, {10, 20, 30, 40}, true, {10, 20, 30, 40}},
        AreaCase{"ReversedBoth", "optDispMaster", 1, 1, {30, 40, 10, 20}, true, {10, 20, 30, 40}},
        AreaCase{
            "ReversedXOnlyKeepsFractions", "optDispSrc", 1, 1, {30.25, 20, 10.75, 40}, true, {10.75, 20, 30.25, 40}},
        AreaCase{"ReversedYOnly", "optDispSrc", 1, 1, {10, 40, 30, 20}, true, {10, 20, 30, 40}},
        AreaCase{"EqualXStays", "optDispMaster", 1, 1, {15, 40, 15, 20}, true, {15, 20, 15, 40}},
        AreaCase{"ZeroSized", "optDispMaster", 1, 1, {7, 9, 7, 9}, true, {7, 9, 7, 9}},
        AreaCase{"Abandoned", "optDispMaster", 0, 0, {10, 20, 30, 40}, false, Unset},
        AreaCase{"NoRegionCounted", "optDispSrc", 1, 0, {10, 20, 30, 40}, false, Unset},
        AreaCase{"TwoRegionsCounted", "optDispMaster", 1, 2, {10, 20, 30, 40}, false, Unset},
        AreaCase{"CountWithoutStatus", "optDispMaster", 0, 1, {10, 20, 30, 40}, false, Unset},
        AreaCase{"ResultViewSelectsNothing", "optDispDst", 1, 1, {10, 20, 30, 40}, false, Unset}),
    [](const auto& test) { return std::string(test.param.name); });

// A plain test on a parameterized fixture: it has no parameter, so GetParam() must not be called
// here.
TEST_F(SelectProcessArea, RefusedSelectionKeepsTheLastAcceptedArea)
{
    startUp();
    FakeROI& roi = *parts().roi;
    // Dragged from 30, 40 to 10, 20, which is reversed along both axes and is therefore stored as
    // 10, 20, 30, 40.
    std::tie(roi.status, roi.regionCount, roi.x1, roi.y1, roi.x2, roi.y2) = std::tuple(1, 1, 30, 40, 10, 20);
    button("cmdExeRegion")->click();
    takeCalls();

    // The new corners differ from the stored ones, so taking them over by mistake would show.
    std::tie(roi.status, roi.regionCount, roi.x1, roi.y1, roi.x2, roi.y2) = std::tuple(0, 0, 1, 2, 3, 4);
    button("cmdExeRegion")->click();
    const Corners kept{10, 20, 30, 40};
    // The kept area is both what the selector starts from and what is handed on. The empty name
    // and corners play no part, since areaCalls reads the dragged corners only for accepted cases.
    EXPECT_EQ(takeCalls(), areaCalls({"", "optDispMaster", 0, 0, {}, false, kept}, kept));
}

// Pairs a command button with the filter method it is expected to call.
struct LogicCase {
    const char* command;
    const char* member;
};

void PrintTo(const LogicCase& c, std::ostream* out)
{
    *out << c.command;
}

// The option of the view the command starts from.
struct FromView {
    const char* option;
};

void PrintTo(const FromView& v, std::ostream* out)
{
    *out << "from " << v.option;
}

class LogicCommand : public WorkbenchTest, public ::testing::WithParamInterface<std::tuple<LogicCase, FromView>> {};

TEST_P(LogicCommand, CombinesTheBinaryImagesAndShowsTheResultView)
{
    const auto& [logic, from] = GetParam();
    // Start-up opens the dialog that hands this path back, so it has to be set before startUp().
    parts().videoConfPath = "cam.ini";
    startUp();
    button(from.option)->click();
    // In this case the option is already checked when the command runs, so checking it again
    // raises no view handling.
    const bool fromResult = QLatin1String(from.option) == QLatin1String("optDispDst");
    takeCalls();

    button(logic.command)->click();

    QStringList expected{QStringLiteral("QelBinFilter1.%1(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)")
                             .arg(QLatin1String(logic.member))};
    // Changing the view runs its handling, which shows the result image and then disables the
    // three commands that the result view does not offer.
    if (!fromResult)
        expected << "QelDisplayEx1.SetImage(QelImageDstBin)"
                 << "cmdGrab disabled"
                 << "cmdLoadImage disabled"
                 << "cmdExeRegion disabled";
    // The command shows the result image itself as well, so the image is set twice when coming
    // from another view and once when already in the result view.
    expected << "QelDisplayEx1.SetImage(QelImageDstBin)";
    EXPECT_EQ(takeCalls(), expected);
    // Grab, Load and Area are off; Save and the three logic commands stay on, so results can be
    // combined again.
    EXPECT_EQ(viewAndCommands(), "--D 0001111");
}

// Three commands times three starting views make nine tests.
INSTANTIATE_TEST_SUITE_P(
    EachView, LogicCommand,
    ::testing::Combine(::testing::Values(LogicCase{"cmdAnd", "LogicAnd"}, LogicCase{"cmdOr", "LogicOr"},
                                         LogicCase{"cmdEor", "LogicEor"}),
                       ::testing::Values(FromView{"optDispMaster"}, FromView{"optDispSrc"}, FromView{"optDispDst"})));

// --- Failures that a handling does not catch ------------------------------------------------------

class UncaughtFailure;

// One injected failure: the call that throws, the user action that leads to it, and what the log
// and the window must show afterwards.
struct UncaughtCase {
    const char* name;
    const char* failing;
    // A plain function pointer, which is enough for lambdas without captures; they reach the
    // window through the fixture passed in.
    void (*act)(UncaughtFailure&);
    const char* command;   // as named in the message
    QStringList calls;     // up to the failing one
    const char* commands;  // viewAndCommands() afterwards
};

void PrintTo(const UncaughtCase& c, std::ostream* out)
{
    *out << c.name;
}

// Makes these protected helpers public, because the actions in the table are lambdas outside the
// class.
class UncaughtFailure : public WorkbenchTest, public ::testing::WithParamInterface<UncaughtCase> {
public:
    using WorkbenchTest::button;
    using WorkbenchTest::paste;
    using WorkbenchTest::window;
};

TEST_P(UncaughtFailure, EndsTheHandlingWithOneMessageAndTheWorkbenchGoesOn)
{
    const UncaughtCase& c = GetParam();
    parts().videoConfPath = "cam.ini";
    startUp();
    // Armed after start-up, so that the same call made during start-up cannot be the one that
    // fails.
    log().failAt(QLatin1String(c.failing));
    c.act(*this);

    const QString message =
        QStringLiteral("message %1 [warning]: \"%2\" failed.\nInjected failure of %3 (error 1)")
            .arg(QApplication::applicationDisplayName(), QLatin1String(c.command), QLatin1String(c.failing));
    // The message must directly follow the failing call: anything logged between or after them
    // would mean that the handling had gone on.
    EXPECT_EQ(takeCalls(), c.calls + QStringList{message});
    // Steps done before the failure stay done. When the raised view handling fails on showing the
    // image, the result option is already checked but no command has been disabled yet, hence "--D
    // 1111111".
    EXPECT_EQ(viewAndCommands(), QLatin1String(c.commands));

    // The failure must not leave the window unusable: the next command has to reach the filter as
    // usual.
    button("cmdOr")->click();
    EXPECT_EQ(takeCalls().value(0), "QelBinFilter1.LogicOr(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)");
}

// Each action enters the window by a different handling, and the message must name that handling,
// such as "Threshold" for an edit or "Resize" for a new window size.
INSTANTIATE_TEST_SUITE_P(
    Table, UncaughtFailure,
    ::testing::Values(UncaughtCase{"LogicOperation",
                                   "QelBinFilter1.LogicAnd(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)",
                                   [](UncaughtFailure& fixture) { fixture.button("cmdAnd")->click(); },
                                   "AND",
                                   {"QelBinFilter1.LogicAnd(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)"},
                                   "M-- 1111111"},
                      // A failure in the result view handling that the command raised ends the command too:
                      // the handling is not run a second time.
                      UncaughtCase{"RaisedViewHandling",
                                   "QelDisplayEx1.SetImage(QelImageDstBin)",
                                   [](UncaughtFailure& fixture) { fixture.button("cmdEor")->click(); },
                                   "EOR",
                                   {"QelBinFilter1.LogicEor(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)",
                                    "QelDisplayEx1.SetImage(QelImageDstBin)"},
                                   "--D 1111111"},
                      UncaughtCase{"ThresholdChange",
                                   "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 90)",
                                   [](UncaughtFailure& fixture) { fixture.paste("90"); },
                                   "Threshold",
                                   {"QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 90)"},
                                   "M-- 1111111"},
                      UncaughtCase{"ViewSelection",
                                   "QelDisplayEx1.SetImage(QelImageSrcBin)",
                                   [](UncaughtFailure& fixture) { fixture.button("optDispSrc")->click(); },
                                   "Processing Image",
                                   {"QelDisplayEx1.SetImage(QelImageSrcBin)"},
                                   "-S- 1111111"},
                      UncaughtCase{"AreaSelection",
                                   "QelROI1.SelectRegion(QelImageMasterBin, 0)",
                                   [](UncaughtFailure& fixture) { fixture.button("cmdExeRegion")->click(); },
                                   "Select Process Area",
                                   {"QelROI1.SetRect(-1, -1, -1, -1)", "QelROI1.Square = false",
                                    "QelROI1.SelectRegion(QelImageMasterBin, 0)"},
                                   "M-- 1111111"},
                      UncaughtCase{"Resize",
                                   "QelDisplayEx1.Left",
                                   [](UncaughtFailure& fixture) { fixture.window().resize(700, 600); },
                                   "Resize",
                                   {"QelDisplayEx1.Left"},
                                   "M-- 1111111"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(UncaughtFailure, FailingCloseAtShutDownIsShownAndTheWindowClosesAllTheSame)
{
    parts().videoConfPath = "cam.ini";
    startUp();
    log().failAt("QelVideo1.Close()");
    // close() returns true only when the window accepts the close, so the failing video input must
    // not hold it open.
    EXPECT_TRUE(window().close());
    EXPECT_EQ(takeCalls(), (QStringList{"QelVideo1.Close()",
                                        QStringLiteral("message %1 [warning]: \"Close\" failed.\nInjected failure of "
                                                       "QelVideo1.Close() (error 1)")
                                            .arg(QApplication::applicationDisplayName())}));
    EXPECT_FALSE(window().isVisible());
}

TEST_F(UncaughtFailure, ThresholdStoredBeforeAFailingBinarizationStaysStored)
{
    startUp();
    log().failAt("QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 90)");
    paste("90");
    // The new level is stored before the image is binarized, and the failure does not roll it
    // back.
    EXPECT_EQ(window().binLevelMaster(), 90);
}

// The window is resized while a handling waits in a dialog: the resize handling runs inside
// the dialog's event loop, and its failure is shown once, as any other; the handling that
// opened the dialog goes on.
struct InsideDialogCase {
    const char* dialog;
    const char* command;  // the command that opens it; null: start-up
};

void PrintTo(const InsideDialogCase& c, std::ostream* out)
{
    *out << c.dialog;
}

class HandlingInsideADialog : public WorkbenchTest, public ::testing::WithParamInterface<InsideDialogCase> {};

TEST_P(HandlingInsideADialog, ShowsItsFailureOnce)
{
    const InsideDialogCase& c = GetParam();
    // The start-up case must not run start-up beforehand, because its dialog opens inside
    // Form_Load(), which is called below.
    if (c.command)
        startUp();
    int resizes = 0;
    // Runs in the dialog's event loop. The failure is armed right before the resize, so the next
    // read of Left throws. The width grows with each use (700, then 710) because Qt sends no
    // resize event for an unchanged size.
    parts().whileDialogOpen = [&] {
        log().failAt("QelDisplayEx1.Left");
        window().resize(700 + 10 * resizes++, 600);
    };
    if (c.command)
        button(c.command)->click();
    else
        window().Form_Load();
    // The step refers to local variables but is kept in the parts, which outlive this function, so
    // it is dropped here.
    parts().whileDialogOpen = nullptr;

    const QStringList calls = takeCalls();
    const QString message =
        QStringLiteral("message %1 [warning]: \"Resize\" failed.\nInjected failure of QelDisplayEx1.Left (error 1)")
            .arg(QApplication::applicationDisplayName());
    const std::string seen = calls.join('\n').toStdString();
    // Proves that the dialog was opened exactly once and that the step really ran; without this
    // the checks below could fail for another reason.
    EXPECT_EQ(resizes, 1);
    // Counted over the whole log, so a second report by the handling that opened the dialog would
    // be noticed.
    EXPECT_EQ(calls.count(message), 1) << seen;
    // The failing step ended the resize handling there.
    EXPECT_EQ(calls.value(calls.indexOf(message) - 1), "QelDisplayEx1.Left") << seen;
    if (!c.command) {
        // The display is initialized after the dialog has closed, so this call shows that start-up
        // survived the failure inside it.
        EXPECT_TRUE(calls.contains("QelDisplayEx1.Init()")) << "start-up went on: " << seen;
    }
}

// The null command selects the start-up path, since no button opens the video configuration dialog
// here.
INSTANTIATE_TEST_SUITE_P(Dialogs, HandlingInsideADialog,
                         ::testing::Values(InsideDialogCase{"load", "cmdLoadImage"},
                                           InsideDialogCase{"save", "cmdSaveImage"},
                                           InsideDialogCase{"video configuration", nullptr}));

}  // namespace
