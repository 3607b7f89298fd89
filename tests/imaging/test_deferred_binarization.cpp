// A binarization finished in the background reads exactly as one done at once: wherever its
// result is read (pixels, a saved file, a logic operation, the display) and whatever happens
// between the binarization and the read (the threshold changes again, the grey image changes
// or goes away, the result is copied or converted).
#include "RandomGrey.h"
#include "kernels/QelBackgroundBinarization.h"
#include "kernels/QelBinFilter.h"
#include "kernels/QelChangeImage.h"
#include "widgets/QelDisplayEx.h"
#include "image/QelError.h"
#include "files/QelFileAccess.h"
#include "image/QelImage.h"
#include "widgets/QelImageView.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <tuple>

namespace {

// How far the background got before anything else happened, so that each case meets the work
// in a known state; and the real background thread, which may be anywhere.
enum class Background { Stalled, HalfDone, AllDone, Thread };

const char* backgroundName(Background background)
{
    switch (background) {
    case Background::Stalled: return "Stalled";
    case Background::HalfDone: return "HalfDone";
    case Background::AllDone: return "AllDone";
    case Background::Thread: return "Thread";
    }
    return "?";
}

// Defers every binarization; the background's bands, one row each, are run here as the
// case asks, or by the component's thread.
class Binarizer : public QelChangeImage {
public:
    explicit Binarizer(Background background) : QelChangeImage(0, 1), m_background(background) {}

protected:
    std::shared_ptr<QelPendingPicture> startInBackground(QImage grey, QImage binary, int low, int high) const override
    {
        if (m_background == Background::Thread)
            return QelChangeImage::startInBackground(std::move(grey), std::move(binary), low, high);
        const int rows = grey.height();
        auto work = std::make_shared<QelBackgroundBinarization>(std::move(grey), std::move(binary),
                                                                qel::kernels::GreyBand{low, high}, 0, 1);
        const int bands = m_background == Background::AllDone    ? rows
                          : m_background == Background::HalfDone ? rows / 2
                                                                 : 0;
        for (int i = 0; i < bands; ++i)
            work->runBand();
        return work;
    }

private:
    Background m_background;
};

// The same steps are taken twice, once binarizing at once and once deferred.
struct Scene {
    Scene(std::optional<Background> background, QSize size)
        : binarizer(background ? std::unique_ptr<QelChangeImage>(std::make_unique<Binarizer>(*background))
                               : std::make_unique<QelChangeImage>(0, std::numeric_limits<std::int64_t>::max())),
          deferred(background.has_value())
    {
        grey->setPicture(randomGrey(size, 1), 8, 0);
    }

    void binarize(const QelImage& source, QelImage& destination, int threshold)
    {
        binarizer->Binarize(source, destination, threshold);
        // Else the scene would not test what it says.
        EXPECT_EQ(destination.pendingPicture() != nullptr, deferred);
    }
    void binarizeBand(const QelImage& source, QelImage& destination, int low, int high)
    {
        binarizer->BinarizeBand(source, destination, low, high);
        EXPECT_EQ(destination.pendingPicture() != nullptr, deferred);
    }
    QSize size() const { return QSize(slot.Width(), slot.Height()); }

    std::unique_ptr<QelChangeImage> binarizer;
    bool deferred;
    std::unique_ptr<QelImage> grey = std::make_unique<QelImage>();
    QelImage slot;
    QelImage copy;
    QelImage* read = &slot;  // the image that is read afterwards
};

struct Steps {
    const char* name;
    std::function<void(Scene&)> run;
};

const Steps Sequences[] = {
    {"Once", [](Scene& s) { s.binarize(*s.grey, s.slot, 100); }},
    {"AfterTheBackgroundHadTime",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 100);
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
     }},
    {"Band", [](Scene& s) { s.binarizeBand(*s.grey, s.slot, 40, 170); }},
    {"BandsAndThresholdsInARow",
     [](Scene& s) {
         s.binarizeBand(*s.grey, s.slot, 0, 99);  // dark objects below 100
         s.binarizeBand(*s.grey, s.slot, 200, 100);
         s.binarize(*s.grey, s.slot, 100);
         s.binarizeBand(*s.grey, s.slot, 255, 255);
         s.binarizeBand(*s.grey, s.slot, -3, 260);
         s.binarizeBand(*s.grey, s.slot, 60, 61);
     }},
    {"ThresholdChangedBeforeFinish",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 60);
         s.binarize(*s.grey, s.slot, 200);
     }},
    {"ManyChangesInARow",
     [](Scene& s) {
         for (int threshold : {-5, 0, 1, 254, 255, 256, 128, 7, 129, 64})
             s.binarize(*s.grey, s.slot, threshold);
     }},
    {"FinishedThenChanged",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 90);
         ASSERT_FALSE(s.slot.picture().isNull());
         s.binarize(*s.grey, s.slot, 140);
     }},
    {"GreyReplacedAfterwards",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 120);
         s.grey->setPicture(randomGrey(s.size(), 2), 8, 0);
     }},
    {"GreyWrittenLikeAGrabAfterwards",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 120);
         QImage frame = s.grey->takeBuffer(s.slot.Width(), s.slot.Height(), QImage::Format_Grayscale8);
         frame.fill(255);
         s.grey->setPicture(std::move(frame), 8, 0);
     }},
    {"GreyCroppedAfterwards",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 33);
         s.grey->setWidth(std::max(1, s.grey->Width() / 2));
     }},
    {"GreyClearedAfterwards",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 33);
         s.grey->Clear();
     }},
    {"GreyDestroyedAfterwards",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 170);
         s.grey.reset();
     }},
    {"GreyIsItsOwnDestination",
     [](Scene& s) {
         s.binarize(*s.grey, *s.grey, 77);
         s.read = s.grey.get();
     }},
    {"CopiedBeforeFinish",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 150);
         s.slot.CopyTo(s.copy);
         s.binarize(*s.grey, s.slot, 10);
         s.read = &s.copy;
     }},
    {"CopiedOntoAnUnfinishedOne",
     [](Scene& s) {
         s.binarize(*s.grey, s.copy, 30);
         s.binarize(*s.grey, s.slot, 150);
         s.slot.CopyTo(s.copy);
         s.read = &s.copy;
     }},
    {"ClearedBeforeFinish",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 50);
         s.slot.Clear();
     }},
    {"ConvertedToGreyBeforeFinish",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 99);
         s.slot.setBpp(8);
     }},
    {"CroppedBeforeFinish",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 99);
         s.slot.setHeight(s.slot.Height() + 3);
     }},
    {"ClearedThenBinarizedAgain",
     [](Scene& s) {
         s.binarize(*s.grey, s.slot, 50);
         s.slot.Clear();
         s.binarize(*s.grey, s.slot, 180);
     }},
};

// What a reader sees of an image, as bytes; a failure reads as its number.
struct Reader {
    const char* name;
    std::function<QByteArray(QelImage&, const QString& file)> read;
};

QByteArray bytesOf(const QImage& picture)
{
    QByteArray seen = QByteArray::number(picture.width()) + 'x' + QByteArray::number(picture.height()) + ' '
                      + QByteArray::number(int(picture.format())) + ' ';
    // Binary rows are whole, padding bits included (they are kept zero); other rows end with
    // their last pixel.
    const qsizetype used = picture.format() == QImage::Format_Mono
                               ? picture.bytesPerLine()
                               : (qsizetype(picture.width()) * picture.depth() + 7) / 8;
    for (int y = 0; y < picture.height(); ++y)
        seen.append(reinterpret_cast<const char*>(picture.constScanLine(y)), used);
    return seen;
}

QByteArray failing(const std::function<QByteArray()>& read)
{
    try {
        return read();
    } catch (const QelError& e) {
        return "error " + QByteArray::number(e.Number());
    }
}

// A second binary image of the size, binarized at once.
void makeOther(QSize size, QelImage& binary)
{
    QelImage grey;
    grey.setPicture(randomGrey(size, 3), 8, 0);
    QelChangeImage(1, std::numeric_limits<std::int64_t>::max()).Binarize(grey, binary, 128);
}

enum class Look { Plain, ActualPixels, OverGrey };

// The display's own pixels: the widget rendered as on the screen.
QByteArray shown(QelImage& image, Look look)
{
    QelDisplayEx display;
    display.resize(160, 120);
    display.show();
    display.layout()->activate();
    if (look == Look::OverGrey) {
        // White tinted over a grey picture, with a band of grey values marked.
        display.setUnderlay(randomGrey(QSize(image.Width(), image.Height()), 9));
        QelImageView::BinaryLook over;
        over.overGrey = true;
        over.band = 10;
        over.bandThreshold = 128;
        display.setBinaryLook(over);
    }
    display.SetImage(image);
    if (look == Look::ActualPixels)
        display.findChild<QelImageView*>()->action(QelImageView::Command::ActualPixels)->trigger();
    return bytesOf(display.grab().toImage());
}

const Reader Readers[] = {
    {"Pixels", [](QelImage& image, const QString&) { return bytesOf(image.picture()); }},
    {"SavedFile",
     [](QelImage& image, const QString& file) {
         return failing([&] {
             QelFileAccess access;
             access.setFileName(file);
             access.Save(image);
             QFile saved(file);
             return saved.open(QIODevice::ReadOnly) ? saved.readAll() : QByteArray("unreadable");
         });
     }},
    {"AndWithAnother",
     [](QelImage& image, const QString&) {
         return failing([&] {
             QelImage other;
             makeOther(QSize(image.Width(), image.Height()), other);
             QelImage result;
             QelBinFilter().LogicAnd(image, other, result);
             return bytesOf(result.picture());
         });
     }},
    {"EorIntoItself",
     [](QelImage& held, const QString&) {
         return failing([&] {
             QelImage mask;
             makeOther(QSize(held.Width(), held.Height()), mask);
             QelBinFilter().LogicEor(mask, held, held);
             return bytesOf(held.picture());
         });
     }},
    {"TakenBuffer",
     [](QelImage& image, const QString&) {
         return failing([&] {
             // The buffer moves out with the pixels when nothing else holds them. A picture that
             // is shared stays where it is, and the buffer handed out is memory to write into,
             // whatever it holds: then only its size and format can be compared.
             if (!image.hasPicture())
                 return QByteArray("no picture");
             const bool alone = image.picture().isDetached();
             const QImage taken =
                 image.takeBuffer(image.Width(), image.Height(), QelImage::formatFor(image.Bpp(), image.ColorMode()));
             if (alone)
                 return bytesOf(taken);
             return "shared, kept: " + bytesOf(image.picture())
                    + "; to write into: " + QByteArray::number(taken.width()) + 'x' + QByteArray::number(taken.height())
                    + ' ' + QByteArray::number(int(taken.format()));
         });
     }},
    {"ShownFitted", [](QelImage& image, const QString&) { return shown(image, Look::Plain); }},
    {"ShownAtActualPixels", [](QelImage& image, const QString&) { return shown(image, Look::ActualPixels); }},
    {"ShownOverGrey", [](QelImage& image, const QString&) { return shown(image, Look::OverGrey); }},
};

const QSize Sizes[] = {{1, 1}, {13, 3}, {33, 17}, {4095, 2}, {4097, 3}, {300, 200}};

// Where two readings part, for the message.
qsizetype firstDifference(const QByteArray& a, const QByteArray& b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

void PrintTo(const Steps& steps, std::ostream* out)
{
    *out << steps.name;
}
void PrintTo(const Reader& reader, std::ostream* out)
{
    *out << reader.name;
}
void PrintTo(Background background, std::ostream* out)
{
    *out << backgroundName(background);
}

using Case = std::tuple<Steps, Reader, Background>;

std::string caseName(const ::testing::TestParamInfo<Case>& param)
{
    return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name + "_"
           + backgroundName(std::get<2>(param.param));
}

class DeferredBinarization : public ::testing::TestWithParam<Case> {};

TEST_P(DeferredBinarization, ReadsAsIfDoneAtOnce)
{
    const auto& [steps, reader, background] = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const QSize size : Sizes) {
        Scene later(background, size);
        Scene now(std::nullopt, size);
        steps.run(later);
        steps.run(now);
        const QByteArray seenLater = reader.read(*later.read, dir.filePath(QStringLiteral("later.bmp")));
        const QByteArray seenNow = reader.read(*now.read, dir.filePath(QStringLiteral("now.bmp")));
        EXPECT_TRUE(seenLater == seenNow)
            << size.width() << " x " << size.height() << ": " << seenLater.size() << " bytes against " << seenNow.size()
            << ", first difference at " << firstDifference(seenLater, seenNow);
    }
}

INSTANTIATE_TEST_SUITE_P(StepsAndReaders, DeferredBinarization,
                         ::testing::Combine(::testing::ValuesIn(Sequences), ::testing::ValuesIn(Readers),
                                            ::testing::Values(Background::Stalled, Background::HalfDone,
                                                              Background::AllDone, Background::Thread)),
                         caseName);

// The display shows a binarization still being finished from its grey pixels, and the pixel
// readout agrees with the finished picture.
TEST(DeferredDisplay, ShowsThePendingBinarizationThresholdedFromGrey)
{
    QelImage grey;
    grey.setPicture(randomGrey(QSize(64, 48), 4), 8, 0);
    QelImage binary;
    QelChangeImage(1, 1).Binarize(grey, binary, 128);
    ASSERT_NE(binary.pendingPicture(), nullptr);
    QelDisplayEx display;
    display.SetImage(binary);
    const auto* view = display.findChild<QelImageView*>();
    ASSERT_TRUE(view->threshold().has_value());
    EXPECT_EQ(*view->threshold(), 128);
    EXPECT_EQ(view->picture().cacheKey(), grey.picture().cacheKey()) << "the grey pixels are shared, not copied";
    // Once finished, the image shows as itself.
    ASSERT_FALSE(binary.picture().isNull());
    display.SetImage(binary);
    EXPECT_FALSE(view->threshold().has_value());
    EXPECT_EQ(view->picture().cacheKey(), binary.picture().cacheKey());
}

// Binarizing again reuses the buffer of the abandoned work instead of allocating anew.
TEST(DeferredBuffers, AnAbandonedBinarizationLeavesItsBufferForTheNext)
{
    QelImage grey;
    grey.setPicture(randomGrey(QSize(256, 256), 5), 8, 0);
    QelImage binary;
    QelChangeImage binarizer(1, 1);
    binarizer.Binarize(grey, binary, 10);
    const uchar* first = binary.picture().constBits();
    for (int threshold : {20, 30, 40})
        binarizer.Binarize(grey, binary, threshold);
    EXPECT_EQ(binary.picture().constBits(), first);
}

// Abandoned work holds its grey picture no longer than a band of it runs, whether the band in
// flight ends on another thread or nothing was running: a large picture held on would make the
// next picture of its size take fresh memory instead of what the last one freed.
TEST(DeferredBuffers, AbandonedWorkLetsItsGreyPictureGoOnceNoBandIsInFlight)
{
    const QImage grey = randomGrey(QSize(64, 512), 6);
    for (const bool bandsRunning : {false, true}) {
        for (int run = 0; run < (bandsRunning ? 200 : 1); ++run) {
            auto work = std::make_shared<QelBackgroundBinarization>(
                grey, QelImage::newPicture(64, 512, QImage::Format_Mono), qel::kernels::GreyBand{100, 255}, 1, 1);
            std::thread bands;
            if (bandsRunning)
                bands = std::thread([&work] {
                    while (work->runBand()) {
                    }
                });
            work->abandon();
            if (bands.joinable())
                bands.join();
            EXPECT_TRUE(grey.isDetached()) << (bandsRunning ? "bands running, run " : "nothing running, run ") << run;
            EXPECT_FALSE(work->reclaimBuffer().isNull()) << "the buffer is still there to reuse";
        }
    }
}

}  // namespace
