/*
 * Tests loading and saving of BMP pictures by writing files into a temporary folder and comparing
 * what comes back with independent sources. A BmpLayout describes a file, bmpBytes turns it into
 * bytes, the fixture writes those and loads them through one QelFileAccess, and the expect helpers
 * compare the picture with the layout, with Qt's reader or with ImageMagick. Saving runs the other
 * way: a picture is set on a QelImage, saved, and the file's bytes are compared with a layout
 * built from the same pixels. Errors arrive as a thrown QelError whose number and description are
 * checked, along with the image or old file that has to survive. The fixture's access object keeps
 * the last file name given to it, so a test sets the name before it calls Load, Save or
 * loadGreyRows.
 */
#include "files/BmpHeader.h"
#include "files/BmpReader.h"
#include "files/InputFile.h"
#include "image/MonoRow.h"
#include "image/QelError.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "PrivateDisc.h"
#include "RandomGrey.h"
#include "bmp_bytes.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
namespace {

// Reads the stored bit and not the colour it stands for, so the picture's colour table plays no
// part. x may lie past the width, up to the end of the scan line, which is how monoPaddingClear
// looks at the padding.
bool monoBit(const QImage& mono, int x, int y)
{
    return MonoRow::bit(mono.constScanLine(y), x);
}

// True when the bits after the last pixel of every row, up to the stride, are zero.
bool monoPaddingClear(const QImage& mono)
{
    // The inner loop starts at the first bit that is no pixel. A picture 9 pixels wide in rows of
    // 4 bytes has bits 9 to 31 checked in each row; where the width fills the stride exactly, the
    // loop body does not run.
    for (int y = 0; y < mono.height(); ++y)
        for (int x = mono.width(); x < mono.bytesPerLine() * 8; ++x)
            if (monoBit(mono, x, y))
                return false;
    return true;
}

// Text for SCOPED_TRACE, so that a failure deep in nested loops tells which file it was about, for
// example "header 40, 8 bpp, compression 0, 5 x 3 top-down". The last placeholder brings its own
// leading space, so a bottom-up file leaves no trailing blank.
QString describe(const BmpLayout& s)
{
    return QStringLiteral("header %1, %2 bpp, compression %3, %4 x %5%6")
        .arg(s.headerSize)
        .arg(s.bpp)
        .arg(s.compression)
        .arg(s.width)
        .arg(s.height)
        .arg(s.topDown ? QStringLiteral(" top-down") : QString());
}

// Fixture with a folder and a file access object of its own for each test, as GoogleTest builds a
// new fixture object per test. Nothing written by one test is seen by another.
class FileAccess : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // Opening with WriteOnly empties an existing file, so repeated calls with the default name
    // replace in.bmp each time. The QFile is closed when it leaves scope, which puts the bytes on
    // disc before the caller loads the returned path.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("in.bmp")) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    // The name stays set in the shared access object after the call. A test that goes on to save
    // elsewhere has to set the name again first, or it would write over the file just loaded.
    void load(const QString& file, QelImage& image)
    {
        access.setFileName(file);
        access.Load(image);
    }

    // Goes through in.bmp, the default name of write, so two calls in one test use the same path.
    void loadBytes(const QByteArray& bytes, QelImage& image) { load(write(bytes), image); }

    // Loads a file that must fail; returns the failure, and checks that the image kept its
    // picture.
    QelError loadFailure(const QString& file)
    {
        // The image starts with a recognisable picture, 3 x 2 and grey 77 throughout, because an
        // image that began empty could not show whether a failed load had touched it.
        QelImage image;
        QImage before(3, 2, QImage::Format_Grayscale8);
        before.fill(77);
        image.setPicture(before, 8, 0);
        try {
            load(file, image);
        } catch (const QelError& e) {
            // QImage compares size, format and pixels here, so this also notices a picture that
            // was replaced by another one of equal size.
            EXPECT_EQ(image.picture(), before) << "a failed load changed the image";
            EXPECT_EQ(image.Bpp(), 8);
            EXPECT_EQ(image.Width(), 3);
            return e;
        }
        // The function returns a value, so the fatal ASSERT macros, which need a void function,
        // cannot be used. The failure is recorded and an error with number 0 and an empty
        // description goes back, which the callers' checks for words in the description then
        // reject as well.
        ADD_FAILURE() << "the load succeeded";
        return QelError(0, {});
    }

    // Declared before access and therefore destroyed after it; the folder and the files in it are
    // removed when the test ends.
    QTemporaryDir dir;
    QelFileAccess access;
};

// Pixels of a palette file as the user sees them: for grey files the palette grey, for
// binary ones white when that grey is 128 or brighter.
void expectPalettePixels(const QelImage& image, const BmpLayout& layout)
{
    // A failed ASSERT leaves only this helper, and the calling test carries on. The size checks
    // come before the loops because a smaller picture would otherwise be read outside its rows.
    ASSERT_TRUE(image.hasPicture());
    ASSERT_EQ(image.Width(), layout.width);
    ASSERT_EQ(image.Height(), layout.height);
    EXPECT_EQ(image.Bpp(), layout.bpp);
    const QImage& picture = image.picture();
    // The layout keeps its pixels row by row, top row first, whatever the row order in the file,
    // so (x, y) is at y * width + x. An index past the end of the palette counts as black, the
    // rule IndexBeyondAShortPaletteIsBlack relies on.
    const auto seen = [&](int x, int y) {
        const quint32 index = layout.pixels[static_cast<size_t>(y) * layout.width + x];
        return index < static_cast<quint32>(layout.palette.size()) ? layout.palette[index] : qRgb(0, 0, 0);
    };
    // Counts the differing pixels but reports only the first three, so a wholly wrong picture does
    // not bury the log.
    int wrong = 0;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            // The picture's format chooses the comparison. A palette grey of 128 needs a set bit
            // in a binary picture and 127 a clear one; an 8-bit picture has to hold the grey
            // itself, not the palette index; a colour picture is compared with its alpha byte
            // forced to opaque.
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
    // A pixel comparison cannot see the bits beyond the width, so binary pictures get this extra
    // check.
    if (picture.format() == QImage::Format_Mono) {
        EXPECT_TRUE(monoPaddingClear(picture));
    }
}

// Builds an uncompressed layout with pseudo-random palette indices. Fields not set here keep the
// layout's defaults, and the tests change compression, row order or stored sizes afterwards.
BmpLayout paletteLayout(quint32 headerSize, int bpp, int width, int height, QList<QRgb> palette, quint32 seed)
{
    BmpLayout s;
    s.headerSize = headerSize;
    s.bpp = bpp;
    s.width = width;
    s.height = height;
    s.palette = std::move(palette);
    // The third argument is the number of indices the depth can express: 2 for 1 bit, 16 for 4
    // bits, 256 for 8 bits. It does not look at the palette's length, so a test with a short
    // palette sets its own pixels or means to point past the end.
    s.pixels = patternPixels(width, height, 1u << bpp, seed);
    return s;
}

// Every header kind, palette depth, row order and width 1..33, with palettes in rising and
// falling order: the image shows the greys the palette gives, in the file's depth.
TEST_F(FileAccess, GreyPaletteFilesOfEveryHeaderKindAndWidth)
{
    // Six header sizes, three depths, two palette orders and two row orders make 72 combinations,
    // less the 6 that the 12-byte header cannot express, so 66 combinations at 33 widths each.
    for (quint32 headerSize : {12u, 40u, 52u, 56u, 108u, 124u})
        for (int bpp : {1, 4, 8})
            for (bool inverted : {false, true})
                for (bool topDown : {false, true}) {
                    if (topDown && headerSize == 12)
                        continue;  // the OS/2 header's height has no sign
                    // Stored rows are rounded up to 4 bytes, so widths 1 to 33 meet each possible
                    // remainder at all three depths. At 1 bit, width 32 just fills one 4-byte
                    // group and width 33 starts a second.
                    for (int width = 1; width <= 33; ++width) {
                        // The width serves as the seed, which gives neighbouring widths different
                        // patterns and still makes a failure repeatable.
                        BmpLayout s = paletteLayout(headerSize, bpp, width, 3, greyRamp(1 << bpp, inverted),
                                                    static_cast<quint32>(width));
                        s.topDown = topDown;
                        SCOPED_TRACE(describe(s).toStdString() + (inverted ? " inverted" : ""));
                        QelImage image;
                        loadBytes(bmpBytes(s), image);
                        EXPECT_EQ(image.ColorMode(), 0);
                        // One-bit files become binary pictures even with the inverted palette. For
                        // those the stored bits cannot simply be copied, since a set bit in the
                        // picture has to mean white.
                        EXPECT_EQ(image.picture().format(), bpp == 1 ? QImage::Format_Mono : QImage::Format_Grayscale8);
                        expectPalettePixels(image, s);
                    }
                }
}

// Run-length compressed files: both modes of runs, odd widths, every header that can say so.
TEST_F(FileAccess, RunLengthFiles)
{
    // The headers of 12 and 52 bytes are left out of this list.
    for (quint32 headerSize : {40u, 56u, 108u, 124u})
        for (int bpp : {4, 8})
            for (int width = 1; width <= 33; ++width) {
                // Even widths get the inverted palette and odd ones the rising palette, which
                // covers both orders without doubling the number of files.
                BmpLayout s = paletteLayout(headerSize, bpp, width, 4, greyRamp(1 << bpp, width % 2 == 0),
                                            static_cast<quint32>(width));
                // In a BMP header compression 1 is RLE8 and goes with 8 bits per pixel, 2 is RLE4
                // and goes with 4 bits. The layout's compressedData is left alone here, unlike in
                // the next test, which supplies the run bytes itself.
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
    // Each case pairs hand-written RLE8 bytes with the indices they have to produce, so the
    // expected picture does not depend on an encoder.
    struct Case {
        const char* what;
        // Width 3 matters for the last case: a row is stored in 4 bytes, so its runs of 4 fill the
        // padding byte too, and only the first 3 values show in the picture.
        int width;
        bool topDown;
        // A first byte above zero repeats the second. After a zero, 0 ends the line, 1 ends the
        // data, 2 skips by the next two bytes, and from 3 on that many literal bytes follow,
        // padded to an even count.
        QByteArray data;
        // In the first case 00 02 01 01 moves one pixel right and one row up from the bottom left,
        // and 02 07 puts two 7s there. 00 00 goes on to the top row and 01 05 writes one 5, giving
        // 5 0 0 0, then 0 7 7 0, then 0 0 0 0.
        std::vector<quint32> pixels;
    };
    // Pictures of 3 rows, top row first; the data lists the bottom row first unless top-down.
    const Case cases[] = {
        {"skip right then down",
         4,
         false,
         QByteArray("\x00\x02\x01\x01\x02\x07\x00\x00\x01\x05\x00\x01", 12),
         {5, 0, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0}},
        {"end marker after the first row",
         4,
         false,
         QByteArray("\x04\x09\x00\x00\x00\x01", 6),
         {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9}},
        {"literal run, top-down",
         4,
         true,
         QByteArray("\x00\x04\x01\x02\x03\x04\x00\x00\x04\x08\x00\x00\x04\x06\x00\x01", 16),
         {1, 2, 3, 4, 8, 8, 8, 8, 6, 6, 6, 6}},
        {"no end marker after the last pixel",
         4,
         false,
         QByteArray("\x04\x01\x00\x00\x04\x02\x00\x00\x04\x03", 10),
         {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"runs over the whole stored row, padding included",
         3,
         false,
         QByteArray("\x04\x01\x00\x00\x00\x04\x02\x02\x02\x09\x00\x00\x04\x03\x00\x01", 16),
         {3, 3, 3, 2, 2, 2, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With the falling palette index 0 is a bright grey, so a loader that left skipped pixels
        // black instead of looking up index 0 would be caught.
        BmpLayout s = paletteLayout(40, 8, c.width, 3, greyRamp(256, true), 0);
        s.compression = 1;
        s.topDown = c.topDown;
        // The hand-written data and the expected indices replace what paletteLayout generated.
        // Both are needed: one goes into the file, the other is what expectPalettePixels compares
        // with.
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
    // Each case holds the raw pixel values as the file stores them and, separately, the colours
    // they have to show, because the two differ for 16-bit files and for files with alpha.
    struct Case {
        const char* what;
        quint32 headerSize;
        int bpp;
        quint32 compression;
        // Red, green, blue and alpha masks in that order. An empty initializer gives four zeros,
        // used by the cases whose compression is 0 and which therefore carry no masks.
        std::array<quint32, 4> masks;
        std::vector<quint32> pixels;  // 3 x 2, top row first
        std::vector<QRgb> seen;
    };
    const std::vector<quint32> rgb24 = {0x102030, 0xFFFFFF, 0x000000, 0x80FF01, 0x7F7F7F, 0x0000FF};
    const std::vector<QRgb> seen24(rgb24.begin(), rgb24.end());
    // The last value is a middle grey in both 16-bit layouts. 0x4210 holds 16, 16, 16 in three
    // 5-bit fields; 0x8410 in the next list holds 16, 32, 16 because green has 6 bits there. That
    // is why both can share the expected colours of seen16.
    const std::vector<quint32> rgb555 = {0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0000, 0x4210};
    const std::vector<quint32> rgb565 = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000, 0x8410};
    const std::vector<QRgb> seen16 = {0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0x848484};
    const std::array<quint32, 4> masks565 = {0xF800, 0x07E0, 0x001F, 0};
    const std::array<quint32, 4> masks888 = {0xFF0000, 0x00FF00, 0x0000FF, 0};
    const std::array<quint32, 4> masks888a = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
    // These files carry the same colours as rgb24 with an alpha of 0x80. The expected list stays
    // seen24, which demands that the colour is neither blended nor dropped because of the alpha.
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
            // The 12-byte header stores its height without a sign and so cannot say top-down.
            if (topDown && c.headerSize == 12)
                continue;
            SCOPED_TRACE(std::string(c.what) + (topDown ? ", top-down" : ""));
            BmpLayout s;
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
            // Fatal for the test, since the pixel comparison below is meant for RGB32 pictures.
            ASSERT_EQ(image.picture().format(), QImage::Format_RGB32);
            // One index runs over the 3 x 2 picture: i % 3 is the column and i / 3 the row, so
            // pixel 4 is at (1, 1).
            for (int i = 0; i < 6; ++i) {
                const QRgb got = image.picture().pixel(i % 3, i / 3);
                const QRgb want = c.seen[static_cast<size_t>(i)];
                if (c.bpp == 16) {
                    // How 5 bits are widened to 8 is left open. The value 16 may become 0x80 or
                    // 0x84, and both give 16 again after the shift by 3. For the 6-bit green this
                    // drops the lowest file bit as well.
                    EXPECT_EQ(qRed(got) >> 3, qRed(want) >> 3) << "pixel " << i;
                    EXPECT_EQ(qGreen(got) >> 3, qGreen(want) >> 3) << "pixel " << i;
                    EXPECT_EQ(qBlue(got) >> 3, qBlue(want) >> 3) << "pixel " << i;
                } else {
                    // The values in seen have a zero alpha byte while pixel() gives opaque colours
                    // for RGB32, so the alpha is added before comparing.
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
            // Keeps the five pairs that a file can have: 1 bit uncompressed, 4 bits uncompressed
            // or RLE4, 8 bits uncompressed or RLE8.
            if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4))
                continue;
            QList<QRgb> palette = greyRamp(1 << bpp);
            // Off grey by a single step in blue, the smallest difference there is. A test for grey
            // with any tolerance, or one that looked at red and green only, would take this file
            // for a grey one.
            palette.back() = qRgb(255, 255, 254);
            BmpLayout s = paletteLayout(40, bpp, 7, 3, palette, 5);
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
            // The palette has a single entry, while even 1 bit per pixel can express index 1. At
            // depths 4 and 8 the file is short of its full palette by 15 and 255 entries.
            BmpLayout s = paletteLayout(40, bpp, 5, 2, {colour ? qRgb(250, 200, 100) : qRgb(255, 255, 255)}, 0);
            // Replaces the generated pixels so that just the indices 0 and 1 occur: 0 shows the
            // one palette colour and 1 points past it.
            s.pixels = {0, 1, 0, 1, 1, 0, 0, 1, 0, 0};
            SCOPED_TRACE(describe(s).toStdString());
            QelImage image;
            loadBytes(bmpBytes(s), image);
            // The black that stands in for missing entries is grey, so the mode still depends on
            // the one entry that the palette has.
            EXPECT_EQ(image.ColorMode(), colour ? 1 : 0);
            expectPalettePixels(image, s);
        }
}
// A small valid file to break: 8-bit grey, 5 x 3.
BmpLayout smallGrey()
{
    // The tests below rely on these numbers: a 14-byte file header, a 40-byte info header and 256
    // palette entries of 4 bytes put the pixels at byte 1078, and 3 rows of 8 stored bytes end the
    // file at 1102.
    return paletteLayout(40, 8, 5, 3, greyRamp(256), 1);
}

// Overwrites four bytes in place, lowest byte first as BMP files store numbers; 300 becomes 2C 01
// 00 00. The array has to reach at least to at + 3, and the length of the file does not change.
void setU32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

TEST_F(FileAccess, MalformedFilesFailWithWhatIsWrong)
{
    // The bytes come from a function instead of being stored, so each file is built only when its
    // case runs. The error number and a word of the message are both checked, as many different
    // faults share BadFile.
    struct Case {
        const char* what;
        std::function<QByteArray()> bytes;
        int number;
        const char* described;  // a word the description must contain
    };
    // Changes the layout before the file is built, for faults the layout can express. The inner
    // lambda keeps its own copy of the change, because the reference passed in ends before the
    // case is run.
    const auto with = [](const std::function<void(BmpLayout&)>& change) {
        return [change] {
            BmpLayout s = smallGrey();
            change(s);
            return bmpBytes(s);
        };
    };
    // Changes four bytes of a finished file and leaves the rest, so the header can disagree with
    // what follows it. Byte 14 is the header size, 30 the compression and 46 the number of palette
    // colours.
    const auto patched = [](int at, quint32 value) {
        return [at, value] {
            QByteArray b = bmpBytes(smallGrey());
            setU32(b, at, value);
            return b;
        };
    };
    // Puts the given run data into the 5 x 3 file; its rows are 8 bytes when stored, which sets
    // how far a run may go.
    const auto rle8 = [](const QByteArray& data) {
        return [data] {
            BmpLayout s = smallGrey();
            s.compression = 1;
            s.compressedData = data;
            return bmpBytes(s);
        };
    };
    // The skip cases show where the limit lies. Rising 3 rows in a picture of 3 is accepted by
    // itself and the pixel that follows is the error, while rising 4 is refused as a skip. To the
    // right a skip may not pass the 5 real pixels, though runs may fill all 8 stored bytes.
    const Case cases[] = {
        {"empty file", [] { return QByteArray(); }, QelError::BadFile, "not a BMP"},
        {"another format", [] { return QByteArray("GIF89a\x05\x00\x03\x00", 10); }, QelError::BadFile, "not a BMP"},
        {"only the signature", [] { return QByteArray("BM"); }, QelError::BadFile, "truncated"},
        {"header size 0", patched(14, 0), QelError::BadFile, "header size"},
        {"header size 39", patched(14, 39), QelError::BadFile, "header size"},
        {"OS/2 2.x header", patched(14, 64), QelError::Unsupported, "OS/2"},
        {"a V5 header size: the palette then runs past the end", patched(14, 124), QelError::BadFile, "truncated"},
        {"width 0", with([](BmpLayout& s) { s.storedWidth = 0; }), QelError::BadFile, "not possible"},
        {"negative width", with([](BmpLayout& s) { s.storedWidth = -5; }), QelError::BadFile, "not possible"},
        {"height 0", with([](BmpLayout& s) { s.storedHeight = 0; }), QelError::BadFile, "not possible"},
        {"height INT_MIN", with([](BmpLayout& s) { s.storedHeight = INT_MIN; }), QelError::BadFile, "not possible"},
        {"width beyond the limit", with([](BmpLayout& s) {
             // One pixel past the longest side, with height 1 so that the total number of pixels
             // cannot be the reason for the refusal.
             s.storedWidth = 65537;
             s.storedHeight = 1;
         }),
         QelError::TooLarge, "larger than"},
        {"2^31 pixels", with([](BmpLayout& s) {
             // Both sides are within 65536, but 65536 x 32768 is 2^31 pixels, twice the limit of
             // 2^30. The negative height checks that the limit is applied to its absolute value.
             s.storedWidth = 65536;
             s.storedHeight = -32768;
         }),
         QelError::TooLarge, "larger than"},
        {"16384 x 16384 claimed by a small file", with([](BmpLayout& s) {
             // 16384 x 16384 is 2^28 pixels and within the limit, so the size check lets it pass
             // and the length of the file has to give it away.
             s.storedWidth = 16384;
             s.storedHeight = 16384;
         }),
         QelError::BadFile, "truncated"},
        {"OS/2 header, 32768 pixels wide, claimed by a small file", with([](BmpLayout& s) {
             // This header stores the width in 16 unsigned bits. 32768 read as a signed number
             // would be negative and fail as an impossible width; the expected message is about
             // the file's end, so the width itself has to be accepted.
             s.headerSize = 12;
             s.storedWidth = 32768;
         }),
         QelError::BadFile, "ends at byte"},
        {"0 planes", with([](BmpLayout& s) { s.planes = 0; }), QelError::BadFile, "planes"},
        {"2 bits per pixel", with([](BmpLayout& s) { s.bpp = 2; }), QelError::Unsupported, "bits per pixel"},
        {"0 bits per pixel", with([](BmpLayout& s) { s.bpp = 0; }), QelError::Unsupported, "bits per pixel"},
        {"64 bits per pixel", with([](BmpLayout& s) { s.bpp = 64; }), QelError::Unsupported, "bits per pixel"},
        {"JPEG inside", patched(30, 4), QelError::Unsupported, "JPEG"},
        {"unknown compression", patched(30, 7), QelError::Unsupported, "compression"},
        {"RLE4 with 8 bits per pixel", patched(30, 2), QelError::BadFile, "compression"},
        {"bit fields with 24 bits per pixel", with([](BmpLayout& s) {
             // Bit fields go with 16 or 32 bits per pixel. The pixels are replaced by 15 zeros,
             // one for each of the 5 x 3 pixels, since the generated ones were palette indices.
             s.bpp = 24;
             s.palette = {};
             s.pixels.assign(15, 0);
             s.compression = 3;
             s.masks = {0xFF0000, 0xFF00, 0xFF, 0};
         }),
         QelError::BadFile, "compression"},
        {"empty colour mask", with([](BmpLayout& s) {
             // The green mask is zero, which leaves no bits to read green from.
             s.bpp = 32;
             s.palette = {};
             s.pixels.assign(15, 0);
             s.compression = 3;
             s.masks = {0xFF0000, 0, 0xFF, 0};
         }),
         QelError::BadFile, "mask"},
        {"16-bit colour mask wider than the pixel", with([](BmpLayout& s) {
             // The red mask covers bits 16 to 20, all above the 16 bits that a pixel has.
             s.bpp = 16;
             s.palette = {};
             s.pixels.assign(15, 0);
             s.compression = 3;
             s.masks = {0x1F0000, 0x7E0, 0x1F, 0};
         }),
         QelError::BadFile, "mask"},
        {"300 palette colours", patched(46, 300), QelError::BadFile, "palette"},
        {"pixel data past the end", with([](BmpLayout& s) { s.pixelOffset = 5000; }), QelError::BadFile,
         "past the end"},
        {"pixel data inside the palette", with([](BmpLayout& s) { s.pixelOffset = 100; }), QelError::BadFile, "inside"},
        {"pixel data offset 0", with([](BmpLayout& s) { s.pixelOffset = 0; }), QelError::BadFile, "inside"},
        {"pixel data one byte short", [] { return bmpBytes(smallGrey()).chopped(1); }, QelError::BadFile, "truncated"},
        // Rows of 5 pixels are stored in 8 bytes; runs may fill the padding, not more.
        {"repeated run past the row", rle8(QByteArray("\x09\x01\x00\x01", 4)), QelError::BadFile, "past the edge"},
        {"second run past the row", rle8(QByteArray("\x05\x01\x04\x02\x00\x01", 6)), QelError::BadFile,
         "past the edge"},
        {"literal run past the row", rle8(QByteArray("\x00\x09\x01\x02\x03\x04\x05\x06\x07\x08\x09\x00\x00\x01", 14)),
         QelError::BadFile, "past the edge"},
        {"run after the last row", rle8(QByteArray("\x00\x02\x00\x03\x01\x01\x00\x01", 8)), QelError::BadFile,
         "past the edge"},
        {"skip past the right edge", rle8(QByteArray("\x00\x02\x06\x00\x00\x01", 6)), QelError::BadFile, "skip"},
        {"skip past the last row", rle8(QByteArray("\x00\x02\x00\x04\x00\x01", 6)), QelError::BadFile, "skip"},
        {"a few bytes of compressed data for 16384 x 16384 pixels", with([](BmpLayout& s) {
             // The data is an end marker only, which is valid RLE for a picture of index 0. It is
             // refused as Unsupported because two bytes would expand to 2^28 pixels, not because
             // the data is broken.
             s.compression = 1;
             s.compressedData = QByteArray("\x00\x01", 2);
             s.storedWidth = 16384;
             s.storedHeight = 16384;
         }),
         QelError::Unsupported, "expand"},
        {"data ends without an end marker", rle8(QByteArray("\x05\x01\x00\x00", 4)), QelError::BadFile, "truncated"},
        {"literal run cut short", rle8(QByteArray("\x00\x05\x01\x02", 4)), QelError::BadFile, "truncated"},
        {"skip cut short", rle8(QByteArray("\x00\x02\x01", 3)), QelError::BadFile, "truncated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is written under the default name, which is what the last check of this loop
        // looks for in the description.
        const QelError e = loadFailure(write(c.bytes()));
        EXPECT_EQ(e.Number(), c.number) << e.what();
        EXPECT_TRUE(e.Description().contains(QLatin1StringView(c.described), Qt::CaseInsensitive)) << e.what();
        EXPECT_TRUE(e.Description().contains(QStringLiteral("in.bmp"))) << "names the file: " << e.what();
    }
}

TEST_F(FileAccess, MissingFileFolderAndNoName)
{
    struct Case {
        const char* what;
        QString path;
        int number;
        const char* described;
    };
    // The path has to exist and be a folder, so that the second case is told apart from a missing
    // file.
    QDir(dir.path()).mkdir(QStringLiteral("folder.bmp"));
    const Case cases[] = {
        {"no such file", path(QStringLiteral("missing.bmp")), QelError::FileNotFound, "no such file"},
        {"a folder", path(QStringLiteral("folder.bmp")), QelError::FileRead, "folder"},
        {"no name", QString(), QelError::InvalidArgument, "no file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the path varies here. The empty name is passed on as it is and has to be refused
        // before any file is opened.
        const QelError e = loadFailure(c.path);
        EXPECT_EQ(e.Number(), c.number);
        EXPECT_TRUE(e.Description().contains(QLatin1StringView(c.described), Qt::CaseInsensitive)) << e.what();
    }
}

// The most memory this process has held so far, in bytes.
qint64 peakMemory()
{
    // Linux gives ru_maxrss in units of 1024 bytes. It is a high-water mark that does not fall
    // when memory is released, so callers take the difference of two readings.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// Compressed data is read no further than the picture needs, whatever follows it: a 1 x 1
// RLE8 file with a 4 GiB tail (sparse, so the test costs no disc) loads at once, or is refused
// with the sizes named when its data goes on past the most that any encoding of one pixel
// takes; either way in memory of the order of the picture, not of the file.
TEST_F(FileAccess, CompressedDataIsBoundedByThePicture)
{
    struct Case {
        const char* what;
        QByteArray data;
        // Also chooses the branch of the loop: with a value the load has to succeed and show this
        // grey, without one it has to be refused.
        std::optional<int> grey;  // the pixel, or none when the file is refused
    };
    // The tail reads as zeros, and a pair of zeros is an end of line in RLE. The first two cases
    // therefore go on with endless line ends after the last row, while the third fills 16384 bytes
    // with skips of nothing before its tail.
    const Case cases[] = {
        {"a run and an end of line, then zeros", QByteArray("\x01\x05\x00\x00", 4), 5},
        {"nothing but zeros: ends of line", QByteArray(), 0},
        {"skips of nothing, then zeros", QByteArray("\x00\x02\x00\x00", 4).repeated(4096), std::nullopt},
    };
    // The conversion comes before the shift because 4 << 30 does not fit an int. The tail is
    // 4294967296 bytes.
    const qint64 tail = qint64(4) << 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout s = paletteLayout(40, 8, 1, 1, greyRamp(256), 0);
        s.compression = 1;
        s.compressedData = c.data;
        const QString file = write(bmpBytes(s), QStringLiteral("tail.bmp"));
        // Growing the file with resize writes no data, so the tail takes no room on file systems
        // that support holes and reads back as zeros.
        ASSERT_TRUE(QFile(file).resize(QFileInfo(file).size() + tail));
        const qint64 before = peakMemory();
        if (c.grey) {
            QelImage image;
            load(file, image);
            ASSERT_TRUE(image.hasPicture());
            EXPECT_EQ(image.picture().size(), QSize(1, 1));
            EXPECT_EQ(image.picture().constScanLine(0)[0], *c.grey);
        } else {
            const QelError e = loadFailure(file);
            EXPECT_EQ(e.Number(), QelError::BadFile) << e.what();
            // The message has to name both sizes: the most that the picture can need and what the
            // file offers. In the third case the latter is 16384 + 4294967296 = 4294983680 bytes.
            EXPECT_TRUE(e.Description().contains(QStringLiteral("the 22 bytes that any encoding of 1 x 1 pixels")))
                << e.what();
            EXPECT_TRUE(e.Description().contains(QString::number(c.data.size() + tail))) << e.what();
        }
        // The bound of 64 MiB is far above a one-pixel picture and far below the 4 GiB tail, so
        // ordinary allocations do not disturb the check.
        EXPECT_LT(peakMemory() - before, qint64(64) << 20) << "memory of the order of the file";
        QFile::remove(file);
    }
}

// A named pipe or a device at the path is refused for what it is, without waiting for a
// writer or reading a byte of it.
TEST_F(FileAccess, SpecialFilesAreRefusedUnread)
{
    const QString pipe = path(QStringLiteral("pipe.bmp"));
    // Mode 0600 lets this process open both ends of the pipe, which the rescue thread needs.
    // encodeName turns the path into the bytes the system call takes.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0) << std::strerror(errno);
    struct Case {
        const char* what;
        QString file;
        const char* kind;
    };
    const Case cases[] = {
        {"a named pipe", pipe, "named pipe"},
        {"a character device", QStringLiteral("/dev/zero"), "character device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Should Load wait on the pipe, a writer that comes after a while ends the wait: the
        // test then fails instead of hanging.
        std::atomic<bool> loaded = false;
        // Set only when the thread found somebody waiting on the pipe. Both flags are atomic
        // because the two threads read and write them without a lock.
        std::atomic<bool> rescued = false;
        std::thread rescue([&] {
            // Waits up to 200 times 50 ms, ten seconds in all, but looks at the flag on each turn,
            // so a normal run ends the thread within about 50 ms of the load.
            for (int i = 0; i < 200 && !loaded; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (loaded)
                return;
            // A non-blocking open for writing succeeds only while some reader has the pipe open
            // and fails at once otherwise. Success therefore means that Load sits on the pipe, and
            // closing this end lets it go on.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            rescued = fd >= 0;
            if (fd >= 0)
                ::close(fd);
        });
        const QelError e = loadFailure(c.file);
        // Has to come before the join, or the thread would run its full ten seconds. The join in
        // turn has to come before the end of the loop body, since the thread refers to variables
        // declared in it.
        loaded = true;
        rescue.join();
        EXPECT_FALSE(rescued) << "Load waited for a writer";
        EXPECT_EQ(e.Number(), QelError::FileRead) << e.what();
        EXPECT_TRUE(e.Description().contains(QStringLiteral("not a regular file"))) << e.what();
        EXPECT_TRUE(e.Description().contains(QLatin1StringView(c.kind))) << e.what();
    }
}

// The kind of a file is told by its first bytes: a BMP file loads whatever its name says, and
// a file of another kind is not taken for one because of its name.
TEST_F(FileAccess, KindIsToldByTheFirstBytesNotTheName)
{
    const BmpLayout grey = smallGrey();
    // A misleading extension, none at all, and one in capitals; the content is the same BMP file
    // each time.
    for (const char* name : {"picture.png", "picture", "PICTURE.TXT"}) {
        SCOPED_TRACE(name);
        QelImage image;
        load(write(bmpBytes(grey), QLatin1StringView(name)), image);
        expectPalettePixels(image, grey);
    }
    // The reverse case: GIF bytes under a .bmp name. The description has to show the first bytes
    // found, 47 49 46 38, next to what each known kind begins with.
    const QelError e = loadFailure(write(QByteArray("GIF89a\x05\x00\x03\x00", 10), QStringLiteral("gif.bmp")));
    EXPECT_EQ(e.Number(), QelError::BadFile);
    // Refused with what each reader looks for.
    for (const char* said : {"not a BMP, PNG, TIFF or PNM file", "47 49 46 38", "\"BM\" (BMP)",
                             "89 50 4e 47 0d 0a 1a 0a (PNG)", "\"II*\" or \"MM*\" (TIFF)", "\"P1\" to \"P6\" (PNM)"})
        EXPECT_TRUE(e.Description().contains(QLatin1StringView(said))) << said << ": " << e.what();
}

// A file cut at any byte fails and leaves the image alone; compressed data may lose its
// end-of-line and end markers after the last pixel and still give the whole picture.
TEST_F(FileAccess, TruncatedAtEveryByte)
{
    // Five layouts with different headers, so that a cut can fall into an OS/2 header, a long V5
    // header, a palette, masks, plain rows or run data.
    BmpLayout core = paletteLayout(12, 8, 5, 3, greyRamp(256, true), 2);
    BmpLayout mono = paletteLayout(40, 1, 9, 2, greyRamp(2), 3);
    BmpLayout v5 = paletteLayout(124, 4, 3, 2, greyRamp(16), 4);
    BmpLayout colour;
    colour.headerSize = 56;
    colour.bpp = 32;
    colour.compression = 3;
    colour.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    colour.width = 2;
    colour.height = 2;
    // Small numbers instead of a pattern, as the only question for this layout is whether it fails
    // at each length.
    colour.pixels = {1, 2, 3, 4};
    BmpLayout rle = paletteLayout(40, 4, 6, 2, greyRamp(16), 5);
    rle.compression = 2;
    for (const BmpLayout& s : {core, mono, v5, colour, rle}) {
        const QByteArray whole = bmpBytes(s);
        // Starts with an empty file and stops one byte short of the whole, so none of these
        // lengths is the complete file.
        for (qsizetype length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(describe(s).toStdString() + " cut to " + std::to_string(length) + " bytes");
            const QString file = write(whole.first(length));
            // The last four bytes are the end of line and the end marker. The last pixel lies
            // before them, so a file that lost 1 to 4 bytes still gives the full picture, while a
            // loss of 5 reaches the runs and has to fail.
            if (s.compression == 2 && length >= whole.size() - 4) {
                QelImage image;
                load(file, image);
                expectPalettePixels(image, s);
                continue;
            }
            const QelError e = loadFailure(file);
            EXPECT_EQ(e.Number(), QelError::BadFile) << e.what();
        }
    }
}
// Makes a black and white picture from the seed. With dirtyPadding the unused bits behind the last
// pixel are set, to show that a save clears them and does not copy them from the picture.
QImage randomBinary(int width, int height, quint32 seed, bool dirtyPadding = false)
{
    QImage mono(width, height, QImage::Format_Mono);
    // Fixes the meaning of the bits: 0 is black and 1 white. setPixel below then takes an index
    // into this table, not a colour.
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const std::vector<quint32> bits = patternPixels(width, height, 2, seed);
    // Filling before drawing is what leaves the padding set. With width 9 the bits 9 to 15 stay 1,
    // because setPixel changes only columns 0 to 8.
    mono.fill(dirtyPadding ? 1 : 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mono.setPixel(x, y, bits[static_cast<size_t>(y) * width + x]);
    return mono;
}

// Greys over the full range 0 to 255, written straight into the rows. The overload that takes a
// QSize comes from the included headers.
QImage randomGrey(int width, int height, quint32 seed)
{
    QImage grey(width, height, QImage::Format_Grayscale8);
    const std::vector<quint32> values = patternPixels(width, height, 256, seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey.scanLine(y)[x] = static_cast<uchar>(values[static_cast<size_t>(y) * width + x]);
    return grey;
}

// The grey a reader shows at (x, y), for pictures of any format.
int shownGrey(const QImage& picture, int x, int y)
{
    // Grey pictures are read directly. Others go through pixel(), which applies the colour table,
    // so two binary pictures with opposite bits and opposite tables count as equal. Of a colour
    // picture only the red channel is looked at.
    if (picture.format() == QImage::Format_Grayscale8)
        return picture.constScanLine(y)[x];
    return qRed(picture.pixel(x, y));
}

// A binary picture: a set bit is white, padding bits zero.
void expectBinaryConvention(const QImage& picture)
{
    // The table is checked as well as the format, since the same bits under a swapped table would
    // show the negative picture.
    ASSERT_EQ(picture.format(), QImage::Format_Mono);
    EXPECT_EQ(picture.color(0), qRgb(0, 0, 0));
    EXPECT_EQ(picture.color(1), qRgb(255, 255, 255));
    EXPECT_TRUE(monoPaddingClear(picture));
}

// Compares what the pictures show, not how they store it, so formats may differ. Sizes are checked
// first because want's size drives the loops over both pictures.
void expectSameGreys(const QImage& got, const QImage& want)
{
    ASSERT_EQ(got.size(), want.size());
    int wrong = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (shownGrey(got, x, y) != shownGrey(want, x, y) && ++wrong <= 3) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << shownGrey(got, x, y) << " instead of "
                              << shownGrey(want, x, y);
            }
}

// Starts with the highest byte at at + 3 and shifts it up as the lower ones come in: 36 04 00 00
// gives 0x436, which is 1078. The cast to uchar keeps bytes from 0x80 on from being extended with
// their sign.
quint32 u32At(const QByteArray& b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uchar>(b[at + i]);
    return v;
}

// A file that cannot be opened gives an empty array instead of an error of its own; the comparison
// with the expected bytes then fails in the test.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour a picture of the component's formats shows at (x, y).
QRgb shownColour(const QImage& picture, int x, int y)
{
    // Grey pictures have the one value repeated in all three channels, so that the result can be
    // compared directly with a colour that Qt's reader gives.
    if (picture.format() == QImage::Format_Grayscale8) {
        const int g = picture.constScanLine(y)[x];
        return qRgb(g, g, g);
    }
    return picture.pixel(x, y) | 0xFF000000u;
}

// Uncompressed files of every depth against Qt's own reader, which Load used before it read
// them itself: the same colours (binary pictures: white where Qt shows 128 or brighter; 16-bit
// channels in their top 5 bits), in both row orders, with grey, inverted, coloured and short
// palettes, at widths that end inside a byte, a word or a block.
TEST_F(FileAccess, UncompressedFilesAgreeWithQtsReader)
{
    // Only ever raises the limit. The setting is static and stays in force for the tests that run
    // later in the process.
    QImageReader::setAllocationLimit(qMax(QImageReader::allocationLimit(), 1024));
    std::vector<int> widths;
    for (int w = 1; w <= 33; ++w)
        widths.push_back(w);
    // Adds widths on both sides of 4096 pixels to the small ones, so that code working in blocks
    // also sees a row one pixel short of a block and one past it.
    widths.insert(widths.end(), {4095, 4096, 4097});
    enum Palette { Ramp, Inverted, Coloured, Short };
    for (int bpp : {1, 4, 8, 16, 24, 32})
        for (Palette kind : {Ramp, Inverted, Coloured, Short}) {
            // Files above 8 bits have no palette, so the other kinds would only repeat the same
            // file.
            if (bpp > 8 && kind != Ramp)
                continue;
            for (bool topDown : {false, true})
                for (int width : widths) {
                    BmpLayout s;
                    s.bpp = bpp;
                    s.width = width;
                    s.height = 3;
                    s.topDown = topDown;
                    if (bpp <= 8) {
                        s.palette = greyRamp(1 << bpp, kind == Inverted);
                        // Entry 1 exists even in the two-colour palette, so this makes a colour
                        // file at each of the three depths.
                        if (kind == Coloured)
                            s.palette[1] = qRgb(200, 30, 90);
                        // Leaves a little less than half the entries: 127 of 256, 7 of 16, and 1
                        // of 2, where the qMax prevents an empty palette. The pixels still use the
                        // full range, so many of them point past its end.
                        if (kind == Short)
                            s.palette.resize(qMax(1, s.palette.size() / 2 - 1));
                    }
                    // The 5-5-5 format of uncompressed 16-bit files uses 15 bits, hence 0x8000.
                    // For 24 and 32 bits the values stay below 2^24, which leaves the fourth byte
                    // of a 32-bit pixel zero.
                    const quint32 limit = bpp <= 8 ? 1u << bpp : bpp == 16 ? 0x8000u : 0x1000000u;
                    s.pixels = patternPixels(width, 3, limit, static_cast<quint32>(width * bpp));
                    SCOPED_TRACE(describe(s).toStdString() + " palette kind " + std::to_string(kind));
                    const QString file = write(bmpBytes(s));
                    QelImage image;
                    load(file, image);
                    // The format is named so that Qt uses its BMP reader. A reader that failed
                    // would return a null picture, which the size check below catches.
                    QImage theirs = QImageReader(file, "bmp").read();
                    // Qt hands out a short table as the file has it. Padding it with black to 2 or
                    // 256 entries gives pixels past its end the same meaning as in the component.
                    if (theirs.depth() <= 8) {  // indices beyond a short palette are black
                        QList<QRgb> table = theirs.colorTable();
                        table.resize(qsizetype(1) << theirs.depth(), qRgb(0, 0, 0));
                        theirs.setColorTable(table);
                    }
                    ASSERT_EQ(theirs.size(), QSize(width, 3));
                    ASSERT_TRUE(image.hasPicture());
                    const QImage& ours = image.picture();
                    int wrong = 0;
                    for (int y = 0; y < 3; ++y)
                        for (int x = 0; x < width; ++x) {
                            const QRgb want = theirs.pixel(x, y) | 0xFF000000u;
                            const QRgb got = shownColour(ours, x, y);
                            // Exact equality serves for most files. A binary picture has only 0
                            // and 255, so it is compared with Qt's grey cut at 128. For 16-bit
                            // files the XOR is masked with F8 in each channel, which ignores the
                            // three low bits that depend on how 5 bits are widened.
                            bool same = got == want;
                            if (ours.format() == QImage::Format_Mono)
                                same = (qRed(got) == 255) == (qRed(want) >= 128);
                            else if (bpp == 16)
                                same = ((got ^ want) & 0xF8F8F8u) == 0;
                            if (!same && ++wrong <= 3) {
                                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got
                                              << " instead of " << want;
                            }
                        }
                }
        }
}

// A file of any size within the component's limit loads, whether its rows are read straight
// into the picture or converted, and one beyond it is refused at the header with the limit
// named. Qt's reader stopped at 2^28 pixels. Sparse files: only the first stored row is
// white, the rest reads as zero bytes.
TEST_F(FileAccess, EveryFileWithinTheSizeLimitLoads)
{
    // Width and height are the numbers claimed in the header, and loads tells on which side of the
    // limit they lie.
    struct Case {
        const char* what;
        int bpp;
        int width;
        int height;
        bool topDown;
        bool loads;
        // Has a default so that only the OS/2 case needs to name its size.
        quint32 headerSize = 40;
    };
    // Each refused case breaks one rule by the smallest step. 65536 x 16384 is exactly 2^30 pixels
    // and loads, one more row does not; 65537 on either side is refused although the picture has
    // few pixels.
    const Case cases[] = {
        {"1 bit, 2^28 + 65536 pixels", 1, 65536, 4097, false, true},
        {"1 bit, 2^28 + 65536 pixels, top-down", 1, 65536, 4097, true, true},
        {"1 bit, 2^30 pixels: the limit", 1, 65536, 16384, false, true},
        {"8 bits, 2^28 + 32768 pixels", 8, 32768, 8193, true, true},
        {"4 bits, converted row by row, 2^28 + 65536 pixels", 4, 65536, 4097, false, true},
        {"OS/2 header, 40000 pixels wide", 8, 40000, 3, false, true, 12},
        {"1 bit, one row past 2^30 pixels", 1, 65536, 16385, false, false},
        {"65537 pixels wide", 1, 65537, 1, false, false},
        {"65537 pixels high", 8, 1, 65537, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A picture of 1 x 1 supplies a valid header and palette cheaply. The stored sizes then
        // override what the header says, without pixels for the large picture ever being
        // generated.
        BmpLayout s = paletteLayout(c.headerSize, c.bpp, 1, 1, greyRamp(1 << c.bpp), 0);
        s.storedWidth = c.width;
        s.storedHeight = c.topDown ? -c.height : c.height;
        QByteArray head = bmpBytes(s);
        // One pixel of 1, 4 or 8 bits is padded to a row of 4 bytes. Removing it leaves the array
        // ending just where the pixel data starts.
        head.chop(4);  // the one row of the 1 x 1 layout
        const qint64 stride = BmpHeader::strideOf(c.width, c.bpp);
        const QString name = path(QStringLiteral("large.bmp"));
        {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(head);
            // At most 4096 bytes are written, which may be only the start of a long row: 65536
            // pixels at 1 bit take 8192 bytes. That is enough, as only the first pixel of this row
            // is checked for white.
            file.write(QByteArray(static_cast<qsizetype>(qMin<qint64>(stride, 4096)), '\xFF'));
            // The file gets its full length without its data being written. The block around it
            // closes the file before it is loaded.
            ASSERT_TRUE(file.resize(head.size() + stride * c.height));
        }
        QelImage image;
        try {
            load(name, image);
        } catch (const QelError& e) {
            // An exception in a case that should load fails here. The opposite, a load that should
            // have been refused, is noticed further down by the image having a picture.
            EXPECT_FALSE(c.loads) << e.what();
            EXPECT_EQ(e.Number(), QelError::TooLarge) << e.what();
            EXPECT_TRUE(e.Description().contains(QStringLiteral("1073741824"))
                        && e.Description().contains(QStringLiteral("65536")))
                << "names the limit: " << e.what();
        }
        QFile::remove(name);
        if (!c.loads) {
            EXPECT_FALSE(image.hasPicture());
            continue;
        }
        ASSERT_TRUE(image.hasPicture());
        EXPECT_EQ(image.Bpp(), c.bpp);
        ASSERT_EQ(image.picture().size(), QSize(c.width, c.height));
        // The first stored row is the bottom one unless the file is top-down. For 4097 rows
        // bottom-up, first is 4096 and last is 0; top-down they change places. A loader that mixed
        // up the order would show black where white is expected.
        const int first = c.topDown ? 0 : c.height - 1;
        const int last = c.height - 1 - first;
        EXPECT_EQ(qRed(shownColour(image.picture(), 0, first)), 255) << "the first stored row";
        EXPECT_EQ(qRed(shownColour(image.picture(), c.width - 1, last)), 0) << "the last stored row";
    }
}

// Binary and grey pictures of every width up to 33 are written as 1- and 8-bit files with
// black-to-white palettes and zero padding, and read back the same by Qt's reader and ours.
TEST_F(FileAccess, SaveWritesBinaryAndGreyFilesThatReadersAgreeOn)
{
    for (bool binary : {true, false})
        for (int width = 1; width <= 33; ++width) {
            SCOPED_TRACE((binary ? "binary, width " : "grey, width ") + std::to_string(width));
            QelImage image;
            // Binary sources come with their padding bits set, so the zero padding found in the
            // file below has to be the work of Save.
            const QImage source = binary ? randomBinary(width, 3, static_cast<quint32>(width), true)
                                         : randomGrey(width, 3, static_cast<quint32>(width));
            image.setPicture(source, binary ? 1 : 8, 0);
            const QString file = path(QStringLiteral("out.bmp"));
            access.setFileName(file);
            access.Save(image);

            const QByteArray bytes = fileBytes(file);
            const int depth = binary ? 1 : 8;
            const int colours = 1 << depth;
            const qsizetype stride = BmpHeader::strideOf(width, depth);
            // The size follows from 54 header bytes, 4 per palette entry and three padded rows. A
            // width of 9 gives 54 + 8 + 12 = 74 bytes for binary and 54 + 1024 + 36 = 1114 for
            // grey.
            ASSERT_EQ(bytes.size(), 54 + 4 * colours + stride * 3);
            EXPECT_EQ(u32At(bytes, 10), 54u + 4u * static_cast<quint32>(colours)) << "pixel offset";
            EXPECT_EQ(u32At(bytes, 14), 40u) << "header size";
            EXPECT_EQ(static_cast<uchar>(bytes[28]), depth);
            for (int i = 0; i < colours; ++i) {
                // Spreads the palette evenly from black to white: 0 and 255 for two colours, and i
                // itself for 256. Multiplying by 0x010101 puts the grey into the blue, green and
                // red bytes and leaves the fourth one zero.
                const int g = i * 255 / (colours - 1);
                EXPECT_EQ(u32At(bytes, 54 + 4 * i), static_cast<quint32>(g * 0x010101)) << "palette entry " << i;
            }
            for (int row = 0; row < 3; ++row) {
                const qsizetype start = 54 + 4 * colours + row * stride;
                // Counts in bits for both depths. A grey row of 9 pixels uses 72 of its 96 stored
                // bits, so bits 72 to 95 have to be zero; the break keeps it to one message per
                // row.
                for (qint64 bit = qint64(width) * depth; bit < stride * 8; ++bit)
                    if (MonoRow::bit(reinterpret_cast<const uchar*>(bytes.constData()) + start,
                                     static_cast<int>(bit))) {
                        ADD_FAILURE() << "padding bit " << bit << " of row " << row << " is set";
                        break;
                    }
            }

            // Qt opens the file by itself, so this also shows that another reader accepts it.
            // Loading through the component comes after that, so an error made alike in Save and
            // Load would still be seen.
            expectSameGreys(QImage(file), source);
            QelImage back;
            load(file, back);
            EXPECT_EQ(back.Bpp(), depth);
            EXPECT_EQ(back.ColorMode(), 0);
            expectSameGreys(back.picture(), source);
            if (binary) {
                expectBinaryConvention(back.picture());
            }
        }
}

// ImageMagick's convert, when it is there: the pixels of a file as another reader sees them.
class ImageMagick : public FileAccess {
protected:
    // A skip in SetUp keeps the test body from running, so the tests can use convert without
    // checking for it.
    void SetUp() override
    {
        convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
        if (convert.isEmpty())
            GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/install-deps test adds it)";
    }

    bool run(const QStringList& arguments, QByteArray* out = nullptr) const
    {
        // The arguments go to the program as a list and not through a shell, so spaces or special
        // characters in a path need no quoting.
        QProcess process;
        process.start(convert, arguments);
        // Covers a program that did not start or took more than 30 seconds, one that crashed, and
        // one that reported an error. The standard error text goes into the failure message in
        // each case.
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            ADD_FAILURE() << "convert " << arguments.join(' ').toStdString() << ": "
                          << process.readAllStandardError().toStdString();
            return false;
        }
        if (out)
            *out = process.readAllStandardOutput();
        return true;
    }

    // The file's pixels as ImageMagick reads them (through a binary PPM).
    QImage read(const QString& file) const
    {
        // The picture comes through standard output instead of a second file. The option for depth
        // 8 gives one byte per channel, which the check for the maximum 255 confirms before the
        // pixels are read.
        QByteArray ppm;
        if (!run({file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("ppm:-")}, &ppm))
            return {};
        QList<QByteArray> fields;
        qsizetype at = 0;
        // Collects the four words of the PPM header: the kind, width, height and maximum,
        // separated by any amount of white space. The bounds checks stop it at the end of output
        // that is cut short.
        while (fields.size() < 4 && at < ppm.size()) {
            while (at < ppm.size() && std::isspace(static_cast<uchar>(ppm[at])))
                ++at;
            const qsizetype start = at;
            while (at < ppm.size() && !std::isspace(static_cast<uchar>(ppm[at])))
                ++at;
            fields.append(ppm.mid(start, at - start));
        }
        // Exactly one white space byte separates the header from the pixels. Skipping more would
        // be wrong, because a pixel byte may itself have the value of a space or a line end.
        ++at;
        if (fields.size() != 4 || fields[0] != "P6" || fields[3] != "255") {
            ADD_FAILURE() << "not a PPM from convert";
            return {};
        }
        const int width = fields[1].toInt();
        const int height = fields[2].toInt();
        // Computed as qsizetype so that a large picture does not overflow an int. The check comes
        // before the picture is filled because the loop below reads three bytes per pixel without
        // looking at the end.
        if (ppm.size() - at < qsizetype(width) * height * 3) {
            ADD_FAILURE() << "short PPM from convert";
            return {};
        }
        QImage picture(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, at += 3)
                picture.setPixel(x, y,
                                 qRgb(static_cast<uchar>(ppm[at]), static_cast<uchar>(ppm[at + 1]),
                                      static_cast<uchar>(ppm[at + 2])));
        return picture;
    }

    // Path of the program, set by SetUp; run starts it.
    QString convert;
};

// Files that ImageMagick writes, of each kind it can, read as ImageMagick itself reads them.
TEST_F(ImageMagick, ReadsFilesThatImageMagickWrites)
{
    // A PGM file is simple enough to write by hand, so the source does not depend on the BMP code
    // under test.
    const QString source = path(QStringLiteral("source.pgm"));
    {
        QFile pgm(source);
        ASSERT_TRUE(pgm.open(QIODevice::WriteOnly));
        const QImage grey = randomGrey(37, 5, 9);
        pgm.write("P5\n37 5\n255\n");
        // Writes 37 bytes per row and not the whole scan line, which QImage pads to 40 bytes; PGM
        // rows have no padding.
        for (int y = 0; y < 5; ++y)
            pgm.write(reinterpret_cast<const char*>(grey.constScanLine(y)), 37);
    }
    // The last four fields state what the file should be, so the test also finds out when another
    // version of the program writes a different kind and the case no longer covers what it names.
    struct Case {
        const char* options;
        const char* type;
        int bpp;
        int colorMode;
        quint32 headerSize;
        quint32 compression;
    };
    const Case cases[] = {
        {"-type Palette -compress none", "BMP3", 8, 0, 40, 0},
        {"-type Palette", "BMP3", 8, 0, 40, 1},
        {"-type Palette", "BMP", 8, 0, 124, 1},
        {"-type Palette", "BMP2", 8, 0, 12, 0},
        {"-type Palette -colors 16 -compress none", "BMP3", 4, 0, 40, 0},
        {"-type Bilevel", "BMP3", 1, 0, 40, 0},
        {"-type Bilevel", "BMP", 1, 0, 108, 0},
        {"-type Bilevel", "BMP2", 1, 0, 12, 0},
        {"-type TrueColor", "BMP3", 24, 1, 40, 0},
        {"-type TrueColorAlpha", "BMP", 32, 1, 124, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + c.type);
        const QString file = path(QStringLiteral("magick.bmp"));
        QStringList arguments{source};
        // The options hold no spaces of their own, so splitting there gives one argument each.
        arguments += QString::fromLatin1(c.options).split(' ');
        // ImageMagick takes the prefix before the colon as the format to write. BMP2, BMP3 and BMP
        // lead to the different header sizes listed in the cases.
        arguments += QStringLiteral("%1:%2").arg(QLatin1StringView(c.type), file);
        ASSERT_TRUE(run(arguments));
        const QByteArray bytes = fileBytes(file);
        // The header fields read below end at byte 33, so the array has to be longer than that
        // before they are looked at.
        ASSERT_GT(bytes.size(), 34);
        EXPECT_EQ(u32At(bytes, 14), c.headerSize) << "the writer made another kind of file than expected";
        // The 12-byte header ends at byte 26 and has no compression field; bytes 30 to 33 belong
        // to the palette or pixels there.
        if (c.headerSize != 12) {
            EXPECT_EQ(u32At(bytes, 30), c.compression) << "the writer made another kind of file than expected";
        }

        QelImage image;
        load(file, image);
        EXPECT_EQ(image.Bpp(), c.bpp);
        EXPECT_EQ(image.ColorMode(), c.colorMode);
        // Both sides read the same file, so what is compared is two readers and not the source
        // picture. For the colour cases this looks at the red channel, and their source is grey.
        expectSameGreys(image.picture(), read(file));
    }
}

// Saved files as ImageMagick sees them.
TEST_F(ImageMagick, ReadsWhatSaveWrites)
{
    // Widths around 8 and 32 pixels, where a binary row ends inside a byte, at a byte or at a
    // 4-byte boundary. The picture read back is colour, which expectSameGreys accepts.
    for (bool binary : {true, false})
        for (int width : {1, 7, 8, 9, 31, 32, 33}) {
            SCOPED_TRACE((binary ? "binary, width " : "grey, width ") + std::to_string(width));
            QelImage image;
            const QImage source = binary ? randomBinary(width, 4, 7) : randomGrey(width, 4, 7);
            image.setPicture(source, binary ? 1 : 8, 0);
            const QString file = path(QStringLiteral("saved.bmp"));
            access.setFileName(file);
            access.Save(image);
            expectSameGreys(read(file), source);
        }
}

// Files that Qt's own writer makes.
TEST_F(FileAccess, ReadsFilesThatQtWrites)
{
    QImage inverted = randomBinary(13, 4, 3);
    // The bits stay and only their meaning is swapped, so the picture shows the negative. The
    // loader has to turn the bits over to keep white as the set bit, which expectBinaryConvention
    // checks below.
    inverted.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // Gives a picture with a palette of greys, which Qt's writer stores as a palette file that has
    // to come back as grey and not as colour.
    QImage indexed = randomGrey(13, 4, 5).convertToFormat(QImage::Format_Indexed8);
    QImage colour(13, 4, QImage::Format_RGB32);
    colour.fill(qRgb(10, 200, 30));
    struct Case {
        const char* what;
        QImage picture;
        int bpp;
        int colorMode;
    };
    const Case cases[] = {
        {"binary", randomBinary(13, 4, 2), 1, 0},
        {"binary with the palette white, black", inverted, 1, 0},
        {"grey", randomGrey(13, 4, 4), 8, 0},
        {"indexed grey", indexed, 8, 0},
        {"colour", colour, 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("qt.bmp"));
        QImageWriter writer(file, "bmp");
        ASSERT_TRUE(writer.write(c.picture)) << writer.errorString().toStdString();
        QelImage image;
        load(file, image);
        EXPECT_EQ(image.Bpp(), c.bpp);
        EXPECT_EQ(image.ColorMode(), c.colorMode);
        if (c.colorMode == 0) {
            expectSameGreys(image.picture(), c.picture);
            if (c.bpp == 1) {
                expectBinaryConvention(image.picture());
            }
        } else {
            // The colour picture has a single colour, so one pixel in the far corner of the 13 x 4
            // picture is enough.
            EXPECT_EQ(image.picture().pixel(12, 3), qRgb(10, 200, 30));
        }
    }
}

// Lets writes to any file fail beyond a size, as a full disc would, even for root.
class FileSizeLimit {
public:
    // Lowers the limit of the whole process until the object is destroyed, so it has to live no
    // longer than the save under test.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // By default the signal sent at the limit ends the process. Once it is ignored, the write
        // returns an error instead, which is what the test needs. It has to be in place before the
        // limit is lowered.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit changes. The hard limit stays, and so the old value can be put back
        // without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in the reverse order: the limit is lifted while the signal is still ignored, so
        // no write in between can end the process.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the settings a second time, at a moment when they may have been changed
    // again.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(FileAccess, FailedSaveLeavesWhatWasThere)
{
    const QByteArray before = "the file that was there";
    QelImage grey;
    grey.setPicture(randomGrey(300, 200, 1), 8, 0);
    QelImage colour;
    colour.setPicture(QImage(4, 4, QImage::Format_RGB32), 24, 1);
    QelImage empty;
    QDir(dir.path()).mkdir(QStringLiteral("folder.bmp"));
    // The temporary QFile creates an empty file and closes it at once. With something inside, the
    // folder shows whether a save removed or emptied it, which the last check of the test looks
    // at.
    QFile(path(QStringLiteral("folder.bmp/inside"))).open(QIODevice::WriteOnly);

    struct Case {
        const char* what;
        // A reference, so several cases share one image; the images are declared before the table
        // and outlive it.
        const QelImage& image;
        QString file;
        int number;
        bool existing;
        bool fullDisc;
    };
    const Case cases[] = {
        {"image without a picture", empty, path(QStringLiteral("a.bmp")), QelError::NoPicture, false, false},
        {"image without a picture, over a file", empty, path(QStringLiteral("b.bmp")), QelError::NoPicture, true,
         false},
        {"colour image", colour, path(QStringLiteral("c.bmp")), QelError::WrongFormat, true, false},
        {"no file name", grey, QString(), QelError::InvalidArgument, false, false},
        {"a folder at the path", grey, path(QStringLiteral("folder.bmp")), QelError::FileWrite, false, false},
        {"a folder that does not exist", grey, path(QStringLiteral("nowhere/d.bmp")), QelError::FileWrite, false,
         false},
        {"disc full, over a file", grey, path(QStringLiteral("e.bmp")), QelError::FileWrite, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // write takes a name inside the test folder, so only the last part of the case's path is
        // passed on.
        if (c.existing)
            write(before, QFileInfo(c.file).fileName());
        // Listed after the old file is in place and before the save, so that the later comparison
        // sees only what the save itself added or removed.
        const QStringList entriesBefore = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        access.setFileName(c.file);
        try {
            // The object is built inside the optional because it cannot be copied. It is declared
            // within the try block, so an exception lifts the limit before the handler runs. The
            // grey picture needs 54 + 1024 + 60000 = 61078 bytes, well past the 4096 allowed.
            const std::optional<FileSizeLimit> limit =
                c.fullDisc ? std::optional<FileSizeLimit>(std::in_place, 4096) : std::nullopt;
            access.Save(c.image);
            ADD_FAILURE() << "the save succeeded";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), c.number) << e.what();
            EXPECT_FALSE(e.Description().isEmpty());
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entriesBefore)
            << "no file is added or left behind";
        if (c.existing) {
            EXPECT_EQ(fileBytes(c.file), before);
        }
    }
    // The folder case has to fail without touching what the folder contains.
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("folder.bmp/inside"))));
}

// The file Save writes for a binary or grey picture, built byte by byte apart from it.
QByteArray expectedFile(const QImage& picture)
{
    // The stored bit serves as the palette index, which is right only for pictures whose table is
    // black, white, as the binary sources here are. Reading pixel by pixel leaves out the padding,
    // so its state in the picture cannot reach the expected bytes.
    const bool binary = picture.format() == QImage::Format_Mono;
    BmpLayout s;
    s.bpp = binary ? 1 : 8;
    s.width = picture.width();
    s.height = picture.height();
    s.palette = greyRamp(binary ? 2 : 256);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            s.pixels.push_back(binary ? (monoBit(picture, x, y) ? 1 : 0) : picture.constScanLine(y)[x]);
    return bmpBytes(s);
}

// Every name the folder takes is saved, up to the longest, of characters of one byte or of
// several: the private name the new file has before the rename keeps within the folder's
// limit. A name longer than that fails with the system's reason and leaves nothing.
TEST_F(FileAccess, SavesUnderEveryNameTheFolderTakes)
{
    // The limit counts bytes and not characters, and it is asked of the folder because it depends
    // on the file system.
    const long longest = ::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(longest, 16);
    // Makes a name of exactly the given number of bytes. For 255 bytes and a character of 4 bytes,
    // 251 bytes remain before the extension: 62 characters fill 248, and three letters a in front
    // make up the rest.
    const auto named = [](qsizetype bytes, const QString& character) {
        const QString end = QStringLiteral(".bmp");
        const qsizetype size = character.toUtf8().size();
        const qsizetype repeats = (bytes - end.size()) / size;
        return QString(static_cast<int>(bytes - end.size() - repeats * size), u'a') + character.repeated(repeats) + end;
    };
    QStringList names;
    // Six lengths up to the limit. A temporary name made by adding to the file's name would pass
    // the limit for these, and so would fail where the name itself is allowed.
    for (qsizetype bytes = longest - 5; bytes <= longest; ++bytes)
        names << named(bytes, QStringLiteral("n"));
    // Characters of two and four bytes, so that shortening the private name by a fixed number of
    // bytes would cut through one of them. The last name is three bytes shorter, which shifts
    // where such a cut falls.
    names << named(longest, QStringLiteral("\u00e9")) << named(longest, QStringLiteral("\U0001F600"))
          << named(longest - 3, QStringLiteral("\U0001F600"));
    QelImage image;
    image.setPicture(randomBinary(13, 5, 3), 1, 0);
    for (const QString& name : names) {
        SCOPED_TRACE(std::to_string(name.toUtf8().size()) + " bytes: " + name.toStdString());
        ASSERT_LE(name.toUtf8().size(), longest);
        access.setFileName(path(name));
        try {
            access.Save(image);
        } catch (const QelError& e) {
            ADD_FAILURE() << e.what();
        }
        // The list has to hold this name alone, so a private file left behind would be seen, and
        // so would a name changed on its way to the disc.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{name});
        EXPECT_EQ(fileBytes(path(name)), expectedFile(image.picture()));
        // Leaves the folder empty for the next name, as the comparison above expects just one
        // entry.
        QFile::remove(path(name));
    }
    // One byte past the limit, the smallest name that has to fail.
    access.setFileName(path(named(longest + 1, QStringLiteral("n"))));
    try {
        access.Save(image);
        ADD_FAILURE() << "a name longer than the folder takes was saved";
    } catch (const QelError& e) {
        EXPECT_EQ(e.Number(), QelError::FileWrite);
        EXPECT_TRUE(e.Description().contains(QLatin1StringView(std::strerror(ENAMETOOLONG)))) << e.what();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Saves onto a real full or read-only disc: the save fails with the system's reason, the file
// that was there stays byte for byte and nothing is left beside it; with just enough room it
// succeeds and the file is whole. A save a few blocks short used to report success and leave
// a torn file.
TEST_F(FileAccess, SaveOnAFullOrReadOnlyDisc)
{
    if (const QString why = PrivateDisc::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QelImage image;
    image.setPicture(randomBinary(1000, 300, 8), 1, 0);  // a file of 38462 bytes: ten blocks
    const QByteArray saved = expectedFile(image.picture());
    // Rounds the file size up to whole blocks, since a file takes its last block entirely even if
    // it fills only part of it. The 38462 bytes therefore count as ten blocks.
    const qint64 needed = (saved.size() + PrivateDisc::Block - 1) / PrivateDisc::Block * PrivateDisc::Block;
    const QByteArray before = "the file that was there";
    struct Case {
        const char* what;
        qint64 free;
        bool readOnly;
        bool existing;
        // Also tells the expected outcome: a null pointer stands for a save that has to succeed.
        const char* reason;  // the system's words, or none for a save that succeeds
    };
    // A save over a file needs the same free space as a new one, because the old file keeps its
    // block until the new one is complete. The read-only cases have twice the room needed, so
    // space cannot be what stops them.
    const Case cases[] = {
        {"full to the last block, over a file", 0, false, true, "No space left on device"},
        {"full to the last block, a new file", 0, false, false, "No space left on device"},
        {"two blocks short, over a file", needed - 2 * PrivateDisc::Block, false, true, "No space left on device"},
        {"one block short, a new file", needed - PrivateDisc::Block, false, false, "No space left on device"},
        {"just enough room, over a file", needed, false, true, nullptr},
        {"just enough room, a new file", needed, false, false, nullptr},
        {"read-only, over a file", 2 * needed, true, true, "Read-only file system"},
        {"read-only, a new file", 2 * needed, true, false, "Read-only file system"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder and a small disc of its own, so no room used by one case is
        // missing in the next.
        const QString folder = path(QStringLiteral("disc%1").arg(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        PrivateDisc disc(folder, 64 * PrivateDisc::Block);
        ASSERT_TRUE(disc.mounted()) << disc.error().toStdString();
        const QString file = folder + QStringLiteral("/image.bmp");
        // The old file is written before the free space is set, so its block is already taken and
        // does not eat into the amount the case asks for. The braces close it first, which brings
        // its data out of the buffer.
        if (c.existing) {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        ASSERT_TRUE(disc.leaveFree(c.free)) << "free: " << disc.freeBytes();
        // Comes last of the preparations, as nothing could be written afterwards.
        if (c.readOnly) {
            ASSERT_TRUE(disc.makeReadOnly());
        }
        const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

        access.setFileName(file);
        try {
            access.Save(image);
            EXPECT_EQ(c.reason, nullptr) << "the save succeeded";
        } catch (const QelError& e) {
            EXPECT_NE(c.reason, nullptr) << e.what();
            EXPECT_EQ(e.Number(), QelError::FileWrite) << e.what();
            if (c.reason) {
                EXPECT_TRUE(e.Description().contains(QLatin1StringView(c.reason))) << e.what();
            }
            EXPECT_TRUE(e.Description().contains(file)) << "names the file: " << e.what();
        }
        QStringList entriesAfter = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // A successful save of a new file adds just this one entry. Taking it out lets all cases
        // be compared with the same earlier list.
        if (!c.reason && !c.existing)
            entriesAfter.removeOne(QStringLiteral("image.bmp"));
        EXPECT_EQ(entriesAfter, entriesBefore) << "no file is left behind";
        if (!c.reason) {
            EXPECT_EQ(fileBytes(file), saved) << "the file is whole";
        } else if (c.existing) {
            EXPECT_EQ(fileBytes(file), before) << "the file that was there is kept";
        }
    }
}

// A save killed (SIGKILL) at each of its steps, with strace stopping it at the chosen system
// call: before the rename the file that was there is whole, after it the new one. Killed
// while writing, nothing is left beside it; killed between naming the new file and the rename,
// the complete new file is left under its private name (`image.bmp.` and six letters).
TEST_F(FileAccess, SaveKilledAtEachStep)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed (scripts/install-deps test adds it)";
    // Rows of 1001 pixels have a tail each, so that the file takes several writev calls.
    const QStringList size{QStringLiteral("1001"), QStringLiteral("3000")};
    // Runs the program to its end and tells whether it exited normally with code 0. Used both for
    // the plain save and for the one under strace, where a kill has to make it false.
    const auto save = [&](const QString& program, const QStringList& arguments) {
        QProcess child;
        child.start(program, arguments);
        EXPECT_TRUE(child.waitForFinished(60000)) << "the save did not end";
        return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    };
    const QString reference = path(QStringLiteral("reference.bmp"));
    // A run without strace first: it shows that the helper program works at all, and its file is
    // the standard for the complete new content.
    ASSERT_TRUE(save(QStringLiteral(QEL_SAVE_CHILD), QStringList{reference} + size));
    const QByteArray fresh = fileBytes(reference);
    // A row of 1001 pixels at 1 bit takes 126 bytes, padded to 128, so 3000 rows alone are 384000
    // bytes. This makes sure the file is large enough to be written in several calls.
    ASSERT_GT(fresh.size(), 3000 * 128);
    const QByteArray before = "the file that was there";

    struct Case {
        const char* what;
        // The rename may go through any of three system calls depending on the C library, so all
        // of them are listed for that case.
        const char* calls;  // strace's names of the system call stopped
        int when;           // its first, second, ... call
        bool replaced;
        bool leftNamed;
    };
    // The table follows the order of a save: write, sync the file, give it a name, rename it over
    // the old one, sync the folder. Until linkat the new file has no name, so a kill before that
    // leaves nothing behind. The second fsync is the folder's and comes after the rename.
    const Case cases[] = {
        {"at the first write", "writev", 1, false, false},
        {"in the middle of the writes", "writev", 3, false, false},
        {"before the file is synced", "fsync", 1, false, false},
        {"before the file is named", "linkat", 1, false, false},
        {"before the rename", "rename,renameat,renameat2", 1, false, true},
        {"before the folder is synced", "fsync", 2, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = path(QStringLiteral("killed%1").arg(++n));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString file = folder + QStringLiteral("/image.bmp");
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        // For the second case this reads inject=writev:signal=KILL:when=3, which makes strace kill
        // the program at its third writev.
        const QString inject =
            QStringLiteral("inject=%1:signal=KILL:when=%2").arg(QLatin1StringView(c.calls)).arg(c.when);
        // Expected to be false: a save that ends normally never came to the chosen call, and the
        // state of the files would then prove nothing. strace's own report is sent to /dev/null.
        EXPECT_FALSE(save(strace, QStringList{QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                              QStringLiteral("-e"), inject, QStringLiteral(QEL_SAVE_CHILD), file}
                                      + size))
            << "the save was not stopped";
        EXPECT_EQ(fileBytes(file), c.replaced ? fresh : before) << "the file is torn";
        // Hidden files are included, so a leftover whose name begins with a dot would be found as
        // well.
        QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        left.removeOne(QStringLiteral("image.bmp"));
        if (c.leftNamed) {
            ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^image\\.bmp\\.[A-Za-z0-9]{6}$")).match(left[0]).hasMatch());
            EXPECT_EQ(fileBytes(folder + '/' + left[0]), fresh) << "the file left is the new one, whole";
        } else {
            EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        }
    }
}

// Save writes the same bytes as a writer built apart from it: headers, palette, rows bottom-up
// with zeroed padding, at widths that end inside a byte or a word.
TEST_F(FileAccess, SaveWritesExactlyTheExpectedBytes)
{
    // The widths lie around 8, 16, 32 and 4096 pixels. In a binary row these are the places where
    // the last byte, the last 4-byte group or a larger block is filled exactly, just missed or
    // just passed.
    for (bool binary : {true, false})
        for (int width : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 4095, 4096, 4097})
            for (bool dirtyPadding : {false, true}) {
                // Only randomBinary can set padding bits, so the grey picture would be the same
                // one twice.
                if (dirtyPadding && !binary)
                    continue;
                SCOPED_TRACE((binary ? "binary, width " : "grey, width ") + std::to_string(width)
                             + (dirtyPadding ? ", padding bits set in the picture" : ""));
                const QImage source = binary ? randomBinary(width, 5, static_cast<quint32>(width), dirtyPadding)
                                             : randomGrey(width, 5, static_cast<quint32>(width));
                QelImage image;
                image.setPicture(source, binary ? 1 : 8, 0);
                const QString file = path(QStringLiteral("exact.bmp"));
                access.setFileName(file);
                access.Save(image);
                // The expected bytes come from the source's pixels alone. The files with clean and
                // with dirty padding therefore have to be identical.
                EXPECT_EQ(fileBytes(file), expectedFile(source));
            }
}

// Every kind of reason a load or save fails for, in words a user can act on: the file, and
// what is wrong with it: the field and its bytes, where the file ends, the limit, or the
// system's own words.
TEST_F(FileAccess, FailureDescriptionsNameTheFileAndTheFact)
{
    // Returns the bytes at once, unlike the helper of the same name in the test of malformed
    // files, which returns a function.
    const auto patched = [](int at, quint32 value) {
        QByteArray b = bmpBytes(smallGrey());
        setU32(b, at, value);
        return b;
    };
    // The number of planes at byte 26 and the bits per pixel at byte 28 are two bytes each.
    // Writing four bytes at 26 would change both fields and blur which of them the message is
    // about.
    const auto twoBytes = [](int at, quint16 value) {
        QByteArray b = bmpBytes(smallGrey());
        b[at] = static_cast<char>(value & 0xFF);
        b[at + 1] = static_cast<char>(value >> 8);
        return b;
    };
    BmpLayout rle = smallGrey();
    rle.compression = 1;
    // The pixel data starts at byte 1078. After the end of line in the first two bytes the run of
    // 9 is at 1080, the position the message has to name; 9 is one more than the 8 stored bytes of
    // a row.
    rle.compressedData = QByteArray("\x00\x00\x09\x01\x00\x01", 6);  // the second row's run is too long
    BmpLayout huge = smallGrey();
    huge.storedWidth = 65536;
    huge.storedHeight = 65536;
    QDir(dir.path()).mkdir(QStringLiteral("folder.bmp"));
    QelImage binary;
    binary.setPicture(randomBinary(9, 2, 1), 1, 0);
    QelImage colour;
    colour.setPicture(QImage(2, 2, QImage::Format_RGB32), 24, 1);
    const QelImage empty;

    struct Case {
        const char* what;
        // An empty array is a value too and gives an empty file to load. Only nullopt means that
        // no file is written.
        std::optional<QByteArray> bytes;  // loads these; otherwise saves the image
        const QelImage* image;
        QString file;
        QStringList facts;
    };
    const QString in = path(QStringLiteral("in.bmp"));
    const QString nowhere = path(QStringLiteral("nowhere"));
    // The positions follow from the file's layout. Cutting 3 bytes from the 1102 leaves 1099, and
    // both numbers have to appear; a pixel offset of 60 falls into the palette, which begins at
    // byte 54.
    const Case cases[] = {
        {"no such file", std::nullopt, nullptr, path(QStringLiteral("missing.bmp")), {"There is no such file"}},
        {"a folder", std::nullopt, nullptr, path(QStringLiteral("folder.bmp")), {"folder, not a file"}},
        {"an empty file", QByteArray(), nullptr, in, {"not a BMP, PNG, TIFF or PNM file", "empty"}},
        {"another format", QByteArray("GIF89a", 6), nullptr, in, {"not a BMP, PNG", "47 49 46 38", "\"BM\""}},
        {"a header size of no header", patched(14, 39), nullptr, in, {"header size", "bytes 14 to 17", "is 39"}},
        {"no colour planes", twoBytes(26, 0), nullptr, in, {"0 colour planes", "bytes 26 to 27"}},
        {"2 bits per pixel", twoBytes(28, 2), nullptr, in, {"2 bits per pixel", "bytes 28 to 29"}},
        {"an unknown compression", patched(30, 9), nullptr, in, {"compression 9", "bytes 30 to 33"}},
        {"pixel data inside the palette", patched(10, 60), nullptr, in, {"starts at byte 60", "bytes 10 to 13"}},
        {"the file ends early", bmpBytes(smallGrey()).chopped(3), nullptr, in, {"ends at byte 1099 of the 1102"}},
        {"beyond the size limit", bmpBytes(huge), nullptr, in, {"65536 x 65536", "1073741824"}},
        {"a compressed run past the row", bmpBytes(rle), nullptr, in, {"at byte 1080", "past the edge"}},
        {"an image without a picture", std::nullopt, &empty, path(QStringLiteral("out.bmp")), {"no picture"}},
        {"a colour image", std::nullopt, &colour, path(QStringLiteral("out.bmp")), {"not colour ones"}},
        {"a folder that does not exist",
         std::nullopt,
         &binary,
         nowhere + QStringLiteral("/out.bmp"),
         {"No such file or directory", QDir::toNativeSeparators(nowhere)}},
        {"a folder where the file goes", std::nullopt, &binary, path(QStringLiteral("folder.bmp")), {"Is a directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes to in.bmp, which is also the path these cases name.
        if (c.bytes)
            write(*c.bytes);
        access.setFileName(c.file);
        try {
            if (c.image) {
                access.Save(*c.image);
            } else {
                QelImage image;
                access.Load(image);
            }
            ADD_FAILURE() << "it succeeded";
        } catch (const QelError& e) {
            // The path has to stand at the very beginning, followed by a colon, in the notation of
            // the platform.
            EXPECT_TRUE(e.Description().startsWith(QDir::toNativeSeparators(c.file) + QStringLiteral(": ")))
                << "names the file first: " << e.what();
            for (const QString& fact : c.facts)
                EXPECT_TRUE(e.Description().contains(fact)) << "says \"" << fact.toStdString() << "\": " << e.what();
        }
    }
}

// Files of one size loaded in turn into an image whose picture another image shares (the
// workbench's load buffer and the view's grey image) reuse the picture before last instead
// of fresh memory; the pixels are each file's own, and a failed load still leaves the
// picture as it was.
TEST_F(FileAccess, LoadsOfOneSizeAlternateBetweenTwoBuffers)
{
    // temp is loaded again and again, and after each load its picture is passed on to view.
    QelImage temp;
    QelImage view;
    // Only the addresses are kept, to be compared with each other; the memory behind them may
    // since hold another picture.
    std::vector<const uchar*> buffers;
    for (quint32 seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE("file " + std::to_string(seed));
        BmpLayout s = paletteLayout(40, 8, 300, 200, greyRamp(256), seed);
        // The even files are top-down, so a reused buffer is filled from both row orders and
        // leftovers of an older picture would show.
        s.topDown = seed % 2 == 0;
        load(write(bmpBytes(s)), temp);
        expectPalettePixels(temp, s);
        // From here on view shares the picture just loaded, so the next load must not write into
        // that memory. The first buffer becomes free again only when view has moved on to the
        // second picture, which is why the third load can take it and the fourth goes back to the
        // second.
        temp.CopyTo(view);
        buffers.push_back(temp.picture().constBits());
    }
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_EQ(buffers[2], buffers[0]) << "the third load reuses the first picture's memory";
    EXPECT_EQ(buffers[3], buffers[1]);

    // A deep copy. A plain assignment would share the memory with temp and could not show a change
    // made to that memory directly.
    const QImage before = temp.picture().copy();
    // Header and palette are complete and only the last byte of pixels is missing, so the fault
    // lies as late in the file as possible.
    const QByteArray cut = bmpBytes(paletteLayout(40, 8, 300, 200, greyRamp(256), 5)).chopped(1);
    EXPECT_THROW(load(write(cut), temp), QelError);
    EXPECT_EQ(temp.picture(), before);
    EXPECT_EQ(view.picture(), before);
}

// A file whose stored rows are its grey picture's is handed over a band at a time, every row
// once and as Load reads it, in either row order and across several bands; every other file is
// left to Load unread, and a file that cannot be read fails as Load fails.
TEST_F(FileAccess, GreyRowsAreHandedOverBandByBand)
{
    struct Case {
        const char* name;
        BmpLayout layout;
        // Whether the rows are expected to come through the callback. Grey at 8 bits with a rising
        // palette qualifies, as only there is a stored byte the grey itself.
        bool handed;
    };
    const auto layout = [](int bpp, int width, int height, QList<QRgb> palette, bool topDown) {
        BmpLayout s = paletteLayout(40, bpp, width, height, std::move(palette), quint32(width + height));
        s.topDown = topDown;
        return s;
    };
    BmpLayout rle = layout(8, 30, 5, greyRamp(256), false);
    rle.compression = 1;
    // At 24 bits there is no palette, and the generated values go into the file as colours.
    BmpLayout colour = layout(24, 7, 3, {}, false);
    const std::vector<Case> cases{
        {"bottom-up, several bands", layout(8, 1001, 300, greyRamp(256), false), true},
        {"top-down, several bands", layout(8, 1001, 300, greyRamp(256), true), true},
        {"one narrow band", layout(8, 7, 3, greyRamp(256), false), true},
        {"an inverted grey palette", layout(8, 7, 3, greyRamp(256, true), false), false},
        {"4 bits", layout(4, 7, 3, greyRamp(16), false), false},
        {"1 bit", layout(1, 7, 3, greyRamp(2), false), false},
        {"run lengths", rle, false},
        {"colour", colour, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(bmpBytes(c.layout));
        QelImage image;
        load(file, image);
        // The picture from Load is the standard for the rows handed over below, so this test
        // compares two ways of reading the same file.
        const QImage& want = image.picture();
        // One counter per row of the picture, so that a row left out and a row given twice are
        // both noticed, even if the total number comes out right.
        std::vector<int> seen(std::size_t(want.height()), 0);
        int bands = 0;
        access.setFileName(file);
        // A failed ASSERT inside the callback leaves only the callback for that band; reading goes
        // on with the next one.
        const bool handed = access.loadGreyRows([&](const QelFileAccess::GreyRows& rows) {
            ++bands;
            ASSERT_EQ(rows.size, want.size());
            ASSERT_GE(rows.top, 0);
            ASSERT_LE(rows.top + rows.count, want.height());
            for (int i = 0; i < rows.count; ++i) {
                ++seen[std::size_t(rows.top) + std::size_t(i)];
                // Row i of a band starts at bits + i * stride and belongs to row top + i of the
                // picture, whatever the order in the file. Only the width is compared, since the
                // bytes after it are padding.
                EXPECT_EQ(std::memcmp(rows.bits + i * rows.stride, want.constScanLine(rows.top + i),
                                      std::size_t(want.width())),
                          0)
                    << "row " << rows.top + i;
            }
        });
        EXPECT_EQ(handed, c.handed);
        // The return value has to agree with what happened: true with at least one band, false
        // with none.
        EXPECT_EQ(handed, bands > 0);
        if (handed) {
            // Counts the rows seen exactly once; this equals the height only if none is missing
            // and none came twice.
            EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), want.height()) << "every row once";
            // The pictures of 300 rows have to come in several bands and those of 3 rows in one.
            EXPECT_EQ(bands > 1, want.height() > 100);
        }
    }

    // Cut before its kind shows, a file is Load's to refuse; cut later, it fails here as there.
    const QByteArray whole = bmpBytes(layout(8, 1001, 300, greyRamp(256), false));
    // The lengths fall before the signature is complete, into the header, just past the start of
    // the pixels at byte 1078, into the middle of the rows and one byte before the end.
    for (const qsizetype length :
         {qsizetype(0), qsizetype(1), qsizetype(20), qsizetype(1100), whole.size() / 2, whole.size() - 1}) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
        const QString file = write(whole.first(length));
        const QelError load = loadFailure(file);
        access.setFileName(file);
        try {
            // The callback must not be called even where many complete rows are present, so a file
            // that is too short has to be noticed before the first band is handed over. With 0 or
            // 1 bytes the kind cannot be told, and the answer is false.
            EXPECT_FALSE(access.loadGreyRows([](const QelFileAccess::GreyRows&) { ADD_FAILURE() << "rows handed"; }));
            EXPECT_LT(length, 2) << "a file of its kind was left to Load";
        } catch (const QelError& e) {
            EXPECT_GE(length, 2);
            EXPECT_EQ(e.Number(), load.Number());
            // Both errors are about the same path, so the whole text can be compared and not only
            // the number.
            EXPECT_EQ(e.Description(), load.Description());
        }
    }
}

TEST_F(FileAccess, SaveReplacesAnExistingFile)
{
    // The old content is far shorter than the new file and no BMP, so a save that did not take its
    // place would make the load below fail.
    const QString file = write("an older file", QStringLiteral("out.bmp"));
    QelImage image;
    image.setPicture(randomBinary(20, 10, 4), 1, 0);
    access.setFileName(file);
    access.Save(image);
    QelImage back;
    load(file, back);
    expectSameGreys(back.picture(), image.picture());
}

// A large file is read in bands, on as many threads as pay, and each load of a size may try
// another split: every row lands in its place, bottom-up and top-down, and a file cut while
// it is read fails as a read from its start would, at the first byte that is missing.
TEST_F(FileAccess, LargeFilesReadInBandsKeepEveryRowAndTellWhereACutFileEnds)
{
    // Over 5 million bytes of pixels, 2600 rows of 2048 bytes, which gives the reader enough data
    // to divide into bands. The width is a multiple of 4, so the rows have no padding.
    const QImage grey = randomGrey(QSize(2048, 2600), 23);
    QelImage source;
    source.setPicture(grey, 8, 0);
    const QString bottomUp = path(QStringLiteral("bottom-up.bmp"));
    access.setFileName(bottomUp);
    access.Save(source);
    // The same picture stored top-down: the height negated, the rows in the other order.
    QByteArray bytes = fileBytes(bottomUp);
    const InputFile opened(bottomUp);
    // The header is taken from the saved file, so the offset and stride used below match what Save
    // wrote.
    const BmpHeader header = BmpReader(opened).header();
    const qint64 stride = header.stride();
    QByteArray topDownBytes = bytes.left(header.pixelOffset());
    // The height is at byte 22, 14 bytes of file header and 8 into the info header. The number is
    // copied in the machine's byte order, which fits the file on little-endian processors.
    const qint32 negated = -grey.height();
    std::memcpy(topDownBytes.data() + 22, &negated, sizeof negated);
    // The saved file begins with the bottom row, so stored row 2599 is the top of the picture.
    // Going backwards puts the top row first, as the negated height announces.
    for (int row = grey.height() - 1; row >= 0; --row)
        topDownBytes += bytes.mid(header.pixelOffset() + row * stride, stride);
    const QString topDown = write(topDownBytes, QStringLiteral("top-down.bmp"));
    const int loads = 6;  // enough for the split to change from one load to the next
    for (const QString& file : {bottomUp, topDown})
        for (int i = 0; i < loads; ++i) {
            SCOPED_TRACE(file.toStdString() + ", load " + std::to_string(i));
            QelImage image;
            load(file, image);
            ASSERT_EQ(image.picture(), grey);
        }

    const qint64 end = header.pixelOffset() + header.pixelBytes();
    // The cuts leave no pixels at all, part of the first row, exactly half of the 2600 rows, all
    // but the last row and one byte, and all but the last byte. With several bands read at once,
    // these fall into different bands.
    const qint64 cuts[] = {header.pixelOffset(), header.pixelOffset() + 1000, header.pixelOffset() + 1300 * stride,
                           end - stride - 1, end - 1};
    for (const QString& file : {bottomUp, topDown})
        for (const qint64 cut : cuts)
            for (int i = 0; i < loads; ++i) {
                SCOPED_TRACE(file.toStdString() + ", cut at " + std::to_string(cut) + ", load " + std::to_string(i));
                // The file is opened and its header read while it is still whole. Only then is it
                // cut, so the shortage appears during the reading of the pixels and not in the
                // earlier length check.
                const InputFile input(file);
                const BmpReader reader(input);
                ASSERT_TRUE(QFile::resize(file, cut));
                try {
                    (void)reader.picture();
                    ADD_FAILURE() << "the cut file was read";
                } catch (const QelError& e) {
                    EXPECT_EQ(e.Number(), QelError::BadFile) << e.what();
                    // Bands may find the end at different places. The message has to name the cut
                    // itself, the first missing byte, and not the point where some later band
                    // began.
                    EXPECT_TRUE(e.Description().contains(QStringLiteral("ends at byte %1 of the %2").arg(cut).arg(end)))
                        << e.what();
                }
                // Gives the file its full length again for the next round. The lost part comes
                // back as zeros, which does no harm here because these rounds look at the error
                // and not at pixels.
                ASSERT_TRUE(QFile::resize(file, end));
            }
}

// The largest pictures the workbench promises: 16384 x 16384, binary and grey. Qt's reader
// refuses these unless its allocation limit is raised.
TEST_F(FileAccess, SavesAndLoads16384Square)
{
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "grey");
        QImage picture(16384, 16384, binary ? QImage::Format_Mono : QImage::Format_Grayscale8);
        // Fills the whole buffer at once, which is much faster than drawing 2^28 pixels one by
        // one. The pattern 5A mixes set and clear bits, so an inverted or shifted binary row would
        // differ.
        std::memset(picture.bits(), 0x5A, static_cast<size_t>(picture.sizeInBytes()));
        if (binary)
            picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        // Makes the last row differ from the others, so a picture loaded upside down is noticed.
        // In a binary row byte 2047 is the last one; in a grey row it is pixel 2047.
        picture.scanLine(16383)[2047] = 0x00;
        QelImage image;
        image.setPicture(picture, binary ? 1 : 8, 0);
        const QString file = path(QStringLiteral("large.bmp"));
        access.setFileName(file);
        access.Save(image);
        QelImage back;
        load(file, back);
        ASSERT_EQ(back.picture().size(), picture.size());
        EXPECT_EQ(back.Bpp(), binary ? 1 : 8);
        // First, middle and last row stand for the whole. Complete scan lines can be compared
        // because 16384 pixels fill 2048 or 16384 bytes exactly and leave no padding.
        for (int y : {0, 8191, 16383})
            EXPECT_EQ(std::memcmp(back.picture().constScanLine(y), picture.constScanLine(y),
                                  static_cast<size_t>(picture.bytesPerLine())),
                      0)
                << "row " << y;
        // The grey file takes over 268 million bytes, so it is removed at once and not only when
        // the test ends.
        QFile::remove(file);
    }
}

}  // namespace
