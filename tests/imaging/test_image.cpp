/*
 * Checks how an image object keeps its picture, size, bit depth and colour mode in step, and how
 * coordinates and areas are judged before pixels are read. Most tests fill a QelImage through
 * setPicture, change it with one setter at a time, then read the stored QImage back through
 * picture(). Buffer tests compare constBits() addresses, since an equal address proves shared
 * memory and reading through the const calls does not detach it. The tests share no state: each
 * builds its own images, so their order does not matter.
 */
#include "image/QelError.h"
#include "image/MonoRow.h"
#include "image/PixelArea.h"
#include "image/QelImage.h"
#include "image/QelRect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

bool monoBit(const QImage& mono, int x, int y)
{
    // Format_Mono keeps the leftmost pixel in the highest bit of a byte, so pixel 0 is bit 0x80
    // and pixel 8 starts the next byte. The tests read a set bit as white.
    return MonoRow::bit(mono.constScanLine(y), x);
}

// A grey picture whose pixel (x, y) is (x * 37 + y * 11) % 256.
void fillGreyRamp(QelImage& image, int width, int height)
{
    QImage grey(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey.scanLine(y)[x] = static_cast<uchar>((x * 37 + y * 11) % 256);
    // The arguments after the picture are the bits per pixel and the colour mode, which have to
    // suit the QImage format: 8 and 0 for grey here, 24 and 1 for RGB32 elsewhere.
    image.setPicture(grey, 8, 0);
}

TEST(QelImage, NewImageHasNoPictureAndTheDefaultFormat)
{
    QelImage image;
    EXPECT_FALSE(image.hasPicture());
    EXPECT_EQ(image.Width(), 512);
    EXPECT_EQ(image.Height(), 480);
    EXPECT_EQ(image.Bpp(), 8);
    EXPECT_EQ(image.ColorMode(), 0);
}

// The workbench turns an unwanted colour file into 512 x 480 grey with these four writes.
TEST(QelImage, FourWritesTurnAColourPictureIntoGrey512x480)
{
    QelImage image;
    QImage colour(7, 3, QImage::Format_RGB32);
    colour.fill(qRgb(200, 100, 50));
    image.setPicture(colour, 24, 1);

    // The pixels turn grey first, then the canvas grows from 7 x 3 to 512 x 480 around them.
    // Growing adds black at the right and bottom and does not scale, so old pixel (6, 2) is still
    // at (6, 2).
    image.setBpp(8);
    image.setColorMode(0);
    image.setWidth(512);
    image.setHeight(480);

    ASSERT_TRUE(image.hasPicture());
    EXPECT_EQ(image.picture().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(image.Width(), 512);
    EXPECT_EQ(image.Height(), 480);
    EXPECT_EQ(image.Bpp(), 8);
    EXPECT_EQ(image.ColorMode(), 0);
    // qGray weighs the channels as (11 r + 16 g + 5 b) / 32, here 4050 / 32, which gives 126.
    EXPECT_EQ(image.picture().constScanLine(0)[0], qGray(qRgb(200, 100, 50)));
    EXPECT_EQ(image.picture().constScanLine(2)[6], qGray(qRgb(200, 100, 50)));
    EXPECT_EQ(image.picture().constScanLine(2)[7], 0) << "padding at the right is black";
    EXPECT_EQ(image.picture().constScanLine(3)[0], 0) << "padding at the bottom is black";
}

TEST(QelImage, WriteToAnImageWithoutPictureGivesABlackPicture)
{
    struct Case {
        const char* what;
        void (*write)(QelImage&);
        int w, h, bpp, mode;
        QImage::Format format;
    };
    // A single write settles the other properties too: 24 bits bring colour mode 1, and colour
    // mode 2 brings 24 bits. What is not written keeps its default, so a width of 10 still has 480
    // rows.
    const Case cases[] = {
        {"width", [](QelImage& i) { i.setWidth(10); }, 10, 480, 8, 0, QImage::Format_Grayscale8},
        {"height", [](QelImage& i) { i.setHeight(3); }, 512, 3, 8, 0, QImage::Format_Grayscale8},
        {"bpp 1", [](QelImage& i) { i.setBpp(1); }, 512, 480, 1, 0, QImage::Format_Mono},
        {"bpp 24", [](QelImage& i) { i.setBpp(24); }, 512, 480, 24, 1, QImage::Format_RGB32},
        {"colour", [](QelImage& i) { i.setColorMode(2); }, 512, 480, 24, 2, QImage::Format_RGB32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QelImage image;
        c.write(image);
        ASSERT_TRUE(image.hasPicture());
        EXPECT_EQ(image.Width(), c.w);
        EXPECT_EQ(image.Height(), c.h);
        EXPECT_EQ(image.Bpp(), c.bpp);
        EXPECT_EQ(image.ColorMode(), c.mode);
        EXPECT_EQ(image.picture().format(), c.format);
        const QImage& p = image.picture();
        for (int y = 0; y < p.height(); ++y) {
            // Black in RGB32 is not all zero bytes, because qRgb sets the top byte to 0xFF. Colour
            // is therefore compared by pixel, the other formats by byte.
            if (c.format == QImage::Format_RGB32) {
                for (int x = 0; x < p.width(); ++x)
                    ASSERT_EQ(p.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
            } else {
                // Going up to bytesPerLine includes the alignment padding: a grey row 10 wide
                // takes 12 bytes, and the last two must be zero as well.
                for (qsizetype x = 0; x < p.bytesPerLine(); ++x)
                    ASSERT_EQ(p.constScanLine(y)[x], 0) << "row " << y << " byte " << x;
            }
        }
    }
}

TEST(QelImage, BinaryAndGreyConvertBothWays)
{
    QelImage image;
    fillGreyRamp(image, 13, 4);
    const QImage grey = image.picture();

    image.setBpp(1);
    ASSERT_TRUE(image.isBinary());
    const QImage mono = image.picture();
    // The threshold is 128 and counts as white. Pixel (3, 1) is 111 + 11 = 122 and turns black,
    // pixel (4, 0) is 148 and turns white.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(monoBit(mono, x, y), grey.constScanLine(y)[x] >= 128) << x << "," << y;
    // Thirteen pixels fill one byte and the top five bits of the next, which leaves the low three
    // bits, mask 0x07, as padding.
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(mono.constScanLine(y)[1] & 0x07, 0) << "padding bits of row " << y;

    image.setBpp(8);
    ASSERT_TRUE(image.isGrey());
    // The grey levels are lost in the binary step, so the way back yields 0 or 255: the 122 from
    // above returns as 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(image.picture().constScanLine(y)[x], monoBit(mono, x, y) ? 255 : 0);
}

TEST(QelImage, CroppingAndPaddingABinaryPictureKeepsPixelsAndZeroPadding)
{
    QelImage image;
    QImage mono(20, 2, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    mono.fill(1);
    image.setPicture(mono, 1, 0);

    // Eleven pixels are one full byte plus three bits, 1110 0000 or 0xE0. The bits of the pixels
    // cut off have to be cleared, or they would reappear as white when the picture is widened
    // again.
    image.setWidth(11);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(image.picture().constScanLine(y)[0], 0xFF);
        EXPECT_EQ(image.picture().constScanLine(y)[1], 0xE0) << "three pixels, then zero padding";
        EXPECT_EQ(image.picture().constScanLine(y)[2], 0);
    }
    image.setWidth(30);
    image.setHeight(3);
    EXPECT_EQ(image.picture().constScanLine(0)[1], 0xE0) << "pixels cut off stay black";
    EXPECT_EQ(image.picture().constScanLine(0)[2], 0);
    EXPECT_EQ(image.picture().constScanLine(2)[0], 0) << "new rows are black";
}

TEST(QelImage, InvalidWritesFailAndLeaveThePicture)
{
    QelImage image;
    fillGreyRamp(image, 5, 5);
    // This shares the pixels with the image, and a later write to either one detaches it, so it
    // stays a valid reference for the comparison after each refused write.
    const QImage before = image.picture();
    struct Case {
        const char* what;
        void (*write)(QelImage&);
        int code;
    };
    const Case cases[] = {
        {"bpp 7", [](QelImage& i) { i.setBpp(7); }, QelError::InvalidArgument},
        {"width 0", [](QelImage& i) { i.setWidth(0); }, QelError::InvalidArgument},
        {"height -3", [](QelImage& i) { i.setHeight(-3); }, QelError::InvalidArgument},
        {"width too large", [](QelImage& i) { i.setWidth(QelImage::MaxSide + 1); }, QelError::TooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.write(image);
            ADD_FAILURE() << "no failure";
        } catch (const QelError& e) {
            EXPECT_EQ(e.Number(), c.code);
            EXPECT_FALSE(e.Description().isEmpty());
        }
        EXPECT_EQ(image.picture(), before);
        EXPECT_EQ(image.Width(), 5);
    }
}

TEST(QelImage, CopyToSharesPixelsAndClearKeepsTheFormat)
{
    QelImage source, copy;
    fillGreyRamp(source, 9, 2);
    source.setBpp(4);
    source.CopyTo(copy);
    EXPECT_EQ(copy.Bpp(), 4);
    EXPECT_EQ(copy.Width(), 9);
    EXPECT_EQ(copy.picture().constBits(), source.picture().constBits()) << "shared, not copied";

    // Clearing drops the source's hold on the shared pixels, not the pixels themselves, and the
    // width of 9 remains as part of the format.
    source.Clear();
    EXPECT_FALSE(source.hasPicture());
    EXPECT_TRUE(copy.hasPicture()) << "the copy keeps its picture";
    EXPECT_EQ(source.Width(), 9);

    source.CopyTo(copy);
    EXPECT_FALSE(copy.hasPicture()) << "copying an empty image empties the destination";
}

TEST(QelImage, TakeBufferReusesOnlyMemoryThatNobodyShares)
{
    QelImage image;
    fillGreyRamp(image, 64, 8);
    const uchar* bits = image.picture().constBits();

    // Size and format match and the image is the sole holder, so its own memory is handed out and
    // the image is left without a picture until setPicture gives it back.
    QImage reused = image.takeBuffer(64, 8, QImage::Format_Grayscale8);
    EXPECT_EQ(reused.constBits(), bits);
    EXPECT_FALSE(image.hasPicture());
    image.setPicture(reused, 8, 0);

    const QImage onShow = image.picture();  // a second holder, as the display is
    QImage fresh = image.takeBuffer(64, 8, QImage::Format_Grayscale8);
    // Writing into the shared memory would change what the other holder shows, so different memory
    // has to come back even though size and format fit.
    EXPECT_NE(fresh.constBits(), onShow.constBits());
    EXPECT_TRUE(image.hasPicture()) << "a shared picture stays where it is";

    // 65 pixels need nine bytes, which QImage aligns to twelve per row. The loop below checks all
    // twelve, so a binary buffer comes back zeroed, padding included.
    QImage mono = image.takeBuffer(65, 3, QImage::Format_Mono);
    EXPECT_FALSE(image.hasPicture() && image.picture().format() == QImage::Format_Mono);
    for (int y = 0; y < 3; ++y)
        for (qsizetype x = 0; x < mono.bytesPerLine(); ++x)
            ASSERT_EQ(mono.constScanLine(y)[x], 0);

    EXPECT_THROW(image.takeBuffer(QelImage::MaxSide, QelImage::MaxSide, QImage::Format_Mono), QelError);
}

// A result is recomputed and shown after every keystroke: while the display holds the newest
// picture, the one it held before is written next, so the image alternates between two buffers.
TEST(QelImage, AResultOnShowAlternatesBetweenTwoBuffers)
{
    QelImage image;
    QImage display;  // what the display holds
    auto showNewResult = [&](uchar value) {
        QImage buffer = image.takeBuffer(32, 4, QImage::Format_Grayscale8);
        buffer.fill(value);
        image.setPicture(buffer, 8, 0);
        // Taking the new picture releases the one shown before, which frees that buffer for a
        // later result. The image and the display now share the newest one.
        display = image.picture();
        return display.constBits();
    };
    showNewResult(1);
    const uchar* second = showNewResult(2);
    const uchar* first = nullptr;
    for (uchar value = 3; value < 9; ++value) {
        const uchar* bits = showNewResult(value);
        if (value == 3)
            first = bits;
        // The address from value 2 must return for 4, 6 and 8, and the one from value 3 for 5 and
        // 7. The address from value 1 is not compared.
        EXPECT_EQ(bits, value % 2 ? first : second) << "keystroke " << int(value);
        EXPECT_EQ(display.constScanLine(3)[31], value) << "the display sees the newest result";
    }
    EXPECT_NE(first, second);
}

// The two rules every user of an area goes by: which pixel a coordinate stands for, and
// which areas stand for no pixels at all.
TEST(PixelArea, CoordinatesRoundToTheNearestPixelWithinTheGivenRange)
{
    struct Case {
        double coordinate;
        int first, last;
        int pixel;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The range applies after
    // rounding, so 9.6 becomes 10 and then 9, and -1.6 becomes -2 and then -1. Huge and infinite
    // values end at the nearer limit; they must be limited while still floating point, as
    // converting them to int is undefined.
    const Case cases[] = {
        {3, 0, 9, 3},
        {2.4, 0, 9, 2},
        {2.5, 0, 9, 3},
        {3.5, 0, 9, 4},
        {9.49, 0, 9, 9},
        {-0.4, 0, 9, 0},
        {-2.5, -5, 9, -3},
        {-2.4, -5, 9, -2},
        {-7, 0, 9, 0},
        {12, 0, 9, 9},
        {9.6, 0, 9, 9},
        {-1.6, -1, 65536, -1},
        {1e300, -1, 65536, 65536},
        {-1e300, -65537, 65537, -65537},
        {inf, 0, 9, 9},
        {-inf, 0, 9, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PixelArea::pixel(c.coordinate, c.first, c.last), c.pixel)
            << c.coordinate << " within " << c.first << ".." << c.last;
}

TEST(QelRect, OnlyAreasOfFiniteCornersAreFinite)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    // An area counts as unset when all four corners are -1; a single 0 among them makes it an
    // ordinary one. An unset area is still finite, so the two questions have to be asked
    // separately. A NaN in any one position is enough to make an area not finite, while 1e300 is
    // large but finite.
    const struct {
        QelRect rect;
        bool finite;
        bool unset;
    } cases[] = {
        {{1, 2, 3, 4}, true, false},          {{-1, -1, -1, -1}, true, true}, {{-1, -1, -1, 0}, true, false},
        {{nan, 2, 3, 4}, false, false},       {{1, nan, 3, 4}, false, false}, {{1, 2, nan, 4}, false, false},
        {{1, 2, 3, nan}, false, false},       {{1, 2, inf, 4}, false, false}, {{-inf, 2, 3, 4}, false, false},
        {{1e300, -1e300, 0, 0}, true, false},
    };
    for (const auto& c : cases) {
        const QelRect& r = c.rect;
        EXPECT_EQ(r.isFinite(), c.finite) << r.X1() << "," << r.Y1() << " " << r.X2() << "," << r.Y2();
        EXPECT_EQ(r.isUnset(), c.unset) << r.X1() << "," << r.Y1() << " " << r.X2() << "," << r.Y2();
    }
}

}  // namespace
