#pragma once

#include "Recipe.h"
#include "frmMain.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What the command line asks of a start-up. Each option counts only when it is given; without
// options the program starts exactly as the window specifies.
struct StartOptions {
    std::optional<QString> videoConfig;  // answers the start-up dialog with this file
    bool noCamera = false;               // answers it with "Camera input is not required."
    QString master;                      // loaded into the master view after start-up
    QString processing;                  // loaded into the processing view after start-up
    std::optional<Recipe> recipe;        // applied after the files, read before start-up
};

// Reads the arguments, the program's name first and the toolkit's own options taken out.
// Returns the options to start with, or the exit status when the program is to end at once:
// 0 after --help or --version (written to standard output), 2 after a bad option or a file
// that is not there (said on standard error).
std::variant<StartOptions, int> readCommandLine(const QStringList& arguments);

// Whether the arguments ask for --help or --version, which are answered without a screen.
bool asksForInformation(const QStringList& arguments);

// Whether readCommandLine can read the arguments before the toolkit has taken its own options
// (-platform, -style, ...) out, which needs a screen: every word is one of ours, a value, or
// one of the toolkit's documented options. Then the arguments without those options
// (withoutToolkitOptions) lead to the outcome that the toolkit's arguments lead to, and a
// refusal needs no screen.
bool readableWithoutToolkit(const QStringList& arguments);
QStringList withoutToolkitOptions(const QStringList& arguments);

// The parts of a window started with options: the start-up dialog is answered by them, the
// way a user would have answered it, without being shown.
class CommandLineParts : public frmMainParts {
public:
    explicit CommandLineParts(StartOptions options) : m_options(std::move(options)) {}
    std::unique_ptr<frmSelectVideoConfFile> makeSelectVideoConfFile() override;

private:
    StartOptions m_options;
};

// After start-up: the files of --processing and --master go into their views through the
// "Load Image" handling, as if each had been chosen in its dialog; the master last, so that
// its view is on show as after a start-up without files. Then the recipe is applied, and what
// the user is to know of it goes to standard error.
void loadStartImages(frmMain& window, const StartOptions& options);
