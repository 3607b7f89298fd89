// The batch command, run as the real program with no display, beside the window it must agree
// with.
#include "../imaging/PipelineFixture.h"
#include "../imaging/bmp_bytes.h"
#include "PrivateDisc.h"
#include "WorkbenchFixture.h"

#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "CommandLine.h"
#include "Recipe.h"
#include "frmInspection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace {

const QString Executable = QStringLiteral(QEL_WORKBENCH);

// The rows of a CSV text, each a list of fields, quotes undone.
QList<QStringList> csvRows(const QByteArray& bytes)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            rows << (row << field);
            row.clear();
            field.clear();
        } else {
            field += c;
        }
    }
    return rows;
}

// One row by its columns' names.
using Row = QHash<QString, QString>;
QList<Row> csvTable(const QByteArray& bytes)
{
    const QList<QStringList> rows = csvRows(bytes);
    QList<Row> table;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        Row row;
        for (qsizetype c = 0; c < rows[0].size() && c < rows[r].size(); ++c)
            row.insert(rows[0][c], rows[r][c]);
        table << row;
    }
    return table;
}

// A bright plate on black, 8 px in from the sides and 6 px from the top and bottom; a part with
// a hole of side `hole` in it (0: none).
QByteArray part(int hole, int width = 40, int height = 30)
{
    return greyBmp(width, height, [=](int x, int y) {
        const bool plate = x >= 8 && x < width - 8 && y >= 6 && y < height - 6;
        const bool inHole = x >= 12 && x < 12 + hole && y >= 10 && y < 10 + hole;
        return plate && !inHole ? 200 : 20;
    });
}

QImage loaded(const QString& path)
{
    QelFileAccess files;
    QelImage image;
    files.setFileName(path);
    files.Load(image);
    return image.picture();
}

struct Outcome {
    int status = -1;
    QByteArray out;
    QString err;
};

class Batch : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    }

    // The batch command with "<dir>" standing for the test's folder, on a machine without any
    // display: only a real screen platform is left to try, and the command must need none.
    Outcome batch(const QStringList& given) const
    {
        QStringList arguments{QStringLiteral("batch")};
        for (QString argument : given)
            arguments << argument.replace(QLatin1String("<dir>"), m_dir.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(Executable, arguments);
        Outcome run;
        EXPECT_TRUE(process.waitForFinished(120000)) << "the batch did not end";
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = QString::fromLocal8Bit(process.readAllStandardError());
        return run;
    }

    // The recipe of a plain inspection: thresholds 128, EOR over the whole image, no blob of
    // 4 px or more allowed.
    QString plainRecipe() const
    {
        return write(QStringLiteral("recipe.ini"), "[Recipe]\nVersion=1\n[Logic]\nOperation=EOR\n"
                                                   "[Inspection]\nEnabled=true\nTolerance=1\nMinArea=4\n");
    }

private:
    QTemporaryDir m_dir;
};

// A folder with a good, a failing and an unreadable image and a file of another kind: three
// rows in the folder's order, status 1, the files of the two that were read, and the count.
TEST_F(Batch, FolderGivesARowAnImageAndTheFilesOfTheReadOnes)
{
    plainRecipe();
    write("master.bmp", part(0));
    write("in/a-good.bmp", part(0));
    write("in/b-failing.bmp", part(6));
    write("in/c-unreadable.bmp", part(0).left(30));
    write("in/notes.txt", "not an image");
    const Outcome run = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                               "<dir>/in", "--out", "<dir>/out", "--csv", "<dir>/rows.csv", "--jobs", "3"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << "the CSV goes to its file";
    EXPECT_TRUE(run.err.endsWith("3 images, 1 passed, 1 failed, 1 errors, 1 skipped\n")) << run.err.toStdString();

    QFile csv(path("rows.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    EXPECT_TRUE(bytes.startsWith("file,width,height,master_threshold,processing_threshold,result_white,shift_x,"
                                 "shift_y,missing_blobs,extra_blobs,missing_area,extra_area,largest_blob,verdict,"
                                 "reason,ms\n"));
    const QList<Row> rows = csvTable(bytes);
    ASSERT_EQ(rows.size(), 3);
    const QStringList files{path("in/a-good.bmp"), path("in/b-failing.bmp"), path("in/c-unreadable.bmp")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i]["file"], QDir::toNativeSeparators(files[i]));

    EXPECT_EQ(rows[0]["verdict"], "PASS");
    EXPECT_EQ(rows[0]["result_white"], "0");
    EXPECT_EQ(rows[0]["width"], "40");
    EXPECT_EQ(rows[0]["master_threshold"], "128");
    // The hole of 6 x 6 is missing in the processing image; a tolerance of 1 keeps 4 x 4 of it.
    EXPECT_EQ(rows[1]["verdict"], "FAIL");
    EXPECT_EQ(rows[1]["result_white"], "36");
    EXPECT_EQ(rows[1]["extra_blobs"], "0");
    EXPECT_EQ(rows[1]["missing_blobs"], "1");
    EXPECT_EQ(rows[1]["missing_area"], "16");
    EXPECT_EQ(rows[1]["largest_blob"], "16");
    EXPECT_EQ(rows[1]["reason"], "1 blob, at most 0 allowed");
    EXPECT_EQ(rows[2]["verdict"], "ERROR");
    EXPECT_TRUE(rows[2]["reason"].contains("truncated")) << rows[2]["reason"].toStdString();
    EXPECT_EQ(rows[2]["width"], "");

    for (const char* name :
         {"a-good.result.bmp", "a-good.defects.bmp", "b-failing.result.bmp", "b-failing.defects.bmp"})
        EXPECT_TRUE(QFileInfo(path("out/") + QLatin1String(name)).isFile()) << name;
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).size(), 4) << "nothing else in --out";
    const QImage result = loaded(path("out/b-failing.result.bmp"));
    ASSERT_EQ(result.format(), QImage::Format_Mono);
    int white = 0;
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x)
            white += result.pixelIndex(x, y);
    EXPECT_EQ(white, 36);
}

// The CSV goes to standard output without --csv, fields quoted where a file's name needs it;
// the order of rows is the order of the images given, whatever the threads.
TEST_F(Batch, RowsKeepTheOrderGivenAndQuoteWhatNeedsIt)
{
    plainRecipe();
    write("master.bmp", part(0));
    const QStringList names{"z.bmp", "with, comma.bmp", "with \"quotes\".bmp", "a.bmp", "m.bmp", "b.bmp"};
    QStringList arguments{"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--jobs", "4", "--quiet"};
    for (const QString& name : names) {
        write(name, part(names.indexOf(name) % 2 == 0 ? 0 : 4));
        arguments << "--processing"
                  << "<dir>/" + name;
    }
    const Outcome run = batch(arguments);
    EXPECT_EQ(run.status, 1);
    const QList<Row> rows = csvTable(run.out);
    ASSERT_EQ(rows.size(), names.size()) << run.out.toStdString();
    for (qsizetype i = 0; i < names.size(); ++i) {
        EXPECT_EQ(rows[i]["file"], QDir::toNativeSeparators(path(names[i])));
        EXPECT_EQ(rows[i]["verdict"], i % 2 == 0 ? "PASS" : "FAIL");
    }
    EXPECT_TRUE(run.out.contains("\"" + QDir::toNativeSeparators(path("with \"\"quotes\"\".bmp")).toUtf8() + "\""));
    EXPECT_EQ(run.err, "6 images, 3 passed, 3 failed, 0 errors, 0 skipped\n") << "--quiet: no line an image";
}

// --shard k/n over a folder: the shards together take every image exactly once.
TEST_F(Batch, ShardsCoverTheFolderExactlyOnce)
{
    plainRecipe();
    write("master.bmp", part(0));
    std::multiset<QString> taken;
    constexpr int Images = 7;
    for (int i = 0; i < Images; ++i)
        write(QStringLiteral("in/%1.bmp").arg(i), part(0));
    constexpr int Shards = 3;
    for (int k = 0; k < Shards; ++k) {
        const Outcome run = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                                   "<dir>/in", "--shard", QStringLiteral("%1/%2").arg(k).arg(Shards)});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        const QList<Row> rows = csvTable(run.out);
        EXPECT_EQ(rows.size(), k < Images % Shards ? 3 : 2);
        for (const Row& row : rows)
            taken.insert(row["file"]);
    }
    std::multiset<QString> all;
    for (int i = 0; i < Images; ++i)
        all.insert(QDir::toNativeSeparators(path(QStringLiteral("in/%1.bmp").arg(i))));
    EXPECT_EQ(taken, all);
}

// A recipe for images of another size: the area is clamped to the master as the area window
// clamps it, and standard error says so; an image of a size other than the master's is an error
// row, not the end of the run.
TEST_F(Batch, AreaBeyondTheMasterIsClampedAndSaid)
{
    write("recipe.ini", "[Recipe]\nVersion=1\n[Area]\nLeft=10\nTop=5\nRight=199\nBottom=20\n[Logic]\nOperation=OR\n");
    // Wider than two words of pixels, so that whole words and a partial one are counted.
    write("master.bmp", part(0, 130, 30));
    write("same.bmp", part(0, 130, 30));
    write("larger.bmp", part(0, 131, 30));
    const Outcome run = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                               "<dir>/same.bmp", "--processing", "<dir>/larger.bmp"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("The area 10, 5 - 199, 20 is clamped to the 130 x 30 picture: 10, 5 - 129, 20."))
        << run.err.toStdString();
    const QList<Row> rows = csvTable(run.out);
    ASSERT_EQ(rows.size(), 2);
    // Without the inspection PASS says only that the image was read and processed.
    EXPECT_EQ(rows[0]["verdict"], "PASS");
    EXPECT_EQ(rows[0]["shift_x"], "");
    // The plate within the area: columns 10 .. 121, rows 6 .. 20.
    EXPECT_EQ(rows[0]["result_white"], QString::number(112 * 15));
    EXPECT_EQ(rows[1]["verdict"], "ERROR");
    EXPECT_TRUE(rows[1]["reason"].contains("131 x 30")) << rows[1]["reason"].toStdString();
}

// A colour file is taken as "Load Image" takes it: its grey values from the top-left corner at
// the default size, which the master's note and the image's reason say.
TEST_F(Batch, ColourFilesAreTakenAsTheWindowTakesThem)
{
    BmpLayout colour;
    colour.width = 40;
    colour.height = 30;
    colour.bpp = 24;
    for (int y = 0; y < colour.height; ++y)
        for (int x = 0; x < colour.width; ++x)
            colour.pixels.push_back(x >= 8 && x < 32 && y >= 6 && y < 24 ? 0xC8C8C8 : 0x141414);
    write("recipe.ini", "[Recipe]\nVersion=1\n[Logic]\nOperation=AND\n");
    write("master.bmp", bmpBytes(colour));
    write("colour.bmp", bmpBytes(colour));
    write("grey.bmp", part(0));
    const Outcome run = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                               "<dir>/colour.bmp", "--processing", "<dir>/grey.bmp"});
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    const QString note = QStringLiteral("a colour image (colour mode 1): its grey values from the top-left corner, cut "
                                        "to 512 x 480 pixels, are used");
    EXPECT_TRUE(run.err.contains(QDir::toNativeSeparators(path("master.bmp")) + ": " + note)) << run.err.toStdString();
    const QList<Row> rows = csvTable(run.out);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["verdict"], "PASS");
    EXPECT_EQ(rows[0]["width"], "512");
    EXPECT_EQ(rows[0]["reason"], note);
    EXPECT_EQ(rows[0]["result_white"], QString::number(24 * 18));
    // The grey file keeps its size, which the master no longer has.
    EXPECT_EQ(rows[1]["verdict"], "ERROR");
    EXPECT_TRUE(rows[1]["reason"].contains("differ in size")) << rows[1]["reason"].toStdString();
}

// The batch writes the bytes that the component's pipeline writes on every processor
// (test_pipeline_bytes holds them on amd64 and arm64).
TEST_F(Batch, WritesTheBytesThePipelineWritesEverywhere)
{
    write("recipe.ini", pipeline::RecipeText);
    write("master.bmp", pipeline::greyFile(pipeline::masterGrey));
    write("in/part.bmp", pipeline::greyFile(pipeline::processingGrey));
    for (const char* format : {"bmp", "png"}) {
        const QString out = QStringLiteral("<dir>/out-") + QLatin1String(format);
        const Outcome run = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                                   "<dir>/in", "--out", out, "--format", format});
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        const QString folder = path(QStringLiteral("out-") + QLatin1String(format));
        const bool png = QLatin1String(format) == QLatin1String("png");
        EXPECT_EQ(pipeline::sha256Of(folder + "/part.result." + format),
                  png ? pipeline::ResultPng : pipeline::ResultBmp);
        EXPECT_EQ(pipeline::sha256Of(folder + "/part.defects." + format),
                  png ? pipeline::DefectsPng : pipeline::DefectsBmp);
    }
}

// --format png writes files that another reader decodes to the pixels of the BMP files.
TEST_F(Batch, PngFilesHoldThePixelsOfTheBmpFiles)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("/usr/bin/python3"));
    QProcess probe;
    probe.start(python, {"-c", "import PIL"});
    if (python.isEmpty() || !probe.waitForFinished(30000) || probe.exitCode() != 0)
        GTEST_SKIP() << "Python 3 with Pillow is not installed (scripts/install-deps test adds it)";
    plainRecipe();
    write("master.bmp", part(0, 45, 30));
    write("in/part.bmp", part(5, 45, 30));
    for (const char* format : {"bmp", "png"}) {
        const Outcome run = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                                   "<dir>/in", "--out", "<dir>/out", "--format", format});
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
    }
    QProcess compare;
    compare.start(python, {"-c",
                           "import sys\nfrom PIL import Image\n"
                           "for kind in ('result', 'defects'):\n"
                           "    b = Image.open(sys.argv[1] + '/part.' + kind + '.bmp')\n"
                           "    p = Image.open(sys.argv[1] + '/part.' + kind + '.png')\n"
                           "    assert p.mode == '1', p.mode\n"
                           "    assert b.size == p.size\n"
                           "    white = sum(1 for v in p.convert('L').getdata() if v)\n"
                           "    assert white > 0, kind\n"
                           "    assert list(b.convert('L').getdata()) == list(p.convert('L').getdata()), kind\n",
                           path("out")});
    ASSERT_TRUE(compare.waitForFinished(60000));
    EXPECT_EQ(compare.exitCode(), 0) << compare.readAllStandardError().toStdString();
}

// On a terminal the progress is a bar with the rate and the time left, redrawn in place;
// elsewhere a line an image (the other tests read those).
TEST_F(Batch, ShowsABarOnATerminal)
{
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        GTEST_SKIP() << "util-linux's script is not installed";
    plainRecipe();
    write("master.bmp", part(0));
    for (int i = 0; i < 5; ++i)
        write(QStringLiteral("in/%1.bmp").arg(i), part(0));
    // script runs the command on a terminal of its own and copies what it shows; the CSV goes
    // to a file, so that what the terminal shows is the progress.
    const QString command = QStringLiteral("'%1' batch --recipe '%2' --master '%3' --processing '%4' --csv '%5'")
                                .arg(Executable, path("recipe.ini"), path("master.bmp"), path("in"), path("rows.csv"));
    QProcess terminal;
    terminal.start(script, {"-qec", command, "/dev/null"});
    ASSERT_TRUE(terminal.waitForFinished(60000));
    const QString shown = QString::fromLocal8Bit(terminal.readAllStandardOutput());
    EXPECT_EQ(terminal.exitCode(), 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("\\r\\[#{30}\\] 5/5  [0-9.]+ images/s  0 s left"))))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral(": PASS"))) << "no line an image on a terminal";
    EXPECT_TRUE(shown.contains(QStringLiteral("5 images, 5 passed, 0 failed, 0 errors, 0 skipped")));
}

// An output folder on a read-only disc is refused before any image; a CSV file that a full disc
// cannot take is status 2, and the file that was there stays as it was.
TEST_F(Batch, ADiscThatCannotTakeTheFilesLosesNothing)
{
    if (const QString why = PrivateDisc::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    plainRecipe();
    write("master.bmp", part(0));
    for (int i = 0; i < 40; ++i)
        write(QStringLiteral("in/with a long name that fills the rows of the table %1.bmp").arg(i), part(0));
    const QString folder = path("disc");
    ASSERT_TRUE(QDir().mkdir(folder));
    PrivateDisc disc(folder, 16 * PrivateDisc::Block);
    ASSERT_TRUE(disc.mounted()) << disc.error().toStdString();
    write("disc/rows.csv", "the rows before\n");
    ASSERT_TRUE(disc.leaveFree(0));
    const Outcome full = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                                "<dir>/in", "--csv", "<dir>/disc/rows.csv", "--quiet"});
    EXPECT_EQ(full.status, 2) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains("The CSV file could not be written")) << full.err.toStdString();
    QFile kept(path("disc/rows.csv"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the rows before\n");

    ASSERT_TRUE(disc.makeReadOnly());
    const Outcome readOnly = batch({"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing",
                                    "<dir>/in", "--out", "<dir>/disc"});
    EXPECT_EQ(readOnly.status, 2);
    EXPECT_TRUE(
        readOnly.err.contains("--out: the folder \"" + QDir::toNativeSeparators(folder) + "\" cannot be written"))
        << readOnly.err.toStdString();
    EXPECT_TRUE(readOnly.out.isEmpty()) << "before any image";
}

// The help names every option and says what PASS means without the inspection.
TEST_F(Batch, HelpListsTheOptionsWithNoDisplay)
{
    const Outcome run = batch({"--help"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QString help = QString::fromLocal8Bit(run.out);
    for (const char* shown : {"batch [options]", "--recipe <file>", "--master <file>", "--processing <file|folder>",
                              "--out <folder>", "--csv <file>", "--jobs <n>", "--shard <k/n>", "counted from 0",
                              "--quiet", "--format <bmp|png>", "without it, PASS for", "Exit status: 0"})
        EXPECT_TRUE(help.contains(QLatin1String(shown))) << shown << " in\n" << help.toStdString();
}

struct Usage {
    const char* name;
    QStringList arguments;
    const char* said;  // on standard error
};

void PrintTo(const Usage& c, std::ostream* out)
{
    *out << c.name;
}

class Refused : public Batch, public ::testing::WithParamInterface<Usage> {};

// A command line, recipe, master or output that cannot be used ends the batch with status 2
// before any image is read and without writing anything.
TEST_P(Refused, EndsWithStatus2BeforeAnyWork)
{
    const Usage& c = GetParam();
    plainRecipe();
    write("bad.ini", "[Recipe]\nVersion=1\n[Processing]\nThreshold=100\nHigh=300\n");
    write("master.bmp", part(0));
    write("grey4.bmp", bmpBytes(plainGrey(4)));
    write("in/part.bmp", part(0));
    write("a-file", "a file");
    QStringList arguments = c.arguments;
    const Outcome run = batch(arguments);
    EXPECT_EQ(run.status, 2) << run.err.toStdString();
    QString said = QLatin1String(c.said);
    said.replace(QLatin1String("<dir>"), QFileInfo(path("x")).path());
    EXPECT_TRUE(run.err.contains(said)) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("out"))) << "nothing written";
    EXPECT_FALSE(QFileInfo::exists(path("rows.csv")));
}

#define GOOD "--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing", "<dir>/in"

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refused,
    ::testing::Values(
        Usage{"NoRecipe", {"--master", "<dir>/master.bmp", "--processing", "<dir>/in"}, "--recipe is missing"},
        Usage{"NoMaster", {"--recipe", "<dir>/recipe.ini", "--processing", "<dir>/in"}, "--master is missing"},
        Usage{"NoProcessing",
              {"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp"},
              "--processing is missing"},
        Usage{"BadRecipe",
              {"--recipe", "<dir>/bad.ini", "--master", "<dir>/master.bmp", "--processing", "<dir>/in"},
              "--recipe: <dir>/bad.ini, line 5: [Processing] High: 300 is outside 0 to 255."},
        Usage{"MissingRecipe",
              {"--recipe", "<dir>/none.ini", "--master", "<dir>/master.bmp", "--processing", "<dir>/in"},
              "--recipe: <dir>/none.ini"},
        Usage{"MissingMaster",
              {"--recipe", "<dir>/recipe.ini", "--master", "<dir>/none.bmp", "--processing", "<dir>/in"},
              "--master: there is no file \"<dir>/none.bmp\""},
        Usage{"MasterOfFourBits",
              {"--recipe", "<dir>/recipe.ini", "--master", "<dir>/grey4.bmp", "--processing", "<dir>/in"},
              "4 bits per pixel"},
        Usage{"MissingProcessing",
              {"--recipe", "<dir>/recipe.ini", "--master", "<dir>/master.bmp", "--processing", "<dir>/none"},
              "--processing: there is no file or folder \"<dir>/none\""},
        Usage{"UnknownOption", {GOOD, "--colour"}, "Unknown option 'colour'"},
        Usage{"StrayWord", {GOOD, "extra.bmp"}, "\"extra.bmp\" is not an option"},
        Usage{"RecipeTwice", {GOOD, "--recipe", "<dir>/recipe.ini"}, "--recipe is given 2 times"},
        Usage{"JobsZero", {GOOD, "--jobs", "0"}, "--jobs: \"0\" is not a number from 1 to 256."},
        Usage{"JobsWord", {GOOD, "--jobs", "many"}, "--jobs: \"many\""},
        Usage{"ShardBeyond", {GOOD, "--shard", "3/3"}, "--shard: \"3/3\" is not k/n"},
        Usage{"ShardOfNone", {GOOD, "--shard", "0/0"}, "--shard: \"0/0\""},
        Usage{"ShardWord", {GOOD, "--shard", "half"}, "--shard: \"half\""},
        Usage{"FormatGif", {GOOD, "--format", "gif"}, "--format: \"gif\" is neither bmp nor png."},
        Usage{
            "OutIsAFile", {GOOD, "--out", "<dir>/a-file/out"}, "--out: the folder \"<dir>/a-file/out\" cannot be made"},
        Usage{"CsvInNoFolder", {GOOD, "--csv", "<dir>/no-folder/rows.csv"}, "--csv: "}),
    [](const ::testing::TestParamInfo<Usage>& p) { return std::string(p.param.name); });

#undef GOOD

// A recipe saved in the window and applied by the batch to the same files gives what the
// window shows: the result image pixel for pixel, and the inspection's verdict and shift.
class BatchBesideTheWindow : public WorkbenchTest {};

TEST_F(BatchBesideTheWindow, RecipeSavedInTheWindowGivesTheSameNumbers)
{
    startUp();
    StartOptions options;
    options.master = writeFile("master.bmp", pipeline::greyFile(pipeline::masterGrey));
    options.processing = writeFile("processing.bmp", pipeline::greyFile(pipeline::processingGrey));
    loadStartImages(window(), options);
    Recipe recipe;
    recipe.master.threshold = QStringLiteral("110");
    recipe.master.binarization.high = 230;
    recipe.processing.threshold = QStringLiteral("&H80");
    recipe.processing.binarization.local = {qel::kernels::LocalMethod::Niblack, 4, -0.2, 128};
    recipe.area = Recipe::Area{2, 3, 60, 25};  // clamped to the picture
    recipe.operation = Recipe::Operation::Eor;
    recipe.inspect = true;
    recipe.inspection.search = 5;
    recipe.inspection.minArea = 3;
    window().applyRecipe(recipe);
    const QString saved = filePath("saved.ini");
    saveRecipe(window().currentRecipe(), saved);

    const QImage shown = image("QelImageDstBin").picture();
    auto* inspection = window().findChild<frmInspection*>();
    ASSERT_NE(inspection, nullptr);
    const QRegularExpressionMatch shift =
        QRegularExpression(QStringLiteral("Shift found: (-?\\d+), (-?\\d+) px")).match(inspection->shiftText());
    ASSERT_TRUE(shift.hasMatch()) << inspection->shiftText().toStdString();

    QProcess process;
    process.start(Executable, {"batch", "--recipe", saved, "--master", options.master, "--processing",
                               options.processing, "--out", filePath("out")});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QList<Row> rows = csvTable(process.readAllStandardOutput());
    ASSERT_EQ(rows.size(), 1);
    const Row& row = rows[0];
    EXPECT_EQ(row["verdict"], inspection->verdictText());
    EXPECT_EQ(row["shift_x"], shift.captured(1));
    EXPECT_EQ(row["shift_y"], shift.captured(2));
    EXPECT_EQ(row["master_threshold"], QString::number(window().binLevelMaster()));
    EXPECT_EQ(row["processing_threshold"], QString::number(window().binLevelSrc()));
    const QImage written = loaded(filePath("out/processing.result.bmp"));
    ASSERT_EQ(written.size(), shown.size());
    int white = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            EXPECT_EQ(written.pixelIndex(x, y), shown.pixelIndex(x, y)) << x << ", " << y;
            white += shown.pixelIndex(x, y);
        }
    EXPECT_GT(white, 0);
    EXPECT_EQ(row["result_white"], QString::number(white));
}

}  // namespace
