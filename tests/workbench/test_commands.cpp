/*
 * Runs the window's load, drop, save and grab commands as a user would and checks what they did in
 * two ways: the exact ordered list of logged calls and messages, and the pictures held in the
 * image slots. Small pixel patterns are turned into BMP files, whose paths are queued for the
 * dialogs before a button is clicked. A test starts the window, picks a view and a threshold where
 * they matter, and calls takeCalls() to discard the log so far, so that the next takeCalls() holds
 * the command under test alone. Tables of cases repeat one test body for different views and
 * files.
 */
#include "WorkbenchFixture.h"

#include "../imaging/bmp_bytes.h"
#include "PrivateDisc.h"
#include "image/MonoRow.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace {

// A 1-bit row of 13 pixels fills one byte and 5 bits of a second, so code that treats the padding
// as pixels, or drops the partial byte, shows up in the comparisons.
constexpr int W = 13;  // not a multiple of 8, so that binary rows end in padding
constexpr int H = 5;

// The two odd factors make neighbouring pixels and rows differ, so swapped, shifted or flipped
// rows are noticed. Pixel (12, 4) gives 444 + 284 = 728, and 728 % 256 = 216. The largest value
// within W x H is 253.
quint32 greyAt(int x, int y)
{
    return static_cast<quint32>((x * 37 + y * 71) % 256);
}

// Draws diagonal stripes: row 0 is set at x = 0, 3, 6, 9 and 12, row 1 at x = 1, 4, 7 and 10.
// Since consecutive rows differ, a wrong row order cannot pass.
bool bitAt(int x, int y)
{
    return (x + 2 * y) % 3 == 0;
}

// The pixels are palette indices, so they must stay below 1 << bpp. At 8 bits the remainder
// changes nothing; at 4 bits the grey 216 becomes index 216 % 16 = 8. One bit uses bitAt instead,
// so that tests can predict the binary image directly.
BmpLayout greyLayout(int bpp)
{
    BmpLayout layout;
    layout.width = W;
    layout.height = H;
    layout.bpp = bpp;
    layout.palette = greyRamp(1 << bpp);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            layout.pixels.push_back(bpp == 1 ? (bitAt(x, y) ? 1u : 0u) : greyAt(x, y) % (1u << bpp));
    return layout;
}

// Only the lowest byte varies along a row, from 0x204080 to 0x20408C at x = 12. The three channels
// differ from each other, so no pixel is a grey.
BmpLayout colourLayout()
{
    BmpLayout layout;
    layout.width = W;
    layout.height = H;
    layout.bpp = 24;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            layout.pixels.push_back(0x204080u + static_cast<quint32>(x));
    return layout;
}

// Reads one byte per pixel straight from the row, so the image must hold an 8-bit picture that
// contains (x, y). Callers check the size first.
int grey(const QelImage& image, int x, int y)
{
    return image.picture().constScanLine(y)[x];
}

// Takes a 1-bit picture and goes through MonoRow because its pixels are packed eight to a byte.
// The same bounds rule holds as for grey().
bool white(const QImage& mono, int x, int y)
{
    return MonoRow::bit(mono.constScanLine(y), x);
}

// The kinds stand for the outcomes a load can have: 8-bit grey is copied and binarized, 1-bit goes
// directly to the binary slot, colour is replaced by a grey image, 4-bit is refused with a
// message, and Garbage cannot be read.
enum class File { Grey8, Binary1, Colour24, Grey4, Garbage };

class Commands : public WorkbenchTest {
protected:
    QString write(File kind)
    {
        switch (kind) {
        case File::Grey8: return writeFile("grey8.bmp", bmpBytes(greyLayout(8)));
        case File::Binary1: return writeFile("binary1.bmp", bmpBytes(greyLayout(1)));
        case File::Colour24: return writeFile("colour24.bmp", bmpBytes(colourLayout()));
        case File::Grey4: return writeFile("grey4.bmp", bmpBytes(greyLayout(4)));
        case File::Garbage: return writeFile("garbage.bmp", "BM this is not an image file");
        }
        // Reached only by a value outside the enumerators, since each case returns; it also gives
        // the function a return on that path.
        return {};
    }

    // Clicks "Load Image" with the load dialog handing back path.
    void load(const QString& path)
    {
        // The path has to be queued before the click, because the click runs the command, dialog
        // included, before it returns. An empty path stands for a cancelled dialog.
        parts().loadPaths.push_back(path);
        button("cmdLoadImage")->click();
    }

    // Works like load(), with the save dialog's own queue; an empty path again means that the
    // dialog was cancelled.
    void save(const QString& path)
    {
        parts().savePaths.push_back(path);
        button("cmdSaveImage")->click();
    }

    // The pictures of the six slots, to see which of them a command changed.
    std::map<QString, QImage> pictures()
    {
        std::map<QString, QImage> all;
        for (const auto& [name, slot] : parts().images)
            all[name] = slot->picture();
        return all;
    }
};

struct LoadCase {
    const char* name;
    const char* view;
    File file;
    const char* thresholdText;  // typed before the command, in the view
    // The calls expected after the file access itself. The dialog and drop tests put their own
    // head in front, which lets them share the table.
    QStringList callsAfterLoad;
    // The slots whose picture must differ afterwards; the others must stay equal. QelImageTemp is
    // not listed even where it changes, because the tests treat the buffer separately.
    QStringList changedSlots;
};

void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoadImage : public Commands, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadImage, ReadsTheFileIntoTheBufferAndTheViewsSlots)
{
    const LoadCase& c = GetParam();
    startUp();
    button(c.view)->click();
    paste(QLatin1String(c.thresholdText));
    button("cmdLoadImage")->setEnabled(true);  // disabled in the result view; run it there too
    const QString path = write(c.file);
    takeCalls();
    const auto before = pictures();

    load(path);

    const QStringList head{"frmFileLoad.ShowModal(*.bmp)", "QelFileAccess1.FileName = " + path,
                           "QelFileAccess1.Load(QelImageTemp)"};
    EXPECT_EQ(takeCalls(), head + c.callsAfterLoad);
    const auto after = pictures();
    for (const auto& [name, picture] : after) {
        // The buffer receives the file itself, so it may change even when the load is refused
        // afterwards, as with a 4-bit file.
        if (name == "QelImageTemp")
            continue;
        // QImage compares content, so clearing a slot that was already empty counts as no change.
        // That is why the Binary1 cases expect a Clear() call but do not list the grey slot as
        // changed.
        EXPECT_EQ(picture != before.at(name), c.changedSlots.contains(name)) << name.toStdString();
    }
}

// These lists are used to build LoadCases. Objects in one source file are initialised in order of
// definition, so they must stay above the table.
const QStringList Grey8Master{"QelImageTemp.ColorMode", "QelImageTemp.Bpp", "QelImageTemp.CopyTo(QelImageMaster)",
                              "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 255)",
                              "QelDisplayEx1.SetImage(QelImageMasterBin)"};
const QString NotGrey = "message error [no icon]: It is not a gray image.";
// The steps for a picture that is not grey: a message, then new settings for the buffer. The
// closing Bpp read is the depth check that follows, which now finds 8, so in the master view the
// load goes on to copy and binarize.
const QStringList ToGrey512x480{NotGrey,
                                "QelImageTemp.Bpp = 8",
                                "QelImageTemp.ColorMode = 0",
                                "QelImageTemp.Width = 512",
                                "QelImageTemp.Height = 480",
                                "QelImageTemp.Bpp"};

// The threshold texts cover the parsing as well: "300" is limited to 255, "12abc" counts as 12,
// and the "7" of the Binary1 cases appears in no call because no binarization takes place. In the
// result view a load stops after the depth check: the file reaches the buffer, but no slot is
// filled and nothing new is displayed.
const LoadCase LoadCases[] = {
    LoadCase{"Grey8InMasterAt300",
             "optDispMaster",
             File::Grey8,
             "300",
             Grey8Master,
             {"QelImageMaster", "QelImageMasterBin"}},
    LoadCase{"Grey8InProcessing",
             "optDispSrc",
             File::Grey8,
             "12abc",
             {"QelImageTemp.ColorMode", "QelImageTemp.Bpp", "QelImageTemp.CopyTo(QelImageSrc)",
              "QelChangeImage1.Binarize(QelImageSrc, QelImageSrcBin, 12)", "QelDisplayEx1.SetImage(QelImageSrcBin)"},
             {"QelImageSrc", "QelImageSrcBin"}},
    LoadCase{"Binary1InProcessing",
             "optDispSrc",
             File::Binary1,
             "7",
             {"QelImageTemp.ColorMode", "QelImageTemp.Bpp", "QelImageSrc.Clear()",
              "QelImageTemp.CopyTo(QelImageSrcBin)", "QelDisplayEx1.SetImage(QelImageSrcBin)"},
             {"QelImageSrcBin"}},
    LoadCase{"Binary1InMaster",
             "optDispMaster",
             File::Binary1,
             "7",
             {"QelImageTemp.ColorMode", "QelImageTemp.Bpp", "QelImageMaster.Clear()",
              "QelImageTemp.CopyTo(QelImageMasterBin)", "QelDisplayEx1.SetImage(QelImageMasterBin)"},
             {"QelImageMasterBin"}},
    LoadCase{"Colour24InMaster",
             "optDispMaster",
             File::Colour24,
             "100",
             QStringList{"QelImageTemp.ColorMode"} + ToGrey512x480
                 + QStringList{"QelImageTemp.CopyTo(QelImageMaster)",
                               "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 100)",
                               "QelDisplayEx1.SetImage(QelImageMasterBin)"},
             {"QelImageMaster", "QelImageMasterBin"}},
    LoadCase{"Grey4InMaster",
             "optDispMaster",
             File::Grey4,
             "100",
             {"QelImageTemp.ColorMode", "QelImageTemp.Bpp",
              "message Reading error [no icon]: BPP = They are bmp other than 1 bit or 8 bit."},
             {}},
    LoadCase{"Grey4InResultView",
             "optDispDst",
             File::Grey4,
             "100",
             {"QelImageTemp.ColorMode", "QelImageTemp.Bpp",
              "message Reading error [no icon]: BPP = They are bmp other than 1 bit or 8 bit."},
             {}},
    LoadCase{"UnreadableFile",
             "optDispMaster",
             File::Garbage,
             "100",
             {"message Reading failure [warning]: Reading went wrong."},
             {}},
    LoadCase{"Grey8InResultView", "optDispDst", File::Grey8, "100", {"QelImageTemp.ColorMode", "QelImageTemp.Bpp"}, {}},
    LoadCase{"Colour24InResultView",
             "optDispDst",
             File::Colour24,
             "100",
             QStringList{"QelImageTemp.ColorMode"} + ToGrey512x480,
             {}}};

// The case name becomes part of the test name, so it must be unique in the table and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LoadImage, ::testing::ValuesIn(LoadCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A dropped file runs the load handling as if it had been chosen in the dialog; where "Load
// Image" cannot be clicked (the result view), the drop is refused and changes nothing.
class DropImage : public LoadImage {};

TEST_P(DropImage, LoadsTheFileAsTheLoadDialogWouldHaveChosenIt)
{
    const LoadCase& c = GetParam();
    startUp();
    button(c.view)->click();
    paste(QLatin1String(c.thresholdText));
    const QString path = write(c.file);
    takeCalls();
    const auto before = pictures();
    const bool resultView = QLatin1String(c.view) == QLatin1String("optDispDst");

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    EXPECT_EQ(dropOnDisplay(mime), !resultView);

    // The same list as for the dialog but without ShowModal, since a drop already brings its path.
    const QStringList head{"QelFileAccess1.FileName = " + path, "QelFileAccess1.Load(QelImageTemp)"};
    EXPECT_EQ(takeCalls(), resultView ? QStringList{} : head + c.callsAfterLoad);
    const auto after = pictures();
    for (const auto& [name, picture] : after) {
        // After a refused drop the buffer is compared too, because then not even the file may have
        // been read.
        if (name == "QelImageTemp" && !resultView)
            continue;
        EXPECT_EQ(picture != before.at(name), !resultView && c.changedSlots.contains(name)) << name.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DropImage, ::testing::ValuesIn(LoadCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Commands, Grey8FileBecomesTheGreyImageAndItsBinarizationIsShown)
{
    startUp();
    paste("300");
    load(write(File::Grey8));
    // No view button was clicked, so this also shows that the window starts in the master view.
    const QelImage& master = image("QelImageMaster");
    ASSERT_TRUE(master.isGrey());
    // Sizes are asserted before the loops, since the helpers read rows without a bounds check.
    ASSERT_EQ(master.picture().size(), QSize(W, H));
    const QImage binary = image("QelImageMasterBin").picture();
    ASSERT_EQ(binary.size(), QSize(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ASSERT_EQ(grey(master, x, y), static_cast<int>(greyAt(x, y))) << x << "," << y;
            // A pixel equal to the threshold counts as white. With the level limited to 255 and no
            // grey above 253 in the pattern, the whole binary image is expected to be black.
            ASSERT_EQ(white(binary, x, y), greyAt(x, y) >= 255) << x << "," << y;
        }
    EXPECT_EQ(window().binLevelMaster(), 255) << "set by typing, not by the load";
    EXPECT_EQ(thresholdBox()->text(), "300");
}

TEST_F(Commands, Binary1FileBecomesTheBinaryImageWhateverTheThresholdAndEmptiesTheGreyImage)
{
    startUp();
    button("optDispSrc")->click();
    // Fills the grey slot first, so that the emptying by the second load can be observed; in the
    // table cases the slot is empty from the start.
    load(write(File::Grey8));
    ASSERT_TRUE(image("QelImageSrc").hasPicture());
    paste("250");
    load(write(File::Binary1));
    EXPECT_FALSE(image("QelImageSrc").hasPicture());
    const QImage binary = image("QelImageSrcBin").picture();
    ASSERT_TRUE(image("QelImageSrcBin").isBinary());
    ASSERT_EQ(binary.size(), QSize(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(white(binary, x, y), bitAt(x, y)) << x << "," << y;
}

TEST_F(Commands, ColourFileIsReplacedByAGrey512x480Image)
{
    startUp();
    load(write(File::Colour24));
    const QelImage& master = image("QelImageMaster");
    EXPECT_TRUE(master.isGrey());
    // The size shows that the 13 x 5 file picture was not kept: the replacement has the fixed size
    // set on the buffer.
    EXPECT_EQ(master.picture().size(), QSize(512, 480));
    EXPECT_EQ(image("QelImageMasterBin").picture().size(), QSize(512, 480));
}

TEST_F(Commands, Grey4FileStaysInTheBuffer)
{
    startUp();
    load(write(File::Grey4));
    // The qualified name calls QelImage's own Bpp() without virtual dispatch, whatever the
    // object's actual class overrides.
    EXPECT_EQ(image("QelImageTemp").QelImage::Bpp(), 4);
    EXPECT_EQ(image("QelImageTemp").picture().size(), QSize(W, H));
}

TEST_F(Commands, CancelledLoadReadsNothing)
{
    startUp();
    load(QString());
    // The list ends with the dialog: no file name is set and no load is tried.
    EXPECT_EQ(takeCalls(), QStringList{"frmFileLoad.ShowModal(*.bmp)"});
    EXPECT_FALSE(image("QelImageTemp").hasPicture());
}

struct SaveCase {
    const char* view;
    const char* slot;  // the binary image on show there
};

void PrintTo(const SaveCase& c, std::ostream* out)
{
    *out << c.view << " saves " << c.slot;
}

class SaveImage : public Commands, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveImage, WritesTheViewsBinaryImage)
{
    const auto& [view, slot] = GetParam();
    startUp();
    // Gives the three binary slots a picture before saving: the grey file through the master view,
    // the 1-bit file through the processing view, and the result through cmdEor. The view to save
    // from is chosen last, because the save goes by the view on show.
    load(write(File::Grey8));
    button("optDispSrc")->click();
    load(write(File::Binary1));
    button("cmdEor")->click();
    button(view)->click();
    takeCalls();

    const QString path = filePath("saved.bmp");
    save(path);

    EXPECT_EQ(takeCalls(), (QStringList{"frmFileSave.ShowModal(*.bmp, bmp)", "QelFileAccess1.FileName = " + path,
                                        QStringLiteral("QelFileAccess1.Save(%1)").arg(QLatin1String(slot))}));
    QImage written(path);
    ASSERT_FALSE(written.isNull());
    const QImage expected = image(slot).picture();
    ASSERT_EQ(written.size(), expected.size());
    // Compares the colours the file shows rather than its raw bits, so the order of the two
    // palette entries in the file does not matter. Black gives 0 and white 255, on either side of
    // 127.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(qGray(written.pixel(x, y)) > 127, white(expected, x, y)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(EveryView, SaveImage,
                         ::testing::Values(SaveCase{"optDispMaster", "QelImageMasterBin"},
                                           SaveCase{"optDispSrc", "QelImageSrcBin"},
                                           SaveCase{"optDispDst", "QelImageDstBin"}));

TEST_F(Commands, FailingSaveOverAnExistingFileKeepsItsBytesAndWarnsOnce)
{
    startUp();
    button("optDispDst")->click();  // no result computed yet: nothing to save
    // A complete image serves as the old content, so a save that truncated or partly overwrote the
    // file would change the bytes read back below.
    const QByteArray original = bmpBytes(greyLayout(8));
    const QString path = writeFile("existing.bmp", original);
    takeCalls();

    save(path);

    // Comparing the whole list is what proves the single warning: a second message would make it
    // longer.
    EXPECT_EQ(takeCalls(), (QStringList{"frmFileSave.ShowModal(*.bmp, bmp)", "QelFileAccess1.FileName = " + path,
                                        "QelFileAccess1.Save(QelImageDstBin)",
                                        "message Preservation failure [warning]: Preservation went wrong."}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

// A disc full to its last block: the save fails, and the window says so, instead of
// reporting nothing and leaving a torn file.
TEST_F(Commands, SaveOntoAFullDiscWarnsOnceAndKeepsTheFile)
{
    // The private disc is not available everywhere, so the test is skipped with the reason instead
    // of failing.
    if (const QString why = PrivateDisc::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    startUp();
    // Gives the master binary slot a picture, so that the save fails for lack of space and not, as
    // in the test above, because there is nothing to save.
    load(write(File::Binary1));
    const QString folder = filePath("disc");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Locals are destroyed in reverse order, so the files opened below are closed before the disc
    // object goes away.
    PrivateDisc disc(folder, 16 * PrivateDisc::Block);
    ASSERT_TRUE(disc.mounted()) << disc.error().toStdString();
    const QByteArray original = bmpBytes(greyLayout(8));
    const QString path = folder + QStringLiteral("/existing.bmp");
    {
        // The inner block closes the file, which flushes QFile's buffer. This must happen before
        // leaveFree(0) takes the remaining space, or the old content might not reach the disc.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    ASSERT_TRUE(disc.leaveFree(0));
    takeCalls();

    save(path);

    EXPECT_EQ(takeCalls(), (QStringList{"frmFileSave.ShowModal(*.bmp, bmp)", "QelFileAccess1.FileName = " + path,
                                        "QelFileAccess1.Save(QelImageMasterBin)",
                                        "message Preservation failure [warning]: Preservation went wrong."}));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

TEST_F(Commands, CancelledSaveWritesNothing)
{
    startUp();
    save(QString());
    EXPECT_EQ(takeCalls(), QStringList{"frmFileSave.ShowModal(*.bmp, bmp)"});
}

// --- Grab -------------------------------------------------------------------------------------------

class Grab : public Commands {
protected:
    // The video settings have to be in place before startUp(), which brings the camera up. The
    // width and height written here are the 32 x 24 that whiteFrame() expects. ASSERT_TRUE needs a
    // void function, and a failure returns from this helper only.
    void startWithCamera(const QString& source)
    {
        parts().realVideo = true;
        parts().videoConfPath = writeFile(
            "camera.ini", ("[Video]\nSource=" + source + "\nWidth=32\nHeight=24\nGrabTimeout=2000\n").toUtf8());
        startUp();
        ASSERT_TRUE(window().cameraReady());
    }

    // A frame of the white pattern: 32 x 24, every pixel the same bright grey.
    static bool whiteFrame(const QelImage& image)
    {
        // The order of the checks matters: the first pixel is read only once the format and the
        // size are known to fit.
        if (!image.isGrey() || image.picture().size() != QSize(32, 24) || grey(image, 0, 0) < 200)
            return false;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                if (grey(image, x, y) != grey(image, 0, 0))
                    return false;
        return true;
    }
};

struct GrabCase {
    const char* view;
    QStringList calls;
    // Null for the result view, where no frame is taken.
    const char* filled;  // the grey slot that receives the frame
};

void PrintTo(const GrabCase& c, std::ostream* out)
{
    *out << c.view;
}

class GrabInView : public Grab, public ::testing::WithParamInterface<GrabCase> {};

TEST_P(GrabInView, TakesAFrameIntoTheViewsGreyImageAndShowsItsBinarization)
{
    const GrabCase& c = GetParam();
    startWithCamera("videotestsrc pattern=white");
    button(c.view)->click();
    paste("200");
    button("cmdGrab")->setEnabled(true);  // disabled in the result view; run it there too
    takeCalls();
    // Taken after start-up, which already grabs a frame, so the comparison covers the click alone.
    const auto before = pictures();

    button("cmdGrab")->click();

    EXPECT_EQ(takeCalls(), c.calls);
    if (c.filled) {
        EXPECT_TRUE(whiteFrame(image(c.filled)));
        const QString binary = QLatin1String(c.filled) + "Bin";
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the call to image().
        const QImage mono = image(binary.toLatin1().constData()).picture();
        ASSERT_EQ(mono.size(), QSize(32, 24));
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_TRUE(white(mono, x, y)) << x << "," << y;
    } else {
        EXPECT_EQ(image("QelImageMasterBin").picture(), before.at("QelImageMasterBin"));
        EXPECT_EQ(image("QelImageSrcBin").picture(), before.at("QelImageSrcBin"));
    }
}

// Both grey slots are set up on a click whatever the view, and before any grab; in the result view
// the command ends there.
const QStringList BothPrepared{"QelVideo1.SetupImage(QelImageMaster)", "QelVideo1.SetupImage(QelImageSrc)"};

INSTANTIATE_TEST_SUITE_P(
    EveryView, GrabInView,
    ::testing::Values(GrabCase{"optDispMaster",
                               BothPrepared
                                   + QStringList{"QelVideo1.Grab(QelImageMaster)",
                                                 "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 200)",
                                                 "QelDisplayEx1.SetImage(QelImageMasterBin)"},
                               "QelImageMaster"},
                      GrabCase{"optDispSrc",
                               BothPrepared
                                   + QStringList{"QelVideo1.Grab(QelImageSrc)",
                                                 "QelChangeImage1.Binarize(QelImageSrc, QelImageSrcBin, 200)",
                                                 "QelDisplayEx1.SetImage(QelImageSrcBin)"},
                               "QelImageSrc"},
                      GrabCase{"optDispDst", BothPrepared, nullptr}));

// The source ends after the first frame, which start-up took: the grab fails without a word
// and the view's binary image is computed again from the grey image as it is.
TEST_F(Grab, AfterTheCameraStoppedDeliveringBinarizesWhatTheGreyImageHolds)
{
    // GStreamer's videotestsrc ends its stream after num-buffers frames, so a single one leaves
    // nothing for the click.
    startWithCamera("videotestsrc pattern=white num-buffers=1");
    paste("90");
    takeCalls();
    // A deep copy, independent of the slot's own pixel memory, so a write into the slot cannot
    // alter it as well.
    const QImage first = image("QelImageMaster").picture().copy();
    ASSERT_FALSE(first.isNull());

    button("cmdGrab")->click();

    EXPECT_EQ(takeCalls(), (BothPrepared
                            + QStringList{"QelVideo1.Grab(QelImageMaster)",
                                          "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 90)",
                                          "QelDisplayEx1.SetImage(QelImageMasterBin)"}));
    EXPECT_EQ(image("QelImageMaster").picture(), first) << "the first frame stays";
    int status = 0;
    // The frames of this source look alike, so an unchanged picture alone would not tell a failed
    // grab from a successful one. The non-zero status settles it.
    parts().video->QelVideo::GetStatus(status);
    EXPECT_NE(status, 0) << "the camera has indeed stopped";
}

TEST_F(Commands, FailingGrabStepsAreSkippedSilently)
{
    parts().videoConfPath = "cam.ini";
    startUp();
    // Each name is a logged call that is made to fail. The expected list is the same both times: a
    // failed setup stops neither the second setup nor the grab, a failed grab still leads to
    // binarization, and no message appears. The level is 128 because nothing was typed.
    for (const char* failing : {"QelVideo1.SetupImage(QelImageMaster)", "QelVideo1.Grab(QelImageMaster)"}) {
        log().failAt(QLatin1String(failing));
        button("cmdGrab")->click();
        EXPECT_EQ(takeCalls(), (BothPrepared
                                + QStringList{"QelVideo1.Grab(QelImageMaster)",
                                              "QelChangeImage1.Binarize(QelImageMaster, QelImageMasterBin, 128)",
                                              "QelDisplayEx1.SetImage(QelImageMasterBin)"}))
            << failing;
    }
}

}  // namespace
