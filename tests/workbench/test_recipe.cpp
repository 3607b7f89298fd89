/*
 * Checks how a recipe passes between a Recipe value and its INI text. recipeText gives the bytes,
 * saveRecipe writes a file, and readRecipe returns either a recipe with notes or a refusal that
 * names the file. The fixture lends each test a temporary folder with helpers to write and read
 * raw bytes, so the line numbers in the expected messages can be counted off in the literals. The
 * cases cover the fixed layout, saving again without change, defaults for missing keys, exact
 * refusals and unknown keys that are carried along.
 */
#include "Recipe.h"

#include "image/QelError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qel::kernels::LocalMethod;

class RecipeFile : public ::testing::Test {
protected:
    // Truncates, so a second call with the same name replaces the file. The QFile closes when it
    // goes out of scope, which puts the buffered bytes on disk before the caller opens the
    // returned path.
    QString write(const QByteArray& text, const QString& name = QStringLiteral("recipe.ini"))
    {
        QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        return path;
    }
    // Opened without the Text flag, so line ends are compared exactly as they were written.
    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir m_dir;
};

// Every key away from its default.
Recipe everythingSet()
{
    Recipe r;
    r.master.threshold = QStringLiteral("&H80");
    // The braces hold method, radius, K and R in that order. 0.2 and 127.5 make the round trip
    // carry fractions, and the processing part below adds a negative K.
    r.master.binarization.local = {LocalMethod::Sauvola, 21, 0.2, 127.5};
    r.master.binarization.high = 200;
    r.processing.threshold = QStringLiteral("90");
    r.processing.binarization.local = {LocalMethod::Niblack, 7, -0.2, 128};
    // Dark is set here and High only in the master part, because a section that holds both is
    // refused on reading.
    r.processing.binarization.dark = true;
    r.area = Recipe::Area{3, 4, 630, 470};
    r.operation = Recipe::Operation::Eor;
    r.inspect = true;
    r.inspection.align = false;
    // Search 64, tolerance 8 and band width 32 are the highest values the reader accepts, so the
    // inclusive ends of those ranges are covered too.
    r.inspection.search = 64;
    r.inspection.tolerance = 8;
    r.inspection.minArea = 0;
    r.inspection.maxArea = 100000;
    // Here the empty optional is the value away from the default: a default recipe writes
    // MaxBlobs=0, while the other three maxima start out empty.
    r.inspection.maxBlobs.reset();
    r.inspection.maxTotalArea = 12;
    r.inspection.maxBlobArea = 5;
    r.looks = {true, true, 32};
    return r;
}

TEST_F(RecipeFile, TheDefaultRecipeIsWrittenInTheFixedOrder)
{
    // Settings without a value, such as High and the four area sides, keep their key with nothing
    // after the equals sign. A blank line divides the sections, but none follows the last one.
    EXPECT_EQ(recipeText(Recipe{}), QByteArray("[Recipe]\nVersion=1\n\n"
                                               "[Master]\nThreshold=128\nMethod=Global\nRadius=15\nK=0\nR=128\n"
                                               "Dark=false\nHigh=\n\n"
                                               "[Processing]\nThreshold=128\nMethod=Global\nRadius=15\nK=0\nR=128\n"
                                               "Dark=false\nHigh=\n\n"
                                               "[Area]\nLeft=\nTop=\nRight=\nBottom=\n\n"
                                               "[Logic]\nOperation=None\n\n"
                                               "[Inspection]\nEnabled=false\nAlign=true\nSearch=16\nTolerance=1\n"
                                               "MinArea=4\nMaxArea=\nMaxBlobs=0\nMaxTotalArea=\nMaxBlobArea=\n\n"
                                               "[Looks]\nGreyBeneath=false\nFragileBand=false\nBandWidth=4\n"));
}

// A recipe saved, read and saved again: the same recipe and the same bytes, whatever the texts
// of the threshold boxes hold.
TEST_F(RecipeFile, ReadAndSavedAgainIsByteIdentical)
{
    QList<Recipe> recipes{Recipe{}, everythingSet()};
    // Texts that an INI reader could change or misread: leading blanks, a comma, a semicolon,
    // quotes and a backslash, tab and line break, an empty text, an equals sign and a letter
    // outside ASCII. "@Invalid()" is the notation QSettings uses for an invalid value.
    for (const QString& text : {QStringLiteral(" 128"), QStringLiteral("1,5"), QStringLiteral("12;comment"),
                                QStringLiteral("\"q\" \\ x"), QStringLiteral("@Invalid()"), QStringLiteral("1\t2\n8"),
                                QString(), QStringLiteral("2.5E1"), QStringLiteral("=90"), QStringLiteral("é")}) {
        Recipe r;
        r.master.threshold = text;
        // Two more blanks in front test that leading blanks survive; with the empty text the value
        // consists of blanks alone.
        r.processing.threshold = QStringLiteral("  ") + text;
        recipes << r;
    }
    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.master.threshold.toStdString());
        const QString path = m_dir.filePath(QStringLiteral("saved.ini"));
        saveRecipe(recipe, path);
        const RecipeReading read = readRecipe(path);
        // The recipe is dereferenced below, which is undefined for an empty optional, so the test
        // has to stop here on a refusal.
        ASSERT_TRUE(read.recipe) << read.refusal.toStdString();
        EXPECT_EQ(*read.recipe, recipe);
        EXPECT_TRUE(read.notes.isEmpty());
        // Taken before the second save, which overwrites the same path.
        const QByteArray first = bytesOf(path);
        saveRecipe(*read.recipe, path);
        EXPECT_EQ(bytesOf(path), first);
    }
}

// A recipe file replaced by another of the same size within the file system's clock tick (its
// time stamp then unchanged) is read afresh, not from what an earlier reading kept.
TEST_F(RecipeFile, AFileReplacedWithTheSameSizeAndTimeIsReadAfresh)
{
    const QString path = write("[Recipe]\nVersion=1\n[Master]\nThreshold=77\n");
    // Kept from the first version of the file, to be put on the second one further down.
    const QDateTime stamp = QFileInfo(path).lastModified();
    const RecipeReading first = readRecipe(path);
    ASSERT_TRUE(first.recipe) << first.refusal.toStdString();
    EXPECT_EQ(first.recipe->master.threshold, QStringLiteral("77"));

    // 77 and 99 have the same number of digits, so the size stays the same and only the content
    // differs.
    write("[Recipe]\nVersion=1\n[Master]\nThreshold=99\n");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Setting the old time by hand makes the case certain, where two quick writes would share a
    // clock tick only by chance. setFileTime needs the file to be open.
    ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    file.close();
    const RecipeReading second = readRecipe(path);
    ASSERT_TRUE(second.recipe) << second.refusal.toStdString();
    EXPECT_EQ(second.recipe->master.threshold, QStringLiteral("99"));
}

TEST_F(RecipeFile, MissingKeysTakeTheirDefaults)
{
    // Two sections are cut down to one key each and four are absent altogether. Comparing whole
    // recipes checks every key that was left out.
    const RecipeReading read =
        readRecipe(write("[Recipe]\nVersion=1\n[Master]\nThreshold=77\n[Logic]\nOperation=AND\n"));
    ASSERT_TRUE(read.recipe) << read.refusal.toStdString();
    Recipe expected;
    expected.master.threshold = QStringLiteral("77");
    expected.operation = Recipe::Operation::And;
    EXPECT_EQ(*read.recipe, expected);
}

struct Refused {
    const char* body;    // after "[Recipe]\nVersion=1\n" (lines 1 and 2) unless it starts with "[Recipe]"
    const char* reason;  // the refusal after the file's name
};

// Adds the parameter to the existing fixture through WithParamInterface; TestWithParam would bring
// in ::testing::Test a second time.
class RecipeRefusal : public RecipeFile, public ::testing::WithParamInterface<Refused> {};

TEST_P(RecipeRefusal, NamesTheLineTheKeyAndTheReason)
{
    QByteArray text(GetParam().body);
    // The version cases bring their own [Recipe] section, and one of them leaves the version out
    // on purpose.
    if (!text.startsWith("[Recipe]"))
        text.prepend("[Recipe]\nVersion=1\n");
    const QString path = write(text);
    const RecipeReading read = readRecipe(path);
    EXPECT_FALSE(read.recipe);
    // The whole message is compared, so a change of wording, line number or key in a refusal has
    // to be made in the table as well.
    EXPECT_EQ(read.refusal, path + QString::fromUtf8(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    BadValues, RecipeRefusal,
    ::testing::Values(
        Refused{"[Recipe]\nVersion=2\n", ", line 2: [Recipe] Version: the recipe is of version 2, and this program "
                                         "reads version 1 and older."},
        Refused{"[Recipe]\nVersion=one\n", ", line 2: [Recipe] Version: \"one\" is not a whole number."},
        Refused{"[Recipe]\n[Master]\nThreshold=1\n", ", line 1: [Recipe] Version: missing."},
        Refused{"[Master]\nMethod=Otsu\n",
                ", line 4: [Master] Method: \"Otsu\" is not one of Global, LocalMean, Niblack, Sauvola, Phansalkar."},
        Refused{"[Processing]\n\nRadius=2\n", ", line 5: [Processing] Radius: 2 is outside 3 to 255."},
        Refused{"[Master]\nK=nan\n", ", line 4: [Master] K: \"nan\" is not a finite number."},
        Refused{"[Master]\nR=0\n", ", line 4: [Master] R: 0 is not above 0."},
        Refused{"[Master]\nDark=yes\n", ", line 4: [Master] Dark: \"yes\" is neither true nor false."},
        Refused{"[Master]\nHigh=256\n", ", line 4: [Master] High: 256 is outside 0 to 255."},
        Refused{"[Master]\nThreshold=200\nHigh=100\n",
                ", line 5: [Master] High: The range's low end 200 (the threshold) is above its high end 100."},
        Refused{"[Processing]\nDark=true\nHigh=100\n",
                ", line 5: [Processing] High: Dark objects and a range do not go together: choose one."},
        Refused{"[Area]\nLeft=1\nTop=2\nRight=3\n",
                ", line 4: [Area] Left: give all four of Left, Top, Right and Bottom, or none."},
        Refused{"[Area]\nLeft=10\nTop=2\nRight=3\nBottom=4\n",
                ", line 4: [Area] Left: the left or top side is beyond the right or bottom one."},
        Refused{"[Area]\nTop=-1\n", ", line 4: [Area] Top: -1 is outside 0 to 2147483647."},
        Refused{"[Logic]\nOperation=XOR\n", ", line 4: [Logic] Operation: \"XOR\" is not one of AND, OR, EOR, None."},
        Refused{"[Logic]\nOperation=AND,OR\n", ", line 4: [Logic] Operation: a comma outside quotes."},
        Refused{"[Inspection]\nSearch=65\n", ", line 4: [Inspection] Search: 65 is outside 0 to 64."},
        Refused{"[Inspection]\nTolerance=9\n", ", line 4: [Inspection] Tolerance: 9 is outside 0 to 8."},
        Refused{"[Inspection]\nMinArea=10\nMaxArea=9\n", ", line 5: [Inspection] MaxArea: 9 is below MinArea 10."},
        Refused{"[Inspection]\nMaxBlobs=-1\n",
                ", line 4: [Inspection] MaxBlobs: -1 is outside 0 to 9223372036854775807."},
        Refused{"[Inspection]\nEnabled=1\n", ", line 4: [Inspection] Enabled: \"1\" is neither true nor false."},
        Refused{"[Looks]\nBandWidth=0\n", ", line 4: [Looks] BandWidth: 0 is outside 1 to 32."}));

TEST_F(RecipeFile, ARefusedFileIsNotReadAtAll)
{
    // The file is never written. The refusal then has no line number: a colon follows the path
    // directly, and the rest of the text is left open.
    const RecipeReading missing = readRecipe(m_dir.filePath(QStringLiteral("none.ini")));
    EXPECT_FALSE(missing.recipe);
    EXPECT_TRUE(missing.refusal.startsWith(m_dir.filePath(QStringLiteral("none.ini")) + QStringLiteral(": ")));
}

TEST_F(RecipeFile, UnknownKeysAreReportedAndKeptInTheirSections)
{
    const QString path = write("[Recipe]\nVersion=1\n[Master]\nThreshold=60\nGamma=1.5\n"
                               "[Camera]\nExposure=200\nGain=2, 3\n");
    const RecipeReading read = readRecipe(path);
    ASSERT_TRUE(read.recipe) << read.refusal.toStdString();
    // One note for each unknown key, in the order of the file. Gain holds a comma outside quotes,
    // which is refused for the known key Operation but accepted here.
    EXPECT_EQ(read.notes, QStringList({path
                                           + QStringLiteral(", line 5: [Master] Gamma is not known to this "
                                                            "program; it is kept."),
                                       path
                                           + QStringLiteral(", line 7: [Camera] Exposure is not known to this "
                                                            "program; it is kept."),
                                       path
                                           + QStringLiteral(", line 8: [Camera] Gain is not known to this "
                                                            "program; it is kept.")}));
    const QByteArray text = recipeText(*read.recipe);
    // An unknown key in a known section goes behind that section's last known key.
    EXPECT_TRUE(text.contains("High=\nGamma=1.5\n\n[Processing]")) << text.toStdString();
    // An unknown section follows the last known one after a blank line, with its values as they
    // were read.
    EXPECT_TRUE(text.endsWith("BandWidth=4\n\n[Camera]\nExposure=200\nGain=2, 3\n")) << text.toStdString();

    saveRecipe(*read.recipe, path);
    const RecipeReading again = readRecipe(path);
    ASSERT_TRUE(again.recipe);
    // Comparing the texts shows that the kept keys also survive a second trip through the file.
    EXPECT_EQ(recipeText(*again.recipe), text);
}

TEST_F(RecipeFile, ASaveThatCannotBeMadeThrows)
{
    EXPECT_THROW(saveRecipe(Recipe{}, m_dir.filePath(QStringLiteral("missing/recipe.ini"))), QelError);
    // The failed save must not have created the folder on its way.
    EXPECT_FALSE(QDir(m_dir.filePath(QStringLiteral("missing"))).exists());
}

}  // namespace
