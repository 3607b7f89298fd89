// The inspection window on the real workbench window: opened from the display's menu or with
// Ctrl+I, driven through its controls, its verdict and table read back, the defects drawn on
// the display, its files written through a file dialog answered from the test, and the
// verdict of every live frame.
#include "WorkbenchFixture.h"

#include "../support/WaitFor.h"
#include "../imaging/bmp_bytes.h"
#include "PrivateDisc.h"
#include "ViewBinarization.h"
#include "frmInspection.h"
#include "kernels/LocalThreshold.h"
#include "widgets/QelImageView.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <functional>
#include <memory>

namespace {

constexpr int W = 120;
constexpr int H = 80;
constexpr int MovedX = 4, MovedY = -3;

// A part: a plate with a round hole, on a dark ground, at an offset.
bool onPart(int x, int y, int dx, int dy)
{
    const int px = x - dx;
    const int py = y - dy;
    const int hx = px - 45, hy = py - 35;
    return px >= 20 && px < 70 && py >= 15 && py < 55 && hx * hx + hy * hy > 64;
}

// The master has a speck of 6 x 6 that the processing image lacks; the processing image has
// one of 5 x 4 that the master lacks, and its part lies (4, -3) further on.
QImage greyPicture(bool processing)
{
    QImage grey(W, H, QImage::Format_Grayscale8);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            bool white = processing ? onPart(x, y, MovedX, MovedY) : onPart(x, y, 0, 0);
            if (!processing && x >= 95 && x < 101 && y >= 60 && y < 66)
                white = true;
            if (processing && x >= 100 && x < 105 && y >= 5 && y < 9)
                white = true;
            grey.scanLine(y)[x] = white ? 230 : 20;
        }
    return grey;
}

class InspectionWindow : public WorkbenchTest {
protected:
    void startWithPictures()
    {
        window();
        image("QelImageMaster").setPicture(greyPicture(false), 8, 0);
        image("QelImageSrc").setPicture(greyPicture(true), 8, 0);
        startUp();
    }

    QAction* action(const char* name)
    {
        auto* found = window().findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    frmInspection* form() { return window().findChild<frmInspection*>(); }
    QTableView* table() { return form()->findChild<QTableView*>(QStringLiteral("blobs")); }
    template <class Control> Control* control(const char* name)
    {
        auto* found = form()->findChild<Control*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QelImageView* view() { return window().findChild<QelImageView*>(QStringLiteral("view")); }

    // Ctrl+I, wherever the focus is in the workbench window.
    void openInspection()
    {
        window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
        thresholdBox()->setFocus();
        QTest::keyClick(thresholdBox(), Qt::Key_I, Qt::ControlModifier);
        ASSERT_NE(form(), nullptr);
        ASSERT_TRUE(form()->isVisible());
    }

    // The table's rows as "kind area left top width height".
    QStringList rows()
    {
        QStringList all;
        const QAbstractItemModel* model = table()->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 6; ++c)
                cells << model->index(r, c).data().toString();
            all << cells.join(QLatin1Char(' '));
        }
        return all;
    }

    QRgb shownAt(QPoint pixel)
    {
        const QImage shot = view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return shot.pixel(view()->widgetRectOf(QRect(pixel, QSize(1, 1))).center().toPoint());
    }

    // Answers the next file dialog that opens with path, or with Cancel when path is empty, and
    // again while it stays open (it may still be settling when first answered). A
    // dialog that does not open, or does not close, within ten seconds fails the test.
    void answerFileDialog(const QString& path)
    {
        auto* timer = new QTimer(form());
        auto clock = std::make_shared<QElapsedTimer>();
        // The dialog answered: only it is answered again, and its closing ends the answers.
        auto answered = std::make_shared<QPointer<QFileDialog>>();
        auto once = std::make_shared<bool>(false);
        clock->start();
        QObject::connect(timer, &QTimer::timeout, timer, [timer, path, clock, answered, once] {
            QFileDialog* dialog =
                *once ? answered->data() : qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            const bool late = clock->elapsed() >= 10000;
            if (*once && (dialog == nullptr || !dialog->isVisible())) {
                timer->stop();
                timer->deleteLater();
            } else if (dialog == nullptr) {
                if (late) {
                    ADD_FAILURE() << "no file dialog opened";
                    timer->stop();
                    timer->deleteLater();
                }
            } else if (late) {
                ADD_FAILURE() << "the file dialog did not take " << path.toStdString();
                dialog->reject();
            } else {
                *answered = dialog;
                *once = true;
                if (path.isEmpty()) {
                    dialog->reject();
                } else {
                    // Typed into the name box, as a user does: selectFile leaves the box alone
                    // while it has the focus.
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            }
        });
        timer->start(10);
    }
};

const QStringList TwoDefects{"missing 36 95 60 6 6", "extra 20 96 8 5 4"};

// The done case: a shifted copy with one blob added and one removed gives FAIL with exactly
// those two blobs, their kinds and areas, and nothing of the workbench's own is called.
TEST_F(InspectionWindow, AShiftedCopyWithABlobAddedAndOneRemovedFails)
{
    startWithPictures();
    takeCalls();
    openInspection();
    EXPECT_EQ(form()->parentWidget(), &window()) << "owned by the workbench window";
    EXPECT_EQ(form()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(form()->verdictText(), "FAIL");
    EXPECT_EQ(form()->failureText(), "2 blobs, at most 0 allowed");
    EXPECT_TRUE(form()->shiftText().startsWith("Shift found: 4, -3 px; 56 px differ there"))
        << form()->shiftText().toStdString();
    EXPECT_EQ(rows(), TwoDefects);
    EXPECT_EQ(form()->statusText(), "");
    // It reads the processing rectangle (the whole image here) and calls nothing else.
    const QStringList calls = takeCalls();
    EXPECT_FALSE(calls.isEmpty());
    for (const QString& call : calls)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^rectProcessArea\\.[XY][12]$")).match(call).hasMatch())
            << call.toStdString();
    EXPECT_TRUE(view()->readoutText().contains("FAIL: 2 blobs, at most 0 allowed"))
        << view()->readoutText().toStdString();

    action("actInspection")->trigger();
    EXPECT_EQ(window().findChildren<frmInspection*>().size(), 1) << "one at a time";
    QTest::keyClick(form(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return form() == nullptr; })) << "closed and gone";
    EXPECT_FALSE(view()->readoutText().contains("FAIL")) << "no inspection while it is closed";
}

// The settings are the window's controls: each change inspects again, and they are kept when
// the window opens again.
TEST_F(InspectionWindow, EachSettingInspectsAgain)
{
    startWithPictures();
    openInspection();
    control<QSpinBox>("spnMaxBlobs")->setValue(2);
    EXPECT_EQ(form()->verdictText(), "PASS");
    control<QSpinBox>("spnMinArea")->setValue(21);
    EXPECT_EQ(rows(), QStringList{TwoDefects[0]});
    EXPECT_EQ(form()->notCountedText(), "1 blob does not count (drawn faint): 1 below the minimum area of 21 px.");
    control<QCheckBox>("chkMaxBlobArea")->setChecked(true);
    control<QSpinBox>("spnMaxBlobArea")->setValue(35);
    EXPECT_EQ(form()->verdictText(), "FAIL");
    EXPECT_EQ(form()->failureText(), "a blob of 36 px, at most 35 px allowed");

    control<QCheckBox>("chkAlign")->setChecked(false);
    EXPECT_TRUE(form()->shiftText().endsWith("Compared at no shift.")) << form()->shiftText().toStdString();
    EXPECT_GT(table()->model()->rowCount(), 2) << "the part's edges differ at no shift";

    form()->close();
    ASSERT_TRUE(waitFor([&] { return form() == nullptr; }));
    openInspection();
    EXPECT_FALSE(control<QCheckBox>("chkAlign")->isChecked());
    EXPECT_EQ(control<QSpinBox>("spnMinArea")->value(), 21);
    EXPECT_EQ(control<QSpinBox>("spnMaxBlobArea")->value(), 35);
}

// The look draws the missing and the extra pixels in their colours where they are on the view
// on display: over the master as found, over the processing image moved by the shift; a row
// chosen brings its blob to the middle of the view.
TEST_F(InspectionWindow, TheDefectsAreDrawnOverEitherView)
{
    startWithPictures();
    EXPECT_FALSE(action("actDefects")->isChecked()) << "off by default";
    const QRgb plain = shownAt({97, 62});
    action("actDefects")->trigger();
    EXPECT_NE(shownAt({97, 62}), plain);
    EXPECT_EQ(shownAt({97, 62}), qRgb(213, 94, 0)) << "missing, over the master";
    EXPECT_EQ(shownAt({98, 9}), qRgb(86, 180, 233)) << "extra, over the master";
    EXPECT_EQ(shownAt({30, 30}), qRgb(255, 255, 255)) << "the part itself is as it was";

    button("optDispSrc")->click();
    EXPECT_EQ(shownAt({97 + MovedX, 62 + MovedY}), qRgb(213, 94, 0)) << "missing, over the processing image";
    EXPECT_EQ(shownAt({102, 6}), qRgb(86, 180, 233)) << "extra, where it is in the processing image";

    openInspection();
    const double fitted = view()->scale();
    table()->selectRow(0);
    EXPECT_GT(view()->scale(), fitted) << "zoomed in to the blob";
    const QRectF blob = view()->widgetRectOf(QRect(95 + MovedX, 60 + MovedY, 6, 6));
    EXPECT_TRUE(QRectF(view()->rect()).contains(blob)) << "the blob is in view";
    EXPECT_GT(blob.width(), 6.0);

    button("cmdAnd")->click();
    EXPECT_TRUE(form()->statusText().contains("result image is on display")) << form()->statusText().toStdString();
    EXPECT_EQ(form()->verdictText(), "FAIL") << "the inspection goes on";
    action("actDefects")->trigger();
    button("optDispMaster")->click();
    EXPECT_EQ(shownAt({97, 62}), plain) << "the look is off again";
}

// What cannot be inspected is said in the window in the component's words; the settings stay,
// and the inspection comes back once the input is good again.
TEST_F(InspectionWindow, BadInputIsSaidAndLosesNothing)
{
    startUp();  // no pictures at all
    openInspection();
    EXPECT_EQ(form()->statusText(), "The master image holds no picture.");
    EXPECT_EQ(form()->verdictText(), "");
    EXPECT_FALSE(control<QPushButton>("cmdExportTable")->isEnabled());
    control<QSpinBox>("spnTolerance")->setValue(3);

    image("QelImageMaster").setPicture(greyPicture(false), 8, 0);
    paste(QStringLiteral("128"));
    EXPECT_EQ(form()->statusText(), "The processing image holds no picture.");

    BmpLayout small;
    small.width = W - 1;
    small.height = H;
    small.bpp = 1;
    small.palette = {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    small.pixels.assign(std::size_t(small.width) * std::size_t(small.height), 0);
    parts().loadPaths.push_back(writeFile("small.bmp", bmpBytes(small)));
    button("optDispSrc")->click();
    button("cmdLoadImage")->click();
    EXPECT_EQ(form()->statusText(), "The master and processing images differ in size: 120 x 80 and 119 x 80.");

    image("QelImageSrc").setPicture(greyPicture(true), 8, 0);
    paste(QStringLiteral("128"));
    EXPECT_EQ(form()->statusText(), "");
    EXPECT_EQ(form()->verdictText(), "FAIL");
    EXPECT_EQ(control<QSpinBox>("spnTolerance")->value(), 3) << "the settings stayed";

    parts().roi->status = 1;
    parts().roi->regionCount = 1;
    parts().roi->x1 = 200;
    parts().roi->y1 = 0;
    parts().roi->x2 = 300;
    parts().roi->y2 = 10;
    button("cmdExeRegion")->click();
    EXPECT_EQ(form()->statusText(), "The processing area holds no pixel of the 120 x 80 image.");
    parts().roi->x1 = 90;
    parts().roi->y1 = 50;
    parts().roi->x2 = 110;
    parts().roi->y2 = 75;
    button("cmdExeRegion")->click();
    EXPECT_EQ(rows(), QStringList{TwoDefects[0]}) << "only the area is inspected";
}

// The table's header names how each view was binarized: the options that made the binary image
// where any is on (the plain words otherwise, as below).
TEST_F(InspectionWindow, TheTableSaysHowEachViewWasBinarized)
{
    ViewBinarization darkSauvola;
    darkSauvola.local = qel::kernels::LocalThresholdSettings::defaults(qel::kernels::LocalMethod::Sauvola);
    darkSauvola.dark = true;
    startWithPictures();
    openInspection();
    paste(QStringLiteral("90"));
    ASSERT_EQ(window().setBinarization(frmMain::View::Master, darkSauvola), "");
    const QString csvPath = filePath("blobs");
    answerFileDialog(csvPath);
    control<QPushButton>("cmdExportTable")->click();
    QFile csv(csvPath + ".csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], "# master: the master image, Sauvola r 15 k 0.5, dark objects below 90");
    EXPECT_EQ(lines[1], "# processing: the processing image, threshold 128") << "the other view's own";
}

TEST_F(InspectionWindow, TheTableAndTheDefectImageAreSaved)
{
    startWithPictures();
    openInspection();
    const QString csvPath = filePath("blobs");
    answerFileDialog(csvPath);
    control<QPushButton>("cmdExportTable")->click();
    QFile csv(csvPath + ".csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << "the suffix is added";
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], "# master: the master image, threshold 128");
    EXPECT_EQ(lines[1], "# processing: the processing image, threshold 128");
    EXPECT_TRUE(lines.contains("kind,area,left,top,width,height,cx,cy,counted,reason"));
    EXPECT_TRUE(lines.contains("missing,36,95,60,6,6,97.50,62.50,true,"));
    EXPECT_TRUE(lines.contains("extra,20,96,8,5,4,98.00,9.50,true,"));
    EXPECT_TRUE(form()->statusText().startsWith("Saved ")) << form()->statusText().toStdString();

    const QString bmpPath = filePath("defects.bmp");
    answerFileDialog(bmpPath);
    control<QPushButton>("cmdSaveDefects")->click();
    QelImage back;
    QelFileAccess files;
    files.setFileName(bmpPath);
    files.Load(back);
    ASSERT_TRUE(back.isBinary());
    int white = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            white += (back.picture().constScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1;
    EXPECT_EQ(white, 56) << "the missing and the extra pixels";

    takeCalls();
    answerFileDialog(QString());
    control<QPushButton>("cmdExportTable")->click();
    EXPECT_EQ(takeCalls(), QStringList()) << "cancelled: nothing saved, nothing said";
}

// A disc full to its last block: the export fails with one warning that says why, and the
// table that was there stays as it was.
TEST_F(InspectionWindow, AFailedExportWarnsAndKeepsTheOldFile)
{
    if (const QString why = PrivateDisc::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    startWithPictures();
    openInspection();
    const QString folder = filePath("disc");
    ASSERT_TRUE(QDir().mkdir(folder));
    PrivateDisc disc(folder, 16 * PrivateDisc::Block);
    ASSERT_TRUE(disc.mounted()) << disc.error().toStdString();
    const QString path = folder + QStringLiteral("/blobs.csv");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the table before\n");
    }
    ASSERT_TRUE(disc.leaveFree(0));
    takeCalls();

    answerFileDialog(path);
    control<QPushButton>("cmdExportTable")->click();
    const QStringList calls = takeCalls();
    ASSERT_EQ(calls.size(), 1) << calls.join('\n').toStdString();
    EXPECT_TRUE(calls[0].endsWith("[warning]: The blob table could not be saved.")) << calls[0].toStdString();
    ASSERT_FALSE(messageDetails().isEmpty());
    EXPECT_TRUE(messageDetails().back().contains(path)) << messageDetails().back().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "the table before\n");
}

// In live mode every frame gets a verdict, and the window and the readout give the share of
// frames that failed since live was switched on.
TEST_F(InspectionWindow, LiveFramesEachGetAVerdict)
{
    parts().realVideo = true;
    parts().videoConfPath = QDir(QStringLiteral(QEL_VIDEO_SAMPLES)).filePath(QStringLiteral("test-pattern.ini"));
    startUp();
    ASSERT_TRUE(window().cameraReady());
    openInspection();
    action("actLive")->trigger();
    ASSERT_TRUE(action("actLive")->isChecked());
    const auto start = window().liveCounts().shown;
    ASSERT_TRUE(waitFor([&] { return window().liveCounts().shown >= start + 4; }));
    const QString text = form()->liveText();
    const QRegularExpression share(QStringLiteral("^Live: (\\d+) of (\\d+) frames failed \\((\\d+\\.\\d)%\\)$"));
    const QRegularExpressionMatch m = share.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_GE(m.captured(2).toInt(), 3);
    EXPECT_LE(m.captured(1).toInt(), m.captured(2).toInt());
    EXPECT_TRUE(view()->readoutText().contains(QStringLiteral("frames failed"))) << view()->readoutText().toStdString();
    action("actLive")->trigger();
    EXPECT_FALSE(action("actLive")->isChecked());
}

}  // namespace
