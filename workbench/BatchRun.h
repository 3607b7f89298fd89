#pragma once

#include "image/QelImage.h"
#include "image/QelRect.h"
#include "Recipe.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// One image of a batch as its CSV row: what the window would show for it with the recipe.
struct BatchRow {
    enum class Verdict { Pass, Fail, Error };

    QString file;  // as named on the command line
    int width = 0, height = 0;
    // The thresholds applied; none for an image loaded binary from a 1-bit file.
    std::optional<int> masterThreshold;
    std::optional<int> processingThreshold;
    // White pixels of the logic result (all within the area); none without an operation.
    std::optional<std::int64_t> resultWhite;
    // The inspection's figures, of the blobs that count; none without the inspection.
    struct Inspection {
        int shiftX = 0, shiftY = 0;
        std::int64_t missingBlobs = 0, extraBlobs = 0;
        std::int64_t missingArea = 0, extraArea = 0;
        std::int64_t largestBlob = 0;
    };
    std::optional<Inspection> inspection;
    Verdict verdict = Verdict::Pass;
    QString reason;  // why FAIL or ERROR, or a note beside a PASS
    double ms = 0;   // the image's whole work, from the load to its last file
};

// What every image of a batch shares, made once: the recipe and the master, binarized, and the
// processing area clamped to it as the area window clamps it. Read-only once made, so that any
// number of threads run images from it.
class BatchSetup {
public:
    enum class Format { Bmp, Png };

    // Loads and binarizes the master. Throws QelError naming the file when it cannot be read or
    // is of a depth the workbench does not take.
    BatchSetup(const Recipe& recipe, const QString& masterPath);

    // Where the result and defect images go (empty: nowhere) and as what.
    void setOutput(const QString& folder, Format format);

    const Recipe& recipe() const { return m_recipe; }
    const QelImage& masterBinary() const { return m_masterBinary; }
    std::optional<int> masterThreshold() const { return m_masterThreshold; }
    const QelRect& area() const { return m_area; }
    // What the user is to be told of the master and the area (a colour master, a clamped area).
    const QStringList& notes() const { return m_notes; }
    const QString& outputFolder() const { return m_out; }
    Format format() const { return m_format; }

    // The files an image's results are written to: "<name>.result.bmp" and
    // "<name>.defects.bmp" (or .png) in the output folder, name being the file's name without
    // its last suffix. Empty when that file is not written (no output folder, no operation, no
    // inspection).
    QString resultPath(const QString& image) const;
    QString defectsPath(const QString& image) const;

private:
    QString outputPath(const QString& image, const char* kind) const;

    Recipe m_recipe;
    QelImage m_masterBinary;
    std::optional<int> m_masterThreshold;
    QelRect m_area{-1, -1, -1, -1};
    QStringList m_notes;
    QString m_out;
    Format m_format = Format::Bmp;
};

// Runs images of a batch, one at a time on the calling thread; each thread of a batch has its
// own. The component objects and their buffers are kept from image to image, so that images of
// one size allocate little after the first.
class BatchWorker {
public:
    explicit BatchWorker(const BatchSetup& setup);
    ~BatchWorker();
    BatchWorker(const BatchWorker&) = delete;
    BatchWorker& operator=(const BatchWorker&) = delete;

    // Loads the image, binarizes it, applies the operation within the area, inspects it and
    // writes its files. Never throws: a failure is a row with verdict Error and its reason.
    BatchRow run(const QString& path);

private:
    struct Parts;
    const BatchSetup& m_setup;
    std::unique_ptr<Parts> m_parts;
};

// Runs the images on jobs threads (at least one). rowDone is called on the calling thread for
// each row in the order of images, as soon as that row and all before it are done.
void runBatch(const BatchSetup& setup, const QStringList& images, int jobs,
              const std::function<void(const BatchRow&)>& rowDone);

// The CSV file: the header line and one line a row, fields quoted where they need it.
QByteArray batchCsvHeader();
QByteArray batchCsvRow(const BatchRow& row);
QString verdictName(BatchRow::Verdict verdict);
