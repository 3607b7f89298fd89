// The batch's pixel pipeline as the component runs it, from the files to the files: the bytes
// it writes are held here, so that every processor (amd64 and arm64, every kernel target)
// writes the same ones.
#include "PipelineFixture.h"

#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "image/QelRect.h"
#include "inspection/InspectionReport.h"
#include "inspection/QelInspection.h"
#include "kernels/LocalThreshold.h"
#include "kernels/QelBinFilter.h"
#include "kernels/QelChangeImage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The defect image as the batch writes it with --format png: through the writer's Save.
class PngWriter : public QelFileAccess {
public:
    // SaveDefects is handed a writer, so this override is what turns the same call into a PNG
    // instead of the default format.
    void Save(const QelImage& image) override { saveAsPng(image); }
};

// Writes bytes under dir and returns the full path. The QFile closes when the function returns, so
// the data is flushed before a caller loads it. A failed open or a short write is recorded as a
// test failure, but the path is still returned.
QString written(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    QFile file(dir.filePath(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    return file.fileName();
}

TEST(PipelineBytes, ResultAndDefectFilesAreTheSameOnEveryProcessor)
{
    QTemporaryDir dir;
    QelFileAccess files;
    QelImage master, processing;
    files.setFileName(written(dir, "master.bmp", pipeline::greyFile(pipeline::masterGrey)));
    files.Load(master);
    files.setFileName(written(dir, "processing.bmp", pipeline::greyFile(pipeline::processingGrey)));
    files.Load(processing);

    QelChangeImage binarizer(1);
    QelImage masterBinary, processingBinary, prepared, result;
    // The two pictures take different routes: the master is cut by a pair of fixed limits, the
    // processing picture first goes through the Sauvola step and then gets a single threshold.
    binarizer.BinarizeBand(master, masterBinary, pipeline::MasterThreshold, pipeline::MasterHigh);
    const QImage& grey = processing.picture();
    QImage values = QelImage::newPicture(grey.width(), grey.height(), QImage::Format_Grayscale8);
    // Source and target each pass their own bytesPerLine, because QImage pads rows to four bytes
    // and the width alone would misplace every row after the first.
    qel::kernels::LocalThreshold().prepare(
        {grey.constBits(), grey.bytesPerLine()}, {grey.width(), grey.height()},
        {qel::kernels::LocalMethod::Sauvola, pipeline::Radius, pipeline::K, pipeline::R}, values.bits(),
        values.bytesPerLine());
    // The move empties values, so this has to come after prepare has written through
    // values.bits().
    prepared.setPicture(std::move(values), 8, 0);
    binarizer.Binarize(prepared, processingBinary, pipeline::ProcessingThreshold);

    const QelRect area(pipeline::Left, pipeline::Top, pipeline::Right, pipeline::Bottom);
    QelBinFilter filter(1);
    filter.SetRect(area);
    filter.LogicEor(masterBinary, processingBinary, result);

    InspectionSettings settings;
    settings.search = pipeline::Search;
    settings.tolerance = pipeline::Tolerance;
    settings.minArea = pipeline::MinArea;
    QelInspection inspection(1);
    const InspectionResult& found = inspection.Inspect(masterBinary, processingBinary, area, settings);
    // A wrong displacement shows up here as a readable number, before the hashes below can only
    // say that something differs.
    EXPECT_EQ(found.found.dx, 2);
    EXPECT_EQ(found.found.dy, 1);
    EXPECT_FALSE(found.pass);

    InspectionReport report;
    // Save takes nothing but the image, so the target is set first; files still carries the name
    // of the last picture loaded.
    files.setFileName(dir.filePath("result.bmp"));
    files.Save(result);
    files.setFileName(dir.filePath("result.png"));
    files.saveAsPng(result);
    report.SaveDefects(dir.filePath("defects.bmp"), found, files);
    PngWriter png;
    report.SaveDefects(dir.filePath("defects.png"), found, png);

    // A hash covers the whole file, headers and row padding included, and for PNG the compressed
    // stream too. EXPECT rather than ASSERT lets one run report all four files.
    EXPECT_EQ(pipeline::sha256Of(dir.filePath("result.bmp")), pipeline::ResultBmp);
    EXPECT_EQ(pipeline::sha256Of(dir.filePath("result.png")), pipeline::ResultPng);
    EXPECT_EQ(pipeline::sha256Of(dir.filePath("defects.bmp")), pipeline::DefectsBmp);
    EXPECT_EQ(pipeline::sha256Of(dir.filePath("defects.png")), pipeline::DefectsPng);
}

}  // namespace
