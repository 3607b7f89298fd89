/*
 * Checks that a failure tells the user and the log the same reason. Each test prepares a file, a
 * path or a video input that must fail, then hands the triggering click or Form_Load() to
 * expectOneReason(). That helper compares the calls and message details recorded by the fixture
 * with the last line of the log, which Reasons sends to a temporary state folder. The failing
 * cases are tables: one for loading and saving pictures, one for video configurations.
 */
#include "WorkbenchFixture.h"

#include "../imaging/bmp_bytes.h"
#include "../support/ScopedEnv.h"
#include "../support/TextLines.h"
#include "Log.h"

#include <QDir>
#include <QFile>

namespace {

// A window without camera whose log goes to a folder of the test's own.
class Reasons : public WorkbenchTest {
protected:
    // Initialised in the order of declaration: the folder, its encoded path, then the variable
    // that takes it. m_env has to stay last, as it needs the other two.
    Reasons() : m_stateValue(QFile::encodeName(m_state.path())), m_env("XDG_STATE_HOME", m_stateValue) {}

    // No file "x" is made; the name only serves to get at the folder in which filePath() places
    // things.
    QString folder() const { return QFileInfo(filePath("x")).absolutePath(); }

    // The one message box that the action opened: its note, and its details holding the path
    // and every fragment; the same details are in the last line of the log.
    void expectOneReason(const std::function<void()>& action, const QString& note, const QString& path,
                         const QStringList& fragments)
    {
        // The details are counted before and after, since those of earlier messages may still be
        // in the list.
        const qsizetype before = messageDetails().size();
        action();
        QStringList messages;
        for (const QString& call : takeCalls())
            if (call.startsWith(QLatin1String("message ")))
                messages << call;
        // Compares the whole list, so a second box fails the test just as a missing one does.
        // Calls that are not messages are passed over.
        ASSERT_EQ(messages, QStringList{note});
        // As an ASSERT it guards last() below, but it leaves only this helper; what the caller has
        // after the call still runs.
        ASSERT_EQ(messageDetails().size(), before + 1);
        const QString details = messageDetails().last();
        EXPECT_TRUE(details.contains(QDir::toNativeSeparators(path))) << details.toStdString();
        for (const QString& fragment : fragments)
            EXPECT_TRUE(details.contains(fragment)) << fragment.toStdString() << " in " << details.toStdString();

        const QStringList lines = textLines(logFilePath());
        ASSERT_FALSE(lines.isEmpty());
        // Cuts the bare message out of the note: "message Reading failure [warning]: Reading went
        // wrong." gives "Reading went wrong." The second cut stops at a carriage return, because
        // the log joins a message of two lines with a blank and the full text would not be found
        // there.
        const QString text = note.section(QStringLiteral("]: "), 1).section(QLatin1Char('\r'), 0, 0);
        EXPECT_TRUE(lines.last().contains(text)) << lines.last().toStdString();
        // The details must close the line word for word, so nothing may be logged after them by
        // the same action.
        EXPECT_TRUE(lines.last().endsWith(details)) << lines.last().toStdString();
    }

private:
    QTemporaryDir m_state;
    QByteArray m_stateValue;
    ScopedEnv m_env;
};

// Eight pixels fill the 4 x 2 picture. Their three channels, 0x33, 0x66 and 0x99, differ, so the
// picture cannot pass for a grey one.
BmpLayout colourLayout()
{
    BmpLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.bpp = 24;
    layout.pixels.assign(8, 0x336699u);
    return layout;
}

// The notes have the form in which the fixture records a box: title, icon in brackets, then text.
// They are compared whole, so the icon counts too.
const QString ReadingFailure = QStringLiteral("message Reading failure [warning]: Reading went wrong.");
const QString PreservationFailure = QStringLiteral("message Preservation failure [warning]: Preservation went wrong.");

// What the test clicks: "Load Image", or "Save Binary Image" on the view as start-up left it or
// after a good file was loaded into it.
enum class Act { Load, Save, SaveAfterLoad };

// A row of the table is built before any test has its folder, so it holds a function that makes
// the path later. As make is a plain function pointer, its lambdas cannot capture anything.
struct FileCase {
    const char* name;
    Act act;
    // Makes what the dialog's path names, in folder; returns that path.
    QString (*make)(const QDir& folder);
    QString note;
    QStringList fragments;
};

void PrintTo(const FileCase& c, std::ostream* out)
{
    *out << c.name;
}

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value; after a failed
// write the path is returned all the same.
QString written(const QDir& folder, const char* name, const QByteArray& bytes)
{
    QFile file(folder.filePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return file.fileName();
}

class FileReason : public Reasons, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileReason, DetailsAndLogNameTheFileAndWhatWentWrong)
{
    const FileCase& c = GetParam();
    startUp();
    // Only this kind needs a picture in the view first. Act::Save skips the load, and so meets the
    // "no picture" failure.
    if (c.act == Act::SaveAfterLoad) {
        parts().loadPaths.push_back(writeFile("good.bmp", bmpBytes(plainGrey(8, 16, 8))));
        button("cmdLoadImage")->click();
        // Drops the calls that the good load recorded, so that expectOneReason() judges the save
        // alone.
        takeCalls();
    }
    const QString path = c.make(QDir(folder()));
    const bool save = c.act != Act::Load;
    (save ? parts().savePaths : parts().loadPaths).push_back(path);
    // The path was queued above for the dialog that this click opens, and the same path must turn
    // up in the details.
    expectOneReason([&] { button(save ? "cmdSaveImage" : "cmdLoadImage")->click(); }, c.note, path, c.fragments);
}

// In "TruncatedFile" the whole picture takes 1078 bytes of headers and palette plus 16 x 8 = 128
// of pixels, 1206 in all. Cut after 40 pixel bytes it has 1118, and the details must name both
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FileReason,
    ::testing::Values(
        FileCase{"TruncatedFile",
                 Act::Load,
                 [](const QDir& d) { return written(d, "cut.bmp", bmpBytes(plainGrey(8, 16, 8)).left(1078 + 40)); },
                 ReadingFailure,
                 {"1118", "1206"}},
        FileCase{"MissingFile",
                 Act::Load,
                 [](const QDir& d) { return d.filePath("gone.bmp"); },
                 ReadingFailure,
                 {"no such file"}},
        FileCase{"NotABmpFile",
                 Act::Load,
                 [](const QDir& d) { return written(d, "text.bmp", "plain text, not a picture"); },
                 ReadingFailure,
                 {"BMP"}},
        FileCase{"AFolder",
                 Act::Load,
                 [](const QDir& d) {
                     // The folder bears the name of a picture, so the ending alone cannot give it
                     // away.
                     d.mkdir("folder.bmp");
                     return d.filePath("folder.bmp");
                 },
                 ReadingFailure,
                 {"folder"}},
        FileCase{"ColourFile",
                 Act::Load,
                 [](const QDir& d) { return written(d, "colour.bmp", bmpBytes(colourLayout())); },
                 QStringLiteral("message error [no icon]: It is not a gray image."),
                 {"colour image", "its grey values", "top-left corner", "512 x 480"}},
        FileCase{"FourBitFile",
                 Act::Load,
                 [](const QDir& d) { return written(d, "grey4.bmp", bmpBytes(plainGrey(4, 16, 8))); },
                 QStringLiteral("message Reading error [no icon]: BPP = They are bmp other than 1 bit or 8 bit."),
                 {"4 bits per pixel", "1 or 8"}},
        FileCase{"SaveIntoAMissingFolder",
                 Act::SaveAfterLoad,
                 [](const QDir& d) { return d.filePath("no-folder/out.bmp"); },
                 PreservationFailure,
                 {"created", "No such file or directory"}},
        FileCase{"NothingToSave",
                 Act::Save,
                 [](const QDir& d) { return d.filePath("empty.bmp"); },
                 PreservationFailure,
                 {"no picture"}}),
    [](const ::testing::TestParamInfo<FileCase>& p) { return std::string(p.param.name); });

// With a null conf the path is still handed to the program, but no file is written there.
struct VideoCase {
    const char* name;
    const char* conf;  // the configuration file's text; null: there is no such file
    QString note;
    QStringList fragments;
};

void PrintTo(const VideoCase& c, std::ostream* out)
{
    *out << c.name;
}

// Both video notes hold a line break: the box must show both lines, while the log is searched for
// the first alone.
const QString OpeningFailure = QStringLiteral(
    "message Error [warning]: Opening of a video device went wrong.\r\nIt becomes use of only a image file.");
const QString TakingFailure =
    QStringLiteral("message Error [warning]: Taking in of video went wrong.\r\nIt becomes use of only a image file.");

class VideoReason : public Reasons, public ::testing::WithParamInterface<VideoCase> {};

// The real video input on a configuration made by the test.
TEST_P(VideoReason, DetailsAndLogNameTheConfigurationAndWhatFailed)
{
    const VideoCase& c = GetParam();
    const QString path = QDir(folder()).filePath(QStringLiteral("camera.ini"));
    if (c.conf)
        writeFile("camera.ini", c.conf);
    // Set before this test first calls window(), which happens inside the action below.
    parts().realVideo = true;
    parts().videoConfPath = path;
    // Form_Load() is called directly inside the action, so that the message it opens falls between
    // the two counts of expectOneReason().
    expectOneReason([&] { window().Form_Load(); }, c.note, path, c.fragments);
    EXPECT_FALSE(window().cameraReady());
}

// "MissingConfiguration" lists no fragments, so the path is all that its details are held to.
INSTANTIATE_TEST_SUITE_P(
    Kinds, VideoReason,
    ::testing::Values(
        VideoCase{"MissingConfiguration", nullptr, OpeningFailure, {}},
        VideoCase{"UnknownElement", "[Video]\nSource=qelnosuchsrc\n", OpeningFailure, {"qelnosuchsrc"}},
        VideoCase{"BadValue", "[Video]\nSource=videotestsrc\nOpenTimeout=0\n", OpeningFailure, {"OpenTimeout"}}),
    [](const ::testing::TestParamInfo<VideoCase>& p) { return std::string(p.param.name); });

// A video input that says nothing of its own still leaves the path and the status in the box;
// this is also the first grab's message, which the real input cannot be made to fail on cue.
TEST_F(Reasons, SilentVideoInputLeavesTheStatusAsTheReason)
{
    parts().videoConfPath = QStringLiteral("cam.ini");
    // Called for its effect alone, ahead of the first use of parts().video.
    window();
    // The first status, 0, lets the opening pass and 6 fails the step after it, hence
    // TakingFailure and not OpeningFailure.
    parts().video->statuses = {0, 6};
    expectOneReason([&] { window().Form_Load(); }, TakingFailure, QStringLiteral("cam.ini"), {"status 6"});
}

}  // namespace
