#include "BatchCommand.h"
#include "CommandLine.h"
#include "frmMain.h"
#include "WindowSystemWake.h"

#include <QApplication>

#include <memory>
#include <vector>

namespace {

void nameTheProgram()
{
    // The title of message boxes that have none of their own.
    QCoreApplication::setApplicationName(QStringLiteral("Binary Logic Workbench"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QEL_VERSION));
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // The batch command works on files alone and never starts the toolkit's screen part.
    if (asksForBatch(arguments)) {
        const QCoreApplication app(argc, argv);
        nameTheProgram();
        return runBatchCommand(QCoreApplication::arguments());
    }
    // --help and --version need no screen, so they answer on a machine without one as well.
    if (asksForInformation(arguments)) {
        QCoreApplication app(argc, argv);
        nameTheProgram();
        const auto outcome = readCommandLine(QCoreApplication::arguments());
        const int* status = std::get_if<int>(&outcome);
        return status ? *status : 0;
    }

    // A command line that is refused needs no screen either: it is read before the toolkit,
    // which may need one, is started, without the toolkit's options that the toolkit will take.
    if (readableWithoutToolkit(arguments)) {
        int coreArgc = argc;
        std::vector<char*> coreArgv(argv, argv + argc + 1);
        const QCoreApplication core(coreArgc, coreArgv.data());
        nameTheProgram();
        const auto outcome = readCommandLine(withoutToolkitOptions(QCoreApplication::arguments()));
        if (const int* status = std::get_if<int>(&outcome))
            return *status;
    }

    QApplication app(argc, argv);
    // The close box is never held back by the window system, from start-up on.
    const WindowSystemWake wake;
    nameTheProgram();
    // The dialogs and message boxes show the program's icon, as the window does.
    QApplication::setWindowIcon(frmMain::Icon());
    // The toolkit has taken its own options (-platform, -style, ...) out of the arguments.
    const auto outcome = readCommandLine(QCoreApplication::arguments());
    if (const int* status = std::get_if<int>(&outcome))
        return *status;
    // Without a status the outcome holds the options (get_if: nothing here may throw).
    const StartOptions& options = *std::get_if<StartOptions>(&outcome);

    frmMain window(std::make_unique<CommandLineParts>(options));
    window.Form_Load();
    if (window.closedWhileStarting())
        return 0;
    loadStartImages(window, options);
    return app.exec();
}
