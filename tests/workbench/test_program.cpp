// The real program, started the way a user or a station's script starts it.
#include "../imaging/bmp_bytes.h"
#include "../support/TextLines.h"
#include "files/QelFileAccess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString Executable = QStringLiteral(QEL_WORKBENCH);

class Program : public ::testing::Test {
protected:
    Program()
    {
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString logPath() const { return path(QStringLiteral("state/binary-logic-workbench/workbench.log")); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return file.fileName();
    }

    // The arguments with "<dir>" standing for the test's folder.
    QStringList arguments(const QStringList& given) const
    {
        QStringList out;
        for (QString argument : given)
            out << argument.replace(QLatin1String("<dir>"), m_dir.path());
        return out;
    }

    // Runs the program to its end; it must end within the bound.
    void runToEnd(const QStringList& given, int& status, QString& out, QString& err, bool screenless = false)
    {
        QProcess process;
        QProcessEnvironment environment = m_environment;
        if (screenless) {
            // A machine without any display: only a real screen platform is left to try.
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.remove(QStringLiteral("DISPLAY"));
            environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        process.setProcessEnvironment(environment);
        process.start(Executable, arguments(given));
        ASSERT_TRUE(process.waitForFinished(60000)) << "the program did not end";
        status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        out = QString::fromLocal8Bit(process.readAllStandardOutput());
        err = QString::fromLocal8Bit(process.readAllStandardError());
    }

    // Starts the program, waits until a line of its standard error holds every fragment, and
    // ends it. Returns that line, or "" when none came.
    QString lineOnStderr(const QStringList& given, const QStringList& fragments, QString* before = nullptr,
                         const QString& program = Executable)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments(given));
        QString err;
        QString found;
        const QDeadlineTimer deadline(60000);
        while (found.isEmpty() && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            err += QString::fromLocal8Bit(process.readAllStandardError());
            for (const QString& line : err.split(QLatin1Char('\n'))) {
                if (std::all_of(fragments.begin(), fragments.end(), [&](const QString& f) { return line.contains(f); }))
                    found = line;
            }
        }
        process.kill();
        process.waitForFinished();
        if (before)
            *before = err.left(err.indexOf(found));
        EXPECT_FALSE(found.isEmpty()) << "standard error was:\n" << err.toStdString();
        return found;
    }

    // Whether the log holds the line, or comes to hold it within a bound.
    bool logGets(const QString& line) const
    {
        for (const QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(20))
            if (textLines(logPath()).contains(line))
                return true;
        return textLines(logPath()).contains(line);
    }

    // Where the program is to keep its log.
    void setStateHome(const QString& folder) { m_environment.insert(QStringLiteral("XDG_STATE_HOME"), folder); }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
};

struct Information {
    const char* name;
    const char* argument;
    QStringList shown;  // what standard output holds; "<log>" is the log file's path
};

void PrintTo(const Information& c, std::ostream* out)
{
    *out << c.name;
}

class Informs : public Program, public ::testing::WithParamInterface<Information> {};

// Also on a machine without any screen, where the window could not open.
TEST_P(Informs, AnswersAndEndsWithoutNeedingAScreen)
{
    const Information& c = GetParam();
    for (const bool screenless : {false, true}) {
        int status = -1;
        QString out, err;
        runToEnd({QLatin1String(c.argument)}, status, out, err, screenless);
        EXPECT_EQ(status, 0) << err.toStdString();
        for (QString expected : c.shown) {
            expected.replace(QLatin1String("<log>"), QDir::toNativeSeparators(logPath()));
            EXPECT_TRUE(out.contains(expected)) << expected.toStdString() << " in\n" << out.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, Informs,
    ::testing::Values(Information{"Help",
                                  "--help",
                                  {"Usage:", "--help", "--version", "--video-config <file>", "--no-camera",
                                   "--master <file>", "--processing <file>", "[file]", "batch --help", "<log>"}},
                      Information{"HelpAll", "--help-all", {"Usage:", "--video-config <file>"}},
                      Information{"ShortHelp", "-h", {"Usage:", "--video-config <file>"}},
                      Information{"Version", "--version", {"Binary Logic Workbench " QEL_VERSION "\n"}},
                      Information{"ShortVersion", "-v", {"Binary Logic Workbench " QEL_VERSION "\n"}}),
    [](const ::testing::TestParamInfo<Information>& p) { return std::string(p.param.name); });

struct Refusal {
    const char* name;
    QStringList arguments;
    const char* said;  // on standard error
};

void PrintTo(const Refusal& c, std::ostream* out)
{
    *out << c.name;
}

class Refused : public Program, public ::testing::WithParamInterface<Refusal> {};

// A bad command line ends the program at once with status 2 and a word on standard error,
// before any window and without writing anything; also on a machine without any screen.
TEST_P(Refused, EndsWithStatus2AndSaysWhy)
{
    const Refusal& c = GetParam();
    write(QStringLiteral("a.bmp"), bmpBytes(plainGrey(8)));
    write(QStringLiteral("b.bmp"), bmpBytes(plainGrey(8)));
    write(QStringLiteral("a.ini"), "[Video]\nSource=videotestsrc\n");
    write(QStringLiteral("bad.ini"), "[Recipe]\nVersion=1\n[Master]\nRadius=1\n");
    write(QStringLiteral("new.ini"), "[Recipe]\nVersion=2\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe.bmp"))).constData(), 0600), 0);
    for (const bool screenless : {false, true}) {
        SCOPED_TRACE(screenless ? "without a screen" : "with a screen");
        int status = -1;
        QString out, err;
        runToEnd(c.arguments, status, out, err, screenless);
        EXPECT_EQ(status, 2) << err.toStdString();
        EXPECT_TRUE(err.contains(arguments({QLatin1String(c.said)}).constFirst())) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("--help"))) << "points to the help";
        EXPECT_EQ(out, QString());
        EXPECT_FALSE(QFile::exists(logPath()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Refused,
    ::testing::Values(
        Refusal{"UnknownOption", {"--colour"}, "Unknown option 'colour'"},
        Refusal{"MissingValue", {"--no-camera", "--master"}, "Missing value after '--master'"},
        Refusal{"MissingMasterFile", {"--master", "<dir>/none.bmp"}, "--master: there is no file \"<dir>/none.bmp\""},
        Refusal{"MissingProcessingFile", {"--processing", "<dir>/none.bmp"}, "--processing: there is no file"},
        Refusal{"MissingVideoConfig", {"--video-config", "<dir>/none.ini"}, "--video-config: there is no file"},
        Refusal{"FolderForAFile", {"--processing", "<dir>"}, "--processing: this is a folder"},
        Refusal{"PipeForAFile", {"--master", "<dir>/pipe.bmp"}, "--master: this is not a regular file"},
        Refusal{"TwoCameraAnswers", {"--no-camera", "--video-config", "<dir>/a.ini"}, "give one of them"},
        Refusal{"MasterTwice", {"--master", "<dir>/a.bmp", "--master", "<dir>/b.bmp"}, "--master is given 2 times"},
        Refusal{"MasterAndAFile", {"--master", "<dir>/a.bmp", "<dir>/b.bmp"}, "--master is given 2 times"},
        Refusal{"BadRecipe",
                {"--no-camera", "--recipe", "<dir>/bad.ini"},
                "--recipe: <dir>/bad.ini, line 4: [Master] Radius: 1 is outside 3 to 255."},
        Refusal{"NewerRecipe",
                {"--recipe", "<dir>/new.ini"},
                "line 2: [Recipe] Version: the recipe is of version 2, and this program reads version 1"},
        Refusal{"MissingRecipe", {"--recipe", "<dir>/none.ini"}, "--recipe: <dir>/none.ini: "},
        // The toolkit's own options and their values are the toolkit's, not a file or a refusal.
        Refusal{"AfterToolkitOptions", {"-style", "fusion", "-reverse", "--colour"}, "Unknown option 'colour'"},
        Refusal{"ToolkitOptionAsAValue", {"--master", "-reverse"}, "Missing value after '--master'"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

struct Started {
    const char* name;
    QStringList arguments;  // "<dir>/cut.bmp" is a truncated file, "<dir>/grey4.bmp" one of 4 bits
    QStringList line;       // what one line of standard error and of the log holds
    const char* absent;     // what standard error must not hold before that line
};

void PrintTo(const Started& c, std::ostream* out)
{
    *out << c.name;
}

class StartedWith : public Program, public ::testing::WithParamInterface<Started> {};

// Each option takes effect in the running program: the dialog it answers never waits for a
// person, the failure that follows is the one the option leads to, and it is logged.
TEST_P(StartedWith, OptionLeadsToItsLoggedOutcome)
{
    const Started& c = GetParam();
    write(QStringLiteral("cut.bmp"), bmpBytes(plainGrey(8)).chopped(9));
    write(QStringLiteral("grey4.bmp"), bmpBytes(plainGrey(4)));
    write(QStringLiteral("unknown.ini"), "[Video]\nSource=qelnosuchsrc\n");

    QString before;
    const QString line = lineOnStderr(c.arguments, arguments(c.line), &before);
    if (c.absent) {
        EXPECT_FALSE(before.contains(QLatin1String(c.absent))) << before.toStdString();
    }
    EXPECT_TRUE(logGets(line)) << line.toStdString();
}

const QString Samples = QStringLiteral(QEL_VIDEO_SAMPLES);

INSTANTIATE_TEST_SUITE_P(
    Options, StartedWith,
    ::testing::Values(Started{"VideoConfigWithAnUnknownElement",
                              {"--video-config", "<dir>/unknown.ini"},
                              {"Opening of a video device went wrong.", "<dir>/unknown.ini", "qelnosuchsrc"},
                              nullptr},
                      Started{"VideoConfigThatWorksThenMaster",
                              {"--video-config", Samples + "/test-pattern.ini", "--master", "<dir>/cut.bmp"},
                              {"Reading went wrong.", "<dir>/cut.bmp"},
                              "went wrong"},
                      Started{"SixteenBitCameraSample",
                              {"--video-config", Samples + "/test-pattern-16bit.ini", "--master", "<dir>/cut.bmp"},
                              {"test-pattern-16bit.ini", "16-bit grey become 8-bit", "significant bits"},
                              "went wrong"},
                      Started{"NoCameraThenMaster",
                              {"--no-camera", "--master", "<dir>/cut.bmp"},
                              {"Reading went wrong.", "<dir>/cut.bmp"},
                              nullptr},
                      Started{"NoCameraThenProcessing",
                              {"--no-camera", "--processing", "<dir>/grey4.bmp"},
                              {"BPP = They are bmp other than 1 bit or 8 bit.", "<dir>/grey4.bmp", "4 bits per pixel"},
                              nullptr},
                      Started{"ToolkitOptionsBesideOurs",
                              {"-style", "fusion", "--no-camera", "-reverse", "--master", "<dir>/cut.bmp"},
                              {"Reading went wrong.", "<dir>/cut.bmp"},
                              nullptr},
                      Started{"FileWithoutOption",
                              {"--no-camera", "<dir>/cut.bmp"},
                              {"Reading went wrong.", "<dir>/cut.bmp"},
                              nullptr}),
    [](const ::testing::TestParamInfo<Started>& p) { return std::string(p.param.name); });

// A state folder that is a plain file: the reason still reaches standard error, with a word
// on the log, and the program goes on to show its message.
TEST_F(Program, UnwritableLogLeavesTheReasonOnStandardError)
{
    setStateHome(write(QStringLiteral("not-a-folder"), "a file"));
    write(QStringLiteral("cut.bmp"), bmpBytes(plainGrey(8)).chopped(9));
    QString before;
    lineOnStderr({"--no-camera", "--master", "<dir>/cut.bmp"}, {"cannot be written"}, &before);
    EXPECT_TRUE(before.contains(QLatin1String("Reading went wrong."))) << before.toStdString();
}

// cmake --install puts the program, its desktop entry, icons, manual page and samples under
// the prefix, and the installed program finds its samples there wherever the prefix is.
TEST_F(Program, InstalledProgramFindsItsSamplesUnderThePrefix)
{
    const QString prefix = path(QStringLiteral("prefix with blank"));
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(QEL_CMAKE), {"--install", QStringLiteral(QEL_BUILD_DIR), "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

    const QString samples = prefix + QStringLiteral("/share/binary-logic-workbench/video");
    for (const char* file :
         {"bin/binary-logic-workbench", "share/applications/binary-logic-workbench.desktop",
          "share/icons/hicolor/scalable/apps/binary-logic-workbench.svg",
          "share/icons/hicolor/48x48/apps/binary-logic-workbench.png", "share/man/man1/binary-logic-workbench.1.gz",
          "share/doc/binary-logic-workbench/copyright", "share/binary-logic-workbench/video/test-pattern.ini",
          "share/binary-logic-workbench/video/frames/0000.png"})
        EXPECT_TRUE(QFileInfo(prefix + QLatin1Char('/') + QLatin1String(file)).isFile()) << file;
    const QStringList desktop =
        textLines(prefix + QStringLiteral("/share/applications/binary-logic-workbench.desktop"));
    EXPECT_TRUE(desktop.contains(QStringLiteral("Exec=binary-logic-workbench %f")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("Icon=binary-logic-workbench")));
    // Whatever the component loads, a file manager offers it.
    EXPECT_TRUE(desktop.contains(QStringLiteral("MimeType=") + QelFileAccess::loadableMimeTypes().join(u';') + u';'))
        << desktop.join(u'\n').toStdString();

    QProcess help;
    help.start(prefix + QStringLiteral("/bin/binary-logic-workbench"), {"--help"});
    ASSERT_TRUE(help.waitForFinished(60000));
    EXPECT_TRUE(QString::fromLocal8Bit(help.readAllStandardOutput())
                    .contains(QStringLiteral("Sample video configurations: ") + QDir::toNativeSeparators(samples)));

    // The installed recording plays from its installed frames: start-up meets no video failure.
    write(QStringLiteral("cut.bmp"), bmpBytes(plainGrey(8)).chopped(9));
    QString before;
    lineOnStderr({"--video-config", samples + "/recorded-sequence.ini", "--master", "<dir>/cut.bmp"},
                 {"Reading went wrong."}, &before, prefix + QStringLiteral("/bin/binary-logic-workbench"));
    EXPECT_FALSE(before.contains(QLatin1String("went wrong"))) << before.toStdString();
}

}  // namespace
