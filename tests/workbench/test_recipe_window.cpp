/*
 * Checks recipes against the workbench window and the command line. The window tests start up,
 * load two generated pictures, apply a recipe and then look at the recorded calls, the buttons and
 * the result pixels, or at the recipe the window gives back. The last test needs no window:
 * readCommandLine reads the recipe file itself and returns either the options or an exit status.
 */
#include "WorkbenchFixture.h"

#include "../imaging/bmp_bytes.h"
#include "CommandLine.h"
#include "Recipe.h"

#include <QAction>

namespace {

constexpr int Width = 20;
constexpr int Height = 10;

// 7 has no common factor with 256, so the 200 pixels get 200 different greys, spread over both
// sides of the thresholds used. The same holds for 13 in processingGrey, in another order.
int masterGrey(int i)
{
    return i * 7 % 256;
}
int processingGrey(int i)
{
    return i * 13 % 256;
}

// With 8 bits and a ramp of 256 entries, the index stored for each pixel is the grey that the
// given function returns for its position.
QByteArray greyFile(int (*grey)(int))
{
    BmpLayout l;
    l.width = Width;
    l.height = Height;
    l.bpp = 8;
    l.palette = greyRamp(256);
    for (int i = 0; i < Width * Height; ++i)
        l.pixels.push_back(quint32(grey(i)));
    return bmpBytes(l);
}

class RecipeInWindow : public WorkbenchTest {
protected:
    void loadBoth()
    {
        startUp();
        StartOptions options;
        options.master = writeFile("master.bmp", greyFile(masterGrey));
        options.processing = writeFile("processing.bmp", greyFile(processingGrey));
        loadStartImages(window(), options);
        // Takes away the calls recorded while loading, so the next takeCalls in a test holds only
        // what the recipe caused.
        takeCalls();
    }
};

// The thresholds through the box, the processing view's dark objects, the area clamped to the
// picture as the area window clamps it, and EOR through its button: the result is what those
// settings give pixel by pixel, on show in the result view.
TEST_F(RecipeInWindow, GivesTheResultOfItsSettings)
{
    loadBoth();
    Recipe recipe;
    recipe.master.threshold = QStringLiteral("100");
    recipe.processing.threshold = QStringLiteral("&H40");
    recipe.processing.binarization.dark = true;
    recipe.area = Recipe::Area{2, 1, 30, 8};
    recipe.operation = Recipe::Operation::Eor;
    recipe.looks.greyBeneath = true;

    const QStringList notes = window().applyRecipe(recipe);
    const QStringList calls = takeCalls();

    // Both sides of the area are inclusive, so the last column of a picture 20 wide is 19. The
    // bottom side 8 already fits and stays.
    EXPECT_EQ(notes, QStringList{"The area 2, 1 - 30, 8 is clamped to the 20 x 10 picture: 2, 1 - 19, 8."});
    EXPECT_EQ(window().binLevelMaster(), 100);
    // &H40 is hexadecimal for 64.
    EXPECT_EQ(window().binLevelSrc(), 64);
    EXPECT_EQ(window().binarization(frmMain::View::Processing), recipe.processing.binarization);
    EXPECT_TRUE(calls.contains("QelBinFilter1.LogicEor(QelImageMasterBin, QelImageSrcBin, QelImageDstBin)"));
    EXPECT_TRUE(button("optDispDst")->isChecked());
    EXPECT_TRUE(window().findChild<QAction*>("actGreyBeneath")->isChecked());

    const QImage result = image("QelImageDstBin").picture();
    ASSERT_EQ(result.size(), QSize(Width, Height));
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            const int i = y * Width + x;
            // No test for the right side is needed: it was clamped to 19, where the loop ends
            // anyway.
            const bool inside = x >= 2 && y >= 1 && y <= 8;
            // EOR is white where exactly one input is white, and the processing side is white
            // below its threshold. At (8, 1) i is 28: master 196 is white, processing 108 is not,
            // so the result is white. At (2, 1) the greys are 154 and 30, both white, and the
            // result is black.
            const bool white = inside && ((masterGrey(i) >= 100) != (processingGrey(i) < 64));
            EXPECT_EQ(result.pixelIndex(x, y), white ? 1 : 0) << x << ", " << y;
        }
    }
}

// Typing the recipe's text into the box makes the same calls as the recipe.
TEST_F(RecipeInWindow, SetsTheThresholdAsTypingWould)
{
    loadBoth();
    Recipe recipe;
    // The blanks between the digits are skipped, so the box text counts as 128.
    recipe.master.threshold = QStringLiteral("1 2 8");
    recipe.processing.threshold = QStringLiteral("90");
    window().applyRecipe(recipe);
    const QStringList calls = takeCalls();
    EXPECT_TRUE(calls.contains("QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 128)"))
        << calls.join("\n").toStdString();
    EXPECT_TRUE(calls.contains("QelChangeImage1.Binarize(QelImageSrc, QelImageSrcBin, 90)"));
    // The recipe's operation is None by default, so no logic call may appear and the master view
    // stays on show.
    EXPECT_FALSE(calls.join("\n").contains("Logic"));
    EXPECT_TRUE(button("optDispMaster")->isChecked());
}

// What a recipe sets is what the window saves: a recipe applied and saved is the same file.
TEST_F(RecipeInWindow, AppliedAndSavedIsTheSameFile)
{
    loadBoth();
    Recipe recipe;
    recipe.master.threshold = QStringLiteral("77");
    recipe.master.binarization.local = {qel::kernels::LocalMethod::Sauvola, 5, 0.25, 127.5};
    recipe.master.binarization.high = 200;
    recipe.processing.threshold = QStringLiteral("140");
    recipe.processing.binarization.dark = true;
    recipe.area = Recipe::Area{1, 2, 17, 9};
    recipe.operation = Recipe::Operation::Or;
    recipe.inspect = true;
    recipe.inspection.search = 3;
    recipe.inspection.tolerance = 2;
    recipe.inspection.maxBlobs.reset();
    recipe.inspection.maxBlobArea = 9;
    recipe.looks = {true, true, 7};

    // The area 1, 2 - 17, 9 lies inside the 20 x 10 picture, so nothing is clamped and there is no
    // note. A clamped area would also spoil the comparison with currentRecipe.
    EXPECT_EQ(window().applyRecipe(recipe), QStringList{});
    EXPECT_EQ(window().currentRecipe(), recipe);
    EXPECT_EQ(recipeText(window().currentRecipe()), recipeText(recipe));
}

TEST(RecipeOnCommandLine, IsReadBeforeStartUpAndABadOneEndsWithStatus2)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.ini");
    saveRecipe(Recipe{}, good);
    const auto read = readCommandLine({"workbench", "--recipe", good});
    ASSERT_TRUE(std::holds_alternative<StartOptions>(read));
    EXPECT_EQ(std::get<StartOptions>(read).recipe, Recipe{});

    const QString bad = dir.filePath("bad.ini");
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Recipe]\nVersion=3\n");
    // Closing writes out the buffered bytes before readCommandLine opens the file.
    file.close();
    const auto refused = readCommandLine({"workbench", "--recipe", bad});
    // The variant holds an int when the program should end. std::get throws for the wrong
    // alternative, hence the check before it.
    ASSERT_TRUE(std::holds_alternative<int>(refused));
    EXPECT_EQ(std::get<int>(refused), 2);
}

}  // namespace
