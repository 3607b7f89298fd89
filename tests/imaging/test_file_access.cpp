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

// Compressed data may skip pixels (they take palette index 0), stop early with the end
// marker, and store its rows top-down.
TEST_F(FileAccess, RunLengthSkipsEarlyEndAndRowOrder)
{
    struct Case { const char* what; bool topDown; QByteArray data; std::vector<quint32> pixels; };
    // 4 x 3 pictures, top row first; the data lists the bottom row first unless top-down.
    const Case cases[] = {
        {"skip right then down", false, QByteArray("\x00\x02\x01\x01\x02\x07\x00\x00\x01\x05\x00\x01", 12),
         {5, 0, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0}},
        {"end marker after the first row", false, QByteArray("\x04\x09\x00\x00\x00\x01", 6),
         {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}},
        {"literal run, top-down", true, QByteArray("\x00\x04\x01\x02\x03\x04\x00\x00\x04\x08\x00\x00\x04\x06\x00\x01", 16),
         {1, 2, 3, 4, 8, 8, 8, 8, 6, 6, 6, 6}},
        {"no end marker after the last pixel", false, QByteArray("\x04\x01\x00\x00\x04\x02\x00\x00\x04\x03", 10),
         {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpSpec s = paletteSpec(40, 8, 4, 3, greyRamp(256, true), 0);
        s.compression = 1;
        s.topDown = c.topDown;
        s.compressedData = c.data;
        s.pixels = c.pixels;
        QelImage image;
        loadBytes(bmpBytes(s), image);
        expectPalettePixels(image, s);
    }
}

// Colour files: colour pictures with the file's depth. 16-bit channels are compared in
// their top 5 bits, the precision of the file.
TEST_F(FileAccess, ColourFiles)
{
    struct Case {
        const char* what;
        quint32 headerSize;
        int bpp;
        quint32 compression;
        std::array<quint32, 4> masks;
        std::vector<quint32> pixels;  // 3 x 2, top row first
        std::vector<QRgb> seen;
    };
    const std::vector<quint32> rgb24 = {0x102030, 0xFFFFFF, 0x000000, 0x80FF01, 0x7F7F7F, 0x0000FF};
    const std::vector<QRgb> seen24(rgb24.begin(), rgb24.end());
    const std::vector<quint32> rgb555 = {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0000, 0x4210};
    const std::vector<quint32> rgb565 = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000, 0x8410};
    const std::vector<QRgb> seen16 = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x848484};
    const std::array<quint32, 4> masks565 = {0xF800, 0x07E0, 0x001F, 0};
    const std::array<quint32, 4> masks888 = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    const std::array<quint32, 4> masks888a = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
    std::vector<quint32> argb = rgb24;
    for (quint32& v : argb)
        v |= 0x80000000u;  // half transparent: the picture keeps the colour
    const Case cases[] = {
        {"24 bits, OS/2 header", 12, 24, 0, {}, rgb24, seen24},
        {"24 bits", 40, 24, 0, {}, rgb24, seen24},
        {"24 bits, V5 header", 124, 24, 0, {}, rgb24, seen24},
        {"32 bits", 40, 32, 0, {}, rgb24, seen24},
        {"32 bits, bit fields after the header", 40, 32, 3, masks888, rgb24, seen24},
        {"32 bits, bit fields in a 52-byte header", 52, 32, 3, masks888, rgb24, seen24},
        {"32 bits with alpha, 56-byte header", 56, 32, 3, masks888a, argb, seen24},
        {"32 bits with alpha, V4 header", 108, 32, 3, masks888a, argb, seen24},
        {"32 bits with alpha, V5 header", 124, 32, 3, masks888a, argb, seen24},
        {"16 bits, 5-5-5", 40, 16, 0, {}, rgb555, seen16},
        {"16 bits, 5-6-5 bit fields", 40, 16, 3, masks565, rgb565, seen16},
        {"16 bits, 5-6-5 bit fields, V5 header", 124, 16, 3, masks565, rgb565, seen16},
    };
    for (const Case& c : cases)
        for (bool topDown : {false, true}) {
            if (topDown && c.headerSize == 12)
                continue;
            SCOPED_TRACE(std::string(c.what) + (topDown ? ", top-down" : ""));
            BmpSpec s;
            s.headerSize = c.headerSize;
            s.bpp = c.bpp;
            s.compression = c.compression;
            s.masks = c.masks;
            s.width = 3;
            s.height = 2;
            s.topDown = topDown;
            s.pixels = c.pixels;
            QelImage image;
            loadBytes(bmpBytes(s), image);
            ASSERT_TRUE(image.hasPicture());
            EXPECT_EQ(image.Bpp(), c.bpp);
            EXPECT_EQ(image.ColorMode(), 1);
            ASSERT_EQ(image.picture().format(), QImage::Format_RGB32);
            for (int i = 0; i < 6; ++i) {
                const QRgb got = image.picture().pixel(i % 3, i / 3);
                const QRgb want = c.seen[static_cast<size_t>(i)];
                if (c.bpp == 16) {
                    EXPECT_EQ(qRed(got) >> 3, qRed(want) >> 3) << "pixel " << i;
                    EXPECT_EQ(qGreen(got) >> 3, qGreen(want) >> 3) << "pixel " << i;
                    EXPECT_EQ(qBlue(got) >> 3, qBlue(want) >> 3) << "pixel " << i;
                } else {
                    EXPECT_EQ(got, want | 0xFF000000u) << "pixel " << i;
                }
            }
        }
}

// One palette colour off grey makes the file colour, at any depth and compression.
TEST_F(FileAccess, PaletteWithAnyColourIsAColourPicture)
{
    for (int bpp : {1, 4, 8})
        for (quint32 compression : {0u, 1u, 2u}) {
            if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4))
                continue;
            QList<QRgb> palette = greyRamp(1 << bpp);
            palette.back() = qRgb(255, 255, 254);
            BmpSpec s = paletteSpec(40, bpp, 7, 3, palette, 5);
            s.compression = compression;
            SCOPED_TRACE(describe(s).toStdString());
            QelImage image;
            loadBytes(bmpBytes(s), image);
            EXPECT_EQ(image.ColorMode(), 1);
            EXPECT_EQ(image.picture().format(), QImage::Format_RGB32);
            expectPalettePixels(image, s);
        }
}

// A palette shorter than the depth allows, and pixels that point past it: those read as black.
TEST_F(FileAccess, IndexBeyondAShortPaletteIsBlack)
{
    for (int bpp : {1, 4, 8})
        for (bool colour : {false, true}) {
            BmpSpec s = paletteSpec(40, bpp, 5, 2, {colour ? qRgb(250, 200, 100) : qRgb(255, 255, 255)}, 0);
            s.pixels = {0, 1, 0, 1, 1, 0, 0, 1, 0, 0};
            SCOPED_TRACE(describe(s).toStdString());
            QelImage image;
            loadBytes(bmpBytes(s), image);
            EXPECT_EQ(image.ColorMode(), colour ? 1 : 0);
            expectPalettePixels(image, s);
        }
}

} // namespace
