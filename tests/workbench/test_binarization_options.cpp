// The ways a view makes its binary image beside the threshold box: local threshold methods,
// dark objects and ranges, set per view through the window and through the histogram window,
// and the stability curve. With every option off the window is exactly as specified (the
// call-recording tests hold that); here each option is driven on the real window offscreen.
#include "WorkbenchFixture.h"

#include "StabilityCurve.h"
#include "Threshold.h"
#include "ViewBinarization.h"
#include "frmHistogram.h"
#include "image/MonoRow.h"
#include "kernels/LocalThreshold.h"
#include "kernels/ThresholdSweep.h"
#include "widgets/QelImageView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <limits>

namespace {

using qel::kernels::LocalMethod;
using qel::kernels::LocalThresholdSettings;

constexpr int W = 48;
constexpr int H = 20;

QImage greyPicture(const std::function<int(int, int)>& grey, int width = W, int height = H)
{
    QImage picture(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.scanLine(y)[x] = static_cast<uchar>(grey(x, y));
    return picture;
}

int masterGrey(int x, int y)
{
    return (x * 11 + y * 7) % 256;
}

// Whether every pixel of the binary picture is white exactly where rule says.
::testing::AssertionResult pixelsAre(const QImage& mono, const std::function<bool(int, int)>& rule)
{
    if (mono.format() != QImage::Format_Mono)
        return ::testing::AssertionFailure() << "not a binary picture";
    for (int y = 0; y < mono.height(); ++y)
        for (int x = 0; x < mono.width(); ++x)
            if (MonoRow::bit(mono.constScanLine(y), x) != rule(x, y))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") differs";
    return ::testing::AssertionSuccess();
}

ViewBinarization dark()
{
    ViewBinarization b;
    b.dark = true;
    return b;
}

ViewBinarization range(int high)
{
    ViewBinarization b;
    b.high = high;
    return b;
}

ViewBinarization local(LocalMethod method, int radius = 5)
{
    ViewBinarization b;
    b.local = LocalThresholdSettings::defaults(method);
    b.local.radius = radius;
    return b;
}

class Binarization : public WorkbenchTest {
protected:
    void startWithMaster(const QImage& grey)
    {
        window();
        image("QelImageMaster").setPicture(grey, 8, 0);
        image("QelImageSrc").setPicture(grey, 8, 0);
        startUp();
    }
    QImage masterBinary() { return image("QelImageMasterBin").picture(); }
};

// The words for a report: the plain ones with every option off, else each option on.
TEST(ViewBinarizationWords, NameEachOptionThatMakesTheBinaryImage)
{
    const auto withLocal = [](LocalMethod method, int radius, double k, double r) {
        ViewBinarization b;
        b.local = {method, radius, k, r};
        return b;
    };
    ViewBinarization darkSauvola = withLocal(LocalMethod::Sauvola, 15, 0.5, 128);
    darkSauvola.dark = true;
    ViewBinarization native;
    native.native = NativeWindow{100, 4000};
    const struct {
        ViewBinarization binarization;
        const char* words;
    } cases[] = {
        {ViewBinarization{}, "threshold 90"},
        {dark(), "dark objects below 90"},
        {range(160), "range 90-160"},
        {withLocal(LocalMethod::Sauvola, 15, 0.5, 128), "Sauvola r 15 k 0.5, threshold 90"},
        {withLocal(LocalMethod::Sauvola, 7, 0.3, 100), "Sauvola r 7 k 0.3 R 100, threshold 90"},
        {withLocal(LocalMethod::Phansalkar, 15, 0.25, 127.5), "Phansalkar r 15 k 0.25, threshold 90"},
        {withLocal(LocalMethod::Niblack, 31, -0.2, 128), "Niblack r 31 k -0.2, threshold 90"},
        {withLocal(LocalMethod::LocalMean, 15, 0, 128), "Local mean r 15, threshold 90"},
        {darkSauvola, "Sauvola r 15 k 0.5, dark objects below 90"},
        {native, "native window 100-4000, threshold 90"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.binarization.describe(90), QLatin1String(c.words)) << c.words;
}

// --- The window's setter ----------------------------------------------------------------------------

// Each option makes the view's binary image through the one binarization call and shows it,
// as a threshold change does; the box then moves the option's threshold as it moves the plain one.
TEST_F(Binarization, EachOptionBinarizesTheViewAndShowsIt)
{
    const QImage grey = greyPicture(masterGrey);
    startWithMaster(grey);
    const auto at = [&](int x, int y) { return int(grey.constScanLine(y)[x]); };

    ASSERT_EQ(window().setBinarization(frmMain::View::Master, dark()), "");
    EXPECT_EQ(takeCalls(), QStringList({"QelChangeImage1.BinarizeBand(QelImageMaster, QelImageMasterBin, 0, 127)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return at(x, y) < 128; }));
    paste(QStringLiteral("40"));
    EXPECT_EQ(takeCalls(), QStringList({"QelChangeImage1.BinarizeBand(QelImageMaster, QelImageMasterBin, 0, 39)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return at(x, y) < 40; }));

    ASSERT_EQ(window().setBinarization(frmMain::View::Master, range(90)), "");
    EXPECT_EQ(takeCalls(), QStringList({"QelChangeImage1.BinarizeBand(QelImageMaster, QelImageMasterBin, 40, 90)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return at(x, y) >= 40 && at(x, y) <= 90; }));

    // A local method binarizes the prepared values, not the grey image, which stays as it is.
    const ViewBinarization sauvola = local(LocalMethod::Sauvola);
    ASSERT_EQ(window().setBinarization(frmMain::View::Master, sauvola), "");
    EXPECT_EQ(takeCalls(), QStringList({"QelChangeImage1.Binarize(?, QelImageMasterBin, 40)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    QImage prepared(W, H, QImage::Format_Grayscale8);
    qel::kernels::LocalThreshold().prepare({grey.constBits(), grey.bytesPerLine()}, {W, H}, sauvola.local,
                                           prepared.bits(), prepared.bytesPerLine());
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return prepared.constScanLine(y)[x] >= 40; }));
    EXPECT_EQ(image("QelImageMaster").picture(), grey);

    // Back to plain: the specified binarization again.
    ASSERT_EQ(window().setBinarization(frmMain::View::Master, ViewBinarization{}), "");
    EXPECT_EQ(takeCalls(), QStringList({"QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 40)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return at(x, y) >= 40; }));
}

// The options are the view's own: the view not on display is binarized again but not shown,
// and a view keeps its options across view switches.
TEST_F(Binarization, OptionsBelongToOneView)
{
    const QImage grey = greyPicture(masterGrey);
    startWithMaster(grey);
    ASSERT_EQ(window().setBinarization(frmMain::View::Processing, dark()), "");
    EXPECT_EQ(takeCalls(), QStringList({"QelChangeImage1.BinarizeBand(QelImageSrc, QelImageSrcBin, 0, 127)"}));
    EXPECT_TRUE(window().binarization(frmMain::View::Master).isPlain());
    button("optDispSrc")->click();
    takeCalls();
    paste(QStringLiteral("200"));
    EXPECT_EQ(takeCalls(), QStringList({"QelChangeImage1.BinarizeBand(QelImageSrc, QelImageSrcBin, 0, 199)",
                                        "QelDisplayEx1.SetImage(QelImageSrcBin)"}));
    button("optDispMaster")->click();
    paste(QStringLiteral("10"));
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return grey.constScanLine(y)[x] >= 10; }));
    EXPECT_TRUE(window().binarization(frmMain::View::Processing).dark);
}

// Settings that cannot apply are refused with a reason, and what was set stays, pixels too.
TEST_F(Binarization, SettingsThatCannotApplyAreRefusedAndTheOldOnesKept)
{
    startWithMaster(greyPicture(masterGrey));
    ASSERT_EQ(window().setBinarization(frmMain::View::Master, range(200)), "");
    const QImage before = masterBinary();
    takeCalls();
    ViewBinarization both = range(200);
    both.dark = true;
    ViewBinarization tooSmall = local(LocalMethod::Niblack, 2);
    ViewBinarization infinite = local(LocalMethod::Niblack);
    infinite.local.k = std::numeric_limits<double>::infinity();
    const struct {
        ViewBinarization settings;
        const char* reason;
    } cases[] = {
        {range(100), "The range's low end 128 (the threshold) is above its high end 100."},
        {range(256), "The high end 256 of the range is outside 0 to 255."},
        {both, "Dark objects and a range do not go together: choose one."},
        {tooSmall, "The radius 2 is outside 3 to 255."},
        {infinite, "The method's parameters k = inf, R = 128 are not usable."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(window().setBinarization(frmMain::View::Master, c.settings), QLatin1String(c.reason));
        EXPECT_EQ(window().binarization(frmMain::View::Master), range(200));
        EXPECT_EQ(takeCalls(), QStringList());
        EXPECT_EQ(masterBinary(), before);
    }
}

}  // namespace

// --- The histogram window -------------------------------------------------------------------------

namespace {

// A label lit from the left: the paper brightens from 40 to 239 across it, and the ink of its
// characters (each an "H" in a cell of 10 x 14) reflects a quarter of the light that falls on it.
constexpr int LabelW = 200;
constexpr int LabelH = 14;
constexpr int Cell = 10;

bool inkAt(int x, int y)
{
    const int cx = x % Cell;
    const int cy = y;
    if (cx < 2 || cx > 7 || cy < 2 || cy > 11)
        return false;
    return cx < 4 || cx > 5 || cy == 6 || cy == 7;
}

int labelGrey(int x, int y)
{
    const int paper = 40 + x;
    return inkAt(x, y) ? paper / 4 : paper;
}

// A character is kept when its ink is black and the paper of its cell white.
bool characterKept(const QImage& mono, int character)
{
    for (int y = 0; y < LabelH; ++y)
        for (int x = character * Cell; x < (character + 1) * Cell; ++x)
            if (MonoRow::bit(mono.constScanLine(y), x) == inkAt(x, y))
                return false;
    return true;
}

class HistogramOptions : public Binarization {
protected:
    frmHistogram* histogram() { return window().findChild<frmHistogram*>(); }
    template <class T> T* control(const char* name)
    {
        auto* found = histogram()->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void openHistogram()
    {
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        thresholdBox()->setFocus();
        QTest::keyClick(thresholdBox(), Qt::Key_H, Qt::ControlModifier);
        ASSERT_NE(histogram(), nullptr);
    }
    void chooseMethod(const char* name)
    {
        auto* methods = control<QComboBox>("cboLocalMethod");
        methods->setCurrentIndex(methods->findText(QLatin1String(name)));
    }
    QString readoutAt(QPoint pixel)
    {
        auto* view = window().findChild<QelImageView*>(QStringLiteral("view"));
        const QPoint at = view->widgetRectOf(QRect(pixel, QSize(1, 1))).center().toPoint();
        QTest::mouseMove(view, at + QPoint(1, 0));
        QTest::mouseMove(view, at);
        return view->readoutText();
    }
};

}  // namespace

// No global threshold keeps the characters at both ends of the unevenly lit label; Sauvola at
// 128, chosen in the histogram window, keeps every one of them, pixel for pixel.
TEST_F(HistogramOptions, SauvolaKeepsEveryCharacterOfAnUnevenlyLitLabel)
{
    startWithMaster(greyPicture(labelGrey, LabelW, LabelH));
    const int characters = LabelW / Cell;
    for (int threshold = 0; threshold <= 255; ++threshold) {
        paste(QString::number(threshold));
        EXPECT_FALSE(characterKept(masterBinary(), 0) && characterKept(masterBinary(), characters - 1))
            << "threshold " << threshold << " keeps both ends";
    }
    paste(QStringLiteral("128"));
    openHistogram();
    chooseMethod("Sauvola");
    EXPECT_EQ(control<QDoubleSpinBox>("k")->value(), 0.5);
    control<QSpinBox>("radius")->setValue(7);
    EXPECT_EQ(window().binarization(frmMain::View::Master).local.method, LocalMethod::Sauvola);
    EXPECT_EQ(window().binarization(frmMain::View::Master).local.radius, 7);
    EXPECT_EQ(thresholdBox()->text(), "128");
    for (int c = 0; c < characters; ++c)
        EXPECT_TRUE(characterKept(masterBinary(), c)) << "character " << c;
    EXPECT_EQ(image("QelImageMaster").picture(), greyPicture(labelGrey, LabelW, LabelH));

    // The readout gives the grey value and the local threshold there.
    const QImage grey = greyPicture(labelGrey, LabelW, LabelH);
    LocalThresholdSettings sauvola = LocalThresholdSettings::defaults(LocalMethod::Sauvola);
    sauvola.radius = 7;
    const double t = qel::kernels::LocalThreshold::thresholdAt({grey.constBits(), grey.bytesPerLine()},
                                                               {LabelW, LabelH}, sauvola, 3, 5);
    const QString readout = readoutAt({3, 5});
    EXPECT_TRUE(readout.startsWith(
        QStringLiteral("x 3, y 5: grey %1, local threshold %2, black").arg(labelGrey(3, 5)).arg(t, 0, 'f', 1)))
        << readout.toStdString();
}

// Dark objects and a range from the window's controls; a range whose low end is above its high
// end is refused there with a word, the controls and the pixels as they were.
TEST_F(HistogramOptions, DarkObjectsAndARangeFromTheWindowAndARefusedRange)
{
    const QImage grey = greyPicture(masterGrey);
    startWithMaster(grey);
    const auto at = [&](int x, int y) { return int(grey.constScanLine(y)[x]); };
    openHistogram();
    control<QCheckBox>("chkDark")->click();
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return at(x, y) < 128; }));
    int white = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            white += at(x, y) < 128;
    EXPECT_TRUE(histogram()->countsText().contains(QStringLiteral("white %1,").arg(white)))
        << histogram()->countsText().toStdString();

    // Both at once are refused; dark objects stay.
    control<QCheckBox>("chkRange")->click();
    EXPECT_EQ(histogram()->binarizationNote(), "Dark objects and a range do not go together: choose one.");
    EXPECT_FALSE(control<QCheckBox>("chkRange")->isChecked());
    EXPECT_TRUE(window().binarization(frmMain::View::Master).dark);

    control<QCheckBox>("chkDark")->click();
    control<QCheckBox>("chkRange")->click();
    control<QSpinBox>("high")->setValue(180);
    EXPECT_TRUE(pixelsAre(masterBinary(), [&](int x, int y) { return at(x, y) >= 128 && at(x, y) <= 180; }));
    const QImage before = masterBinary();
    control<QSpinBox>("high")->setValue(100);
    EXPECT_EQ(histogram()->binarizationNote(), "The range's low end 128 (the threshold) is above its high end 100.");
    EXPECT_EQ(control<QSpinBox>("high")->value(), 180);
    EXPECT_EQ(window().binarization(frmMain::View::Master).high, 180);
    EXPECT_EQ(masterBinary(), before);
}

// A radius beyond the picture is clamped to what the picture allows, and the window says so.
TEST_F(HistogramOptions, ARadiusLargerThanThePictureIsClampedAndSaid)
{
    startWithMaster(greyPicture(masterGrey));
    openHistogram();
    chooseMethod("Niblack");
    EXPECT_EQ(control<QDoubleSpinBox>("k")->value(), -0.2);
    EXPECT_TRUE(histogram()->binarizationNote().isEmpty());
    control<QSpinBox>("radius")->setValue(100);
    EXPECT_EQ(histogram()->binarizationNote(),
              "The radius 100 is larger than this 48 x 20 picture allows; 47 is used.");
    chooseMethod("Global");
    EXPECT_TRUE(window().binarization(frmMain::View::Master).isPlain());
    EXPECT_TRUE(histogram()->binarizationNote().isEmpty());
}

// The stability curve comes off the keystroke path; its plateau is the seventh choice, and a
// one-mode histogram is said to be one.
TEST_F(HistogramOptions, TheStabilityCurveOffersItsPlateauAndSaysWhenThereIsOneMode)
{
    // Four bright squares on a dark ground: one blob count from 61 to 200.
    const QImage grey = greyPicture([](int x, int y) { return (x % 12 > 3 && y % 10 > 3) ? 200 + x % 3 : 60; });
    startWithMaster(grey);
    openHistogram();
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram()->stabilityText().startsWith("Widest plateau"); }));
    ThresholdMethods::Histogram counts{};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ++counts[grey.constScanLine(y)[x]];
    qel::kernels::ThresholdSweep::Counts blobs{};
    qel::kernels::ThresholdSweep().blobCounts({grey.constBits(), grey.bytesPerLine()}, {W, H}, 1, blobs);
    const auto plateau = StabilityCurve::widestPlateau(counts, blobs);
    ASSERT_TRUE(plateau);
    EXPECT_EQ(plateau->first, 61);
    EXPECT_EQ(plateau->last, 200);
    EXPECT_EQ(histogram()->plateauText(), "130 (thresholds 61 to 200)");
    control<QRadioButton>("optPlateau")->click();
    QTest::mouseClick(control<QPushButton>("cmdApply"), Qt::LeftButton);
    EXPECT_EQ(thresholdBox()->text(), Threshold::shown(130));
    EXPECT_FALSE(histogram()->stabilityText().contains("has a single mode"));

    // Noise about one grey value: one mode.
    std::uint32_t state = 5;
    const QImage noise = greyPicture([&](int, int) {
        int sum = 0;
        for (int i = 0; i < 12; ++i) {
            state = state * 1664525u + 1013904223u;
            sum += int(state >> 24) % 21;
        }
        return 8 + sum;
    });
    image("QelImageMaster").setPicture(noise, 8, 0);
    paste(QStringLiteral("129"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram()->stabilityText().contains("has a single mode"); }))
        << histogram()->stabilityText().toStdString();
}

// With dark objects or a range on, the curve counts what the view makes white: its plateau is
// that of the blobs below the threshold, or between the threshold and the high end.
TEST_F(HistogramOptions, TheStabilityCurveCountsWhatDarkObjectsAndARangeMakeWhite)
{
    const QImage grey = greyPicture([](int x, int y) { return (x % 12 > 3 && y % 10 > 3) ? 200 + x % 3 : 60; });
    startWithMaster(grey);
    openHistogram();
    ThresholdMethods::Histogram counts{};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ++counts[grey.constScanLine(y)[x]];
    const auto plateauFor = [&](qel::kernels::ThresholdSweep::Sense sense) {
        qel::kernels::ThresholdSweep::Counts blobs{};
        qel::kernels::ThresholdSweep().blobCounts({grey.constBits(), grey.bytesPerLine()}, {W, H}, 1, blobs, sense);
        const auto plateau = StabilityCurve::widestPlateau(counts, blobs);
        EXPECT_TRUE(plateau);
        return plateau ? QStringLiteral("Widest plateau: thresholds %1 to %2, %3 blobs;")
                             .arg(plateau->first)
                             .arg(plateau->last)
                             .arg(plateau->blobs)
                       : QString();
    };
    const QString bright = plateauFor({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram()->stabilityText().startsWith(bright); }))
        << histogram()->stabilityText().toStdString();

    control<QCheckBox>("chkDark")->click();
    const QString dark = plateauFor({true, 255});
    EXPECT_NE(dark, bright) << "the fixture tells the senses apart";
    EXPECT_TRUE(QTest::qWaitFor([&] { return histogram()->stabilityText().startsWith(dark); }))
        << histogram()->stabilityText().toStdString();

    control<QCheckBox>("chkDark")->click();
    control<QCheckBox>("chkRange")->click();
    control<QSpinBox>("high")->setValue(201);
    const QString range = plateauFor({false, 201});
    EXPECT_NE(range, bright);
    EXPECT_TRUE(QTest::qWaitFor([&] { return histogram()->stabilityText().startsWith(range); }))
        << histogram()->stabilityText().toStdString();
}

// A picture too large for the sweep gets a word on why there is no curve, not a wait forever.
TEST_F(HistogramOptions, NoCurveForAPictureTooLargeAndTheWindowSaysWhy)
{
    const int width = 8192, height = (1 << 25) / width + 1;
    QImage grey(width, height, QImage::Format_Grayscale8);
    grey.fill(90);
    startWithMaster(grey);
    openHistogram();
    EXPECT_EQ(histogram()->stabilityText(),
              QStringLiteral("No stability curve: this 8192 x %1 picture has more than 33554432 pixels, and the blob "
                             "count at every threshold would need 8 bytes a pixel.")
                  .arg(height));
}
