// The ways a view makes its binary image beside the threshold box: local threshold methods,
// dark objects and ranges, set per view through the window and through the histogram window,
// and the stability curve. With every option off the window is exactly as specified (the
// call-recording tests hold that); here each option is driven on the real window offscreen.
#include "WorkbenchFixture.h"

#include "image/MonoRow.h"
#include "kernels/LocalThreshold.h"
#include "ViewBinarization.h"

#include <QImage>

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
