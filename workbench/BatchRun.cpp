#include "BatchRun.h"

#include "files/QelFileAccess.h"
#include "image/PixelArea.h"
#include "image/QelError.h"
#include "inspection/InspectionReport.h"
#include "inspection/QelInspection.h"
#include "kernels/QelBinFilter.h"
#include "kernels/Kernels.h"
#include "kernels/QelChangeImage.h"
#include "PreparedGrey.h"
#include "ProcessArea.h"
#include "Threshold.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Each image's work keeps to its own thread: the batch's threads are the parallel part.
constexpr int OneThread = 1;
// Nothing is finished in the background: every picture is read at once.
constexpr std::int64_t NeverDeferred = std::numeric_limits<std::int64_t>::max();

// Writes what Save is given as a 1-bit PNG file, so that the defect image, which the report
// writes through Save, comes out as PNG as well.
class PngFileAccess : public QelFileAccess {
public:
    void Save(const QelImage& image) override { saveAsPng(image); }
};

std::unique_ptr<QelFileAccess> writerFor(BatchSetup::Format format)
{
    if (format == BatchSetup::Format::Png)
        return std::make_unique<PngFileAccess>();
    return std::make_unique<QelFileAccess>();
}

// A file loaded as "Load Image" takes it: a colour image becomes the grey values of its
// top-left corner at the default size, 1- and 8-bit images are taken, others refused. Returns
// a note for the colour image, or empty.
QString loadAsTheWindowDoes(QelFileAccess& files, const QString& path, QelImage& image)
{
    files.setFileName(path);
    files.Load(image);
    QString note;
    if (const int colorMode = image.ColorMode(); colorMode != 0) {
        note = QStringLiteral("a colour image (colour mode %1): its grey values from the top-left corner, cut to "
                              "%2 x %3 pixels, are used")
                   .arg(colorMode)
                   .arg(QelImage::DefaultWidth)
                   .arg(QelImage::DefaultHeight);
        image.setBpp(8);
        image.setColorMode(0);
        image.setWidth(QelImage::DefaultWidth);
        image.setHeight(QelImage::DefaultHeight);
    }
    if (const int bpp = image.Bpp(); bpp != 1 && bpp != 8)
        throw QelError(QelError::Unsupported,
                       QStringLiteral("%1 has %2 bits per pixel; only files of 1 or 8 bits per pixel are read.")
                           .arg(QDir::toNativeSeparators(path))
                           .arg(bpp));
    return note;
}

// The binary image of a loaded file: the file itself when it is binary, else its grey values
// binarized as the view's settings binarize them. Returns the threshold applied, or none.
std::optional<int> binaryOf(const QelImage& loaded, const Recipe::View& view, QelChangeImage& binarizer,
                            PreparedGrey& prepared, QelImage& binary)
{
    if (loaded.isBinary()) {
        loaded.CopyTo(binary);
        return std::nullopt;
    }
    const int threshold = Threshold::read(view.threshold);
    view.binarization.apply(binarizer, prepared, loaded, binary, threshold);
    return threshold;
}

// The binary image of a grey file whose stored rows are its picture's, binarized plainly: a band
// of rows at a time as it is read, so that the grey picture, which a batch does not keep, is
// neither written to memory whole nor read back from it. Returns the threshold applied, or
// none, having read no pixel, for any other file or binarization; the window's path takes those.
std::optional<int> binarizedAsRead(QelFileAccess& files, const QString& path, const Recipe::View& view,
                                   QelImage& binary)
{
    if (!view.binarization.isPlain())
        return std::nullopt;
    const int threshold = Threshold::read(view.threshold);
    qel::kernels::Options options;
    options.threads = OneThread;
    QImage picture;
    files.setFileName(path);
    const bool read = files.loadGreyRows([&](const QelFileAccess::GreyRows& rows) {
        if (picture.isNull())
            picture = binary.takeBuffer(rows.size.width(), rows.size.height(), QImage::Format_Mono);
        const qsizetype stride = picture.bytesPerLine();
        qel::kernels::binarize({rows.bits, rows.stride}, {picture.bits() + rows.top * stride, stride},
                               {rows.size.width(), rows.count}, threshold, options);
    });
    if (!read)
        return std::nullopt;
    binary.setPicture(std::move(picture), 1, 0);
    return threshold;
}

std::int64_t whitePixels(const QImage& mono)
{
    qel::kernels::Options options;
    options.threads = OneThread;
    return std::int64_t(
        qel::kernels::whitePixels({mono.constBits(), mono.bytesPerLine()}, {mono.width(), mono.height()}, options));
}

BatchRow::Inspection figuresOf(const InspectionResult& result)
{
    BatchRow::Inspection figures;
    figures.shiftX = result.found.dx;
    figures.shiftY = result.found.dy;
    for (const InspectionResult::Blob& blob : result.blobs) {
        if (!blob.counted())
            continue;
        const bool missing = blob.kind == InspectionResult::Kind::Missing;
        ++(missing ? figures.missingBlobs : figures.extraBlobs);
        (missing ? figures.missingArea : figures.extraArea) += blob.area;
    }
    figures.largestBlob = result.largestArea;
    return figures;
}

// A failure ends the image's work; a note made before it (a colour image) stays in front.
void failed(BatchRow& row, const QString& why)
{
    row.verdict = BatchRow::Verdict::Error;
    row.reason = row.reason.isEmpty() ? why : row.reason + QStringLiteral("; ") + why;
}

QByteArray csvField(const QString& text)
{
    QByteArray field = text.toUtf8();
    if (field.contains(',') || field.contains('"') || field.contains('\n') || field.contains('\r'))
        field = '"' + field.replace('"', "\"\"") + '"';
    return field;
}

template <typename Number> QByteArray optionalField(const std::optional<Number>& value)
{
    return value ? QByteArray::number(*value) : QByteArray();
}

}  // namespace

// --- What the images share ---------------------------------------------------------------------

BatchSetup::BatchSetup(const Recipe& recipe, const QString& masterPath) : m_recipe(recipe)
{
    QelFileAccess files;
    QelImage loaded;
    if (const QString note = loadAsTheWindowDoes(files, masterPath, loaded); !note.isEmpty())
        m_notes << QStringLiteral("%1: %2.").arg(QDir::toNativeSeparators(masterPath), note);
    QelChangeImage binarizer(0, NeverDeferred);
    PreparedGrey prepared;
    m_masterThreshold = binaryOf(loaded, recipe.master, binarizer, prepared, m_masterBinary);
    const ClampedArea area = clampProcessArea(areaPixels(recipe.area), m_masterBinary.picture().size());
    const QRect& pixels = area.pixels;
    m_area = QelRect(pixels.left(), pixels.top(), pixels.right(), pixels.bottom());
    if (!area.note.isEmpty())
        m_notes << area.note;
}

void BatchSetup::setOutput(const QString& folder, Format format)
{
    m_out = folder;
    m_format = format;
}

QString BatchSetup::outputPath(const QString& image, const char* kind) const
{
    const QString suffix = m_format == Format::Png ? QStringLiteral("png") : QStringLiteral("bmp");
    return QDir(m_out).filePath(
        QStringLiteral("%1.%2.%3").arg(QFileInfo(image).completeBaseName(), QLatin1String(kind), suffix));
}

QString BatchSetup::resultPath(const QString& image) const
{
    if (m_out.isEmpty() || m_recipe.operation == Recipe::Operation::None)
        return {};
    return outputPath(image, "result");
}

QString BatchSetup::defectsPath(const QString& image) const
{
    if (m_out.isEmpty() || !m_recipe.inspect)
        return {};
    return outputPath(image, "defects");
}

// --- One image ---------------------------------------------------------------------------------

struct BatchWorker::Parts {
    QelFileAccess files;
    std::unique_ptr<QelFileAccess> writer;
    QelChangeImage binarizer{OneThread, NeverDeferred};
    QelBinFilter filter{OneThread};
    QelInspection inspection{OneThread};
    InspectionReport report;
    PreparedGrey prepared;
    QelImage master;
    QelImage loaded;
    QelImage binary;
    QelImage result;
};

BatchWorker::BatchWorker(const BatchSetup& setup) : m_setup(setup), m_parts(std::make_unique<Parts>())
{
    m_parts->writer = writerFor(setup.format());
    m_parts->filter.SetRect(setup.area());
    setup.masterBinary().CopyTo(m_parts->master);
}

BatchWorker::~BatchWorker() = default;

BatchRow BatchWorker::run(const QString& path)
{
    const auto start = std::chrono::steady_clock::now();
    const Recipe& recipe = m_setup.recipe();
    Parts& p = *m_parts;
    BatchRow row;
    row.file = QDir::toNativeSeparators(path);
    row.masterThreshold = m_setup.masterThreshold();
    try {
        if (const std::optional<int> threshold = binarizedAsRead(p.files, path, recipe.processing, p.binary)) {
            row.width = p.binary.Width();
            row.height = p.binary.Height();
            row.processingThreshold = threshold;
        } else {
            row.reason = loadAsTheWindowDoes(p.files, path, p.loaded);
            row.width = p.loaded.Width();
            row.height = p.loaded.Height();
            row.processingThreshold = binaryOf(p.loaded, recipe.processing, p.binarizer, p.prepared, p.binary);
        }
        using Operation = void (QelBinFilter::*)(const QelImage&, const QelImage&, QelImage&);
        Operation operation = nullptr;
        switch (recipe.operation) {
        case Recipe::Operation::And: operation = &QelBinFilter::LogicAnd; break;
        case Recipe::Operation::Or: operation = &QelBinFilter::LogicOr; break;
        case Recipe::Operation::Eor: operation = &QelBinFilter::LogicEor; break;
        case Recipe::Operation::None: break;
        }
        if (operation) {
            (p.filter.*operation)(p.master, p.binary, p.result);
            row.resultWhite = whitePixels(p.result.picture());
            if (const QString out = m_setup.resultPath(path); !out.isEmpty()) {
                p.writer->setFileName(out);
                p.writer->Save(p.result);
            }
        }
        if (recipe.inspect) {
            const InspectionResult& found = p.inspection.Inspect(p.master, p.binary, m_setup.area(), recipe.inspection);
            row.inspection = figuresOf(found);
            if (!found.pass) {
                row.verdict = BatchRow::Verdict::Fail;
                QStringList broken;
                for (const InspectionResult::Rule rule : found.failed)
                    broken << InspectionReport::ruleText(rule, found, recipe.inspection);
                row.reason = broken.join(QStringLiteral("; "));
            }
            if (const QString out = m_setup.defectsPath(path); !out.isEmpty())
                p.report.SaveDefects(out, found, *p.writer);
        }
    } catch (const QelError& e) {
        failed(row, e.Description());
    } catch (const std::exception& e) {
        failed(row, QString::fromLocal8Bit(e.what()));
    }
    row.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return row;
}

// --- Many images -------------------------------------------------------------------------------

void runBatch(const BatchSetup& setup, const QStringList& images, int jobs,
              const std::function<void(const BatchRow&)>& rowDone)
{
    if (jobs <= 1 || images.size() <= 1) {
        // No thread to hand the rows over from.
        BatchWorker worker(setup);
        for (const QString& image : images)
            rowDone(worker.run(image));
        return;
    }
    const auto count = static_cast<std::size_t>(images.size());
    std::vector<std::optional<BatchRow>> rows(count);
    std::mutex lock;
    std::condition_variable finished;
    std::size_t next = 0;     // the image to begin next
    std::size_t awaited = 0;  // the row to report next: only its arrival wakes the reporter
    const auto work = [&] {
        BatchWorker worker(setup);
        for (;;) {
            std::size_t index = 0;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (next == count)
                    return;
                index = next++;
            }
            BatchRow row = worker.run(images[qsizetype(index)]);
            bool wake = false;
            {
                const std::lock_guard<std::mutex> hold(lock);
                rows[index] = std::move(row);
                wake = index == awaited;
            }
            if (wake)
                finished.notify_one();
        }
    };
    std::vector<std::jthread> pool;
    pool.reserve(std::size_t(jobs));
    for (qsizetype i = 0; i < std::min<qsizetype>(jobs, images.size()); ++i)
        pool.emplace_back(work);
    std::vector<BatchRow> ready;
    try {
        while (awaited < count) {
            ready.clear();
            {
                std::unique_lock<std::mutex> hold(lock);
                finished.wait(hold, [&] { return rows[awaited].has_value(); });
                // Every row done by now in the order, handed over at one wake.
                for (; awaited < count && rows[awaited]; ++awaited) {
                    ready.push_back(std::move(*rows[awaited]));
                    rows[awaited].reset();
                }
            }
            for (const BatchRow& row : ready)
                rowDone(row);
        }
    } catch (...) {
        // Where the rows cannot go, the images left are not begun; the threads end with the ones
        // they are on.
        const std::lock_guard<std::mutex> hold(lock);
        next = count;
        throw;
    }
}

// --- The CSV file ------------------------------------------------------------------------------

QString verdictName(BatchRow::Verdict verdict)
{
    switch (verdict) {
    case BatchRow::Verdict::Pass: return QStringLiteral("PASS");
    case BatchRow::Verdict::Fail: return QStringLiteral("FAIL");
    case BatchRow::Verdict::Error: return QStringLiteral("ERROR");
    }
    return {};
}

QByteArray batchCsvHeader()
{
    return "file,width,height,master_threshold,processing_threshold,result_white,shift_x,shift_y,missing_blobs,"
           "extra_blobs,missing_area,extra_area,largest_blob,verdict,reason,ms\n";
}

QByteArray batchCsvRow(const BatchRow& row)
{
    const bool read = row.width > 0;
    const auto& i = row.inspection;
    const auto figure = [&](auto member) { return i ? QByteArray::number((*i).*member) : QByteArray(); };
    const QList<QByteArray> fields{csvField(row.file),
                                   read ? QByteArray::number(row.width) : QByteArray(),
                                   read ? QByteArray::number(row.height) : QByteArray(),
                                   optionalField(row.masterThreshold),
                                   optionalField(row.processingThreshold),
                                   optionalField(row.resultWhite),
                                   figure(&BatchRow::Inspection::shiftX),
                                   figure(&BatchRow::Inspection::shiftY),
                                   figure(&BatchRow::Inspection::missingBlobs),
                                   figure(&BatchRow::Inspection::extraBlobs),
                                   figure(&BatchRow::Inspection::missingArea),
                                   figure(&BatchRow::Inspection::extraArea),
                                   figure(&BatchRow::Inspection::largestBlob),
                                   verdictName(row.verdict).toLatin1(),
                                   csvField(row.reason),
                                   QByteArray::number(row.ms, 'f', 1)};
    return fields.join(',') + '\n';
}
