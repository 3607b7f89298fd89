#include "files/QelFileAccess.h"
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "image/QelImage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A Python with Pillow and NumPy, or an empty text.
QString pythonWithPillow()
{
    for (const QString& candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        QString program = QStandardPaths::findExecutable(candidate);
        if (program.isEmpty())
            continue;
        QProcess probe;
        probe.start(program, {QStringLiteral("-c"), QStringLiteral("import PIL, numpy")});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return program;
    }
    return {};
}

// One file that write_image_files.py wrote, and the picture the component must load from it.
struct Written {
    QString file;
    QString kind;  // binary, grey, native
    int width = 0;
    int height = 0;
    int pages = 1;
    QString reference;
};

// Files of every kind, written by Pillow and by ImageMagick into a folder of the test's own.
class WrittenFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString python = pythonWithPillow();
        if (python.isEmpty())
            GTEST_SKIP() << "Python 3 with Pillow and NumPy is not installed (scripts/install-deps test adds it)";
        if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps test adds it)";
        QProcess writer;
        writer.start(python, {QStringLiteral(QEL_WRITE_IMAGE_FILES), dir.path()});
        ASSERT_TRUE(writer.waitForFinished(600000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
        for (const QByteArray& line : writer.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() != 8)
                continue;
            files.push_back({dir.filePath(QString::fromUtf8(f[0])), QString::fromUtf8(f[1]), f[2].toInt(), f[3].toInt(),
                             f[4].toInt(), dir.filePath(QString::fromUtf8(f[7]))});
        }
        ASSERT_FALSE(files.empty());
    }

    QTemporaryDir dir;
    std::vector<Written> files;
};

// Where a loaded image differs from what it must be; empty when it does not.
std::string difference(const QelImage& image, const Written& w)
{
    if (!image.hasPicture())
        return "no picture";
    const QImage& picture = image.picture();
    if (picture.size() != QSize(w.width, w.height))
        return "size " + std::to_string(picture.width()) + " x " + std::to_string(picture.height());
    const bool binary = w.kind == QLatin1String("binary");
    if (image.Bpp() != (binary ? 1 : 8) || image.ColorMode() != 0)
        return "Bpp " + std::to_string(image.Bpp()) + ", colour mode " + std::to_string(image.ColorMode());
    if (image.fileDetails().pages != w.pages)
        return std::to_string(image.fileDetails().pages) + " pages";
    QFile reference(w.reference);
    if (!reference.open(QIODevice::ReadOnly))
        return "no reference";
    const QByteArray want = reference.readAll();
    int wrong = 0;
    std::string first;
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            const auto expected = static_cast<uchar>(want[qsizetype(y) * w.width + x]);
            const int got = binary ? int(MonoRow::bit(picture.constScanLine(y), x)) : picture.constScanLine(y)[x];
            if (got != expected && wrong++ == 0)
                first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got)
                        + ", not " + std::to_string(expected);
        }
    return wrong == 0 ? std::string() : first + " (" + std::to_string(wrong) + " pixels differ)";
}

// Every kind and depth of PNG, TIFF and PNM file that Pillow and ImageMagick write (odd
// widths, interlaced PNG, striped and tiled TIFF in each compression, several pages), loaded
// pixel-equal to Pillow's reading of it by the component's rules.
TEST_F(WrittenFiles, LoadPixelEqualToPillowsReading)
{
    int compared = 0;
    for (const Written& w : files) {
        if (w.kind == QLatin1String("native"))
            continue;
        SCOPED_TRACE(QFileInfo(w.file).fileName().toStdString());
        QelFileAccess access;
        access.setFileName(w.file);
        QelImage image;
        try {
            access.Load(image);
        } catch (const QelError& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(difference(image, w), std::string());
        ++compared;
    }
    std::printf("compared %d files\n", compared);
}

}  // namespace
