/*
 * Runs the main window's start-up, Form_Load, and compares the calls it leaves in a shared log, in
 * order, with lists put together from common pieces. A test sets up parts() first (configuration
 * path, fake or real video, scripted statuses, a call to fail), then runs Form_Load and takes the
 * log. The full sequence is the Grab button's disabling, four resize calls, the dialog, the camera
 * steps with their outcome, and DisplaySteps. Later tests resize or minimize a started window and
 * check the display's geometry by the same means.
 */
#include "WorkbenchFixture.h"

#include "widgets/QelDisplayEx.h"
#include "widgets/Twips.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

namespace {

const QString OpeningMessage = QStringLiteral(
    "message Error [warning]: Opening of a video device went wrong.\r\nIt becomes use of only a image file.");
const QString TakingMessage =
    QStringLiteral("message Error [warning]: Taking in of video went wrong.\r\nIt becomes use of only a image file.");

// Start-up from the display's initialisation on; the same with or without a camera.
const QStringList DisplaySteps = {
    "QelDisplayEx1.Init()",
    "QelDisplayEx1.SetImage(QelImageMaster)",
    "rectProcessArea created",
    "rectProcessArea.X1 = -1",
    "rectProcessArea.X2 = -1",
    "rectProcessArea.Y1 = -1",
    "rectProcessArea.Y2 = -1",
    "QelDisplayEx1.ClearGraphics()",
    "QelDisplayEx1.DrawColor = 16711680",
    "QelDisplayEx1.DrawRect(0, (-1, -1, -1, -1))",
    // The master view handling; the threshold text is " 128" already, so nothing binarizes.
    "QelDisplayEx1.SetImage(QelImageMasterBin)",
    "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 128)",
    "QelDisplayEx1.SetImage(QelImageMasterBin)",
    "QelChangeImage1.Binarize(QelImageSrc, QelImageSrcBin, 128)",
};

// Stops at the second status query, before its outcome, so that a case can append either "cmdGrab
// enabled" or TakingMessage. The first query judges the opening and the second one the first grab.
const QStringList CameraReadySteps = {
    "QelVideo1.ConfFile = cam.ini",
    "QelVideo1.Open()",
    "QelVideo1.GetStatus",
    "Sleep(350)",
    "QelVideo1.SetupImage(QelImageMaster)",
    "QelVideo1.SetupImage(QelImageSrc)",
    "QelVideo1.Grab(QelImageMaster)",
    "QelVideo1.GetStatus",
};

// The log is compared as text, so 17 significant digits are used: enough to tell apart any two
// values, even after the float is widened to double. A shorter form could hide a small difference
// in the arithmetic.
QString twips(float value)
{
    return QString::number(value, 'g', 17);
}

// Adds the expectations shared by the plain and the parameterized start-up tests.
class StartUp : public WorkbenchTest {
protected:
    // What the resize rule calls for the window's present outer size.
    QStringList resizeCalls()
    {
        // The outer size includes the window frame, so it has to be read when the window has the
        // size in question; callers therefore ask for this list after Form_Load or after the
        // resize. At 96 dpi a pixel is 15 twips: an outer width of 800 pixels is 12000 twips and
        // gives "Width = 10000".
        const QRect outer = window().frameGeometry();
        // The cast to float comes before the margins are taken off, so the subtraction runs in
        // single precision and its rounding shows up in the 17 digits. Doing it in double could
        // give another text at some resolutions.
        const auto width = static_cast<float>(Twips::fromPixels(outer.width(), window().logicalDpiX()));
        const auto height = static_cast<float>(Twips::fromPixels(outer.height(), window().logicalDpiY()));
        // Left and Top are logged without a value, Width and Height with theirs. The values are
        // not limited here: a small window gives a negative number in the log although the display
        // itself stops at 0.
        return {"QelDisplayEx1.Left", "QelDisplayEx1.Width = " + twips(width - 1800.0f - 200.0f), "QelDisplayEx1.Top",
                "QelDisplayEx1.Height = " + twips(height - 660.0f - 500.0f)};
    }

    void expectStateAfterStartUp(bool cameraReady)
    {
        // Of the seven command flags only the first depends on the camera; the others are 1 either
        // way.
        EXPECT_EQ(viewAndCommands(), cameraReady ? "M-- 1111111" : "M-- 0111111");
        EXPECT_EQ(window().cameraReady(), cameraReady);
        EXPECT_EQ(thresholdBox()->text(), " 128");
        EXPECT_EQ(window().binLevelMaster(), 128);
        EXPECT_EQ(window().binLevelSrc(), 128);
        // A failed ASSERT leaves only this helper, not the test that called it. It keeps the next
        // line from going through a null pointer.
        ASSERT_NE(parts().rect, nullptr);
        EXPECT_EQ(parts().rect->coordinates(), "(-1, -1, -1, -1)");
    }
};

TEST_F(StartUp, WindowIsLaidOutInTwipsWithCaptionFontAndTabOrder)
{
    frmMain& w = window();
    EXPECT_EQ(w.windowTitle(), "QELSample - Binary Logic Operation");
    EXPECT_FALSE(w.isVisible()) << "start-up shows the window, not the constructor";
    EXPECT_DOUBLE_EQ(w.font().pointSizeF(), 8.25);
    const double dpiX = w.logicalDpiX();
    const double dpiY = w.logicalDpiY();
    // Sizes are stated in twips and converted with the window's own resolution, so the test holds
    // on screens of any dpi. At 96 dpi, 9885 by 8205 twips come to 659 by 547 pixels.
    EXPECT_EQ(w.size(), QSize(Twips::toPixels(9885, dpiX), Twips::toPixels(8205, dpiY)));

    // Positions and sizes are in twips and relative to the parent widget, as geometry() reports
    // them. Label1 and txtBinLevel therefore count from the corner of Frame2, which is why their
    // small offsets do not collide with the option buttons.
    struct Control {
        const char* name;
        const char* caption;
        int left, top, width, height;
    };
    const Control controls[] = {
        {"optDispMaster", "Master Image", 1920, 60, 1815, 495},
        {"optDispSrc", "Processing Image", 3840, 60, 1815, 495},
        {"optDispDst", "Result Image", 5880, 60, 1815, 495},
        {"Frame2", "Binarization", 120, 720, 1575, 1035},
        {"Label1", "Threshold(0-255)", 120, 300, 1215, 195},
        {"txtBinLevel", "Threshold", 360, 540, 975, 330},
        {"cmdAnd", "AND", 120, 1920, 1575, 495},
        {"cmdEor", "EOR", 120, 2520, 1575, 495},
        {"cmdOr", "OR", 120, 3120, 1575, 495},
        {"cmdExeRegion", "Select Process Area", 120, 3780, 1575, 495},
        {"cmdGrab", "Grab", 120, 6300, 1575, 495},
        {"cmdLoadImage", "Load Image", 120, 6900, 1575, 495},
        {"cmdSaveImage", "Save Binary Image", 120, 7560, 1575, 495},
        {"QelDisplayEx1", "Display", 1800, 660, 7935, 7455},
    };
    for (const Control& c : controls) {
        auto* control = w.findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(control, nullptr) << c.name;
        EXPECT_EQ(control->geometry(), QRect(Twips::toPixels(c.left, dpiX), Twips::toPixels(c.top, dpiY),
                                             Twips::toPixels(c.width, dpiX), Twips::toPixels(c.height, dpiY)))
            << c.name;
        // The caption is checked through the accessible name because that works for every kind of
        // control in the table, also for the text box and the display. Only push buttons are
        // compared by their visible text as well.
        EXPECT_EQ(control->accessibleName(), QLatin1String(c.caption)) << c.name;
        // This includes cmdGrab: the constructor leaves it enabled, and Form_Load disables it as
        // its first logged step.
        EXPECT_TRUE(control->isEnabled()) << c.name;
        if (auto* push = qobject_cast<QPushButton*>(control)) {
            EXPECT_EQ(push->text(), QLatin1String(c.caption));
        }
    }
    // Each control's kind and its caption as shown, beside its accessible name.
    const auto* frame = w.findChild<QGroupBox*>("Frame2");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), "Binarization");
    const auto* label = w.findChild<QLabel*>("Label1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Threshold(0-255)");
    EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    EXPECT_NE(w.findChild<QelDisplayEx*>("QelDisplayEx1"), nullptr);
    for (const char* command : {"cmdAnd", "cmdEor", "cmdOr", "cmdExeRegion", "cmdGrab", "cmdLoadImage", "cmdSaveImage"})
        EXPECT_FALSE(button(command)->isCheckable()) << command;
    EXPECT_EQ(w.findChild<QWidget*>("Label1")->parentWidget()->objectName(), "Frame2");
    EXPECT_EQ(thresholdBox()->parentWidget()->objectName(), "Frame2");
    // There is no leading blank yet. Start-up is what turns the text into " 128", as
    // expectStateAfterStartUp checks.
    EXPECT_EQ(thresholdBox()->text(), "128");
    EXPECT_TRUE(thresholdBox()->alignment() & Qt::AlignRight);
    EXPECT_EQ(viewAndCommands(), "--- 1111111") << "no view is selected before start-up";
    for (const char* option : {"optDispMaster", "optDispSrc", "optDispDst"})
        EXPECT_TRUE(button(option)->isCheckable()) << option;

    // This is not the order on the screen: cmdOr comes before cmdEor here, although EOR stands
    // above OR in the window.
    const char* tabOrder[] = {"cmdGrab",     "cmdLoadImage",  "cmdSaveImage", "cmdExeRegion",
                              "txtBinLevel", "optDispMaster", "optDispSrc",   "optDispDst",
                              "cmdAnd",      "cmdOr",         "cmdEor"};
    // Each name must be followed directly by the next one, so a focusable or other widget slipping
    // in between two of them fails the test. Starting at 1 keeps i - 1 in range.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        EXPECT_EQ(w.findChild<QWidget*>(QLatin1String(tabOrder[i - 1]))->nextInFocusChain()->objectName(),
                  QLatin1String(tabOrder[i]));
}

// One camera outcome: what the fake video reports and what start-up must make of it.
struct CameraCase {
    const char* name;
    const char* path;
    // Results for the status queries, taken in order. In {0, 6} the opening succeeds and the query
    // after the first grab reports a failure.
    std::deque<int> statuses;
    // The calls expected between the dialog and DisplaySteps, including the closing message or the
    // enabling of the Grab button.
    QStringList videoSteps;
    bool ready;
};

// GoogleTest finds this overload by the argument's type and prints the name in failure reports
// instead of the raw bytes of the struct.
void PrintTo(const CameraCase& c, std::ostream* out)
{
    *out << c.name;
}

// WithParamInterface adds only the parameter; the test base comes from StartUp. TestWithParam
// would bring in a second ::testing::Test.
class CameraOutcome : public StartUp, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraOutcome, SettlesTheCameraAndLeavesTheMasterViewAt128)
{
    const CameraCase& c = GetParam();
    parts().videoConfPath = QLatin1String(c.path);
    window();
    parts().video->statuses = c.statuses;
    window().Form_Load();

    // With the Ready case this makes 1 + 4 + 1 + 9 + 14 = 29 calls; the NoConfigurationFile case
    // has no video steps and makes 20. The whole list is compared, so an extra call fails as much
    // as a missing or misplaced one.
    const QStringList expected = QStringList{"cmdGrab disabled"} + resizeCalls()
                                 + QStringList{"frmSelectVideoConfFile.ShowModal"} + c.videoSteps + DisplaySteps;
    EXPECT_EQ(takeCalls(), expected);
    expectStateAfterStartUp(c.ready);
    EXPECT_EQ(window().videoConfPath(), QLatin1String(c.path));
    EXPECT_TRUE(window().isVisible());

    window().close();
    // The log was emptied by the earlier takeCalls(), so only the closing shows. Readiness decides
    // here, not the opening: after FirstGrabFails the video was opened with status 0, yet no
    // Close() call is expected.
    EXPECT_EQ(takeCalls(), c.ready ? QStringList{"QelVideo1.Close()"} : QStringList{});
    EXPECT_FALSE(window().closedWhileStarting());
}

// The last argument names the tests after the cases, so each name has to be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraOutcome,
    ::testing::Values(
        CameraCase{"NoConfigurationFile", "", {}, {}, false},
        CameraCase{"OpenFails",
                   "cam.ini",
                   {3},
                   {"QelVideo1.ConfFile = cam.ini", "QelVideo1.Open()", "QelVideo1.GetStatus", OpeningMessage},
                   false},
        CameraCase{"FirstGrabFails", "cam.ini", {0, 6}, CameraReadySteps + QStringList{TakingMessage}, false},
        CameraCase{"Ready", "cam.ini", {0, 0}, CameraReadySteps + QStringList{"cmdGrab enabled"}, true},
        // A query that fails leaves the status as it was: 0 before the first, 0 from the first.
        CameraCase{"NegativeStatusCountsAsFailure",
                   "cam.ini",
                   {-1},
                   {"QelVideo1.ConfFile = cam.ini", "QelVideo1.Open()", "QelVideo1.GetStatus", OpeningMessage},
                   false}),
    [](const auto& test) { return std::string(test.param.name); });

// The real video input on the sample configuration of the test pattern.
TEST_F(StartUp, TestPatternCameraIsReadyWithTheFirstFrameInTheMasterImage)
{
    parts().realVideo = true;
    const QString path = QDir(QStringLiteral(QEL_VIDEO_SAMPLES)).filePath(QStringLiteral("test-pattern.ini"));
    parts().videoConfPath = path;
    window().Form_Load();

    QStringList expected = QStringList{"cmdGrab disabled"} + resizeCalls()
                           + QStringList{"frmSelectVideoConfFile.ShowModal"} + CameraReadySteps
                           + QStringList{"cmdGrab enabled"} + DisplaySteps;
    // CameraReadySteps is written for cam.ini, so that one entry is exchanged for the real path;
    // the rest must match the fake's sequence unchanged. indexOf() has to find the entry, since
    // replace() needs a valid index.
    expected.replace(expected.indexOf("QelVideo1.ConfFile = cam.ini"), "QelVideo1.ConfFile = " + path);
    EXPECT_EQ(takeCalls(), expected);
    expectStateAfterStartUp(true);

    const QImage master = image("QelImageMaster").picture();
    ASSERT_TRUE(image("QelImageMaster").isGrey());
    EXPECT_EQ(master.size(), QSize(640, 480));
    // Each comparison adds 0 or 1, so this counts the pixels that are not black.
    int bright = 0;
    for (int y = 0; y < master.height(); ++y)
        for (int x = 0; x < master.width(); ++x)
            bright += master.pixel(x, y) != qRgb(0, 0, 0);
    EXPECT_GT(bright, 0) << "the ball of the pattern is in the frame";
    ASSERT_TRUE(image("QelImageMasterBin").isBinary());
    EXPECT_EQ(image("QelImageMasterBin").picture().size(), QSize(640, 480));

    // Prepared for frames, but nothing grabbed into it: still black.
    const QImage src = image("QelImageSrc").picture();
    ASSERT_TRUE(image("QelImageSrc").isGrey());
    // The size check also gives the loop below its meaning: on an empty image the loop would not
    // run and black would stay true.
    EXPECT_EQ(src.size(), QSize(640, 480));
    bool black = true;
    for (int y = 0; y < src.height() && black; ++y)
        for (int x = 0; x < src.width() && black; ++x)
            black = src.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_TRUE(black);

    window().close();
    EXPECT_EQ(takeCalls(), QStringList{"QelVideo1.Close()"});
}

// The close box while the camera opens (a camera that sends nothing, 30 s of OpenTimeout):
// the opening is given up at once, start-up goes through its remaining steps in their order
// without waiting, and the program is told to end.
TEST_F(StartUp, CloseBoxWhileTheCameraOpensEndsStartUpAtOnce)
{
    // The fake cannot keep an opening waiting, so the real input is used; it has to be chosen
    // before window() is called.
    parts().realVideo = true;
    parts().videoConfPath = writeFile("silent.ini", "[Video]\nSource=appsrc is-live=true\nOpenTimeout=30000\n");
    frmMain& w = window();
    bool closedWhileOpening = false;
    // The timer can only fire inside Form_Load if the opening processes events while it waits.
    QTimer::singleShot(100, &w, [&] {
        // Looks at the log without emptying it. Open() as the last entry proves that the close
        // arrived during the opening and not before or after it.
        closedWhileOpening = log().calls.endsWith("QelVideo1.Open()");
        // As the window system delivers the close box.
        w.windowHandle()->close();
    });
    QElapsedTimer clock;
    clock.start();
    w.Form_Load();
    // The limit lies between an immediate end and the 30000 ms time-out, so a slow machine passes
    // while an opening that waits out its time fails.
    EXPECT_LT(clock.elapsed(), 15000) << "hang guard: the opening waited for its time-out";
    EXPECT_TRUE(closedWhileOpening);
    EXPECT_TRUE(w.closedWhileStarting());
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.cameraReady());

    const QStringList calls = takeCalls();
    const QStringList opening = {"QelVideo1.ConfFile = " + parts().videoConfPath, "QelVideo1.Open()",
                                 "QelVideo1.GetStatus"};
    const qsizetype open = calls.indexOf("QelVideo1.Open()");
    // Guards the slice below, which begins one entry earlier, at the ConfFile call.
    ASSERT_GE(open, 1);
    EXPECT_EQ(calls.mid(open - 1, opening.size()), opening);
    // Compares the last 14 calls, which shows that the display steps still run to their end after
    // the close. Whatever stands between the status query and them is left unchecked.
    EXPECT_EQ(calls.mid(calls.size() - DisplaySteps.size()), DisplaySteps);

    // The exit stays pending outside the application's loop; running that loop once takes it.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

TEST_F(StartUp, MissingConfigurationFileGivesTheOpeningMessageOnly)
{
    parts().realVideo = true;
    // The directory is new and empty, so the file is sure to be absent, and it is deleted again
    // when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.ini"));
    parts().videoConfPath = path;
    window().Form_Load();

    const QStringList calls = takeCalls();
    // The first five entries are the button's disabling and the four resize calls, so the dialog
    // is at index 5 and the message at index 9. Everything from index 10 on must be DisplaySteps
    // alone, which rules out a second message.
    EXPECT_EQ(calls.mid(5, 5), (QStringList{"frmSelectVideoConfFile.ShowModal", "QelVideo1.ConfFile = " + path,
                                            "QelVideo1.Open()", "QelVideo1.GetStatus", OpeningMessage}));
    EXPECT_EQ(calls.mid(10), DisplaySteps);
    expectStateAfterStartUp(false);
}

// The failing dialog is still logged, but no video call follows and the path set in parts() does
// not reach the window.
TEST_F(StartUp, FailingDialogMeansNoCamera)
{
    parts().videoConfPath = "cam.ini";
    log().failAt("frmSelectVideoConfFile.ShowModal");
    window().Form_Load();
    EXPECT_EQ(takeCalls(), QStringList{"cmdGrab disabled"} + resizeCalls()
                               + QStringList{"frmSelectVideoConfFile.ShowModal"} + DisplaySteps);
    expectStateAfterStartUp(false);
    EXPECT_EQ(window().videoConfPath(), "");
}

struct FailingStep {
    const char* call;
    // Counts equal calls from 1. It is needed where a text comes twice:
    // SetImage(QelImageMasterBin) and GetStatus are each failed once at their first and once at
    // their second place.
    int occurrence;
    // How the calls differ from those of a start-up without failure.
    void (*differences)(QStringList& calls);
};

void PrintTo(const FailingStep& c, std::ostream* out)
{
    *out << c.call << " #" << c.occurrence;
}

// For steps whose failure changes nothing in the log: the failing call is recorded like any other,
// and those after it are the same.
void none(QStringList&) {}

class FailingStartUpStep : public StartUp, public ::testing::WithParamInterface<FailingStep> {};

// Whichever single call fails, start-up makes every later call all the same and says nothing.
TEST_P(FailingStartUpStep, IsSkippedAndStartUpGoesOnWithoutMessage)
{
    parts().videoConfPath = "cam.ini";
    // Only the chosen occurrence fails.
    log().failAt(QLatin1String(GetParam().call), GetParam().occurrence);
    window().Form_Load();

    // Begins as the list of a start-up without failure with a ready camera; the case then edits it
    // in place.
    QStringList expected = QStringList{"cmdGrab disabled"} + resizeCalls()
                           + QStringList{"frmSelectVideoConfFile.ShowModal"} + CameraReadySteps
                           + QStringList{"cmdGrab enabled"} + DisplaySteps;
    GetParam().differences(expected);
    EXPECT_EQ(takeCalls(), expected);
    EXPECT_EQ(viewAndCommands(), "M-- 1111111");
    EXPECT_EQ(thresholdBox()->text(), " 128");
}

// Index 0 is the button's disabling and 1 the Left call, so remove(2, 3) takes out Width, Top and
// Height. The other cases keep the number of calls as it is. The tests are numbered, as the call
// texts contain characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(EachKind, FailingStartUpStep,
                         ::testing::Values(
                             // The resize rule raised by showing the window ends at its failing call.
                             FailingStep{"QelDisplayEx1.Left", 1, [](QStringList& calls) { calls.remove(2, 3); }},
                             FailingStep{"QelVideo1.ConfFile = cam.ini", 1, none},
                             FailingStep{"QelVideo1.Open()", 1, none}, FailingStep{"QelVideo1.GetStatus", 1, none},
                             FailingStep{"Sleep(350)", 1, none},
                             FailingStep{"QelVideo1.SetupImage(QelImageMaster)", 1, none},
                             FailingStep{"QelVideo1.SetupImage(QelImageSrc)", 1, none},
                             FailingStep{"QelVideo1.Grab(QelImageMaster)", 1, none},
                             FailingStep{"QelVideo1.GetStatus", 2, none}, FailingStep{"QelDisplayEx1.Init()", 1, none},
                             FailingStep{"QelDisplayEx1.SetImage(QelImageMaster)", 1, none},
                             // A coordinate that could not be written keeps the rectangle's initial 0.
                             FailingStep{"rectProcessArea.X1 = -1", 1,
                                         [](QStringList& calls) {
                                             // The failed write still appears in the log as "=
                                             // -1". Only the later DrawRect entry shows the value
                                             // that the rectangle really holds, here 0 in the
                                             // first place.
                                             calls.replace(calls.indexOf("QelDisplayEx1.DrawRect(0, (-1, -1, -1, -1))"),
                                                           "QelDisplayEx1.DrawRect(0, (0, -1, -1, -1))");
                                         }},
                             FailingStep{"rectProcessArea.Y2 = -1", 1,
                                         [](QStringList& calls) {
                                             // The same for the last coordinate, so the 0 moves to
                                             // the fourth place.
                                             calls.replace(calls.indexOf("QelDisplayEx1.DrawRect(0, (-1, -1, -1, -1))"),
                                                           "QelDisplayEx1.DrawRect(0, (-1, -1, -1, 0))");
                                         }},
                             FailingStep{"QelDisplayEx1.ClearGraphics()", 1, none},
                             FailingStep{"QelDisplayEx1.DrawColor = 16711680", 1, none},
                             FailingStep{"QelDisplayEx1.DrawRect(0, (-1, -1, -1, -1))", 1, none},
                             // Inside the master view handling raised by selecting the view.
                             FailingStep{"QelDisplayEx1.SetImage(QelImageMasterBin)", 1, none},
                             FailingStep{"QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 128)", 1, none},
                             FailingStep{"QelDisplayEx1.SetImage(QelImageMasterBin)", 2, none},
                             FailingStep{"QelChangeImage1.Binarize(QelImageSrc, QelImageSrcBin, 128)", 1, none}));

// A failing status query leaves the status as it was, so the camera counts as ready even
// where the query would have reported a failure.
TEST_F(StartUp, FailingStatusQueryKeepsTheStatusBeforeIt)
{
    parts().videoConfPath = "cam.ini";
    window();
    // Without the failure the second query would deliver 9 and end as in FirstGrabFails, with a
    // message and no camera. As it fails, the 0 of the first query still counts.
    parts().video->statuses = {0, 9};
    log().failAt("QelVideo1.GetStatus", 2);
    window().Form_Load();
    EXPECT_EQ(takeCalls(), QStringList{"cmdGrab disabled"} + resizeCalls()
                               + QStringList{"frmSelectVideoConfFile.ShowModal"} + CameraReadySteps
                               + QStringList{"cmdGrab enabled"} + DisplaySteps);
    EXPECT_TRUE(window().cameraReady());
}

TEST_F(StartUp, ResizeRuleFollowsTheOuterSizeAndNeverSizesBelowZero)
{
    startUp();
    const QWidget* display = parts().display;
    // The smallest size comes last because the check after the loop relies on it. Leaving the
    // frame aside, at 96 dpi 100 by 60 pixels are 1500 by 900 twips; minus 2000 and 1160 both
    // become negative, so the display has to end at 0 by 0.
    for (const QSize client : {QSize(800, 700), QSize(640, 420), QSize(100, 60)}) {
        window().resize(client);
        const QStringList expected = resizeCalls();
        EXPECT_EQ(takeCalls(), expected) << client.width() << " x " << client.height();
        const QRect outer = window().frameGeometry();
        // 2000 is the sum of the margins 1800 and 200, and 1160 that of 660 and 500.
        const double widthTwips = Twips::fromPixels(outer.width(), window().logicalDpiX()) - 2000;
        const double heightTwips = Twips::fromPixels(outer.height(), window().logicalDpiY()) - 1160;
        // One pixel of tolerance covers the rounding between twips and pixels; the exact twips
        // values are already compared through the log.
        EXPECT_NEAR(display->width(), std::max(0, Twips::toPixels(widthTwips, window().logicalDpiX())), 1);
        EXPECT_NEAR(display->height(), std::max(0, Twips::toPixels(heightTwips, window().logicalDpiY())), 1);
        EXPECT_EQ(display->pos(),
                  QPoint(Twips::toPixels(1800, window().logicalDpiX()), Twips::toPixels(660, window().logicalDpiY())));
    }
    EXPECT_EQ(display->size(), QSize(0, 0)) << "a window smaller than the margins gives an empty display";

    // Maximized counts like normal.
    window().setWindowState(Qt::WindowMaximized);
    window().resize(700, 600);
    // One set of four calls is expected for the change of state and the resize together.
    EXPECT_EQ(takeCalls(), resizeCalls());
}

TEST_F(StartUp, MinimizedWindowLeavesTheDisplayAsItIs)
{
    startUp();
    const QSize before = parts().display->size();
    window().showMinimized();
    window().resize(300, 200);
    // Makes sure that the resize did not restore the window; otherwise the two checks below would
    // not be about a minimized one.
    EXPECT_TRUE(window().isMinimized());
    EXPECT_EQ(takeCalls(), QStringList{});
    EXPECT_EQ(parts().display->size(), before);
}

}  // namespace
