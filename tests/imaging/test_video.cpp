#include "image/QelError.h"
#include "image/QelImage.h"
#include "video/QelVideo.h"

#include "VideoFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

const QString samples = QStringLiteral(QEL_VIDEO_SAMPLES);

int pixel(const QelImage& image, int x, int y)
{
    return image.picture().constScanLine(y)[x];
}

// Writes an 8-bit grey PNG of one value, as a camera recording would hold.
void writeFrame(const QString& path, int value)
{
    QImage frame(24, 16, QImage::Format_Grayscale8);
    frame.fill(uint(value));
    ASSERT_TRUE(frame.save(path, "PNG"));
}

struct Size {
    int width;
    int height;
};

void PrintTo(const Size& size, std::ostream* out)
{
    *out << size.width << " x " << size.height;
}

class TestPatternSize : public VideoTest, public ::testing::WithParamInterface<Size> {};

// 1-pixel checkers: every pixel differs from its right and lower neighbour, so a row copied
// with the wrong stride or at the wrong offset breaks the pattern at once.
TEST_P(TestPatternSize, FramesHaveTheConfiguredSizeAndTheCheckersOfThePattern)
{
    const Size size = GetParam();
    open(writeConf(QStringLiteral("checkers.ini"),
                   QStringLiteral("[Video]\nSource=videotestsrc pattern=checkers-1\nWidth=%1\nHeight=%2\n")
                       .arg(size.width)
                       .arg(size.height)),
         QelVideo::Ok);
    QelImage image;
    video.SetupImage(image);
    EXPECT_TRUE(image.isGrey());
    EXPECT_EQ(image.Width(), size.width);
    EXPECT_EQ(image.Height(), size.height);

    ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
    ASSERT_TRUE(image.isGrey());
    EXPECT_EQ(image.Bpp(), 8);
    ASSERT_EQ(image.Width(), size.width);
    ASSERT_EQ(image.Height(), size.height);
    const int even = pixel(image, 0, 0);
    const int odd = size.width > 1 ? pixel(image, 1, 0) : pixel(image, 0, 1);
    EXPECT_NE(even, odd);
    int wrong = 0;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            wrong += pixel(image, x, y) != ((x + y) % 2 ? odd : even);
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TestPatternSize,
                         ::testing::Values(Size{641, 5}, Size{320, 240}, Size{1, 3}, Size{3, 1}),
                         [](const ::testing::TestParamInfo<Size>& p) {
                             return std::to_string(p.param.width) + "x" + std::to_string(p.param.height);
                         });

// Sources that deliver colour or YUV (as webcams do) are turned grey the right way round.
TEST_F(VideoTest, WhiteAndBlackGiveUniformFramesWhiteAboveBlackFromAnySourceFormat)
{
    for (const char* format : {"GRAY8", "YUY2", "RGB"}) {
        int level[2] = {};
        const char* patterns[2] = {"black", "white"};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(std::string(patterns[i]) + " from " + format);
            open(writeConf(QStringLiteral("solid.ini"),
                           QStringLiteral("[Video]\nSource=\"videotestsrc pattern=%1 ! video/x-raw,format=%2\"\n"
                                          "Width=34\nHeight=9\n")
                               .arg(QLatin1String(patterns[i]), QLatin1String(format))),
                 QelVideo::Ok);
            QelImage image;
            ASSERT_EQ(grab(image), QelVideo::Ok);
            level[i] = pixel(image, 0, 0);
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x)
                    ASSERT_EQ(pixel(image, x, y), level[i]) << x << "," << y;
        }
        EXPECT_GT(level[1], level[0] + 128) << format;
    }
}

struct FailureCase {
    const char* name;
    const char* ini;  // nullptr: the file does not exist
    int status;
};

// The case's name, not its bytes, in the test log.
void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class OpenFailure : public VideoTest, public ::testing::WithParamInterface<FailureCase> {};

// Every cause has its own status, Open returns within its time-out, and nothing stays open.
TEST_P(OpenFailure, GivesItsStatusAndLeavesNothingOpen)
{
    const FailureCase& c = GetParam();
    const QString path = caseConf(c.ini);
    open(path, c.status);
    EXPECT_FALSE(video.LastReason().isEmpty());
    QelImage image;
    EXPECT_THROW(video.Grab(image), QelError);
    EXPECT_THROW(video.SetupImage(image), QelError);
    EXPECT_FALSE(image.hasPicture());
    video.Close();
    EXPECT_EQ(video.status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailure,
    ::testing::Values(
        FailureCase{"MissingFile", nullptr, QelVideo::FileUnreadable},
        FailureCase{"BrokenIni", "[Video\nSource=videotestsrc\n", QelVideo::ConfigInvalid},
        FailureCase{"NoSource", "[Video]\nWidth=640\n", QelVideo::ConfigInvalid},
        FailureCase{"SourceInWrongSection", "[Camera]\nSource=videotestsrc\n", QelVideo::ConfigInvalid},
        FailureCase{"WidthNotANumber", "[Video]\nSource=videotestsrc\nWidth=wide\n", QelVideo::ConfigInvalid},
        FailureCase{"HeightZero", "[Video]\nSource=videotestsrc\nHeight=0\n", QelVideo::ConfigInvalid},
        FailureCase{"FrameRateNegative", "[Video]\nSource=videotestsrc\nFrameRate=-5\n", QelVideo::ConfigInvalid},
        FailureCase{"GrabTimeoutTooLong", "[Video]\nSource=videotestsrc\nGrabTimeout=3600000\n",
                    QelVideo::ConfigInvalid},
        FailureCase{"SignificantBitsTooFew", "[Video]\nSource=videotestsrc\nSignificantBits=7\n",
                    QelVideo::ConfigInvalid},
        FailureCase{"SignificantBitsTooMany", "[Video]\nSource=videotestsrc\nSignificantBits=17\n",
                    QelVideo::ConfigInvalid},
        FailureCase{"LowNotBelowHigh", "[Video]\nSource=videotestsrc\nLow=4095\nHigh=4095\n", QelVideo::ConfigInvalid},
        FailureCase{"LowWithoutHigh", "[Video]\nSource=videotestsrc\nLow=16\n", QelVideo::ConfigInvalid},
        FailureCase{"BitsBesideLowAndHigh", "[Video]\nSource=videotestsrc\nSignificantBits=12\nLow=0\nHigh=4095\n",
                    QelVideo::ConfigInvalid},
        FailureCase{"PipelineSyntax", "[Video]\nSource=videotestsrc !\n", QelVideo::ConfigInvalid},
        FailureCase{"UnknownProperty", "[Video]\nSource=videotestsrc colour=red\n", QelVideo::ConfigInvalid},
        FailureCase{"SourceEndsInASink", "[Video]\nSource=videotestsrc ! fakesink\n", QelVideo::ConfigInvalid},
        FailureCase{"SourceNeedsAnInput", "[Video]\nSource=videoconvert\n", QelVideo::ConfigInvalid},
        FailureCase{"NotRawVideo", "[Video]\nSource=audiotestsrc\n", QelVideo::ConfigInvalid},
        FailureCase{"UnknownElement", "[Video]\nSource=qelnosuchsrc\n", QelVideo::SourceMissing},
        FailureCase{"NoSuchV4l2Device", "[Video]\nSource=v4l2src device=/dev/qel-no-such-video\n",
                    QelVideo::SourceMissing},
        FailureCase{"NoRecordedFrames", "[Video]\nSource=\"multifilesrc location=none/%04d.png ! pngdec\"\n",
                    QelVideo::StartFailed},
        FailureCase{"UnknownAravisInterface", "[Video]\nSource=videotestsrc\n[Aravis]\nInterfaces=Carrier Pigeon\n",
                    QelVideo::ConfigInvalid},
        // This very file, found relative to its own folder: no PNG, so not one frame.
        FailureCase{"EndsWithoutAFrame", "[Video]\nSource=filesrc location=case.ini ! pngdec\n", QelVideo::EndOfStream},
        // A live pipeline runs only once its first frame has arrived.
        FailureCase{"CameraSendsNothing", "[Video]\nSource=appsrc is-live=true\nOpenTimeout=300\n",
                    QelVideo::StartFailed}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

struct ReasonCase {
    const char* name;
    const char* ini;    // nullptr: the file does not exist
    int grabs;          // Grabs after a successful Open; 0: the Open itself fails
    const char* facts;  // what the reason must name, separated by "|"
};

void PrintTo(const ReasonCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailureReason : public VideoTest, public ::testing::WithParamInterface<ReasonCase> {};

// The reason names the configuration file and what a user can act on; a success clears it.
TEST_P(FailureReason, NamesTheFileAndTheCause)
{
    const ReasonCase& c = GetParam();
    const QString path = caseConf(c.ini);
    EXPECT_TRUE(video.LastReason().isEmpty());
    video.setConfFile(path);
    video.Open();
    QelImage image;
    for (int i = 0; i < c.grabs && video.status() == QelVideo::Ok; ++i)
        video.Grab(image);
    ASSERT_NE(video.status(), QelVideo::Ok);
    const QString reason = video.LastReason();
    EXPECT_TRUE(reason.contains(QDir::toNativeSeparators(path))) << reason.toStdString();
    for (const QString& fact : QString::fromUtf8(c.facts).split(QLatin1Char('|')))
        EXPECT_TRUE(reason.contains(fact)) << "\"" << fact.toStdString() << "\" not in: " << reason.toStdString();

    open(writeConf(QStringLiteral("fine.ini"), QStringLiteral("[Video]\nSource=videotestsrc\n")), QelVideo::Ok);
    EXPECT_EQ(video.LastReason(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailureReason,
    ::testing::Values(
        ReasonCase{"MissingFile", nullptr, 0, "missing"},
        ReasonCase{"BadValue", "[Video]\nSource=videotestsrc\nOpenTimeout=0\n", 0, "OpenTimeout"},
        ReasonCase{"UnknownElement", "[Video]\nSource=qelnosuchsrc\n", 0, "qelnosuchsrc"},
        ReasonCase{"LowNotBelowHigh", "[Video]\nSource=videotestsrc\nLow=4000\nHigh=100\n", 0,
                   "Video/Low, 4000|Video/High, 100"},
        ReasonCase{"CapsThatCannotMeet",
                   "[Video]\nSource=\"videotestsrc ! video/x-raw,format=RGB ! queue name=buffer ! "
                   "video/x-raw,format=GRAY8\"\n",
                   0, "link buffer|GRAY8"},
        ReasonCase{"NoSuchDevice", "[Video]\nSource=v4l2src device=/dev/qel-no-such-video\n", 0,
                   "v4l2src|/dev/qel-no-such-video"},
        ReasonCase{"NoRecordedFrames", "[Video]\nSource=\"multifilesrc location=none/%04d.png ! pngdec\"\n", 0,
                   "multifilesrc"},
        ReasonCase{"OpenTimeout", "[Video]\nSource=appsrc is-live=true\nOpenTimeout=300\n", 0, "OpenTimeout|300 ms"},
        ReasonCase{"GrabTimeoutOnAStalledSource",
                   "[Video]\nSource=\"videotestsrc is-live=true ! video/x-raw,framerate=1/10,width=32,height=24\"\n"
                   "GrabTimeout=200\n",
                   2, "GrabTimeout|200 ms"},
        ReasonCase{"ErrorWhileRunning", "[Video]\nSource=videotestsrc ! identity error-after=3\nWidth=16\nHeight=16\n",
                   10, "identity"}),
    [](const ::testing::TestParamInfo<ReasonCase>& p) { return std::string(p.param.name); });

// What a handling that runs while an Open waits for a camera does to that Open.
struct DuringOpenCase {
    const char* name;
    std::function<void(QelVideo&, QelImage&)> handling;
    int thrown;          // the QelError the handling gets; 0: none
    const char* reason;  // what the Open's reason names
};

void PrintTo(const DuringOpenCase& c, std::ostream* out)
{
    *out << c.name;
}

class DuringOpen : public VideoTest, public ::testing::WithParamInterface<DuringOpenCase> {
protected:
    void TearDown() override
    {
        // An exit asked for outside the application's own loop stays pending; running that
        // loop once takes it back.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
};

// The camera sends nothing, so the Open waits its whole time-out unless something ends it;
// meanwhile the application's timers run.
TEST_P(DuringOpen, TimersRunAndTheHandlingSeesNoOpenInput)
{
    const DuringOpenCase& c = GetParam();
    const int openTimeoutMs = 600;
    video.setConfFile(
        writeConf(QStringLiteral("silent.ini"),
                  QStringLiteral("[Video]\nSource=appsrc is-live=true\nOpenTimeout=%1\n").arg(openTimeoutMs)));
    QelImage image;
    int ran = 0;
    int thrown = 0;
    QTimer::singleShot(50, [&] {
        ++ran;
        try {
            c.handling(video, image);
        } catch (const QelError& e) {
            thrown = e.Number();
        }
    });
    QElapsedTimer clock;
    clock.start();
    video.Open();
    const qint64 took = clock.elapsed();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(video.status(), QelVideo::StartFailed);
    EXPECT_TRUE(video.LastReason().contains(QLatin1String(c.reason))) << video.LastReason().toStdString();
    EXPECT_LT(took, openTimeoutMs + 4000) << "hang guard";
    EXPECT_THROW(video.Grab(image), QelError);
}

INSTANTIATE_TEST_SUITE_P(
    Handlings, DuringOpen,
    ::testing::Values(
        DuringOpenCase{"Nothing", [](QelVideo&, QelImage&) {}, 0, "OpenTimeout"},
        DuringOpenCase{"Grab", [](QelVideo& v, QelImage& i) { v.Grab(i); }, QelError::VideoNotOpen, "OpenTimeout"},
        DuringOpenCase{"SetupImage", [](QelVideo& v, QelImage& i) { v.SetupImage(i); }, QelError::VideoNotOpen,
                       "OpenTimeout"},
        DuringOpenCase{"AnotherOpen", [](QelVideo& v, QelImage&) { v.Open(); }, QelError::VideoMisuse, "OpenTimeout"},
        // The wait ends early, in both cases.
        DuringOpenCase{"Close", [](QelVideo& v, QelImage&) { v.Close(); }, 0, "Close"},
        DuringOpenCase{"ExitOfTheApplication", [](QelVideo&, QelImage&) { QCoreApplication::exit(0); }, 0, "ending"}),
    [](const ::testing::TestParamInfo<DuringOpenCase>& p) { return std::string(p.param.name); });

TEST_F(VideoTest, BeforeOpenNothingIsOpenAndCloseIsHarmless)
{
    EXPECT_EQ(video.status(), QelVideo::NotOpened);
    QelImage image;
    try {
        video.Grab(image);
        FAIL() << "Grab before Open must throw";
    } catch (const QelError& e) {
        EXPECT_EQ(e.Number(), QelError::VideoNotOpen);
    }
    EXPECT_THROW(video.SetupImage(image), QelError);
    EXPECT_FALSE(image.hasPicture());
    video.Close();
    EXPECT_EQ(video.status(), QelVideo::NotOpened);
}

TEST_F(VideoTest, SecondOpenReplacesTheFirstAndAFailedOneLeavesNothingOpen)
{
    const QString big =
        writeConf(QStringLiteral("big.ini"), QStringLiteral("[Video]\nSource=videotestsrc\nWidth=320\nHeight=240\n"));
    const QString small =
        writeConf(QStringLiteral("small.ini"), QStringLiteral("[Video]\nSource=videotestsrc\nWidth=160\nHeight=120\n"));
    QelImage image;
    open(big, QelVideo::Ok);
    open(small, QelVideo::Ok);
    ASSERT_EQ(grab(image), QelVideo::Ok);
    EXPECT_EQ(image.Width(), 160);
    EXPECT_EQ(image.Height(), 120);

    open(dir.filePath(QStringLiteral("absent.ini")), QelVideo::FileUnreadable);
    EXPECT_THROW(video.Grab(image), QelError);
    EXPECT_EQ(image.Width(), 160);

    open(big, QelVideo::Ok);
    video.Close();
    EXPECT_THROW(video.Grab(image), QelError);
}

TEST_F(VideoTest, SetupImageKeepsAPictureOfTheFrameSizeAndReplacesAnyOther)
{
    open(writeConf(QStringLiteral("p.ini"), QStringLiteral("[Video]\nSource=videotestsrc\nWidth=64\nHeight=48\n")),
         QelVideo::Ok);
    QelImage image;
    ASSERT_EQ(grab(image), QelVideo::Ok);
    const QImage grabbed = image.picture();
    video.SetupImage(image);
    EXPECT_EQ(image.picture(), grabbed);

    QelImage other;
    QImage binary(10, 10, QImage::Format_Mono);
    binary.fill(1);
    other.setPicture(binary, 1, 0);
    video.SetupImage(other);
    EXPECT_TRUE(other.isGrey());
    EXPECT_EQ(other.Bpp(), 8);
    EXPECT_EQ(other.Width(), 64);
    EXPECT_EQ(other.Height(), 48);
}

TEST_F(VideoTest, GrabTimesOutWhenTheSourceIsSlowAndKeepsTheImage)
{
    // A live source with one frame every ten seconds: the first is there at once, the next
    // is far beyond the time-out.
    open(writeConf(QStringLiteral("slow.ini"),
                   QStringLiteral("[Video]\nSource=\"videotestsrc is-live=true ! video/x-raw,framerate=1/10,"
                                  "width=32,height=24\"\nGrabTimeout=200\n")),
         QelVideo::Ok);
    QelImage image;
    ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
    const QImage first = image.picture();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(grab(image), QelVideo::NoFrame);
        EXPECT_EQ(image.picture(), first);
    }
}

// A recording of distinct grey levels, in a folder beside the file: the relative location is
// found under the file's folder whatever the working directory, the frames come in order and
// unchanged, and the end of the recording is reported.
TEST_F(VideoTest, RecordedSequenceIsPlayedInOrderThenEnds)
{
    const int levels[] = {10, 90, 170, 250};
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("rec")));
    for (int i = 0; i < 4; ++i)
        writeFrame(dir.filePath(QStringLiteral("rec/%1.png").arg(i, 4, 10, QLatin1Char('0'))), levels[i]);
    open(writeConf(QStringLiteral("rec.ini"),
                   QStringLiteral("[Video]\nSource=\"multifilesrc location=rec/%04d.png "
                                  "caps=image/png,framerate=20/1 ! pngdec\"\nGrabTimeout=1000\n")),
         QelVideo::Ok);
    QelImage image;
    QList<int> seen;
    int status = QelVideo::Ok;
    for (int i = 0; i < 10 && status == QelVideo::Ok; ++i) {
        status = grab(image);
        if (status == QelVideo::Ok) {
            ASSERT_EQ(image.Width(), 24);
            ASSERT_EQ(image.Height(), 16);
            seen << pixel(image, 23, 15);
        }
    }
    EXPECT_EQ(status, QelVideo::EndOfStream) << video.LastReason().toStdString();
    ASSERT_FALSE(seen.isEmpty());
    int next = 0;
    for (int level : seen) {
        const int* at = std::find(std::begin(levels) + next, std::end(levels), level);
        ASSERT_NE(at, std::end(levels)) << "level " << level << " out of order or not recorded";
        next = int(at - levels) + 1;
    }
    EXPECT_EQ(grab(image), QelVideo::EndOfStream);
    EXPECT_EQ(image.Width(), 24);
}

// A source that fails while running (identity raises an error after a few frames, as a camera
// that is unplugged would): the failure is reported, and again at once on every later Grab.
TEST_F(VideoTest, ErrorWhileRunningIsReportedOnEveryLaterGrab)
{
    open(writeConf(QStringLiteral("breaks.ini"),
                   QStringLiteral("[Video]\nSource=videotestsrc ! identity error-after=10\nWidth=16\nHeight=16\n")),
         QelVideo::Ok);
    QelImage image;
    int status = QelVideo::Ok;
    for (int i = 0; i < 20 && status == QelVideo::Ok; ++i)
        status = grab(image);
    EXPECT_EQ(status, QelVideo::StreamFailed) << video.LastReason().toStdString();
    EXPECT_EQ(grab(image), QelVideo::StreamFailed);
    open(writeConf(QStringLiteral("fine.ini"), QStringLiteral("[Video]\nSource=videotestsrc\n")), QelVideo::Ok);
    EXPECT_EQ(grab(image), QelVideo::Ok);
}

// The shipped samples that need no camera and send nothing over a network.
TEST_F(VideoTest, SamplesThatNeedNoCameraOpenAndGrab)
{
    struct Sample {
        const char* file;
        int width;
        int height;
    };
    for (const Sample& s : {Sample{"test-pattern.ini", 640, 480}, Sample{"test-pattern-16bit.ini", 640, 480},
                            Sample{"recorded-sequence.ini", 160, 120}, Sample{"aravis-simulated.ini", 512, 512}}) {
        SCOPED_TRACE(s.file);
        open(QDir(samples).filePath(QLatin1String(s.file)), QelVideo::Ok);
        QelImage master, processing;
        video.SetupImage(master);
        video.SetupImage(processing);
        EXPECT_EQ(processing.Width(), s.width);
        for (QelImage* image : {&master, &processing}) {
            ASSERT_EQ(grab(*image), QelVideo::Ok) << video.LastReason().toStdString();
            EXPECT_EQ(image->Width(), s.width);
            EXPECT_EQ(image->Height(), s.height);
        }
        video.Close();
    }
}

// Aravis' simulated camera, with only its own interface enabled: no network is involved.
TEST_F(VideoTest, AravisSimulatedCameraDeliversChangingFrames)
{
    open(writeConf(QStringLiteral("fake.ini"),
                   QStringLiteral("[Video]\nSource=aravissrc camera-name=Fake_1\n[Aravis]\nInterfaces=Fake\n")),
         QelVideo::Ok);
    QelImage image;
    ASSERT_EQ(grab(image), QelVideo::Ok) << video.LastReason().toStdString();
    EXPECT_EQ(image.Width(), 512);
    EXPECT_EQ(image.Height(), 512);
    const QImage first = image.picture().copy();
    int lowest = 255, highest = 0;
    for (int x = 0; x < image.Width(); ++x) {
        lowest = std::min(lowest, pixel(image, x, 0));
        highest = std::max(highest, pixel(image, x, 0));
    }
    EXPECT_LT(lowest, highest) << "the simulated camera draws a ramp";
    bool changed = false;
    for (int i = 0; i < 10 && !changed; ++i) {
        ASSERT_EQ(grab(image), QelVideo::Ok);
        changed = image.picture() != first;
    }
    EXPECT_TRUE(changed);
}

// Only the listed interfaces are looked at: with none enabled the simulated camera is not
// found. No list here enables an interface that uses a network.
TEST_F(VideoTest, AravisSeesOnlyTheCamerasOfTheListedInterfaces)
{
    struct Case {
        const char* camera;
        const char* interfaces;
        int status;
    };
    for (const Case& c : {Case{"Fake_1", "fake", QelVideo::Ok}, Case{"Fake_9", "Fake", QelVideo::SourceMissing},
                          Case{"Fake_1", "", QelVideo::SourceMissing}}) {
        SCOPED_TRACE(std::string(c.camera) + " with [" + c.interfaces + "]");
        open(writeConf(QStringLiteral("aravis.ini"),
                       QStringLiteral("[Video]\nSource=aravissrc camera-name=%1\n[Aravis]\nInterfaces=%2\n")
                           .arg(QLatin1String(c.camera), QLatin1String(c.interfaces))),
             c.status);
    }
}

// --- GigE Vision: only inside a network namespace of this process's own, with just lo. ---

constexpr char insideVariable[] = "QEL_TEST_INSIDE_NETNS";
constexpr char insideMarker[] = "qel-netns: inside";

// Refuses to go on unless lo is the only network interface, then brings it up.
QString enterLoopbackOnlyNamespace()
{
    struct if_nameindex* names = if_nameindex();
    if (!names)
        return QStringLiteral("cannot list network interfaces");
    QStringList others;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
        if (std::strcmp(n->if_name, "lo") != 0)
            others << QString::fromUtf8(n->if_name);
    if_freenameindex(names);
    if (!others.isEmpty())
        return QStringLiteral("not in an own network namespace: %1 present").arg(others.join(QLatin1Char(' ')));
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0
                    && (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0)
        close(fd);
    return up ? QString() : QStringLiteral("cannot bring lo up");
}

// The fake GigE Vision camera on 127.0.0.1; stopped with the guard's end. It needs a moment
// before it answers.
class FakeGigECamera {
public:
    FakeGigECamera()
    {
        m_process.start(QStringLiteral("arv-fake-gv-camera-0.8"), {QStringLiteral("-i"), QStringLiteral("127.0.0.1")});
        m_started = m_process.waitForStarted(5000);
    }
    ~FakeGigECamera() { kill(); }
    bool started() const { return m_started; }
    // As a camera that loses its power: no goodbye on the network.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    bool m_started = false;
};

// Opens until the camera answers, a few seconds at most.
int openWhenAnswering(Video& video, const QString& path)
{
    video.setConfFile(path);
    int status = -1;
    for (int attempt = 0; attempt < 20 && status != QelVideo::Ok; ++attempt) {
        if (attempt)
            QThread::msleep(250);
        video.Open();
        video.GetStatus(status);
    }
    return status;
}

// Runs the calling test's body only inside a network namespace of its own with just lo: this
// program again, under unshare, for that one test. Skips when no namespace can be made.
void inOwnNetworkNamespace(const std::function<void()>& body)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name =
        QStringLiteral("%1.%2").arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()));
    if (qEnvironmentVariableIsSet(insideVariable)) {
        const QString refused = enterLoopbackOnlyNamespace();
        ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
        std::printf("%s\n", insideMarker);
        std::fflush(stdout);
        return body();
    }

    // -r maps the user to root there when it is not root already.
    const QString self = QCoreApplication::applicationFilePath();
    QString reasons;
    for (const QStringList& how : {QStringList{QStringLiteral("-n")}, QStringList{QStringLiteral("-rn")}}) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(insideVariable), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("unshare"),
                    how + QStringList{QStringLiteral("--"), self, QStringLiteral("--gtest_filter=") + name});
        if (!child.waitForStarted(5000)) {
            reasons = QStringLiteral("unshare (util-linux) cannot be run");
            break;
        }
        ASSERT_TRUE(child.waitForFinished(60000)) << "the namespace run did not end";
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(child.readAllStandardError());
        if (out.contains(QLatin1String(insideMarker))) {
            EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << err.toStdString();
            EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
            return;
        }
        reasons += QStringLiteral("unshare %1: %2 ").arg(how.join(QLatin1Char(' ')), err.trimmed());
    }
    GTEST_SKIP() << "no network namespace of our own could be made, and GigE Vision is never used "
                    "outside one: "
                 << reasons.toStdString();
}

// Camera tests that use GigE Vision, each in a network namespace of its own.
class VideoGigE : public VideoTest {};

TEST_F(VideoGigE, FakeGigEVisionCameraByAddressInOwnNetworkNamespace)
{
    inOwnNetworkNamespace([this] {
        FakeGigECamera camera;
        ASSERT_TRUE(camera.started()) << "arv-fake-gv-camera-0.8 (aravis-tools) is needed";
        // The shipped sample: the camera at 127.0.0.1, GigE Vision only.
        ASSERT_EQ(openWhenAnswering(video, QDir(samples).filePath(QStringLiteral("gige-camera.ini"))), QelVideo::Ok)
            << video.LastReason().toStdString();
        QelImage image;
        video.SetupImage(image);
        video.Grab(image);
        ASSERT_EQ(video.status(), QelVideo::Ok) << video.LastReason().toStdString();
        EXPECT_TRUE(image.isGrey());
        EXPECT_EQ(image.Width(), 512);
        EXPECT_EQ(image.Height(), 512);
        video.Close();
    });
}

// The hang guards below are far above the bounds they guard (a wait that did not end at all,
// or the camera's own retries of several seconds), not measurements.
constexpr qint64 hangGuardMs = 4000;

// Nobody answers at the address: the camera is looked for while the chain is built, which
// counts against OpenTimeout like the rest of the opening.
TEST_F(VideoGigE, AbsentCameraFailsWithinOpenTimeout)
{
    inOwnNetworkNamespace([this] {
        video.setConfFile(writeConf(QStringLiteral("absent.ini"),
                                    QStringLiteral("[Video]\nSource=aravissrc camera-name=127.0.0.1\nOpenTimeout=1000\n"
                                                   "[Aravis]\nInterfaces=GigEVision\n")));
        QElapsedTimer clock;
        clock.start();
        video.Open();
        const qint64 took = clock.elapsed();
        std::printf("Open of an absent GigE camera with OpenTimeout=1000 returned after %lld ms\n", took);
        EXPECT_NE(video.status(), QelVideo::Ok);
        EXPECT_FALSE(video.LastReason().isEmpty());
        EXPECT_LT(took, 1000 + hangGuardMs) << video.LastReason().toStdString();
        QelImage image;
        EXPECT_THROW(video.Grab(image), QelError);
    });
}

// The camera loses its power while it streams: Grab reports it, and Close does not wait
// for the camera's answers to the stop command.
TEST_F(VideoGigE, CameraKilledWhileStreamingFailsTheGrabAndCloseReturns)
{
    inOwnNetworkNamespace([this] {
        FakeGigECamera camera;
        ASSERT_TRUE(camera.started()) << "arv-fake-gv-camera-0.8 (aravis-tools) is needed";
        const QString path =
            writeConf(QStringLiteral("dies.ini"), QStringLiteral("[Video]\nSource=aravissrc camera-name=127.0.0.1\n"
                                                                 "GrabTimeout=500\n[Aravis]\nInterfaces=GigEVision\n"));
        ASSERT_EQ(openWhenAnswering(video, path), QelVideo::Ok) << video.LastReason().toStdString();
        QelImage image;
        video.Grab(image);
        ASSERT_EQ(video.status(), QelVideo::Ok) << video.LastReason().toStdString();

        camera.kill();
        // A frame on its way may still come; then nothing more.
        for (int i = 0; i < 10 && video.status() == QelVideo::Ok; ++i)
            video.Grab(image);
        EXPECT_TRUE(video.status() == QelVideo::NoFrame || video.status() == QelVideo::StreamFailed)
            << video.status() << ": " << video.LastReason().toStdString();
        EXPECT_FALSE(video.LastReason().isEmpty());

        QElapsedTimer clock;
        clock.start();
        video.Close();
        const qint64 took = clock.elapsed();
        std::printf("Close after the camera died returned after %lld ms\n", took);
        EXPECT_LT(took, QelVideo::CloseTimeoutMs + hangGuardMs);
        EXPECT_THROW(video.Grab(image), QelError);
    });
}

}  // namespace

// The listener is told of every frame, of the end and of a failure, each before the Grab that
// takes it; after it is removed it hears nothing more.
TEST_F(VideoTest, FrameListenerIsToldOfEveryFrameTheEndAndAFailure)
{
    struct Case {
        const char* source;
        int last;  // the status of the last grab
    };
    const Case cases[] = {{"videotestsrc num-buffers=4", QelVideo::EndOfStream},
                          {"videotestsrc ! identity error-after=10", QelVideo::StreamFailed}};
    for (const Case& c : cases) {
        std::atomic_int told = 0;
        video.setFrameListener([&] { ++told; });
        open(writeConf(QStringLiteral("told.ini"), QStringLiteral("[Video]\nSource=%1\nWidth=16\nHeight=16\n"
                                                                  "GrabTimeout=5000\n")
                                                       .arg(QLatin1String(c.source))),
             QelVideo::Ok);
        QelImage image;
        int status = QelVideo::Ok;
        int grabs = 0;
        while (status == QelVideo::Ok && grabs < 20) {
            QDeadlineTimer bound(5000);
            while (told == 0 && !bound.hasExpired())
                QThread::msleep(1);
            ASSERT_GT(told.exchange(0), 0) << c.source << ": told before grab " << grabs;
            status = grab(image);
            ++grabs;
        }
        EXPECT_EQ(status, c.last) << c.source << ": " << video.LastReason().toStdString();
        video.setFrameListener({});
        video.Close();
    }

    std::atomic_int told = 0;
    video.setFrameListener([&] { ++told; });
    open(writeConf(QStringLiteral("frames.ini"), QStringLiteral("[Video]\nSource=videotestsrc\nWidth=16\nHeight=16\n"
                                                                "FrameRate=100\n")),
         QelVideo::Ok);
    QDeadlineTimer bound(5000);
    while (told < 3 && !bound.hasExpired())
        QThread::msleep(1);
    EXPECT_GE(told, 3);
    video.setFrameListener({});
    const int after = told;
    QThread::msleep(100);
    EXPECT_EQ(told, after) << "nothing after the listener is removed";
}
