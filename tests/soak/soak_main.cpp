// The random-input run of the workbench window:
//   workbench_soak [--seconds N] [--seed S] [--video FILE] [--hang-seconds N] [--session-actions N]
// Exits with 1 when it found a fault, after a summary of what it did.
#include "SoakDriver.h"
#include "Watchdog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Counts by message text; the map is sorted, so the closing table comes out in text order.
std::map<std::string, int> warnings;

// Qt's own warnings are counted and shown once each: some tell of a fault.
void noteMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    // The count before the increment is 0 just for the first message with this text, so repeats
    // are counted but not printed.
    if (warnings[text.toStdString()]++ == 0)
        std::fprintf(stderr, "Qt: %s\n", qPrintable(text));
    if (type == QtFatalMsg)
        std::abort();
}

}  // namespace

int main(int argc, char** argv)
{
    // The window's log goes to a folder of this run's own.
    QTemporaryDir state;
    // Set before the driver starts. The folder object is declared ahead of the application, so it
    // is destroyed, and the folder removed, after it.
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    // The platform plugin is chosen while QApplication is constructed, so the default has to be in
    // place by then. A value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Binary Logic Workbench"));
    qInstallMessageHandler(noteMessage);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Drives the workbench window with random input."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("How long to run."), QStringLiteral("N"),
                                     QStringLiteral("120"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the random input."),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption video(QStringLiteral("video"),
                                   QStringLiteral("Video configuration to choose at start-up (default: no camera)."),
                                   QStringLiteral("FILE"));
    const QCommandLineOption hang(QStringLiteral("hang-seconds"),
                                  QStringLiteral("Seconds without a turn of the event loop that count as a hang."),
                                  QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption session(QStringLiteral("session-actions"),
                                     QStringLiteral("Commands on one window before a new one is started."),
                                     QStringLiteral("N"), QStringLiteral("400"));
    parser.addOptions({seconds, seed, video, hang, session});
    // For --help or an unknown option this prints its text and ends the process, so nothing below
    // runs.
    parser.process(app);

    SoakOptions options;
    options.duration = std::chrono::seconds(parser.value(seconds).toLongLong());
    options.seed = parser.value(seed).toUInt();
    options.videoConf = parser.value(video);
    // toInt() gives 0 for text that is no number; the lower bound turns that, 0 and negative
    // values into 1.
    options.sessionActions = std::max(1, parser.value(session).toInt());

    // Made on this thread because it watches the thread that constructs it, and after the
    // application because its timer beats from the event loop.
    Watchdog watchdog(std::chrono::seconds(parser.value(hang).toLongLong()));
    int findings = 0;
    {
        // The block ends the driver's life before the table is printed, so warnings raised while
        // it is torn down are counted too.
        SoakDriver driver(options, watchdog);
        findings = driver.run();
        driver.printSummary();
    }
    std::printf("\n| Qt warning | times |\n|---|---|\n");
    for (const auto& [text, times] : warnings)
        std::printf("| %s | %d |\n", text.c_str(), times);
    return findings == 0 ? 0 : 1;
}
