/*
 * Carries a batch run from its command line to its exit status. The options, recipe, input paths,
 * master and outputs are checked in turn before any image is processed, and a refusal at any of
 * these steps prints its reason to standard error and ends with status 2. Reading the command line
 * and listing the images each return either their result or an exit status, which runBatchCommand
 * passes straight on. The images then go to runBatch, whose callback writes one CSV row, counts
 * the verdict and advances the progress. Rows may go to standard output, so everything else except
 * the help text is printed to standard error.
 */
#include "BatchCommand.h"

#include "files/FileReplacement.h"
#include "files/QelFileAccess.h"
#include "image/QelError.h"
#include "BatchRun.h"
#include "Recipe.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include <unistd.h>

namespace {

// More threads than this rarely pay for the memory each one's buffers take.
constexpr int MostDefaultJobs = 8;
// The limit for an explicit --jobs; the smaller constant above bounds just the default.
constexpr int MostJobs = 256;

// Flushed at once because the progress bar ends without a newline and would otherwise sit in a
// buffer when the stream has one.
void print(std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// Returns the exit status so that callers can write "return refuse(...)", also where they return a
// variant. Both strings go into one arg() call, so a "%1" inside a path in the reason is not taken
// for a marker.
int refuse(const QString& why)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    print(stderr, QStringLiteral("%1 batch: %2\nTry \"%1 batch --help\".\n").arg(program, why));
    return 2;
}

// For messages alone; the files are opened by the path as given.
QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What the command line asks for, checked.
struct BatchOptions {
    QString recipe;
    QString master;
    // Files and folders as typed; imagesOf() turns them into the list of images.
    QStringList processing;
    // Empty when no images are to be written.
    QString out;
    // Empty means standard output.
    QString csv;
    int jobs = 1;
    // Once read, 0 <= shard < shards holds. The defaults, 0 of 1, take every image.
    int shard = 0;
    int shards = 1;
    bool quiet = false;
    BatchSetup::Format format = BatchSetup::Format::Bmp;
};

// The column names are spelled out here by hand, while the run writes batchCsvHeader(); a change
// of columns has to be made in both.
QString description()
{
    return QStringLiteral("Applies a recipe (thresholds, area, operation, inspection) to a master image and to every\n"
                          "processing image given, with no window and no display, and writes one CSV row an image:\n"
                          "file,width,height,master_threshold,processing_threshold,result_white,shift_x,shift_y,\n"
                          "missing_blobs,extra_blobs,missing_area,extra_area,largest_blob,verdict,reason,ms\n"
                          "The CSV goes to standard output unless --csv names a file; progress and notes go to\n"
                          "standard error. A folder's files are taken in the order of their names; files that are not\n"
                          "%1 by their names are skipped and counted.\n"
                          "Verdict: with the recipe's inspection, PASS or FAIL by its rules; without it, PASS for\n"
                          "every image that could be read and processed. ERROR: the image could not be read or\n"
                          "processed (the reason says why); the run goes on.\n"
                          "Exit status: 0 every image passed, 1 any failed or had an error, 2 a refused command line,\n"
                          "recipe, master or output, or a CSV file that could not be written.")
        .arg(QelFileAccess::loadableFormatsText());
}

// Gives the checked options, or the status to end with: 0 after the help, 2 after a refusal. The
// first argument must be the program's name, since the parser skips it.
std::variant<BatchOptions, int> readBatchCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and end."));
    const QCommandLineOption recipe(QStringLiteral("recipe"), QStringLiteral("The recipe <file> to apply."),
                                    QStringLiteral("file"));
    const QCommandLineOption master(QStringLiteral("master"), QStringLiteral("The master image <file>."),
                                    QStringLiteral("file"));
    const QCommandLineOption processing(
        QStringLiteral("processing"),
        QStringLiteral("A processing image <file>, or a folder of them; may be given many times."),
        QStringLiteral("file|folder"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("Write each image's result and defect images into <folder> (made when "
                                                "missing) as <name>.result.bmp and <name>.defects.bmp."),
                                 QStringLiteral("folder"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("Write the CSV to <file> instead."),
                                 QStringLiteral("file"));
    const QCommandLineOption jobs(
        QStringLiteral("jobs"),
        QStringLiteral("Process <n> images at once (default: the processor's cores, at most %1).").arg(MostDefaultJobs),
        QStringLiteral("n"));
    const QCommandLineOption shard(QStringLiteral("shard"),
                                   QStringLiteral("Take only every <n>-th image from the <k>-th, k counted from 0 "
                                                  "(0/4 .. 3/4 cover the images exactly once)."),
                                   QStringLiteral("k/n"));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No progress on standard error."));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("Write the images as 1-bit bmp (the default) or png files."),
                                    QStringLiteral("bmp|png"));
    parser.addOptions({help, recipe, master, processing, out, csv, jobs, shard, quiet, format});

    // parse() just reports an error, where process() would print its own message and end the
    // program, bypassing refuse() and its status 2.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    // Looked at before the required options are checked, so that --help works alone.
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The word "batch" was taken out of the arguments before parsing, so the parser's usage
        // line lacks it and it is put back here.
        text.replace(QStringLiteral("[options]"), QStringLiteral("batch [options]"));
        print(stdout, text);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("\"%1\" is not an option; give images with --processing.")
                          .arg(parser.positionalArguments().constFirst()));

    BatchOptions options;
    // One row for each option that may be given once at most. A null target means the value is
    // converted further down, and here only the repetition is checked.
    struct Single {
        const QCommandLineOption& option;
        QString* into;
        bool required;
    };
    for (const Single& single :
         {Single{recipe, &options.recipe, true}, Single{master, &options.master, true},
          Single{out, &options.out, false}, Single{csv, &options.csv, false}, Single{format, nullptr, false},
          Single{jobs, nullptr, false}, Single{shard, nullptr, false}}) {
        const QStringList values = parser.values(single.option);
        const QString name = single.option.names().constLast();
        // QCommandLineParser::value() would silently take the last of several values; a repeated
        // option is refused instead.
        if (values.size() > 1)
            return refuse(QStringLiteral("--%1 is given %2 times; give it once.").arg(name).arg(values.size()));
        if (values.isEmpty() && single.required)
            return refuse(QStringLiteral("--%1 is missing.").arg(name));
        if (single.into && !values.isEmpty())
            *single.into = values.constFirst();
    }
    options.processing = parser.values(processing);
    if (options.processing.isEmpty())
        return refuse(QStringLiteral("--processing is missing: give an image or a folder of them."));

    // The comparison is exact, so "PNG" is refused.
    if (parser.isSet(format)) {
        const QString value = parser.value(format);
        if (value == QLatin1String("png"))
            options.format = BatchSetup::Format::Png;
        else if (value != QLatin1String("bmp"))
            return refuse(QStringLiteral("--format: \"%1\" is neither bmp nor png.").arg(value));
    }
    if (parser.isSet(jobs)) {
        bool ok = false;
        // On text that is not a number toInt() gives 0 and clears ok. 0 and 257 are refused by the
        // range.
        options.jobs = parser.value(jobs).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > MostJobs)
            return refuse(
                QStringLiteral("--jobs: \"%1\" is not a number from 1 to %2.").arg(parser.value(jobs)).arg(MostJobs));
    } else {
        // hardware_concurrency() may return 0 when the count is unknown, which the clamp raises to
        // 1; 16 cores give 8.
        options.jobs = std::clamp(int(std::thread::hardware_concurrency()), 1, MostDefaultJobs);
    }
    if (parser.isSet(shard)) {
        // At most nine digits, so that toInt() cannot overflow an int.
        static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
        const QRegularExpressionMatch match = form.match(parser.value(shard));
        // Text of the wrong form becomes -1 of 0, which fails the range check below, so one
        // message serves both faults. 3/4 is accepted, 4/4 is not.
        options.shard = match.hasMatch() ? match.captured(1).toInt() : -1;
        options.shards = match.hasMatch() ? match.captured(2).toInt() : 0;
        if (options.shards < 1 || options.shard < 0 || options.shard >= options.shards)
            return refuse(QStringLiteral("--shard: \"%1\" is not k/n with n at least 1 and k from 0 to n - 1.")
                              .arg(parser.value(shard)));
    }
    options.quiet = parser.isSet(quiet);
    return options;
}

// The images named by --processing, in order: a file as given, a folder's files whose names
// say they are images, sorted by name. Counts the folders' other files in skipped.
std::variant<QStringList, int> imagesOf(const QStringList& given, int& skipped)
{
    QStringList images;
    const QStringList patterns = QelFileAccess::loadablePatterns();
    for (const QString& path : given) {
        const QFileInfo info(path);
        // A file named outright is taken whatever its name; the patterns apply to the contents of
        // folders.
        if (info.isFile()) {
            images << path;
            continue;
        }
        if (!info.isDir())
            return refuse(QStringLiteral("--processing: there is no file or folder \"%1\".").arg(shown(path)));
        QDir folder(path);
        // Hidden and system entries are listed as well, so that they are counted as skipped rather
        // than passed over in silence.
        QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
        // Sorting by character code gives the same order in any locale, which separate shard runs
        // rely on to divide the images alike. "img10.bmp" comes before "img2.bmp".
        std::sort(names.begin(), names.end());
        for (const QString& name : names) {
            // The system filter also lets in pipes, sockets and broken links; isFile() keeps them
            // out even when their names match.
            if (QDir::match(patterns, name) && QFileInfo(folder.filePath(name)).isFile())
                images << folder.filePath(name);
            else
                ++skipped;
        }
    }
    return images;
}

// Refuses an output folder that cannot be written, and images whose output files would be the
// same, before any work.
QString outputRefusal(const BatchSetup& setup, const QStringList& images)
{
    const QString& folder = setup.outputFolder();
    // mkpath() also succeeds on a folder that is already there, so it does not show that files can
    // be written in it; the probe below does.
    if (!QDir().mkpath(folder))
        return QStringLiteral("--out: the folder \"%1\" cannot be made.").arg(shown(folder));
    try {
        // A file begun and discarded: it leaves nothing, and fails as a real one would.
        const FileReplacement probe(QDir(folder).filePath(QStringLiteral("batch-output")), 0);
    } catch (const QelError& e) {
        return QStringLiteral("--out: the folder \"%1\" cannot be written: %2").arg(shown(folder), e.Description());
    }
    // Maps each output path to the image that claimed it first. The same file name in two folders,
    // or one image given twice, would meet here.
    QHash<QString, QString> writers;
    for (const QString& image : images) {
        // One path is enough to find a clash, so the defects path stands in when no result image
        // is written.
        const QString result = setup.resultPath(image).isEmpty() ? setup.defectsPath(image) : setup.resultPath(image);
        if (result.isEmpty())
            break;
        if (const auto other = writers.constFind(result); other != writers.cend())
            return QStringLiteral("--out: \"%1\" and \"%2\" would both write \"%3\".")
                .arg(shown(*other), shown(image), shown(result));
        writers.insert(result, image);
    }
    // An empty string means nothing stands in the way.
    return {};
}

// What the user sees while the batch runs: on a terminal a bar with the rate and the time
// left, redrawn in place; otherwise a line an image; nothing when quiet.
class Progress {
public:
    // Standard error is the stream asked about, since the progress goes there; the bar still
    // appears when the CSV on standard output is piped elsewhere.
    Progress(qsizetype total, bool quiet) : m_total(total), m_quiet(quiet), m_bar(::isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
    }

    void done(const BatchRow& row)
    {
        ++m_done;
        if (m_quiet)
            return;
        if (!m_bar) {
            // The numbers go in first and the three strings together in one call, so a file name
            // containing "%4" stays as it is.
            print(stderr, QStringLiteral("%1/%2 %3: %4%5\n")
                              .arg(m_done)
                              .arg(m_total)
                              .arg(row.file, verdictName(row.verdict),
                                   row.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(row.reason)));
            return;
        }
        // A few redraws a second are enough to read.
        if (m_done != m_total && m_clock.elapsed() - m_drawn < 100)
            return;
        // The test above lets the last image through whatever the time, so the bar always reaches
        // its end.
        m_drawn = m_clock.elapsed();
        constexpr int Width = 30;
        // The total is at least 1 here, as each call stands for one of the images. For 45 of 120
        // after 9 seconds the share is 0.375, 11 of 30 places are filled, the rate is 5.0 and 15
        // seconds are left.
        const double share = double(m_done) / double(m_total);
        const int filled = int(share * Width);
        const double seconds = double(m_clock.elapsed()) / 1000.0;
        const double rate = seconds > 0 ? double(m_done) / seconds : 0;
        const double left = rate > 0 ? double(m_total - m_done) / rate : 0;
        // The carriage return draws over the previous bar, and the blank at the end covers a
        // character left over when a number loses a digit.
        print(stderr, QStringLiteral("\r[%1%2] %3/%4  %5 images/s  %6 s left ")
                          .arg(QString(filled, QLatin1Char('#')), QString(Width - filled, QLatin1Char('.')))
                          .arg(m_done)
                          .arg(m_total)
                          .arg(rate, 0, 'f', 1)
                          .arg(left, 0, 'f', 0));
        // Ends the bar's line, so that the summary starts on a new one.
        if (m_done == m_total)
            print(stderr, QStringLiteral("\n"));
    }

private:
    qsizetype m_total;
    qsizetype m_done = 0;
    bool m_quiet;
    bool m_bar;
    QElapsedTimer m_clock;
    // Far enough in the past for the first image to draw the bar without waiting out the 100 ms.
    qint64 m_drawn = -1000;
};

// Where the rows go: the --csv file, replaced whole when the run ends, or standard output,
// row by row.
class CsvSink {
public:
    // Beginning the file here lets runBatchCommand refuse a path that cannot be written before the
    // run starts.
    explicit CsvSink(const QString& path)
    {
        if (!path.isEmpty())
            m_file = std::make_unique<FileReplacement>(path, 0);
    }

    // Taken by value because iovec needs a pointer to writable bytes, which data() gives from this
    // copy.
    void write(QByteArray bytes)
    {
        if (!m_file) {
            std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
            std::fflush(stdout);
            return;
        }
        const iovec piece{bytes.data(), std::size_t(bytes.size())};
        m_file->write(&piece, 1);
    }

    // A --csv file takes its place at this commit, so a run that breaks off before it does not
    // replace an earlier CSV. Standard output needs nothing more.
    void finish()
    {
        if (m_file)
            m_file->commit();
    }

private:
    // Null when the rows go to standard output.
    std::unique_ptr<FileReplacement> m_file;
};

}  // namespace

// The first argument is the program's name, so "batch" counts only as the word right after it; the
// size is tested before the index is used.
bool asksForBatch(const QStringList& arguments)
{
    return arguments.size() > 1 && arguments[1] == QLatin1String("batch");
}

// Call it only when asksForBatch() is true: it removes the second argument without looking at it.
int runBatchCommand(const QStringList& arguments)
{
    QStringList own = arguments;
    own.removeAt(1);
    const auto read = readBatchCommandLine(own);
    if (const int* status = std::get_if<int>(&read))
        return *status;
    // Cannot be null, since the other alternative has just been ruled out. The reference points
    // into read, which lives to the end of the function.
    const BatchOptions& options = *std::get_if<BatchOptions>(&read);

    const RecipeReading recipe = readRecipe(options.recipe);
    if (!recipe.recipe)
        return refuse(QStringLiteral("--recipe: %1").arg(recipe.refusal));
    // Notes are printed even with --quiet, which silences just the progress.
    for (const QString& note : recipe.notes)
        print(stderr, note + QLatin1Char('\n'));

    if (!QFileInfo(options.master).isFile())
        return refuse(QStringLiteral("--master: there is no file \"%1\".").arg(shown(options.master)));
    int skipped = 0;
    const auto listed = imagesOf(options.processing, skipped);
    if (const int* status = std::get_if<int>(&listed))
        return *status;
    const QStringList& all = *std::get_if<QStringList>(&listed);
    QStringList images;
    // With 10 images, shard 1/4 takes numbers 1, 5 and 9. A shard number beyond the last image
    // leaves an empty list, and the run goes on with no images.
    for (qsizetype i = options.shard; i < all.size(); i += options.shards)
        images << all[i];

    // An optional, so that the set-up can be built inside the try block and used after it.
    std::optional<BatchSetup> setup;
    try {
        setup.emplace(*recipe.recipe, options.master);
    } catch (const QelError& e) {
        return refuse(QStringLiteral("--master: %1").arg(e.Description()));
    }
    for (const QString& note : setup->notes())
        print(stderr, note + QLatin1Char('\n'));
    if (!options.out.isEmpty()) {
        // Has to come before outputRefusal(), which asks the set-up for the folder and the output
        // paths.
        setup->setOutput(options.out, options.format);
        // Over all images, so that every shard of a run refuses alike.
        if (const QString why = outputRefusal(*setup, all); !why.isEmpty())
            return refuse(why);
    }
    std::optional<CsvSink> csv;
    try {
        csv.emplace(options.csv);
    } catch (const QelError& e) {
        return refuse(QStringLiteral("--csv: %1").arg(e.Description()));
    }

    Progress progress(images.size(), options.quiet);
    qsizetype passed = 0, failed = 0, errors = 0;
    // An image that cannot be processed arrives as a row with the Error verdict; a QelError caught
    // here ends the whole run and is reported as a CSV failure.
    try {
        csv->write(batchCsvHeader());
        runBatch(*setup, images, options.jobs, [&](const BatchRow& row) {
            // Written before it is counted, so a row that fails to be written is neither counted
            // nor shown as done.
            csv->write(batchCsvRow(row));
            passed += row.verdict == BatchRow::Verdict::Pass;
            failed += row.verdict == BatchRow::Verdict::Fail;
            errors += row.verdict == BatchRow::Verdict::Error;
            progress.done(row);
        });
        csv->finish();
    } catch (const QelError& e) {
        print(stderr, QStringLiteral("The CSV file could not be written: %1\n").arg(e.Description()));
        return 2;
    }
    print(stderr, QStringLiteral("%1 images, %2 passed, %3 failed, %4 errors, %5 skipped\n")
                      .arg(images.size())
                      .arg(passed)
                      .arg(failed)
                      .arg(errors)
                      .arg(skipped));
    // A single failure or error gives 1. An empty list gives 0, as 0 of 0 passed.
    return passed == images.size() ? 0 : 1;
}
