#include "QelError.h"
#include "QelFileAccess.h"
#include "QelImage.h"
#include "bmp_bytes.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

bool monoBit(const QImage& mono, int x, int y)
{
    return (mono.constScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1;
}

// True when the bits after the last pixel of every row, up to the stride, are zero.
bool monoPaddingClear(const QImage& mono)
{
    for (int y = 0; y < mono.height(); ++y)
        for (int x = mono.width(); x < mono.bytesPerLine() * 8; ++x)
            if (monoBit(mono, x, y))
                return false;
    return true;
}

QString describe(const BmpSpec& s)
{
    return QStringLiteral("header %1, %2 bpp, compression %3, %4 x %5%6")
        .arg(s.headerSize).arg(s.bpp).arg(s.compression).arg(s.width).arg(s.height)
        .arg(s.topDown ? QStringLiteral(" top-down") : QString());
}

class FileAccess : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("in.bmp")) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    void load(const QString& file, QelImage& image)
    {
        access.setFileName(file);
        access.Load(image);
    }

    void loadBytes(const QByteArray& bytes, QelImage& image) { load(write(bytes), image); }

    // Loads a file that must fail; returns the failure, and checks that the image kept its
    // picture.
    QelError loadFailure(const QString& file)
    {
        QelImage image;
        QImage before(3, 2, QImage::Format_Grayscale8);
        before.fill(77);
        image.setPicture(before, 8, 0);
        try {
            load(file, image);
        } catch (const QelError& e) {
            EXPECT_EQ(image.picture(), before) << "a failed load changed the image";
            EXPECT_EQ(image.Bpp(), 8);
            EXPECT_EQ(image.Width(), 3);
            return e;
        }
        ADD_FAILURE() << "the load succeeded";
        return QelError(0, {});
    }

    QTemporaryDir dir;
    QelFileAccess access;
};

// Pixels of a palette file as the user sees them: for grey files the palette grey, for
// binary ones white when that grey is 128 or brighter.
void expectPalettePixels(const QelImage& image, const BmpSpec& spec)
{
    ASSERT_TRUE(image.hasPicture());
    ASSERT_EQ(image.Width(), spec.width);
    ASSERT_EQ(image.Height(), spec.height);
    EXPECT_EQ(image.Bpp(), spec.bpp);
    const QImage& picture = image.picture();
    const auto seen = [&](int x, int y) {
        const quint32 index = spec.pixels[static_cast<size_t>(y * spec.width + x)];
        return index < static_cast<quint32>(spec.palette.size()) ? spec.palette[index] : qRgb(0, 0, 0);
    };
    int wrong = 0;
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            const QRgb want = seen(x, y);
            bool ok = false;
            if (picture.format() == QImage::Format_Mono)
                ok = monoBit(picture, x, y) == (qRed(want) >= 128);
            else if (picture.format() == QImage::Format_Grayscale8)
                ok = picture.constScanLine(y)[x] == qRed(want);
            else
                ok = picture.pixel(x, y) == (want | 0xFF000000u);
            if (!ok && ++wrong <= 3) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs";
            }
        }
    if (picture.format() == QImage::Format_Mono) {
        EXPECT_TRUE(monoPaddingClear(picture));
    }
}

BmpSpec paletteSpec(quint32 headerSize, int bpp, int width, int height, QList<QRgb> palette, quint32 seed)
{
    BmpSpec s;
    s.headerSize = headerSize;
    s.bpp = bpp;
    s.width = width;
    s.height = height;
    s.palette = std::move(palette);
    s.pixels = patternPixels(width, height, 1u << bpp, seed);
    return s;
}

// Every header kind, palette depth, row order and width 1..33, with palettes in rising and
// falling order: the image shows the greys the palette gives, in the file's depth.
TEST_F(FileAccess, GreyPaletteFilesOfEveryHeaderKindAndWidth)
{
    for (quint32 headerSize : {12u, 40u, 52u, 56u, 108u, 124u})
        for (int bpp : {1, 4, 8})
            for (bool inverted : {false, true})
                for (bool topDown : {false, true}) {
                    if (topDown && headerSize == 12)
                        continue;  // the OS/2 header's height has no sign
                    for (int width = 1; width <= 33; ++width) {
                        BmpSpec s = paletteSpec(headerSize, bpp, width, 3, greyRamp(1 << bpp, inverted),
                                                static_cast<quint32>(width));
                        s.topDown = topDown;
                        SCOPED_TRACE(describe(s).toStdString() + (inverted ? " inverted" : ""));
                        QelImage image;
                        loadBytes(bmpBytes(s), image);
                        EXPECT_EQ(image.ColorMode(), 0);
                        EXPECT_EQ(image.picture().format(), bpp == 1 ? QImage::Format_Mono : QImage::Format_Grayscale8);
                        expectPalettePixels(image, s);
                    }
                }
}

// Run-length compressed files: both modes of runs, odd widths, every header that can say so.
TEST_F(FileAccess, RunLengthFiles)
{
    for (quint32 headerSize : {40u, 56u, 108u, 124u})
        for (int bpp : {4, 8})
            for (int width = 1; width <= 33; ++width) {
                BmpSpec s = paletteSpec(headerSize, bpp, width, 4, greyRamp(1 << bpp, width % 2 == 0),
                                        static_cast<quint32>(width));
                s.compression = bpp == 8 ? 1 : 2;
                SCOPED_TRACE(describe(s).toStdString());
                QelImage image;
                loadBytes(bmpBytes(s), image);
                EXPECT_EQ(image.ColorMode(), 0);
                expectPalettePixels(image, s);
            }
}

} // namespace
