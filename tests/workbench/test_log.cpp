/*
 * Checks the program's log from outside: where its file lies, what a line looks like, in what
 * order file and standard error get it, and how full files are set aside. LogTest points HOME and
 * XDG_STATE_HOME into a temporary folder before a test body runs, so logFilePath() and logLine()
 * work below that folder. The tests then read the file back with textLines() and compare it with
 * what StderrCapture or a pipe caught. Standard error belongs to the whole process, so each test
 * that redirects it must put it back.
 */
#include "Log.h"

#include "../support/ScopedEnv.h"
#include "../support/TextLines.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// What a call writes to standard error, read back from a file that stands in for it.
class StderrCapture {
public:
    // m_file is declared before m_saved, so the file exists first, and the real descriptor is
    // duplicated before dup2() below replaces it.
    StderrCapture() : m_file(std::tmpfile()), m_saved(dup(STDERR_FILENO))
    {
        // Text still buffered belongs to the old target; without this flush it would land in the
        // capture.
        std::fflush(stderr);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture as well as reading it: what is written to standard error after the first
    // call goes to the real one again. A further call reads the same bytes once more, because of
    // the rewind.
    QString text()
    {
        restore();
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            bytes.append(buffer, qsizetype(n));
        return QString::fromLocal8Bit(bytes);
    }

private:
    void restore()
    {
        // A negative m_saved marks the capture as ended, so the destructor after text() neither
        // redirects nor closes a second time.
        if (m_saved < 0)
            return;
        // Must come before dup2(), or buffered text of the captured call would go to the real
        // standard error and be missing from text().
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    std::FILE* m_file;
    int m_saved;
};

// ASSERT macros return from the function they stand in, which must be void. A failure here
// therefore leaves only this helper, and the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A home and a state folder of the test's own.
class LogTest : public ::testing::Test {
protected:
    // The initialisers depend on the order of the members below: m_dir first, then the two values
    // made from its path, then the variables that take their addresses. Moving m_dir down would
    // use it before it is built.
    LogTest()
        : m_homeValue(m_dir.filePath(QStringLiteral("home")).toLocal8Bit()),
          m_stateValue(m_dir.filePath(QStringLiteral("state")).toLocal8Bit()), m_home("HOME", &m_homeValue),
          m_state("XDG_STATE_HOME", &m_stateValue)
    {}

    QString path(const char* relative) const { return m_dir.filePath(QLatin1String(relative)); }
    QString logPath() const { return path("state/binary-logic-workbench/workbench.log"); }

private:
    QTemporaryDir m_dir;
    QByteArray m_homeValue;
    QByteArray m_stateValue;
    ScopedEnv m_home;
    ScopedEnv m_state;
};

struct StateCase {
    const char* name;
    const char* stateHome;  // XDG_STATE_HOME; null: unset; "<tmp>" stands for the test's folder
    const char* expected;   // below the test's folder
};

void PrintTo(const StateCase& c, std::ostream* out)
{
    *out << c.name;
}

class LogPlace : public LogTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(LogPlace, FollowsTheStateFolderOrFallsBackToTheHome)
{
    const StateCase& c = GetParam();
    // A null stateHome becomes an empty array here only because QByteArray::replace() needs an
    // object; the next line looks at the null again, which keeps "Unset" apart from "Empty".
    QByteArray value = QByteArray(c.stateHome ? c.stateHome : "").replace("<tmp>", path("").toLocal8Bit());
    const ScopedEnv state("XDG_STATE_HOME", c.stateHome ? &value : nullptr);
    // Both sides are cleaned, so a doubled or trailing separator does not count as a difference.
    EXPECT_EQ(QDir::cleanPath(logFilePath()).toStdString(), QDir::cleanPath(path(c.expected)).toStdString());
}

// Only an absolute XDG_STATE_HOME is followed. Unset, empty and relative values all lead to
// .local/state below the HOME that the fixture set.
INSTANTIATE_TEST_SUITE_P(
    Environments, LogPlace,
    ::testing::Values(StateCase{"Set", "<tmp>/elsewhere", "elsewhere/binary-logic-workbench/workbench.log"},
                      StateCase{"Unset", nullptr, "home/.local/state/binary-logic-workbench/workbench.log"},
                      StateCase{"Empty", "", "home/.local/state/binary-logic-workbench/workbench.log"},
                      StateCase{"Relative", "relative/state",
                                "home/.local/state/binary-logic-workbench/workbench.log"}),
    [](const ::testing::TestParamInfo<StateCase>& c) { return std::string(c.param.name); });

TEST_F(LogTest, EachLineGoesWithATimeStampToTheFileAndToStandardError)
{
    StderrCapture err;
    logLine(QStringLiteral("first: /images/a.bmp ends at byte 10"));
    logLine(QStringLiteral("Opening of a video device went wrong.\r\nIt becomes use of only a image file."));
    const QString shown = err.text();

    const QStringList lines = textLines(logPath());
    ASSERT_EQ(lines.size(), 2) << shown.toStdString();
    // Date, time with three digits of milliseconds, then Z or an offset from UTC, then one blank
    // before the message.
    const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) )"));
    for (const QString& line : lines) {
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        EXPECT_TRUE(shown.contains(line)) << line.toStdString();
    }
    EXPECT_TRUE(lines[0].endsWith(QLatin1String(" first: /images/a.bmp ends at byte 10")));
    // A message of two lines stays one line of the log.
    EXPECT_TRUE(lines[1].endsWith(QLatin1String(" went wrong. It becomes use of only a image file.")))
        << lines[1].toStdString();
}

// A program that dies as soon as a failure reaches standard error (a station's script kills
// it there, say) still has the line in its log: the file is written first. Standard error is
// a full pipe here, so that a line written to it waits until the test has looked at the file.
TEST_F(LogTest, TheFileHasTheLineBeforeStandardErrorShowsIt)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int flags = fcntl(pipeEnds[1], F_GETFL);
    // Non-blocking only while filling: the loop then stops with EAGAIN once the pipe takes no
    // more, where a blocking write would hang the test.
    fcntl(pipeEnds[1], F_SETFL, flags | O_NONBLOCK);
    const char filler[4096] = {};
    while (write(pipeEnds[1], filler, sizeof filler) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    // Back to blocking before the pipe becomes standard error; otherwise the line's write would
    // fail at once instead of waiting.
    fcntl(pipeEnds[1], F_SETFL, flags);
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);

    const QString line = QStringLiteral("Reading went wrong. /images/cut.bmp ends at byte 10");
    // Needs its own thread, since logLine() cannot return until the pipe is drained. It borrows
    // line by reference, which is sound because join() comes before line goes out of scope.
    std::thread writer([&] { logLine(line); });
    bool inFile = false;
    // Polls every 5 ms for at most 5 seconds, so a log that writes in the other order fails the
    // test rather than blocking it.
    for (const QDeadlineTimer deadline(5000); !inFile && !deadline.hasExpired(); QThread::msleep(5)) {
        const QStringList lines = textLines(logPath());
        inFile = !lines.isEmpty() && lines.constLast().endsWith(line);
    }
    // Drains the pipe, so that the line on standard error can go out.
    fcntl(pipeEnds[0], F_SETFL, fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    QByteArray drained;
    char buffer[4096];
    // The filler comes out first and the line after it, so reading goes on until the line is seen.
    // The read end does not block, which lets the deadline be checked when nothing is there.
    for (const QDeadlineTimer deadline(5000); !drained.contains(line.toLocal8Bit()) && !deadline.hasExpired();) {
        const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n > 0)
            drained.append(buffer, n);
        else
            QThread::msleep(1);
    }
    // Joined before standard error is put back, so the thread's write goes to the pipe and not to
    // the real one.
    writer.join();
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    close(pipeEnds[0]);
    close(pipeEnds[1]);

    EXPECT_TRUE(inFile) << "the log file did not have the line while standard error held it back";
    EXPECT_TRUE(drained.contains(line.toLocal8Bit()));
}

TEST_F(LogTest, AFullLogIsSetAsideBeforeTheNextLine)
{
    // writeFile() makes no folders, and nothing has been logged yet that would have made this one.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(logPath()).absolutePath()));
    const QByteArray full(LogFile::DefaultRotateAt, 'x');
    writeFile(logPath(), full);

    logLine(QStringLiteral("after the rotation"));

    // The old file moves whole to ".1", with nothing appended to it, and the new file starts with
    // the one line.
    EXPECT_EQ(QFileInfo(logPath() + QStringLiteral(".1")).size(), full.size());
    const QStringList lines = textLines(logPath());
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("after the rotation")));
}

TEST_F(LogTest, RotationKeepsTheNewestLinesInOrderAndDropsTheOldest)
{
    const QString file = path("rotating/test.log");
    // A limit of 64 bytes and two older files. One line leaves 40 bytes, below the limit; two
    // leave 80, so the third starts a new file. Ten lines make five pairs: 09-10 stay in the file,
    // 07-08 and 05-06 are in ".1" and ".2", and 01-04 are gone.
    const LogFile log(file, 64, 2);
    // Lines of 40 bytes with the line break: a file is full after two.
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(log.append(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')).leftJustified(39, '.')));

    // Takes the two digits after "line ", which works because append() puts no time stamp in front
    // of the text.
    const auto numbers = [](const QStringList& lines) {
        QStringList out;
        for (const QString& line : lines)
            out << line.mid(5, 2);
        return out;
    };
    EXPECT_EQ(numbers(textLines(file)), (QStringList{"09", "10"}));
    EXPECT_EQ(numbers(textLines(file + ".1")), (QStringList{"07", "08"}));
    EXPECT_EQ(numbers(textLines(file + ".2")), (QStringList{"05", "06"}));
    EXPECT_FALSE(QFile::exists(file + ".3"));
}

struct BlockedCase {
    const char* name;
    const char* blocker;  // made as a plain file where the log needs a folder, or the other way
    bool asFolder;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type.
void PrintTo(const BlockedCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnwritableLog : public LogTest, public ::testing::WithParamInterface<BlockedCase> {};

TEST_P(UnwritableLog, LosesNoLineOnStandardErrorAndRecoversWhenTheWayIsFree)
{
    const BlockedCase& c = GetParam();
    const QString blocker = path(c.blocker);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blocker).absolutePath()));
    if (c.asFolder)
        ASSERT_TRUE(QDir().mkpath(blocker));
    else
        writeFile(blocker, "not a folder");

    QString why;
    // Asks LogFile itself first: a failed append returns false and gives a reason, while logLine()
    // below has no result to look at.
    EXPECT_FALSE(LogFile(logPath()).append(QStringLiteral("direct"), &why));
    EXPECT_FALSE(why.isEmpty());

    StderrCapture err;
    logLine(QStringLiteral("the reason of a failed load"));
    EXPECT_TRUE(err.text().contains(QLatin1String("the reason of a failed load")));

    ASSERT_TRUE(c.asFolder ? QDir(blocker).removeRecursively() : QFile::remove(blocker));
    logLine(QStringLiteral("written again"));
    const QStringList lines = textLines(logPath());
    // One line only: the message that could not be written is not kept and added later.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QLatin1String("written again")));
}

// The blocker moves down the path one level at a time: the state folder, the log's folder, then
// the log file itself.
INSTANTIATE_TEST_SUITE_P(Blockers, UnwritableLog,
                         ::testing::Values(BlockedCase{"StateFolderIsAFile", "state", false},
                                           BlockedCase{"LogFolderIsAFile", "state/binary-logic-workbench", false},
                                           BlockedCase{"LogFileIsAFolder", "state/binary-logic-workbench/workbench.log",
                                                       true}),
                         [](const ::testing::TestParamInfo<BlockedCase>& c) { return std::string(c.param.name); });

}  // namespace
