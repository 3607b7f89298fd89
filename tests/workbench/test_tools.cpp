// What lives beside the specified window: the readout with the grey value, the histogram
// window with the automatic thresholds, the binary look of the display, live mode and the
// stale frame after a failed grab. Driven through real mouse and key events on the window.
#include "WorkbenchFixture.h"

#include "../support/WaitFor.h"
#include "../imaging/bmp_bytes.h"
#include "HistogramPlot.h"
#include "NativePlot.h"
#include "image/MonoRow.h"
#include "widgets/QelImageView.h"
#include "ThresholdMethods.h"
#include "Threshold.h"
#include "GreyStatistics.h"
#include "frmHistogram.h"
#include "kernels/QelChangeImage.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr int W = 40;
constexpr int H = 30;

int masterGrey(int x, int y)
{
    return (x * 7 + y * 3) % 256;
}
int srcGrey(int x, int y)
{
    return 255 - (x * 5 + y * 2) % 256;
}

QImage greyPicture(int (*grey)(int, int))
{
    QImage picture(W, H, QImage::Format_Grayscale8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            picture.scanLine(y)[x] = static_cast<uchar>(grey(x, y));
    return picture;
}

ThresholdMethods::Histogram masterCounts()
{
    ThresholdMethods::Histogram counts{};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ++counts[std::size_t(masterGrey(x, y))];
    return counts;
}

bool white(const QImage& mono, int x, int y)
{
    return MonoRow::bit(mono.constScanLine(y), x);
}

// A grey PNG file of 16 bits a sample whose sBIT chunk says how many of them are significant:
// the values stand in the top bits of each sample, as the format has it.
QByteArray png16(int width, int height, const std::vector<quint16>& samples, int significantBits)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        QDataStream put(&out, QIODevice::Append);
        put << quint32(data.size());
        put.writeRawData(typed.constData(), int(typed.size()));
        put << quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
    };
    QByteArray header;
    QDataStream(&header, QIODevice::WriteOnly)
        << quint32(width) << quint32(height) << quint8(16) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    QByteArray rows;
    QDataStream row(&rows, QIODevice::WriteOnly);
    for (int y = 0; y < height; ++y) {
        row << quint8(0);  // no filter
        for (int x = 0; x < width; ++x)
            row << quint16(samples[std::size_t(y) * width + x] << (16 - significantBits));
    }
    uLongf packedSize = compressBound(uLong(rows.size()));
    QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
             uLong(rows.size()));
    packed.truncate(qsizetype(packedSize));
    chunk("IHDR", header);
    chunk("sBIT", QByteArray(1, char(significantBits)));
    chunk("IDAT", packed);
    chunk("IEND", {});
    return out;
}

// A little-endian grey TIFF file of pages pages alike, each one strip of bits (8 or 16) a
// sample.
QByteArray tiffPages(int width, int height, const std::vector<quint16>& samples, int bits, int pages)
{
    QByteArray out;
    QDataStream put(&out, QIODevice::WriteOnly);
    put.setByteOrder(QDataStream::LittleEndian);
    put << quint8('I') << quint8('I') << quint16(42) << quint32(8);
    const quint32 stripBytes = quint32(samples.size()) * quint32(bits / 8);
    constexpr quint16 Entries = 8;
    for (int page = 0; page < pages; ++page) {
        const quint32 ifd = quint32(out.size());
        const quint32 strip = ifd + 2 + Entries * 12 + 4;
        const quint32 next = page + 1 < pages ? strip + stripBytes : 0;
        const struct {
            quint16 tag, type;
            quint32 value;
        } entries[Entries] = {
            {256, 4, quint32(width)}, {257, 4, quint32(height)}, {258, 3, quint32(bits)}, {259, 3, 1}, {262, 3, 1},
            {273, 4, strip},          {278, 4, quint32(height)}, {279, 4, stripBytes}};
        put << Entries;
        for (const auto& e : entries) {
            put << e.tag << e.type << quint32(1);
            if (e.type == 3)
                put << quint16(e.value) << quint16(0);
            else
                put << e.value;
        }
        put << next;
        for (const quint16 sample : samples) {
            if (bits == 8)
                put << quint8(sample);
            else
                put << sample;
        }
    }
    return out;
}

class Tools : public WorkbenchTest {
protected:
    // Start-up without a camera, with grey master and processing images already in the slots,
    // which start-up binarizes at 128.
    void startWithPictures()
    {
        window();
        image("QelImageMaster").setPicture(greyPicture(masterGrey), 8, 0);
        image("QelImageSrc").setPicture(greyPicture(srcGrey), 8, 0);
        startUp();
    }

    void startWithCamera(const QString& confPath)
    {
        parts().realVideo = true;
        parts().videoConfPath = confPath;
        startUp();
        ASSERT_TRUE(window().cameraReady());
    }

    QString writeConf(const char* name, const char* text) { return writeFile(name, QByteArray(text)); }

    QelImageView* view() { return window().findChild<QelImageView*>(QStringLiteral("view")); }
    QAction* action(const char* name)
    {
        auto* found = window().findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    frmHistogram* histogram() { return window().findChild<frmHistogram*>(); }
    HistogramPlot* plot() { return histogram()->findChild<HistogramPlot*>(); }

    QString readoutAt(QPoint pixel)
    {
        QelImageView* v = view();
        const QPoint at = v->widgetRectOf(QRect(pixel, QSize(1, 1))).center().toPoint();
        QTest::mouseMove(v, at + QPoint(1, 0));  // a move to where the cursor is would be dropped
        QTest::mouseMove(v, at);
        return v->readoutText();
    }

    QImage shownPixels() { return view()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRgb shownAt(const QImage& shot, QPoint pixel)
    {
        const QPoint at = view()->widgetRectOf(QRect(pixel, QSize(1, 1))).center().toPoint();
        return shot.pixel(at);
    }

    // Shortcuts reach the window only while it is the active one.
    void activate()
    {
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        thresholdBox()->setFocus();
    }

    void openHistogram()
    {
        activate();
        QTest::keyClick(thresholdBox(), Qt::Key_H, Qt::ControlModifier);
        ASSERT_NE(histogram(), nullptr);
        ASSERT_TRUE(histogram()->isVisible());
    }

    void clickPlotAt(int grey, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPoint at(static_cast<int>(plot()->xOf(grey) + plot()->xOf(1) / 2), plot()->height() / 2);
        QTest::mouseClick(plot(), button, {}, at);
    }
};

// --- The readout ----------------------------------------------------------------------------------

TEST_F(Tools, ReadoutShowsTheGreyAndBinaryValueInEachView)
{
    startWithPictures();
    const QPoint p(13, 7);
    const int m = masterGrey(p.x(), p.y());
    const int s = srcGrey(p.x(), p.y());
    const auto binary = [](int grey, int threshold) { return grey >= threshold ? "white" : "black"; };
    EXPECT_TRUE(readoutAt(p).startsWith(QStringLiteral("x 13, y 7: grey %1, %2  zoom ").arg(m).arg(binary(m, 128))))
        << readoutAt(p).toStdString();

    paste(QStringLiteral("%1").arg(m));  // the pixel's own grey: white, by grey >= threshold
    EXPECT_TRUE(readoutAt(p).startsWith(QStringLiteral("x 13, y 7: grey %1, white").arg(m)));
    paste(QStringLiteral("%1").arg(m + 1));
    EXPECT_TRUE(readoutAt(p).startsWith(QStringLiteral("x 13, y 7: grey %1, black").arg(m)));

    button("optDispSrc")->click();
    EXPECT_TRUE(readoutAt(p).startsWith(QStringLiteral("x 13, y 7: grey %1, %2").arg(s).arg(binary(s, 128))));

    button("cmdAnd")->click();
    const bool result = white(image("QelImageDstBin").picture(), p.x(), p.y());
    EXPECT_TRUE(readoutAt(p).startsWith(QStringLiteral("x 13, y 7: %1  zoom ").arg(result ? "white" : "black")))
        << "the result image has no grey: " << readoutAt(p).toStdString();
}

TEST_F(Tools, ReadoutFollowsTheGreyOfALoadAndHasNoneForABinaryFile)
{
    startWithPictures();
    BmpLayout grey;
    grey.width = 3;
    grey.height = 2;
    grey.palette = greyRamp(256);
    grey.pixels = {10, 20, 30, 200, 210, 220};
    parts().loadPaths.push_back(writeFile("grey.bmp", bmpBytes(grey)));
    button("cmdLoadImage")->click();
    EXPECT_TRUE(readoutAt({2, 1}).startsWith(QStringLiteral("x 2, y 1: grey 220, white")))
        << readoutAt({2, 1}).toStdString();
    EXPECT_TRUE(readoutAt({0, 0}).startsWith(QStringLiteral("x 0, y 0: grey 10, black")));

    BmpLayout mono;
    mono.width = 3;
    mono.height = 2;
    mono.bpp = 1;
    mono.palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    mono.pixels = {1, 0, 1, 0, 1, 0};
    parts().loadPaths.push_back(writeFile("mono.bmp", bmpBytes(mono)));
    button("cmdLoadImage")->click();
    EXPECT_TRUE(readoutAt({0, 0}).startsWith(QStringLiteral("x 0, y 0: white  zoom")))
        << readoutAt({0, 0}).toStdString();

    openHistogram();
    EXPECT_EQ(histogram()->statusText(), "This binary image was loaded from a file and has no grey values.");
    EXPECT_FALSE(plot()->isEnabled());
}

// A dropped file of more than 8 bits: the readout gives the native value and its range beside
// the grey value the threshold acts on; a file of several pages says that its first is shown.
TEST_F(Tools, ReadoutGivesTheNativeValueAndThePagesOfADroppedFile)
{
    startWithPictures();
    constexpr int Width = 3;
    constexpr int Height = 2;
    const std::vector<quint16> deep{0, 2193, 4095, 100, 1000, 3000};
    const std::vector<quint16> shallow{10, 20, 30, 200, 210, 220};
    const struct {
        const char* name;
        QByteArray bytes;
        std::vector<quint16> samples;
        int nativeMax;  // 0: a file of 8 bits, no native value
        int pages;
    } cases[] = {
        {"deep.png", png16(Width, Height, deep, 12), deep, 4095, 1},
        {"deep.tif", tiffPages(Width, Height, deep, 16, 3), deep, 65535, 3},
        {"pages.tif", tiffPages(Width, Height, shallow, 8, 2), shallow, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(writeFile(c.name, c.bytes))});
        ASSERT_TRUE(dropOnDisplay(mime));
        const QImage grey = image("QelImageMaster").picture();
        ASSERT_EQ(grey.size(), QSize(Width, Height));
        for (const QPoint pixel : {QPoint(1, 0), QPoint(2, 1)}) {
            const int value = grey.constScanLine(pixel.y())[pixel.x()];
            const int sample = c.samples[std::size_t(pixel.y()) * Width + pixel.x()];
            QString native;
            if (c.nativeMax != 0) {
                native = QStringLiteral(" (%1 of %2)").arg(sample).arg(c.nativeMax);
                // The two values agree: the grey is the native value's bin of 256 over its range.
                EXPECT_EQ(value, sample * 256 / (c.nativeMax + 1));
            }
            const QString readout = readoutAt(pixel);
            EXPECT_TRUE(readout.startsWith(QStringLiteral("x %1, y %2: grey %3%4, %5  zoom ")
                                               .arg(pixel.x())
                                               .arg(pixel.y())
                                               .arg(value)
                                               .arg(native, QLatin1String(value >= 128 ? "white" : "black"))))
                << readout.toStdString();
            EXPECT_EQ(readout.contains(QStringLiteral("  page 1 of %1 shown").arg(c.pages)), c.pages > 1)
                << readout.toStdString();
        }
    }
    // A picture that did not come from such a file is read as before: no native value, no pages.
    button("optDispSrc")->click();
    const QString readout = readoutAt({1, 0});
    EXPECT_TRUE(readout.startsWith(QStringLiteral("x 1, y 0: grey %1, ").arg(srcGrey(1, 0)))) << readout.toStdString();
    EXPECT_FALSE(readout.contains(QStringLiteral("page"))) << readout.toStdString();
}

// A camera frame of more than 8 bits reads as a deep file does: the native value and the top of
// its range beside the grey one, and its native histogram, for frames of either byte order.
TEST_F(Tools, ReadoutGivesTheNativeValueOfACameraFrame)
{
    // Recorded frames of a camera with 12 significant bits (16-bit PNG: big-endian frames).
    constexpr int Width = 8;
    QImage frame(Width, 2, QImage::Format_Grayscale16);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < Width; ++x)
            reinterpret_cast<quint16*>(frame.scanLine(y))[x] = quint16(x == 3 ? 2193 : x * 500 + y);
    ASSERT_TRUE(QDir().mkpath(filePath("ramp")));
    ASSERT_TRUE(frame.save(filePath("ramp/0000.png"), "PNG"));
    const struct {
        const char* name;
        QByteArray conf;
        QPoint pixel;
        int native;
        int nativeMax;
    } cases[] = {
        {"twelve bits, big-endian",
         "[Video]\nSource=\"multifilesrc location=" + QFile::encodeName(filePath("ramp"))
             + "/%04d.png loop=true caps=image/png,framerate=10/1 ! pngdec\"\nSignificantBits=12\nGrabTimeout=2000\n",
         {3, 1},
         2193,
         4095},
        {"sixteen bits, little-endian",
         "[Video]\nSource=\"videotestsrc pattern=white ! video/x-raw,format=GRAY16_LE,width=8,height=2\"\n"
         "GrabTimeout=2000\n",
         {5, 0},
         235 * 257,
         65535},  // the pattern's white, 235, in 16 bits
    };
    startWithCamera(QDir(QStringLiteral(QEL_VIDEO_SAMPLES)).filePath(QStringLiteral("test-pattern.ini")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parts().video->Close();
        parts().video->setConfFile(writeFile("deep.ini", c.conf));
        parts().video->Open();
        button("cmdGrab")->click();
        const QImage grey = image("QelImageMaster").picture();
        ASSERT_EQ(grey.width(), Width);
        const int value = grey.constScanLine(c.pixel.y())[c.pixel.x()];
        EXPECT_EQ(value, c.native * 256 / (c.nativeMax + 1));
        const QString readout = readoutAt(c.pixel);
        EXPECT_TRUE(readout.startsWith(QStringLiteral("x %1, y %2: grey %3 (%4 of %5), white")
                                           .arg(c.pixel.x())
                                           .arg(c.pixel.y())
                                           .arg(value)
                                           .arg(c.native)
                                           .arg(c.nativeMax)))
            << readout.toStdString();
        // The histogram window shows the frame's native histogram, as for a deep file.
        openHistogram();
        EXPECT_TRUE(histogram()->nativeText().startsWith(
            QStringLiteral("Native 0 to %1 in 1024 bins of %2.").arg(c.nativeMax).arg((c.nativeMax + 1) / 1024)))
            << histogram()->nativeText().toStdString();
    }
    // A window of the view's own narrows every later frame too.
    auto* low = histogram()->findChild<QSpinBox*>(QStringLiteral("nativeLow"));
    low->setValue(32768);
    EXPECT_EQ(histogram()->nativeNote(), QString());
    for (int grab = 0; grab < 2; ++grab) {
        SCOPED_TRACE(grab);
        const QString readout = readoutAt({5, 0});
        EXPECT_TRUE(readout.startsWith(
            QStringLiteral("x 5, y 0: grey %1 (%2 of 65535)").arg((235 * 257 - 32768) * 256 / 32768).arg(235 * 257)))
            << readout.toStdString();
        button("cmdGrab")->click();
    }
}

// A picture large enough that the display shows its binarization from the grey pixels while
// the binary image is finished in the background: the readout still gives the binary value.
TEST_F(Tools, ReadoutGivesTheBinaryValueOfALargePictureAfterALoadAndAThresholdChange)
{
    startWithPictures();
    constexpr int Width = 2048;
    constexpr int Height = int(QelChangeImage::DeferFromPixels / Width);
    const auto grey = [](int x, int y) { return (x / 64 * 8 + y / 64 * 16) % 256; };
    BmpLayout large;
    large.width = Width;
    large.height = Height;
    large.palette = greyRamp(256);
    large.pixels.resize(std::size_t(Width) * Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            large.pixels[std::size_t(y) * Width + x] = quint32(grey(x, y));
    parts().loadPaths.push_back(writeFile("large.bmp", bmpBytes(large)));

    const QRegularExpression shape(QStringLiteral(R"(^x (\d+), y (\d+): grey (\d+), (white|black)  zoom )"));
    const struct {
        const char* what;
        std::function<void()> act;
        int threshold;
    } cases[] = {
        {"load", [&] { button("cmdLoadImage")->click(); }, 128},
        {"threshold change", [&] { paste(QStringLiteral("100")); }, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        for (const QPoint pixel : {QPoint(100, 70), QPoint(1500, 900), QPoint(700, 300)}) {
            const QString readout = readoutAt(pixel);
            const QRegularExpressionMatch m = shape.match(readout);
            ASSERT_TRUE(m.hasMatch()) << readout.toStdString();
            const int shownGrey = m.captured(3).toInt();
            EXPECT_EQ(shownGrey, grey(m.captured(1).toInt(), m.captured(2).toInt())) << readout.toStdString();
            EXPECT_EQ(m.captured(4), shownGrey >= c.threshold ? "white" : "black") << readout.toStdString();
        }
    }
}

// --- The histogram window ------------------------------------------------------------------------

TEST_F(Tools, HistogramWindowIsOneToolWindowOfTheWorkbenchClosedByEscape)
{
    startWithPictures();
    openHistogram();
    frmHistogram* first = histogram();
    EXPECT_TRUE(first->isWindow());
    EXPECT_EQ(first->parentWidget(), &window()) << "owned by the workbench window";
    EXPECT_EQ(first->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    action("actHistogram")->trigger();
    EXPECT_EQ(window().findChildren<frmHistogram*>().size(), 1);
    EXPECT_EQ(histogram(), first);

    QTest::keyClick(first, Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return window().findChildren<frmHistogram*>().isEmpty(); })) << "closed and gone";
    openHistogram();
    EXPECT_TRUE(histogram()->close());
}

TEST_F(Tools, HistogramCountsTheViewsGreyAndFollowsTheBoxAndTheViews)
{
    startWithPictures();
    openHistogram();
    const auto counts = [](int (*grey)(int, int), int threshold) {
        int black = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                black += grey(x, y) < threshold;
        const int whites = W * H - black;
        return QStringLiteral("Threshold %1: black %2, white %3, %4% white")
            .arg(threshold)
            .arg(black)
            .arg(whites)
            .arg(100.0 * whites / (W * H), 0, 'f', 1);
    };
    EXPECT_EQ(histogram()->countsText(), counts(masterGrey, 128));
    paste(QStringLiteral("77"));
    EXPECT_EQ(histogram()->countsText(), counts(masterGrey, 77));
    EXPECT_EQ(plot()->threshold(), 77);

    button("optDispSrc")->click();
    EXPECT_EQ(histogram()->countsText(), counts(srcGrey, 128));
    EXPECT_TRUE(plot()->isEnabled());

    button("optDispDst")->click();
    EXPECT_EQ(histogram()->statusText(), "The result image has no grey values.");
    EXPECT_FALSE(plot()->isEnabled());
    EXPECT_TRUE(histogram()->countsText().isEmpty());
    const QString box = thresholdBox()->text();
    clickPlotAt(30);
    QTest::mouseClick(histogram()->findChild<QPushButton*>(QStringLiteral("cmdApply")), Qt::LeftButton);
    EXPECT_EQ(thresholdBox()->text(), box) << "nothing to set in the result view";

    button("optDispMaster")->click();
    EXPECT_TRUE(histogram()->statusText().isEmpty());
    EXPECT_EQ(histogram()->countsText(), counts(masterGrey, 77));
}

TEST_F(Tools, ClickingAndDraggingInTheHistogramSetsTheBoxAsTypingWould)
{
    startWithPictures();
    openHistogram();
    takeCalls();
    clickPlotAt(90);
    EXPECT_EQ(thresholdBox()->text(), " 90");
    EXPECT_EQ(window().binLevelMaster(), 90);
    EXPECT_EQ(takeCalls(), (QStringList{"QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 90)",
                                        "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    const QImage bin = image("QelImageMasterBin").picture();
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            wrong += white(bin, x, y) != (masterGrey(x, y) >= 90);
    EXPECT_EQ(wrong, 0);

    clickPlotAt(90);
    EXPECT_TRUE(takeCalls().isEmpty()) << "the same text runs nothing";

    const auto at = [&](int grey) {
        return QPoint(static_cast<int>(plot()->xOf(grey) + plot()->xOf(1) / 2), plot()->height() / 2);
    };
    QTest::mousePress(plot(), Qt::LeftButton, {}, at(100));
    QMouseEvent move(QEvent::MouseMove, at(150), plot()->mapToGlobal(at(150)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(plot(), &move);
    QTest::mouseRelease(plot(), Qt::LeftButton, {}, at(150));
    EXPECT_EQ(thresholdBox()->text(), " 150");
    EXPECT_EQ(window().binLevelMaster(), 150);
    EXPECT_EQ(plot()->threshold(), 150);

    clickPlotAt(20, Qt::RightButton);
    EXPECT_EQ(thresholdBox()->text(), " 150") << "only the left button picks";
}

// Beside the bars: an axis of grey values, the count under the pointer and the statistics of
// the view's grey picture.
TEST_F(Tools, HistogramHasAGreyAxisACountUnderThePointerAndTheStatistics)
{
    startWithPictures();
    openHistogram();
    // The figures themselves are GreyStatistics' (tested on their own): here, that the window
    // shows those of the view's grey picture.
    const ThresholdMethods::Histogram counts = masterCounts();
    const GreyStatistics figures = GreyStatistics::of(counts).value();
    EXPECT_EQ(histogram()->statisticsText(),
              QStringLiteral("Mean %1, standard deviation %2, minimum %3, maximum %4, mode %5")
                  .arg(figures.mean, 0, 'f', 2)
                  .arg(figures.standardDeviation, 0, 'f', 2)
                  .arg(figures.minimum)
                  .arg(figures.maximum)
                  .arg(figures.mode));

    const auto pointAt = [&](int grey) {
        const QPointF at(plot()->xOf(grey) + plot()->xOf(1) / 2, plot()->barArea().center().y());
        QMouseEvent move(QEvent::MouseMove, at, plot()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(plot(), &move);
    };
    const int occurring = masterGrey(13, 7);
    const QString before = thresholdBox()->text();
    for (const int grey : {occurring, 1, 255}) {
        pointAt(grey);
        EXPECT_EQ(histogram()->pointerText(), QStringLiteral("Grey %1: %2 pixels").arg(grey).arg(counts[grey]));
    }
    EXPECT_EQ(thresholdBox()->text(), before) << "pointing alone sets nothing";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(plot(), &leave);
    EXPECT_TRUE(histogram()->pointerText().isEmpty());

    // The axis: a tick under each marked grey value, below the bars.
    const QImage shot = plot()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb base = plot()->palette().color(QPalette::Base).rgb();
    const int below = int(plot()->barArea().bottom()) + 2;
    for (const int grey : HistogramPlot::AxisMarks) {
        const int x = int((plot()->xOf(grey) + plot()->xOf(grey + 1)) / 2);
        bool ink = false;
        for (int dx = -1; dx <= 1; ++dx)
            ink = ink || shot.pixel(std::clamp(x + dx, 0, shot.width() - 1), below) != base;
        EXPECT_TRUE(ink) << "no tick under " << grey;
    }

    button("optDispDst")->click();
    EXPECT_TRUE(histogram()->statisticsText().isEmpty()) << "the result view has no grey values";
    pointAt(occurring);
    EXPECT_TRUE(histogram()->pointerText().isEmpty());
}

TEST_F(Tools, WithoutAPictureTheHistogramSaysSo)
{
    startUp();  // the grey slots hold no picture
    openHistogram();
    EXPECT_EQ(histogram()->statusText(), "There is no picture.");
    EXPECT_FALSE(plot()->isEnabled());
    clickPlotAt(40);
    EXPECT_EQ(thresholdBox()->text(), " 128");
}

TEST_F(Tools, ApplySetsTheMethodsThresholdAndLeavesTheBoxAloneWhereItIsUndefined)
{
    startWithPictures();
    openHistogram();
    const ThresholdMethods::Histogram counts = masterCounts();
    auto* apply = histogram()->findChild<QPushButton*>(QStringLiteral("cmdApply"));
    for (ThresholdMethods::Method method : ThresholdMethods::Methods) {
        const ThresholdMethods::Outcome outcome = ThresholdMethods::compute(method, counts);
        const QString name = QLatin1String(ThresholdMethods::name(method));
        histogram()->findChild<QRadioButton*>(QStringLiteral("opt") + name)->click();
        paste(QStringLiteral("3"));
        QTest::mouseClick(apply, Qt::LeftButton);
        if (outcome.t) {
            EXPECT_EQ(thresholdBox()->text(), Threshold::shown(ThresholdMethods::boxThreshold(*outcome.t)))
                << name.toStdString();
            EXPECT_TRUE(histogram()->methodText(method).startsWith(
                QString::number(*outcome.t, 'f', *outcome.t == std::floor(*outcome.t) ? 0 : 2)))
                << histogram()->methodText(method).toStdString();
        } else {
            EXPECT_EQ(thresholdBox()->text(), "3") << name.toStdString();
            EXPECT_TRUE(histogram()->statusText().startsWith(name + ": ")) << histogram()->statusText().toStdString();
        }
    }

    // A constant image: every method is undefined, and says why.
    button("optDispSrc")->click();
    QImage flat(W, H, QImage::Format_Grayscale8);
    flat.fill(90);
    image("QelImageSrc").setPicture(flat, 8, 0);
    paste(QStringLiteral("60"));  // binarizes the flat grey, so that the histogram follows it
    for (ThresholdMethods::Method method : ThresholdMethods::Methods)
        EXPECT_EQ(histogram()->methodText(method), "only one grey level");
    histogram()->findChild<QRadioButton*>(QStringLiteral("optOtsu"))->click();
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_EQ(thresholdBox()->text(), "60");
    EXPECT_EQ(histogram()->statusText(), "Otsu: only one grey level; the threshold stays as it is.");
}

// --- The native histogram -------------------------------------------------------------------------

class NativeHistogramWindow : public Tools {
protected:
    static constexpr int Width = 64;
    static constexpr int Height = 4;
    static constexpr int Top = 4095;  // a file of 12 significant bits

    // Every fourth value of 12 bits once, in an order that mixes the rows.
    static int nativeAt(int x, int y) { return (x * 4 + y * 1021) % 4096 / 4 * 4 + y; }

    void startWithDeepFile()
    {
        startWithPictures();
        dropDeepFile();
        openHistogram();
    }

    // Into the view on display.
    void dropDeepFile()
    {
        std::vector<quint16> samples;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                samples.push_back(quint16(nativeAt(x, y)));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(writeFile("deep.png", png16(Width, Height, samples, 12)))});
        ASSERT_TRUE(dropOnDisplay(mime));
    }

    NativePlot* nativePlot() { return histogram()->findChild<NativePlot*>(QStringLiteral("nativePlot")); }
    QGroupBox* nativePanel() { return histogram()->findChild<QGroupBox*>(QStringLiteral("native")); }
    QSpinBox* spin(const char* name) { return histogram()->findChild<QSpinBox*>(QLatin1String(name)); }

    // A drag with the left button from one native value to another, each in the middle of its
    // place on the plot's axis, as the platform delivers it.
    void drag(int from, int to)
    {
        NativePlot* plot = nativePlot();
        const auto at = [&](int value) { return QPointF((plot->xOf(value) + plot->xOf(value + 1)) / 2, 20); };
        const auto send = [&](QEvent::Type type, QPointF where, Qt::MouseButton button, Qt::MouseButtons held) {
            QMouseEvent event(type, where, plot->mapToGlobal(where), button, held, Qt::NoModifier);
            QApplication::sendEvent(plot, &event);
        };
        send(QEvent::MouseButtonPress, at(from), Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, at(to), Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, at(to), Qt::LeftButton, Qt::NoButton);
    }

    // Typed into a window box and entered, as a keyboard user sets it.
    void type(const char* box, int value)
    {
        QSpinBox* end = spin(box);
        end->setFocus();
        end->selectAll();
        QTest::keyClicks(end, QString::number(value));
        QTest::keyClick(end, Qt::Key_Return);
    }

    // The grey of a native value by the definition of narrowing [low, high] onto 0 .. 255 (a
    // window of at least 256 values cut into 256 equal bins).
    static int narrowed(int value, int low, int high)
    {
        if (value <= low)
            return 0;
        if (value >= high)
            return 255;
        return (value - low) * 256 / (high - low + 1);
    }

    // The view's grey (as the readout gives it, beside the native value) and its binary image
    // are the native values narrowed by the definition and thresholded at the box's value.
    void expectNarrowedBy(int low, int high, int threshold)
    {
        const QImage binary = image("QelImageMasterBin").picture();
        ASSERT_EQ(binary.size(), QSize(Width, Height));
        int wrongBinary = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                wrongBinary += white(binary, x, y) != (narrowed(nativeAt(x, y), low, high) >= threshold);
        EXPECT_EQ(wrongBinary, 0);
        const QRegularExpression shape(QStringLiteral(R"(^x (\d+), y (\d+): grey (\d+) \((\d+) of 4095\), )"));
        int wrongGrey = 0;
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; x += 3) {
                const QRegularExpressionMatch m = shape.match(readoutAt({x, y}));
                ASSERT_TRUE(m.hasMatch()) << readoutAt({x, y}).toStdString();
                EXPECT_EQ(m.captured(4).toInt(), nativeAt(x, y));
                wrongGrey += m.captured(3).toInt() != narrowed(nativeAt(x, y), low, high);
            }
        EXPECT_EQ(wrongGrey, 0);
    }
};

// A 16-bit PNG of 12 significant bits shows its native histogram in bins of 4 with the file's
// window and the threshold in native values; dragging the ends of the window narrows the view's
// grey again and binarizes it through the change handling, as narrowing with those ends would.
TEST_F(NativeHistogramWindow, DraggingTheWindowNarrowsTheViewsGreyAgain)
{
    startWithDeepFile();
    ASSERT_TRUE(nativePanel()->isVisible());
    EXPECT_EQ(histogram()->nativeText(),
              QStringLiteral("Native 0 to 4095 in 1024 bins of 4. The window 0 to 4095 becomes grey 0 to 255 (the "
                             "source's own); the threshold 128 stands at native 2048."));
    expectNarrowedBy(0, Top, 128);
    const QImage fileGrey = image("QelImageMaster").picture();

    const auto calls = [&] { return log().calls.filter(QStringLiteral("Binarize")); };
    log().calls.clear();
    drag(0, 1024);
    drag(Top, 3071);
    EXPECT_EQ(nativePlot()->low(), 1024);
    EXPECT_EQ(nativePlot()->high(), 3071);
    EXPECT_EQ(spin("nativeLow")->value(), 1024);
    EXPECT_EQ(spin("nativeHigh")->value(), 3071);
    ASSERT_TRUE(window().binarization(frmMain::View::Master).native.has_value());
    EXPECT_EQ(*window().binarization(frmMain::View::Master).native, (NativeWindow{1024, 3071}));
    EXPECT_FALSE(calls().isEmpty()) << "binarized through the binarizer";
    expectNarrowedBy(1024, 3071, 128);
    EXPECT_EQ(image("QelImageMaster").picture(), fileGrey) << "the grey image itself stays as the file gave it";
    // The threshold in native values: the lowest value of grey 128 in this window.
    EXPECT_TRUE(histogram()->nativeText().endsWith(QStringLiteral("the threshold 128 stands at native 2048.")))
        << histogram()->nativeText().toStdString();
    paste(QStringLiteral("100"));
    EXPECT_TRUE(histogram()->nativeText().endsWith(QStringLiteral("the threshold 100 stands at native 1824.")))
        << histogram()->nativeText().toStdString();
    expectNarrowedBy(1024, 3071, 100);

    // The keyboard sets the same window, and the source's rule comes back with its button.
    type("nativeLow", 2048);
    EXPECT_EQ(nativePlot()->low(), 2048);
    expectNarrowedBy(2048, 3071, 100);
    histogram()->findChild<QPushButton*>(QStringLiteral("cmdSourceRule"))->click();
    EXPECT_FALSE(window().binarization(frmMain::View::Master).native.has_value());
    EXPECT_EQ(spin("nativeLow")->value(), 0);
    EXPECT_EQ(spin("nativeHigh")->value(), Top);
    expectNarrowedBy(0, Top, 100);
}

// A window whose low end is not below its high end is refused, by the mouse or the keyboard: the
// window, the grey and the binary image stay as they were, and the panel says why.
TEST_F(NativeHistogramWindow, ALowEndNotBelowTheHighEndIsRefused)
{
    startWithDeepFile();
    drag(0, 1024);
    drag(Top, 3071);
    const QImage binary = image("QelImageMasterBin").picture().copy();
    const struct {
        const char* how;
        std::function<void()> act;
    } cases[] = {
        {"typed", [&] { type("nativeLow", 3500); }},
        {"typed equal", [&] { type("nativeHigh", 1024); }},
        {"dragged past", [&] { drag(1024, 3500); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        c.act();
        EXPECT_TRUE(histogram()->nativeNote().startsWith(QStringLiteral("The native window's low end ")))
            << histogram()->nativeNote().toStdString();
        EXPECT_TRUE(histogram()->nativeNote().contains(QStringLiteral("is not below its high end")));
        EXPECT_EQ(*window().binarization(frmMain::View::Master).native, (NativeWindow{1024, 3071}));
        EXPECT_EQ(spin("nativeLow")->value(), 1024);
        EXPECT_EQ(spin("nativeHigh")->value(), 3071);
        EXPECT_EQ(nativePlot()->low(), 1024);
        EXPECT_EQ(nativePlot()->high(), 3071);
        EXPECT_EQ(image("QelImageMasterBin").picture(), binary);
    }
    // A window that holds clears the word.
    drag(1024, 2048);
    EXPECT_EQ(histogram()->nativeNote(), QString());
    expectNarrowedBy(2048, 3071, 128);
}

// Grey of 8 bits has no native panel: the window is as it always was; a deep file shows it, and
// the next 8-bit view hides it again.
TEST_F(NativeHistogramWindow, AnEightBitImageShowsNoNativePanel)
{
    startWithPictures();
    openHistogram();
    EXPECT_FALSE(nativePanel()->isVisible());
    EXPECT_EQ(histogram()->nativeText(), QString());

    button("optDispSrc")->click();
    dropDeepFile();
    EXPECT_TRUE(nativePanel()->isVisible());
    button("optDispMaster")->click();
    EXPECT_FALSE(nativePanel()->isVisible());
}

// --- The binary look ---------------------------------------------------------------------------

TEST_F(Tools, GreyBeneathAndTheFragileBandChangeOnlyWhatIsDrawn)
{
    startWithPictures();
    const QImage binaryBefore = image("QelImageMasterBin").picture();
    const QImage plain = shownPixels();
    const QPoint whitePixel(30, 10), blackPixel(2, 1);  // grey 240 and 17 against 128
    ASSERT_GE(masterGrey(30, 10), 128);
    ASSERT_LT(masterGrey(2, 1), 128);
    EXPECT_EQ(shownAt(plain, whitePixel), qRgb(255, 255, 255));
    EXPECT_EQ(shownAt(plain, blackPixel), qRgb(0, 0, 0));

    action("actGreyBeneath")->trigger();
    EXPECT_EQ(image("QelImageMasterBin").picture().cacheKey(), binaryBefore.cacheKey()) << "the slot is untouched";
    const QImage over = shownPixels();
    const int g = masterGrey(30, 10);
    const QColor tint = QelImageView::WhiteTint;
    EXPECT_EQ(shownAt(over, whitePixel),
              qRgb((g + tint.red() + 1) / 2, (g + tint.green() + 1) / 2, (g + tint.blue() + 1) / 2));
    const int b = masterGrey(2, 1);
    EXPECT_EQ(shownAt(over, blackPixel), qRgb(b, b, b));

    // The band: grey within 4 of the threshold in the band colour, whatever its binary value.
    paste(QStringLiteral("%1").arg(b + 3));
    action("actFragileBand")->trigger();
    const QImage band = shownPixels();
    EXPECT_EQ(shownAt(band, blackPixel), QelImageView::BandColour.rgb());
    EXPECT_NE(shownAt(band, whitePixel), QelImageView::BandColour.rgb());

    action("actGreyBeneath")->trigger();
    action("actFragileBand")->trigger();
    paste(QStringLiteral("128"));
    EXPECT_EQ(shownPixels(), plain) << "off again: exactly as before";
    EXPECT_EQ(image("QelImageMasterBin").picture(), binaryBefore) << "the slot is what it was";

    // Remembered for the session, across views.
    action("actGreyBeneath")->trigger();
    button("optDispSrc")->click();
    EXPECT_TRUE(action("actGreyBeneath")->isChecked());
    EXPECT_TRUE(view()->binaryLook().overGrey);
}

TEST_F(Tools, TheBandWidthIsSetInTheHistogramWindowWhichCountsItsPixels)
{
    startWithPictures();
    openHistogram();
    auto* band = histogram()->findChild<QSpinBox*>(QStringLiteral("band"));
    EXPECT_EQ(band->value(), 4);
    EXPECT_EQ(band->minimum(), 1);
    EXPECT_EQ(band->maximum(), 32);
    band->setValue(10);
    int inBand = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            inBand += std::abs(masterGrey(x, y) - 128) <= 10;
    EXPECT_EQ(histogram()->bandText(), QStringLiteral("%1 pixels from 118 to 138").arg(inBand));
    EXPECT_EQ(view()->binaryLook().band, 0) << "drawn only with the option on";
    action("actFragileBand")->trigger();
    EXPECT_EQ(view()->binaryLook().band, 10);
    EXPECT_EQ(view()->binaryLook().bandThreshold, 128);
}

// --- Live mode and the stale frame ----------------------------------------------------------------

class Live : public Tools {
protected:
    void SetUp() override
    {
        startWithCamera(QDir(QStringLiteral(QEL_VIDEO_SAMPLES)).filePath(QStringLiteral("test-pattern.ini")));
    }
    bool isLive() { return action("actLive")->isChecked(); }
    void startLive()
    {
        ASSERT_FALSE(isLive()) << "never on at start-up";
        activate();
        QTest::keyClick(thresholdBox(), Qt::Key_L, Qt::ControlModifier);
        ASSERT_TRUE(isLive());
        const auto before = window().liveCounts().shown;
        ASSERT_TRUE(waitFor([&] { return window().liveCounts().shown >= before + 3; })) << "frames are shown";
        EXPECT_TRUE(view()->readoutText().contains(QStringLiteral("live "))) << view()->readoutText().toStdString();
        EXPECT_TRUE(view()->readoutText().endsWith(QStringLiteral(" fps")));
    }
    // No frame is shown any more once live has stopped.
    void expectStopped()
    {
        EXPECT_FALSE(isLive());
        const auto shown = window().liveCounts().shown;
        QTest::qWait(150);
        EXPECT_EQ(window().liveCounts().shown, shown);
        EXPECT_FALSE(view()->readoutText().contains(QStringLiteral("live")));
    }
};

TEST_F(Live, EachFrameIsGrabbedBinarizedAndShownThenAViewSwitchStopsIt)
{
    startLive();
    const QStringList calls = takeCalls();
    const QStringList grab{"QelVideo1.SetupImage(QelImageMaster)", "QelVideo1.SetupImage(QelImageSrc)",
                           "QelVideo1.Grab(QelImageMaster)",
                           "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 128)",
                           "QelDisplayEx1.SetImage(QelImageMasterBin)"};
    ASSERT_GE(calls.size(), grab.size());
    EXPECT_EQ(calls.mid(0, grab.size()), grab) << "the Grab handling, once a frame";

    paste(QStringLiteral("40"));  // typing goes on while live, and the frames follow it
    QStringList after;
    ASSERT_TRUE(waitFor([&] {
        after += takeCalls();
        return after.contains("QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 40)");
    })) << after.join(QLatin1Char(10)).toStdString();
    EXPECT_TRUE(isLive());

    button("optDispSrc")->click();
    expectStopped();
}

TEST_F(Live, ACommandButtonStopsIt)
{
    startLive();
    button("cmdSaveImage")->click();  // the save dialog hands back nothing
    expectStopped();
}

TEST_F(Live, ADialogOrMessageOpeningStopsIt)
{
    startLive();
    QTimer::singleShot(50, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    QDialog dialog(&window());
    dialog.exec();
    expectStopped();

    startLive();
    QMessageBox::information(&window(), QStringLiteral("A message"), QStringLiteral("Live stops."));
    expectStopped();
}

TEST_F(Live, TheKeyStopsItAndTheResultViewDisablesIt)
{
    startLive();
    activate();
    QTest::keyClick(thresholdBox(), Qt::Key_L, Qt::ControlModifier);
    expectStopped();
    button("optDispDst")->click();
    EXPECT_FALSE(action("actLive")->isEnabled());
    action("actLive")->trigger();
    EXPECT_FALSE(isLive());
}

TEST_F(Live, ClosingTheWindowStopsItBeforeTheCameraCloses)
{
    startLive();
    takeCalls();
    window().close();
    EXPECT_FALSE(isLive());
    QTest::qWait(100);
    EXPECT_EQ(takeCalls(), QStringList{"QelVideo1.Close()"});
}

TEST_F(Tools, LiveIsDisabledWithoutACamera)
{
    startWithPictures();
    EXPECT_FALSE(action("actLive")->isEnabled());
    activate();
    QTest::keyClick(thresholdBox(), Qt::Key_L, Qt::ControlModifier);
    EXPECT_FALSE(action("actLive")->isChecked());
}

// A source that ends: live stops by itself with one message that says why, as does the readout;
// the window goes on, and later grabs fail as a press of Grab fails, without a message.
TEST_F(Tools, ACameraThatFailsStopsLiveAndTheStaleFrameIsShownWithItsReason)
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_STATE_HOME"); });
    startWithCamera(writeConf("ends.ini", "[Video]\nSource=videotestsrc num-buffers=12\nWidth=64\nHeight=48\n"
                                          "FrameRate=30\nGrabTimeout=2000\n"));
    auto* live = action("actLive");
    live->trigger();
    ASSERT_TRUE(waitFor([&] { return !live->isChecked(); })) << "stopped on the end of the stream";
    const QString readout = view()->readoutText();
    EXPECT_TRUE(readout.startsWith(QStringLiteral("last good frame; the grab failed: "))) << readout.toStdString();
    EXPECT_TRUE(readout.contains(QStringLiteral("no more frames"))) << readout.toStdString();
    const auto messages = [&] { return log().calls.filter(QStringLiteral("message ")); };
    ASSERT_EQ(messages().size(), 1) << log().calls.join('\n').toStdString();
    EXPECT_EQ(messages().constFirst(),
              QStringLiteral("message %1 [warning]: \"Grab\" failed.\nLive has stopped; the frame on display is the "
                             "last good one.")
                  .arg(QApplication::applicationDisplayName()));
    EXPECT_TRUE(messageDetails().constLast().contains(QStringLiteral("no more frames")))
        << messageDetails().constLast().toStdString();

    QFile logFile(QDir(state.path()).filePath(QStringLiteral("binary-logic-workbench/workbench.log")));
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().contains("no more frames"));

    // Stale in the master view only; a grab that fails again says so again.
    button("optDispSrc")->click();
    EXPECT_FALSE(view()->readoutText().contains(QStringLiteral("last good frame")));
    button("cmdGrab")->click();
    EXPECT_TRUE(view()->readoutText().startsWith(QStringLiteral("last good frame")));
    button("optDispMaster")->click();
    button("cmdGrab")->click();
    EXPECT_TRUE(view()->readoutText().startsWith(QStringLiteral("last good frame")));
    EXPECT_EQ(messages().size(), 1) << "a press of Grab shows no message";
    button("optDispSrc")->click();

    // A file loaded into the view takes the stale frame's place.
    BmpLayout grey;
    grey.palette = greyRamp(256);
    grey.pixels = {200};
    parts().loadPaths.push_back(writeFile("grey.bmp", bmpBytes(grey)));
    button("cmdLoadImage")->click();
    EXPECT_FALSE(view()->readoutText().contains(QStringLiteral("last good frame")))
        << view()->readoutText().toStdString();
    button("optDispMaster")->click();
    EXPECT_TRUE(view()->readoutText().startsWith(QStringLiteral("last good frame")))
        << "the master image is still stale";
}

TEST_F(Tools, AGoodGrabClearsTheStaleFrame)
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_STATE_HOME"); });
    // One frame a second and a grab that waits 100 ms: some grabs find none, later ones do.
    startWithCamera(QDir(QStringLiteral(QEL_VIDEO_SAMPLES)).filePath(QStringLiteral("test-pattern.ini")));
    parts().video->Close();
    parts().video->setConfFile(writeConf("slow.ini", "[Video]\nSource=videotestsrc\nWidth=64\nHeight=48\n"
                                                     "FrameRate=1\nGrabTimeout=100\n"));
    parts().video->Open();
    const auto stale = [&] { return view()->readoutText().startsWith(QStringLiteral("last good frame; ")); };
    // The frame the start prepared is taken at once; the next one is a second away.
    ASSERT_TRUE(waitFor([&] {
        button("cmdGrab")->click();
        return stale();
    })) << view()->readoutText().toStdString();
    EXPECT_TRUE(view()->readoutText().contains(QStringLiteral("no frame arrived")));
    ASSERT_TRUE(waitFor([&] {
        button("cmdGrab")->click();
        return !stale();
    })) << view()->readoutText().toStdString();
}

}  // namespace
