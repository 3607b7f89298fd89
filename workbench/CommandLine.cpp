/*
 * Turns the program's arguments into start options, or into an exit status when there is nothing
 * to start. A first group of functions looks at the raw words without a parser and tells the
 * workbench's own options from those Qt takes for itself. readCommandLine then parses, checks that
 * the named files exist and reads the recipe, so that bad input is refused there with a message.
 * Its StartOptions are used twice: CommandLineParts answers the video configuration question from
 * them, and loadStartImages puts the images and the recipe into the window.
 */
#include "CommandLine.h"

#include "files/QelFileAccess.h"
#include "Log.h"
#include "Paths.h"
#include "frmSelectVideoConfFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// The dialog as OK leaves it: the chosen file's full path, or "" with the box ticked.
class AnsweredVideoConfFile : public frmSelectVideoConfFile {
public:
    explicit AnsweredVideoConfFile(QString answer) : m_answer(std::move(answer)) {}
    // Stores the answer and returns at once, showing nothing, so a caller reads
    // strVideoConfFilePath just as after a real dialog. The parent widget is not needed.
    void ShowModal(QWidget*) override { strVideoConfFilePath = m_answer; }

private:
    QString m_answer;
};

void print(std::FILE* to, const QString& text)
{
    // The converted bytes are a temporary that lives until fputs returns; keeping the pointer for
    // a later statement would leave it dangling.
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// Returns the exit status as well as printing, so that readCommandLine can refuse in one return
// statement. Both texts go into a single arg call: a "%1" inside why, from a file name for
// instance, is not replaced in turn.
int refuse(const QString& why)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    print(stderr, QStringLiteral("%1: %2\nTry \"%1 --help\".\n").arg(program, why));
    return 2;
}

}  // namespace

// Compares whole words only and needs no parser. Words after "--" are file names, so "prog --
// --help" asks for nothing.
bool asksForInformation(const QStringList& arguments)
{
    static const QStringList informative = {QStringLiteral("-h"), QStringLiteral("--help"),
                                            QStringLiteral("--help-all"), QStringLiteral("-v"),
                                            QStringLiteral("--version")};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return false;
        if (informative.contains(arguments[i]))
            return true;
    }
    return false;
}

namespace {

// The two valued kinds differ in where the value stands: "-style=fusion" is ToolkitWithValue and
// complete in one word, while "-style" is ToolkitValued and takes the next word too, which the
// callers must step over.
enum class Word { Ours, ToolkitFlag, ToolkitWithValue, ToolkitValued, Unknown };

Word kindOf(const QString& word)
{
    // The options of QGuiApplication and QApplication as Qt documents them, in either dash form.
    static const QStringList toolkitValued = {QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                              QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                              QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                              QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
                                              QStringLiteral("display"),         QStringLiteral("geometry"),
                                              QStringLiteral("style"),           QStringLiteral("stylesheet"),
                                              QStringLiteral("qmljsdebugger")};
    static const QStringList toolkitFlags = {QStringLiteral("reverse"), QStringLiteral("widgetcount")};
    // A word without a dash, or a lone "-", is no option and is left to our parser as a positional
    // argument.
    if (!word.startsWith(QLatin1Char('-')) || word == QLatin1String("-"))
        return Word::Ours;
    const bool doubleDash = word.startsWith(QLatin1String("--"));
    const QString name = word.mid(doubleDash ? 2 : 1);
    // The part before the first "=": "--style=fusion" gives the name "style=fusion" and the key
    // "style". Flags are compared by the full name below, as they take no value.
    const QString key = name.section(QLatin1Char('='), 0, 0);
    if (toolkitValued.contains(key))
        return name.contains(QLatin1Char('=')) ? Word::ToolkitWithValue : Word::ToolkitValued;
    if (toolkitFlags.contains(name))
        return Word::ToolkitFlag;
    // Our options are all long ones; an unknown one is refused by our parser, whatever the toolkit.
    return doubleDash ? Word::Ours : Word::Unknown;
}

}  // namespace

// False as soon as a single-dash word is on neither toolkit list, since it can't be told whether
// the next word is its value or an argument of its own.
bool readableWithoutToolkit(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            return true;
        switch (kindOf(arguments[i])) {
        case Word::Unknown: return false;
        // Steps over the value, so that one beginning with a dash is not judged as an option.
        case Word::ToolkitValued: ++i; break;
        default: break;
        }
    }
    return true;
}

// Drops the toolkit's options with their values: "prog -style fusion --master a.bmp" becomes "prog
// --master a.bmp". Unknown words are kept, so that the parser refuses them rather than their
// vanishing silently.
QStringList withoutToolkitOptions(const QStringList& arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (i > 0 && arguments[i] == QLatin1String("--")) {
            // The "--" itself is kept too, or the parser would read the file names after it as
            // options.
            kept += arguments.mid(i);
            break;
        }
        // The first word is the program's name, which the parser expects and skips, so it is kept
        // whatever it looks like.
        const Word kind = i == 0 ? Word::Ours : kindOf(arguments[i]);
        if (kind == Word::ToolkitValued)
            ++i;
        else if (kind == Word::Ours || kind == Word::Unknown)
            kept << arguments[i];
    }
    return kept;
}

// Gives the options to start with, or the exit status to end with: 0 once help or version is
// printed, 2 for a refusal.
std::variant<StartOptions, int> readCommandLine(const QStringList& arguments)
{
    QString description =
        QStringLiteral("Binarizes a master and a processing grey image, each with its own threshold, and combines\n"
                       "them with AND, OR or EOR within a processing area.\n"
                       "Without options it starts by asking for the video configuration.\n"
                       "\"%2 batch --help\": a recipe applied to folders of images with no window.\n"
                       "Failures are logged to %1.")
            .arg(QDir::toNativeSeparators(logFilePath()),
                 QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    if (const QString samples = frmSelectVideoConfFile::InstalledSamplesFolder(); QFileInfo(samples).isDir())
        description += QStringLiteral("\nSample video configurations: %1").arg(samples);
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption videoConfig(
        QStringLiteral("video-config"),
        QStringLiteral("Use the video configuration <file> (an \"*.ini\" file) instead of asking for one."),
        QStringLiteral("file"));
    const QCommandLineOption noCamera(QStringLiteral("no-camera"),
                                      QStringLiteral("Start without a camera, instead of asking for a configuration."));
    const QString formats = QelFileAccess::loadableFormatsText();
    const QCommandLineOption master(
        QStringLiteral("master"),
        QStringLiteral("Load the image <file> (%1) as the master image after start-up.").arg(formats),
        QStringLiteral("file"));
    const QCommandLineOption processing(
        QStringLiteral("processing"),
        QStringLiteral("Load the image <file> (%1) as the processing image after start-up.").arg(formats),
        QStringLiteral("file"));
    const QCommandLineOption recipe(
        QStringLiteral("recipe"),
        QStringLiteral("Apply the recipe <file> (thresholds, area, operation, looks, inspection) after the images."),
        QStringLiteral("file"));
    parser.addOptions({videoConfig, noCamera, master, processing, recipe});
    // What a file manager hands over when the user opens a picture with the workbench.
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("An image file to load as --master does."),
                                 QStringLiteral("[file]"));

    // parse only reports an error, where process would end the program itself. It comes before the
    // help check, so an unknown option is refused even beside --help.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // --help-all would add the toolkit's own options, which the program leaves to the toolkit.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
        return 0;
    }
    if (parser.isSet(videoConfig) && parser.isSet(noCamera))
        return refuse(QStringLiteral("--video-config and --no-camera answer the same question; give one of them."));

    StartOptions options;
    QString videoConfigPath;
    struct FileOption {
        QString name;
        QStringList values;
        // Points into the locals above, which outlive the table; the loop writes there only after
        // the file has passed its checks.
        QString* into;
    };
    const FileOption fileOptions[] = {
        {videoConfig.names().constFirst(), parser.values(videoConfig), &videoConfigPath},
        {master.names().constFirst(), parser.values(master) + parser.positionalArguments(), &options.master},
        {processing.names().constFirst(), parser.values(processing), &options.processing}};
    for (const FileOption& option : fileOptions) {
        if (option.values.size() > 1)
            return refuse(QStringLiteral("--%1 is given %2 times (a file without an option counts as --master); "
                                         "give one file.")
                              .arg(option.name)
                              .arg(option.values.size()));
        if (option.values.isEmpty())
            continue;
        const QString& value = option.values.constFirst();
        const QFileInfo file(value);
        // Also refuses an empty value such as "--master=", so an empty path afterwards means that
        // the option was not given.
        if (!file.isFile())
            return refuse(QStringLiteral("--%1: %2 \"%3\".")
                              .arg(option.name,
                                   file.isDir()    ? QStringLiteral("this is a folder, not a file:")
                                   : file.exists() ? QStringLiteral("this is not a regular file:")
                                                   : QStringLiteral("there is no file"),
                                   QDir::toNativeSeparators(value)));
        *option.into = nativeAbsolutePath(value);
    }
    if (const QStringList recipes = parser.values(recipe); !recipes.isEmpty()) {
        if (recipes.size() > 1)
            return refuse(QStringLiteral("--recipe is given %1 times; give one file.").arg(recipes.size()));
        RecipeReading read = readRecipe(recipes.constFirst());
        if (!read.recipe)
            return refuse(QStringLiteral("--recipe: %1").arg(read.refusal));
        // Notes do not stop the start; only a reading without a recipe does.
        for (const QString& note : read.notes)
            print(stderr, note + QLatin1Char('\n'));
        options.recipe = std::move(read.recipe);
    }
    // Left unset when the option is absent, because makeSelectVideoConfFile takes a set value,
    // whatever it holds, as the answer.
    if (!videoConfigPath.isEmpty())
        options.videoConfig = videoConfigPath;
    options.noCamera = parser.isSet(noCamera);
    return options;
}

std::unique_ptr<frmSelectVideoConfFile> CommandLineParts::makeSelectVideoConfFile()
{
    if (m_options.videoConfig)
        return std::make_unique<AnsweredVideoConfFile>(*m_options.videoConfig);
    // The empty path stands for starting without a camera. With neither option the base class
    // makes the dialog that really asks.
    if (m_options.noCamera)
        return std::make_unique<AnsweredVideoConfFile>(QString());
    return frmMainParts::makeSelectVideoConfFile();
}

// The view is selected before each load because loadImageFile is told only the path. The master
// comes second, so its view is the last one selected here when both images are given.
void loadStartImages(frmMain& window, const StartOptions& options)
{
    if (!options.processing.isEmpty()) {
        window.selectView(frmMain::View::Processing);
        window.loadImageFile(options.processing);
    }
    if (!options.master.isEmpty()) {
        window.selectView(frmMain::View::Master);
        window.loadImageFile(options.master);
    }
    if (options.recipe)
        for (const QString& note : window.applyRecipe(*options.recipe))
            print(stderr, note + QLatin1Char('\n'));
}
