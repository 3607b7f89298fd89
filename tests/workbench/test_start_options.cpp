/*
 * Checks how start options reach the workbench, from the argument list to the loaded pictures.
 * readCommandLine turns arguments into StartOptions with full paths, loadStartImages puts the
 * named files into their views, and CommandLineParts answers the start-up dialog for the camera
 * configuration. The window tests compare the recorded calls with those of a user's clicks. Where
 * no dialog may appear, a timer watches for a modal window and closes it, so a failure is reported
 * and the run does not hang.
 */
#include "WorkbenchFixture.h"

#include "../imaging/bmp_bytes.h"
#include "CommandLine.h"
#include "frmSelectVideoConfFile.h"

#include <QApplication>
#include <QDir>

namespace {

// A width of 9 does not fill a multiple of four bytes at any depth used here, so the BMP rows
// carry padding.
BmpLayout layout(int bpp, int width = 9, int height = 4)
{
    BmpLayout l;
    l.width = width;
    l.height = height;
    l.bpp = bpp;
    if (bpp <= 8)
        l.palette = greyRamp(1 << bpp);
    // For 24 bits the factor goes up to 4, giving at most 0x4080C0, so no colour channel overflows
    // into the next. At the other depths the remainder keeps the value inside the palette: 0 to 15
    // for 4 bits.
    for (int i = 0; i < width * height; ++i)
        l.pixels.push_back(bpp == 24 ? 0x102030u * quint32(i % 5) : quint32(i * 7) % (1u << bpp));
    return l;
}

struct FileKind {
    const char* name;
    const char* view;
    QByteArray (*bytes)();  // null: no such file
};

// GoogleTest finds this by the type's namespace and prints the case's name in place of the raw
// bytes of the struct.
void PrintTo(const FileKind& c, std::ostream* out)
{
    *out << c.name;
}

class ChosenFile : public WorkbenchTest, public ::testing::WithParamInterface<FileKind> {};

// The same file through the dialog and through loadImageFile: the same calls, apart from the
// dialog's own, the same messages with the same details, the same pixels.
TEST_P(ChosenFile, RunsTheLoadHandlingAsTheDialogWould)
{
    const FileKind& c = GetParam();
    startUp();
    // The view chosen here decides which picture both loads go into.
    button(c.view)->click();
    const QString path = c.bytes ? writeFile("file.bmp", c.bytes()) : filePath("absent.bmp");
    // Drops the calls of the view change, so that the list below begins with the dialog.
    takeCalls();

    // Queues the path that the file dialog of the test parts will return.
    parts().loadPaths.push_back(path);
    button("cmdLoadImage")->click();
    QStringList byDialog = takeCalls();
    ASSERT_EQ(byDialog.value(0), "frmFileLoad.ShowModal(*.bmp)");
    // The dialog's own call is the one difference allowed between the two ways of loading.
    byDialog.removeFirst();
    const QStringList detailsByDialog = messageDetails();
    // Taken before the second load replaces the picture. The view is compared as a std::string
    // because == on two char pointers would compare addresses.
    const QImage binaryByDialog =
        image(c.view == std::string("optDispSrc") ? "QelImageSrcBin" : "QelImageMasterBin").picture();

    window().loadImageFile(path);
    EXPECT_EQ(takeCalls(), byDialog);
    // Unlike takeCalls, messageDetails keeps the earlier entries, so only those added after the
    // first load are compared.
    EXPECT_EQ(messageDetails().mid(detailsByDialog.size()), detailsByDialog);
    EXPECT_EQ(image(c.view == std::string("optDispSrc") ? "QelImageSrcBin" : "QelImageMasterBin").picture(),
              binaryByDialog);
}

// The cases mix both views with four pixel depths and add two failures: a file that lacks its last
// five bytes and one that does not exist. For those, the messages of both ways must agree.
INSTANTIATE_TEST_SUITE_P(
    Files, ChosenFile,
    ::testing::Values(FileKind{"Grey8InMaster", "optDispMaster", [] { return bmpBytes(layout(8)); }},
                      FileKind{"Binary1InProcessing", "optDispSrc", [] { return bmpBytes(layout(1)); }},
                      FileKind{"ColourInProcessing", "optDispSrc", [] { return bmpBytes(layout(24)); }},
                      FileKind{"Grey4InMaster", "optDispMaster", [] { return bmpBytes(layout(4)); }},
                      FileKind{"TruncatedInMaster", "optDispMaster", [] { return bmpBytes(layout(8)).chopped(5); }},
                      FileKind{"MissingInProcessing", "optDispSrc", nullptr}),
    [](const ::testing::TestParamInfo<FileKind>& p) { return std::string(p.param.name); });

class StartImages : public WorkbenchTest {};

// The processing file first, through a click on its view, then the master file through a
// click on the master view, which is then on show as after a plain start-up.
TEST_F(StartImages, GoIntoTheirViewsThroughTheViewAndLoadHandlings)
{
    startUp();
    StartOptions options;
    // The two files differ in size and depth, so a picture that landed in the wrong view would
    // show in the size checks below.
    options.processing = writeFile("processing.bmp", bmpBytes(layout(8, 6, 3)));
    options.master = writeFile("master.bmp", bmpBytes(layout(1, 11, 2)));

    loadStartImages(window(), options);

    const QStringList calls = takeCalls();
    EXPECT_FALSE(calls.contains("frmFileLoad.ShowModal(*.bmp)"));
    // Gives the position of the first such call in the list; the comparisons below chain these
    // positions into one order from the processing view to the master copy.
    const auto at = [&](const QString& call) { return calls.indexOf(call); };
    EXPECT_LT(at("QelDisplayEx1.SetImage(QelImageSrcBin)"), at("QelFileAccess1.FileName = " + options.processing));
    EXPECT_LT(at("QelFileAccess1.FileName = " + options.processing), at("QelImageTemp.CopyTo(QelImageSrc)"));
    EXPECT_LT(at("QelImageTemp.CopyTo(QelImageSrc)"), at("QelDisplayEx1.SetImage(QelImageMasterBin)"));
    EXPECT_LT(at("QelDisplayEx1.SetImage(QelImageMasterBin)"), at("QelFileAccess1.FileName = " + options.master));
    EXPECT_LT(at("QelFileAccess1.FileName = " + options.master), at("QelImageTemp.CopyTo(QelImageMasterBin)"));
    EXPECT_EQ(image("QelImageSrc").picture().size(), QSize(6, 3));
    EXPECT_EQ(image("QelImageMasterBin").picture().size(), QSize(11, 2));
    EXPECT_TRUE(button("optDispMaster")->isChecked());
}

TEST_F(StartImages, OnlyAMasterFileLeavesTheViewAsStartUpLeftIt)
{
    startUp();
    StartOptions options;
    options.master = writeFile("master.bmp", bmpBytes(layout(8, 5, 5)));
    loadStartImages(window(), options);

    const QStringList calls = takeCalls();
    ASSERT_FALSE(calls.isEmpty());
    // With no processing file the view is not switched first, so the very first call is already
    // the file access.
    EXPECT_EQ(calls.first(), "QelFileAccess1.FileName = " + options.master) << "no view handling before the load";
    EXPECT_EQ(image("QelImageMaster").picture().size(), QSize(5, 5));
    EXPECT_TRUE(image("QelImageSrc").picture().isNull());
}

TEST_F(StartImages, NoneMakeNoCall)
{
    startUp();
    loadStartImages(window(), StartOptions{});
    EXPECT_EQ(takeCalls(), QStringList{});
}

// One set of options with what the dialog should do: answered means it returns path without
// showing a window.
struct Answer {
    const char* name;
    StartOptions options;
    bool answered;
    QString path;
};

void PrintTo(const Answer& c, std::ostream* out)
{
    *out << c.name;
}

class StartUpDialog : public ::testing::TestWithParam<Answer> {};

// An answered dialog opens no window and leaves what OK would have left.
TEST_P(StartUpDialog, IsAnsweredByTheOptionsOrShownAsWithout)
{
    const Answer& c = GetParam();
    CommandLineParts parts(c.options);
    const std::unique_ptr<frmSelectVideoConfFile> dialog = parts.makeSelectVideoConfFile();
    ASSERT_NE(dialog, nullptr);
    if (!c.answered) {
        // typeid compares the exact class, so this demands the plain dialog and not one derived
        // from it.
        EXPECT_EQ(typeid(*dialog), typeid(frmSelectVideoConfFile));
        return;
    }
    bool windowOpened = false;
    QTimer watch;
    // A modal window runs its own event loop, in which this timer fires and closes it. If
    // ShowModal returns at once, the timer gets no turn and the flag stays false.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            windowOpened = true;
            modal->close();
        }
    });
    watch.start(5);
    // A path left from before shows that the answer replaces it, which matters for NoCamera, where
    // the expected path is empty.
    dialog->strVideoConfFilePath = QStringLiteral("from an earlier use");
    dialog->ShowModal(nullptr);
    EXPECT_FALSE(windowOpened);
    EXPECT_EQ(dialog->strVideoConfFilePath, c.path);
}

StartOptions withConfig(const char* path)
{
    StartOptions options;
    options.videoConfig = QString::fromLatin1(path);
    return options;
}

// NoCamera counts as an answer with an empty path, while options that name only images leave the
// question to the user. The braces of StartOptions hold the configuration, the no-camera flag,
// master, processing and recipe.
INSTANTIATE_TEST_SUITE_P(Options, StartUpDialog,
                         ::testing::Values(Answer{"VideoConfig", withConfig("/cameras/line 3.ini"), true,
                                                  QDir::toNativeSeparators("/cameras/line 3.ini")},
                                           Answer{"NoCamera", StartOptions{{}, true, {}, {}, {}}, true, QString()},
                                           Answer{"None", StartOptions{}, false, QString()},
                                           Answer{"OnlyImages", StartOptions{{}, false, "m.bmp", "p.bmp", {}}, false,
                                                  QString()}),
                         [](const ::testing::TestParamInfo<Answer>& p) { return std::string(p.param.name); });

// The program's real parts with the dialog answered: start-up runs on without any window of
// its own and takes the camera of the configuration.
TEST(StartUpWithOptions, TakesTheCameraOfTheConfigurationWithoutAskingForIt)
{
    const QString conf = QDir(QStringLiteral(QEL_VIDEO_SAMPLES)).filePath(QStringLiteral("test-pattern.ini"));
    StartOptions options;
    options.videoConfig = QDir::toNativeSeparators(conf);
    // The window takes ownership of the parts, which already hold the options when Form_Load asks
    // for the dialog.
    frmMain window(std::make_unique<CommandLineParts>(options));
    int windowsOpened = 0;
    QTimer watch;
    // Counts and closes each modal window that start-up might open, since nobody is there to
    // answer it.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++windowsOpened;
            modal->close();
        }
    });
    watch.start(5);
    window.Form_Load();
    EXPECT_EQ(windowsOpened, 0);
    EXPECT_EQ(window.videoConfPath(), QDir::toNativeSeparators(conf));
    EXPECT_TRUE(window.cameraReady());
    window.close();
}

struct Accepted {
    const char* name;
    QStringList arguments;  // after the program's name; "<dir>" is the test's folder
    QString videoConfig;    // "-" when not given
    bool noCamera;
    QString master;
    QString processing;
};

void PrintTo(const Accepted& c, std::ostream* out)
{
    *out << c.name;
}

class CommandLineRead : public ::testing::TestWithParam<Accepted> {
protected:
    // Creates the three files named by the arguments, all empty. dir is declared below but is
    // initialised before this body runs.
    CommandLineRead()
    {
        for (const char* name : {"a.ini", "m.bmp", "p.bmp"}) {
            QFile file(dir.filePath(QLatin1String(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    QTemporaryDir dir;
};

TEST_P(CommandLineRead, GivesTheOptionsWithFullPaths)
{
    const Accepted& c = GetParam();
    // Takes the text by value because replace changes it in place. Options, the "-" mark and empty
    // texts contain no "<dir>" and come through unchanged, so arguments and expected values can
    // share this step.
    const auto full = [this](QString text) {
        return QDir::toNativeSeparators(text.replace(QLatin1String("<dir>"), dir.path()));
    };
    QStringList arguments{QStringLiteral("binary-logic-workbench")};
    for (const QString& argument : c.arguments)
        arguments << full(argument);
    const auto outcome = readCommandLine(arguments);
    // get_if gives null when the outcome is an exit status, which the next line turns into a
    // failure.
    const auto* options = std::get_if<StartOptions>(&outcome);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->videoConfig.value_or(QStringLiteral("-")), full(c.videoConfig));
    EXPECT_EQ(options->noCamera, c.noCamera);
    EXPECT_EQ(options->master, full(c.master));
    EXPECT_EQ(options->processing, full(c.processing));
}

// A relative path is taken from the folder the program was started in, as a shell user means.
TEST_F(CommandLineRead, RelativePathsBecomeFullOnes)
{
    // The current folder belongs to the whole process. It is set back right after the call, before
    // an ASSERT could leave the test early. GetParam must not be used here, as a TEST_F has no
    // parameter.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto outcome =
        readCommandLine({"binary-logic-workbench", "--video-config", "a.ini", "--processing", "p.bmp"});
    QDir::setCurrent(before);
    const auto* options = std::get_if<StartOptions>(&outcome);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->videoConfig, QDir::toNativeSeparators(dir.filePath("a.ini")));
    EXPECT_EQ(options->processing, QDir::toNativeSeparators(dir.filePath("p.bmp")));
}

// BothImages names the processing file first, to show that the order of the options does not
// matter. CleanedPath expects the "./" to be gone from the result.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineRead,
    ::testing::Values(Accepted{"None", {}, "-", false, "", ""},
                      Accepted{"VideoConfig", {"--video-config", "<dir>/a.ini"}, "<dir>/a.ini", false, "", ""},
                      Accepted{"VideoConfigWithEquals", {"--video-config=<dir>/a.ini"}, "<dir>/a.ini", false, "", ""},
                      Accepted{"NoCamera", {"--no-camera"}, "-", true, "", ""},
                      Accepted{"BothImages",
                               {"--processing", "<dir>/p.bmp", "--master", "<dir>/m.bmp"},
                               "-",
                               false,
                               "<dir>/m.bmp",
                               "<dir>/p.bmp"},
                      Accepted{"FileWithoutOptionIsTheMaster", {"<dir>/m.bmp"}, "-", false, "<dir>/m.bmp", ""},
                      Accepted{"CleanedPath", {"--master", "<dir>/./m.bmp"}, "-", false, "<dir>/m.bmp", ""}),
    [](const ::testing::TestParamInfo<Accepted>& p) { return std::string(p.param.name); });

}  // namespace
