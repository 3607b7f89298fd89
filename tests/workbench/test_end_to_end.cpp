#include "WorkbenchFixture.h"

#include "../imaging/bmp_bytes.h"
#include "image/MonoRow.h"
#include "kernels/QelChangeImage.h"
#include "widgets/QelImageView.h"

#include <QApplication>
#include <QFile>

#include <functional>

namespace {

constexpr int W = 37;
constexpr int H = 23;

int masterGrey(int x, int y)
{
    return (x * 29 + y * 53) % 256;
}
int srcGrey(int x, int y)
{
    return (x * x + 7 * y) % 256;
}

QByteArray greyFile(int width, int height, int (*grey)(int, int))
{
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.palette = greyRamp(256);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            layout.pixels.push_back(static_cast<quint32>(grey(x, y)));
    return bmpBytes(layout);
}

bool white(const QImage& mono, int x, int y)
{
    return MonoRow::bit(mono.constScanLine(y), x);
}

// The real component behind every call; only the dialogs and the area selector are scripted.
class EndToEnd : public WorkbenchTest {
protected:
    void loadInto(const char* view, const QString& path, const char* threshold)
    {
        button(view)->click();
        parts().loadPaths.push_back(path);
        button("cmdLoadImage")->click();
        paste(QLatin1String(threshold));
    }

    // The expected result: the operation on the two thresholded images inside the area
    // (corners included), black outside it.
    // isWhite(x, y) tells a pixel of the result as it is held or as it was read back.
    static void expectResult(QSize size, const std::function<bool(int, int)>& isWhite,
                             const std::function<bool(bool, bool)>& operation, const QRect& area, const char* what)
    {
        ASSERT_EQ(size, QSize(W, H)) << what;
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool expected = area.contains(x, y) && operation(masterGrey(x, y) >= 100, srcGrey(x, y) >= 150);
                wrong += isWhite(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << what;
    }

    void expectResultImage(const std::function<bool(bool, bool)>& operation, const QRect& area, const char* what)
    {
        const QImage result = image("QelImageDstBin").picture();
        expectResult(
            result.size(), [&](int x, int y) { return white(result, x, y); }, operation, area, what);
    }
};

TEST_F(EndToEnd, TwoFilesThresholdedCombinedAndTheSavedResultReadBack)
{
    startUp();
    EXPECT_FALSE(window().cameraReady());
    loadInto("optDispMaster", writeFile("master.bmp", greyFile(W, H, masterGrey)), "100");
    loadInto("optDispSrc", writeFile("src.bmp", greyFile(W, H, srcGrey)), "150");

    // Before any area is chosen the whole image is combined.
    button("cmdAnd")->click();
    expectResultImage(std::logical_and<>(), QRect(0, 0, W, H), "AND, whole image");

    // An area dragged from lower right to upper left, on the processing image.
    button("optDispSrc")->click();
    FakeROI& roi = *parts().roi;
    std::tie(roi.status, roi.regionCount, roi.x1, roi.y1, roi.x2, roi.y2) = std::tuple(1, 1, 30, 20, 3, 2);
    button("cmdExeRegion")->click();
    const QRect area(QPoint(3, 2), QPoint(30, 20));

    const std::pair<const char*, std::function<bool(bool, bool)>> operations[] = {
        {"cmdAnd", std::logical_and<>()}, {"cmdOr", std::logical_or<>()}, {"cmdEor", std::not_equal_to<>()}};
    for (const auto& [command, operation] : operations) {
        button(command)->click();
        expectResultImage(operation, area, command);
    }
    EXPECT_EQ(viewAndCommands(), "--D 0001111");
    EXPECT_EQ(window().binLevelMaster(), 100);
    EXPECT_EQ(window().binLevelSrc(), 150);

    const QString saved = filePath("result.bmp");
    parts().savePaths.push_back(saved);
    button("cmdSaveImage")->click();
    QImage read(saved);
    ASSERT_FALSE(read.isNull());
    expectResult(
        read.size(), [&](int x, int y) { return qGray(read.pixel(x, y)) > 127; }, std::not_equal_to<>(), area,
        "saved EOR read back");
    EXPECT_FALSE(log().calls.join('\n').contains("message")) << log().calls.join('\n').toStdString();
}

TEST_F(EndToEnd, LogicOperationOnImagesOfDifferentSizesEndsWithAMessageNamingBoth)
{
    startUp();
    loadInto("optDispMaster", writeFile("master.bmp", greyFile(13, 5, masterGrey)), "100");
    loadInto("optDispSrc", writeFile("src.bmp", greyFile(8, 9, srcGrey)), "100");
    takeCalls();
    button("cmdAnd")->click();
    EXPECT_EQ(takeCalls(),
              (QStringList{"QelBinFilter1.LogicAnd(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)",
                           QStringLiteral("message %1 [warning]: \"AND\" failed.\nThe images of the logic operation "
                                          "differ in size: 13 x 5 and 8 x 9. (error 4)")
                               .arg(QApplication::applicationDisplayName())}));
    EXPECT_EQ(viewAndCommands(), "-S- 0111111") << "the command ended before switching the view";
}

}  // namespace

namespace {

// A picture large enough that a threshold change shows its binarization on the screen at once
// and finishes the binary image after: a save, a logic operation and the display right after
// the change all see the binary image of the new threshold, never the one before.
TEST_F(EndToEnd, WhatReadsTheBinaryImageRightAfterAThresholdChangeSeesTheNewOne)
{
    constexpr int Width = 2048;
    constexpr int Height = int(QelChangeImage::DeferFromPixels / Width);
    startUp();
    loadInto("optDispSrc", writeFile("src.bmp", greyFile(Width, Height, srcGrey)), "150");
    loadInto("optDispMaster", writeFile("master.bmp", greyFile(Width, Height, masterGrey)), "100");
    const auto expectPixels = [&](const QImage& read, const std::function<bool(int, int)>& want, const char* what) {
        ASSERT_EQ(read.size(), QSize(Width, Height)) << what;
        int wrong = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                wrong += (qGray(read.pixel(x, y)) > 127) != want(x, y);
        EXPECT_EQ(wrong, 0) << what;
    };

    paste(QStringLiteral("90"));
    const QString saved = filePath("master90.bmp");
    parts().savePaths.push_back(saved);
    button("cmdSaveImage")->click();
    expectPixels(
        QImage(saved), [](int x, int y) { return masterGrey(x, y) >= 90; }, "saved right after the change");

    paste(QStringLiteral("91"));
    auto* view = window().findChild<QelImageView*>();
    QelImageView reference;
    reference.resize(view->size());
    reference.setPicture(image("QelImageMasterBin").picture());
    EXPECT_TRUE(view->grab().toImage() == reference.grab().toImage()) << "the display right after the change";

    paste(QStringLiteral("92"));
    button("cmdAnd")->click();
    expectPixels(
        image("QelImageDstBin").picture(), [](int x, int y) { return masterGrey(x, y) >= 92 && srcGrey(x, y) >= 150; },
        "AND right after the change");
}

}  // namespace
