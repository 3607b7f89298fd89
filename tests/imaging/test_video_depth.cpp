// Cameras of more than 8 bits: 16-bit grey in either byte order narrowed to 8-bit grey by the
// one rule, as the configuration's keys or the camera's own depth say, with the native frame
// kept beside the picture.
#include "image/QelImage.h"
#include "video/QelVideo.h"

#include "VideoFixture.h"

#include <QDir>
#include <QImage>

#include <algorithm>
#include <vector>

namespace {

int pixel(const QelImage& image, int x, int y)
{
    return image.picture().constScanLine(y)[x];
}

class VideoDepth : public VideoTest {
protected:
    // Recorded 16-bit frames of a camera with 12 significant bits: a ramp over every value
    // 0 .. 4095, one a column, in 16-bit PNG files (read back in big-endian order).
    QString twelveBitRecording()
    {
        EXPECT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("ramp")));
        QImage frame(4096, 2, QImage::Format_Grayscale16);
        for (int y = 0; y < frame.height(); ++y) {
            auto* row = reinterpret_cast<quint16*>(frame.scanLine(y));
            for (int x = 0; x < frame.width(); ++x)
                row[x] = quint16(x);
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(frame.save(dir.filePath(QStringLiteral("ramp/%1.png").arg(i, 4, 10, QLatin1Char('0'))), "PNG"));
        return QStringLiteral("Source=\"multifilesrc location=ramp/%04d.png loop=true caps=image/png,framerate=10/1 "
                              "! pngdec\"\n");
    }
    QStringList notes;
    void SetUp() override
    {
        video.setNoteHook([this](const QString& note) { notes << note; });
    }
};

// A camera with 12 significant bits in 16-bit words shows its whole range once the key says
// so (each level is 16 native values), and stays almost black without it (the top 8 of 16
// bits). Low and High that span the same values give the same picture.
TEST_F(VideoDepth, TwelveSignificantBitsShowTheirFullRange)
{
    const QString source = twelveBitRecording();
    struct Case {
        const char* name;
        const char* keys;
        int shift;
        int nativeMax;  // the top of the native range, as the readout gives it
    };
    for (const Case& c : {Case{"no key", "", 8, 65535}, Case{"SignificantBits", "SignificantBits=12\n", 4, 4095},
                          Case{"Low and High", "Low=0\nHigh=4095\n", 4, 4095}}) {
        SCOPED_TRACE(c.name);
        notes.clear();
        open(writeConf(QStringLiteral("ramp.ini"), QStringLiteral("[Video]\n%1%2").arg(source, QLatin1String(c.keys))),
             QelVideo::Ok);
        QelImage image;
        ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
        ASSERT_EQ(image.Width(), 4096);
        int wrong = 0;
        for (int x = 0; x < image.Width(); ++x)
            wrong += pixel(image, x, 1) != x >> c.shift;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(pixel(image, 4095, 0), 4095 >> c.shift);

        const QImage native = video.lastNativePicture();
        ASSERT_EQ(native.format(), QImage::Format_Grayscale16);
        ASSERT_EQ(native.width(), 4096);
        const auto* row = reinterpret_cast<const quint16*>(native.constScanLine(1));
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[1234], 1234);
        EXPECT_EQ(row[4095], 4095);
        // The image holds the same values beside its picture, with the range they were narrowed by.
        const QelImage::FileDetails& details = image.fileDetails();
        EXPECT_EQ(details.native, native);
        EXPECT_EQ(details.nativeMax, c.nativeMax);
        EXPECT_EQ(details.low, 0);
        EXPECT_EQ(details.high, c.nativeMax);
        // These big-endian frames are swapped into two buffers in turn, not a new one a frame.
        std::vector<const uchar*> buffers;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
            buffers.push_back(image.fileDetails().native.constBits());
        }
        EXPECT_EQ(buffers[0], buffers[2]);
        EXPECT_NE(buffers[0], buffers[1]);
        EXPECT_EQ(image.fileDetails().native, video.lastNativePicture());
        ASSERT_EQ(notes.size(), 1) << notes.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(notes[0].contains(c.shift == 8 ? QLatin1String("16 significant bits") : QLatin1String("4095"))
                    || notes[0].contains(QLatin1String("12 significant bits")))
            << notes[0].toStdString();
        video.Close();
        EXPECT_TRUE(video.lastNativePicture().isNull());
    }
}

// The test pattern in 16-bit grey of either byte order gives the same picture, and that is the
// pattern's 8-bit picture (its 16-bit values are the 8-bit ones times 257); a source of colour
// is converted to 8-bit grey, which keeps no native frame.
TEST_F(VideoDepth, EitherByteOrderNarrowsToThePatternsEightBitPicture)
{
    QImage pictures[3];
    const char* formats[3] = {"GRAY16_LE", "GRAY16_BE", "GRAY8"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(formats[i]);
        open(writeConf(QStringLiteral("pattern.ini"),
                       QStringLiteral("[Video]\nSource=\"videotestsrc pattern=smpte num-buffers=1 ! "
                                      "video/x-raw,format=%1,width=97,height=31\"\n")
                           .arg(QLatin1String(formats[i]))),
             QelVideo::Ok);
        QelImage image;
        ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
        pictures[i] = image.picture().copy();
        EXPECT_EQ(video.lastNativePicture().isNull(), i == 2);
        EXPECT_EQ(image.fileDetails().native, video.lastNativePicture());
        video.Close();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(pictures[0], pictures[2]);

    notes.clear();
    open(writeConf(QStringLiteral("colour.ini"),
                   QStringLiteral("[Video]\nSource=\"videotestsrc ! video/x-raw,format=RGB\"\nWidth=16\nHeight=8\n")),
         QelVideo::Ok);
    QelImage image;
    ASSERT_EQ(grab(image), QelVideo::Ok);
    EXPECT_TRUE(video.lastNativePicture().isNull()) << "a colour source was taken in as 16-bit grey";
    EXPECT_TRUE(notes.isEmpty()) << notes.join(QLatin1Char('\n')).toStdString();
}

// Aravis' simulated camera in Mono16: its pixel format is the default depth; a key that says
// otherwise holds, and the note says so.
TEST_F(VideoDepth, TheCamerasPixelFormatIsTheDefaultAndAKeyOverrulesIt)
{
    const QString source = QStringLiteral("[Video]\nSource=\"aravissrc camera-name=Fake_1 ! "
                                          "video/x-raw,format=GRAY16_LE\"\n%1[Aravis]\nInterfaces=Fake\n");
    open(writeConf(QStringLiteral("mono16.ini"), source.arg(QString())), QelVideo::Ok);
    ASSERT_EQ(notes.size(), 1) << notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notes[0].contains(QLatin1String("16 significant bits (the camera's pixel format Mono16)")))
        << notes[0].toStdString();
    QelImage image;
    ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
    EXPECT_FALSE(video.lastNativePicture().isNull());
    video.Close();

    notes.clear();
    open(writeConf(QStringLiteral("mono16.ini"), source.arg(QStringLiteral("SignificantBits=12\n"))), QelVideo::Ok);
    ASSERT_EQ(notes.size(), 2) << notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notes[0].contains(QLatin1String("12 significant bits (Video/SignificantBits)")))
        << notes[0].toStdString();
    EXPECT_TRUE(notes[1].contains(QLatin1String("Mono16 says 16 significant bits; Video/SignificantBits=12 holds")))
        << notes[1].toStdString();
}

}  // namespace
