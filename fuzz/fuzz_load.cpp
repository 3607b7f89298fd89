// Feeds arbitrary bytes to QelFileAccess::Load through a file, as the workbench does: every
// reader, chosen by the bytes, as a file of its kind would reach it.
#include "image/QelError.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

QString inputPath()
{
    // Memory-backed when the machine has it: the fuzzer writes a file for every input.
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/qel-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/qel-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    return dir.filePath(QStringLiteral("input"));
}

// What a successful load promises about the picture.
void checkPicture(const QelImage& image)
{
    const QImage& picture = image.picture();
    if (!image.hasPicture() || picture.width() != image.Width() || picture.height() != image.Height()
        || picture.format() != QelImage::formatFor(image.Bpp(), image.ColorMode()))
        std::abort();
    if (picture.format() != QImage::Format_Mono)
        return;
    if (picture.color(0) != qRgb(0, 0, 0) || picture.color(1) != qRgb(255, 255, 255))
        std::abort();
    const int used = picture.width() / 8;
    const int tail = picture.width() % 8;
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* row = picture.constScanLine(y);
        if (tail != 0 && (row[used] & (0xFF >> tail)) != 0)
            std::abort();
        for (qsizetype i = used + (tail != 0); i < picture.bytesPerLine(); ++i)
            if (row[i] != 0)
                std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Qt's warnings about odd files would drown the fuzzer's own output.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = inputPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
            std::abort();
    }
    QelFileAccess access;
    access.setFileName(path);
    QelImage image;
    try {
        access.Load(image);
    } catch (const QelError&) {
        if (image.hasPicture())  // a failed load leaves the image as it was: empty
            std::abort();
        return 0;
    }
    checkPicture(image);
    return 0;
}
