/*
 * Checks how switching between the master, source and result views and typing a threshold drive
 * image display, binarization and the enabling of commands. A test starts the window, clicks view
 * buttons or enters text, then compares the log returned by takeCalls() with the exact expected
 * sequence. Reading the log also empties it, so the tests call takeCalls() without using its
 * result to drop the steps that lead up to the one under test. The master and source views each
 * remember a threshold, 128 at the start, while all views share one text box. The typing and
 * command tests run over parameter tables, whose PrintTo() overloads make failures readable.
 */
#include "WorkbenchFixture.h"

#include <QTest>

namespace {

class Views : public WorkbenchTest {
protected:
    // The path is set before startUp() so that the window comes up with the camera already
    // configured. With false, it stays as the fixture left it.
    void startUpWithCamera(bool ready)
    {
        if (ready)
            parts().videoConfPath = "cam.ini";
        startUp();
    }
    void select(const char* view) { button(view)->click(); }
};

// Both views remember 128, so the box holds " 128" before and after the switch. With no change of
// text there is no Binarize call, just the other image being shown.
TEST_F(Views, SwitchingWithTheSameTextOnlyShowsTheOtherBinaryImage)
{
    startUp();
    select("optDispSrc");
    EXPECT_EQ(takeCalls(), QStringList{"QelDisplayEx1.SetImage(QelImageSrcBin)"});
    // The part before the blank marks the selected view, here S for the source view. The first
    // digit follows the camera, 0 without one, and the next two cover loading an image and
    // executing a region, which the result view turns off.
    EXPECT_EQ(viewAndCommands(), "-S- 0111111");
    EXPECT_EQ(thresholdBox()->text(), " 128");
}

TEST_F(Views, SwitchingToADifferentRememberedThresholdBinarizesTheNewViewBeforeEnabling)
{
    startUp();
    paste("100");
    EXPECT_EQ(takeCalls(), (QStringList{"QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 100)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    // The box goes from "100" to " 128", and that change of text triggers a binarization. The
    // source image is therefore shown twice: once by the switch itself and once after its binary
    // image has been recomputed.
    select("optDispSrc");
    EXPECT_EQ(takeCalls(), (QStringList{"QelDisplayEx1.SetImage(QelImageSrcBin)",
                                        "QelChangeImage1.Binarize(QelImageSrc, QelImageSrcBin, 128)",
                                        "QelDisplayEx1.SetImage(QelImageSrcBin)"}));
    EXPECT_EQ(thresholdBox()->text(), " 128");

    // Through the result view, so that the enabling can be seen after the binarization.
    select("optDispDst");
    // Drops the calls of the detour, among them the disabling of the commands.
    takeCalls();
    select("optDispMaster");
    EXPECT_EQ(takeCalls(), (QStringList{"QelDisplayEx1.SetImage(QelImageMasterBin)",
                                        "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 100)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)", "cmdLoadImage enabled",
                                        "cmdExeRegion enabled"}));
    EXPECT_EQ(thresholdBox()->text(), " 100");
    EXPECT_EQ(window().binLevelMaster(), 100);
    EXPECT_EQ(window().binLevelSrc(), 128);
}

struct Typed {
    const char* text;
    int threshold;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const Typed& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

// A null grey image marks a view without a threshold. The binary name is then null too and must
// not be used.
struct ViewCase {
    const char* option;
    const char* grey;
    const char* binary;
};

void PrintTo(const ViewCase& c, std::ostream* out)
{
    *out << c.option;
}

// The tuple order has to match the order of the generators given to Combine() and of the
// structured binding in the test body.
class TypingInAView : public Views, public ::testing::WithParamInterface<std::tuple<ViewCase, Typed>> {};

TEST_P(TypingInAView, BinarizesTheViewsGreyImageAtOnceAndRemembersTheThreshold)
{
    const auto& [view, typed] = GetParam();
    startUp();
    select(view.option);
    takeCalls();
    paste(QLatin1String(typed.text));

    if (view.grey) {
        // The two-string arg() fills %1 and %2 in one pass, and the following arg() fills the
        // lowest marker left, %3, with the number.
        EXPECT_EQ(takeCalls(),
                  (QStringList{QStringLiteral("QelChangeImage1.Binarize(%1, %2, %3)")
                                   .arg(QLatin1String(view.grey), QLatin1String(view.binary))
                                   .arg(typed.threshold),
                               QStringLiteral("QelDisplayEx1.SetImage(%1)").arg(QLatin1String(view.binary))}));
        const bool master = QLatin1String(view.option) == QLatin1String("optDispMaster");
        // The view that was not typed in has to keep its starting 128.
        EXPECT_EQ(window().binLevelMaster(), master ? typed.threshold : 128);
        EXPECT_EQ(window().binLevelSrc(), master ? 128 : typed.threshold);
    } else {
        EXPECT_EQ(takeCalls(), QStringList{}) << "the result view has no threshold";
        EXPECT_EQ(window().binLevelMaster(), 128);
        EXPECT_EQ(window().binLevelSrc(), 128);
    }
    EXPECT_EQ(thresholdBox()->text(), QLatin1String(typed.text)) << "the typed text stays as typed";
}

// Three views times nine texts give 27 cases. The texts cover clamping to 0..255 (300 gives 255,
// -7 gives 0), ties rounded to the even number (127.5 and 128.5 both give 128), reading as far as
// the number goes (12abc gives 12, and 1,5 stops at the comma and gives 1), exponents (2.5E1 gives
// 25), and 0 for empty or non-numeric text.
INSTANTIATE_TEST_SUITE_P(
    Examples, TypingInAView,
    ::testing::Combine(::testing::Values(ViewCase{"optDispMaster", "QelImageMaster", "QelImageMasterBin"},
                                         ViewCase{"optDispSrc", "QelImageSrc", "QelImageSrcBin"},
                                         ViewCase{"optDispDst", nullptr, nullptr}),
                       ::testing::Values(Typed{"", 0}, Typed{"300", 255}, Typed{"-7", 0}, Typed{"127.5", 128},
                                         Typed{"128.5", 128}, Typed{"12abc", 12}, Typed{"abc", 0}, Typed{"2.5E1", 25},
                                         Typed{"1,5", 1})));

TEST_F(Views, EveryKeystrokeBinarizesWithTheTextAsItStands)
{
    startUp();
    // Selecting everything lets a single Delete empty the box, which counts as one change and
    // gives the leading 0 in the expected thresholds. The three digits then add 2, 20 and 200.
    thresholdBox()->selectAll();
    QTest::keyClick(thresholdBox(), Qt::Key_Delete);
    QTest::keyClicks(thresholdBox(), "200");
    QStringList expected;
    for (int t : {0, 2, 20, 200})
        expected << QStringLiteral("QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, %1)").arg(t)
                 << "QelDisplayEx1.SetImage(QelImageMasterBin)";
    EXPECT_EQ(takeCalls(), expected);
    EXPECT_EQ(window().binLevelMaster(), 200);
}

// Leading zeros well past a line edit's default limit of 32767 characters, then a digit typed:
// the digit is taken and read.
TEST_F(Views, TheBoxTakesTextOfAnyLength)
{
    startUp();
    const QString zeros(40000, u'0');
    paste(zeros);
    EXPECT_EQ(thresholdBox()->text().size(), zeros.size());
    takeCalls();
    // The digits must go behind the zeros: there they read as 7 and then 77, whereas in front of
    // them they would form a huge number. The argument false moves the cursor without selecting
    // text that the typing would replace.
    thresholdBox()->end(false);
    QTest::keyClicks(thresholdBox(), "77");
    EXPECT_EQ(thresholdBox()->text().size(), 40002);
    EXPECT_EQ(takeCalls(), (QStringList{"QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 7)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)",
                                        "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 77)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    EXPECT_EQ(window().binLevelMaster(), 77);
}

// Going to the source view and back makes the box be refilled from the remembered value, so ""
// comes back as " 0".
TEST_F(Views, EmptiedBoxIsRememberedAsZeroAndShownWithTheBlank)
{
    startUp();
    paste("");
    select("optDispSrc");
    select("optDispMaster");
    EXPECT_EQ(thresholdBox()->text(), " 0");
    EXPECT_EQ(window().binLevelMaster(), 0);
}

// The shown form has a blank: "128" typed is another text, so the next view binarizes again.
TEST_F(Views, TextWithoutTheBlankCountsAsDifferentFromTheShownForm)
{
    startUp();
    paste("128");
    takeCalls();
    select("optDispSrc");
    EXPECT_EQ(takeCalls(), (QStringList{"QelDisplayEx1.SetImage(QelImageSrcBin)",
                                        "QelChangeImage1.Binarize(QelImageSrc, QelImageSrcBin, 128)",
                                        "QelDisplayEx1.SetImage(QelImageSrcBin)"}));
}

TEST_F(Views, TextTypedInTheResultViewIsReplacedByTheRememberedThreshold)
{
    startUp();
    select("optDispDst");
    // In the result view this text neither binarizes nor gets remembered. On the return to the
    // master view " 128" replaces "77", and that difference in text causes a binarization although
    // the threshold is still 128.
    paste("77");
    takeCalls();
    select("optDispMaster");
    EXPECT_EQ(takeCalls(), (QStringList{"QelDisplayEx1.SetImage(QelImageMasterBin)",
                                        "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 128)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)", "cmdLoadImage enabled",
                                        "cmdExeRegion enabled"}));
    EXPECT_EQ(thresholdBox()->text(), " 128");
    EXPECT_EQ(window().binLevelMaster(), 128);
}

struct Availability {
    bool cameraReady;
    const char* view;
    QStringList calls;     // going to the view from the master view
    const char* commands;  // viewAndCommands() afterwards
};

void PrintTo(const Availability& c, std::ostream* out)
{
    *out << c.view << (c.cameraReady ? " with camera" : " without camera");
}

class CommandAvailability : public Views, public ::testing::WithParamInterface<Availability> {};

TEST_P(CommandAvailability, FollowsTheViewAndTheCamera)
{
    const Availability& c = GetParam();
    startUpWithCamera(c.cameraReady);
    select(c.view);
    EXPECT_EQ(takeCalls(), c.calls);
    EXPECT_EQ(viewAndCommands(), QLatin1String(c.commands));
    // The box stays enabled in the result view as well, even though typing there has no effect on
    // the thresholds.
    EXPECT_TRUE(thresholdBox()->isEnabled());

    // Back to the master view from the result view enables again, Grab last.
    select("optDispDst");
    takeCalls();
    select("optDispMaster");
    // No Binarize call is expected, since both thresholds are still 128 and the box reads " 128"
    // throughout.
    QStringList back{"QelDisplayEx1.SetImage(QelImageMasterBin)", "cmdLoadImage enabled", "cmdExeRegion enabled"};
    if (c.cameraReady)
        back << "cmdGrab enabled";
    EXPECT_EQ(takeCalls(), back);
}

// The logs list changes of state, not states. Going to the source view leaves the commands alone,
// so just the image call appears, and without a camera the result view logs no disabling of
// cmdGrab because it was already off.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandAvailability,
    ::testing::Values(Availability{false, "optDispSrc", {"QelDisplayEx1.SetImage(QelImageSrcBin)"}, "-S- 0111111"},
                      Availability{true, "optDispSrc", {"QelDisplayEx1.SetImage(QelImageSrcBin)"}, "-S- 1111111"},
                      Availability{
                          false,
                          "optDispDst",
                          {"QelDisplayEx1.SetImage(QelImageDstBin)", "cmdLoadImage disabled", "cmdExeRegion disabled"},
                          "--D 0001111"},
                      Availability{true,
                                   "optDispDst",
                                   {"QelDisplayEx1.SetImage(QelImageDstBin)", "cmdGrab disabled",
                                    "cmdLoadImage disabled", "cmdExeRegion disabled"},
                                   "--D 0001111"}));

// Covers both ways of selecting again, a click and setChecked(true). The camera is configured so
// that cmdGrab, too, could show an unwanted change.
TEST_F(Views, SelectingTheSelectedViewChangesNothing)
{
    startUpWithCamera(true);
    for (const char* view : {"optDispMaster", "optDispSrc", "optDispDst"}) {
        select(view);
        // Empties the log after the first selection, which may really switch the view, so that
        // what follows comes from the repeated selections alone.
        takeCalls();
        const QString before = viewAndCommands();
        select(view);
        button(view)->setChecked(true);
        EXPECT_EQ(takeCalls(), QStringList{}) << view;
        EXPECT_EQ(viewAndCommands(), before) << view;
        EXPECT_EQ(thresholdBox()->text(), " 128");
    }
}

}  // namespace
