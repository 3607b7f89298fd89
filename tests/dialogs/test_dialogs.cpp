// The three dialogs, driven the way a user drives them.
#include "DriveListBox.h"
#include "FileListBox.h"
#include "FolderListBox.h"
#include "Message.h"
#include "ModalDriver.h"
#include "PrivateDisc.h"
#include "../support/ScopedEnv.h"
#include "frmFileLoad.h"
#include "frmFileSave.h"
#include "frmSelectVideoConfFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <vector>

namespace {

// SetUp makes this the application's display name; the load and save dialogs are expected to use
// it as the title of their failure messages.
const QString AppTitle = QStringLiteral("Dialog tests");

QString native(const QString& path)
{
    // Cleaning removes "." and ".." parts and a trailing slash, so that expected and actual
    // folders can be compared as plain strings.
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

QString appFolder()
{
    return native(QCoreApplication::applicationDirPath());
}

template <class Control> Control* control(QWidget* form, const char* name)
{
    auto* found = form->findChild<Control*>(QString::fromLatin1(name));
    // EXPECT rather than ASSERT, because the fatal macros cannot be used in a function that
    // returns a value. A missing control is recorded as a failure and null is returned.
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

void click(QWidget* form, const char* button)
{
    QTest::mouseClick(control<QPushButton>(form, button), Qt::LeftButton);
}

const Message NoVideoFile{"The video setting file is not chosen.", QMessageBox::Warning, "Error"};
const Message NoFile{"The file is not chosen.", QMessageBox::Warning, "Error"};
const Message NoName{"Please input a file name.", QMessageBox::Warning, "Error"};

// A folder of configuration and image files, with a subfolder whose name has a dot.
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QApplication::setApplicationDisplayName(AppTitle);
        ASSERT_TRUE(dir.isValid());
        // The files are empty because only their names matter. "*.ini" and "*.bmp" match two each,
        // while "*.*" is expected to list all six, including the name without a dot.
        for (const char* name : {"one.ini", "two.ini", "notes.txt", "a.bmp", "b.bmp", "noext"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(dir.path()).mkdir("shots.2024"));
    }

    QString folder() const { return native(dir.path()); }
    QString path(const QString& name) const { return native(dir.filePath(name)); }

    // Runs step on the dialog that show opens.
    void runDialog(const std::function<void()>& show, const std::function<void(QWidget*)>& step)
    {
        bool ran = false;
        // Armed before show, which blocks until the window is closed. The step runs inside that
        // call, so capturing local variables by reference is sound as long as the window opens.
        whenModal(&context, [&](QWidget* form) {
            ran = true;
            step(form);
        });
        show();
        EXPECT_TRUE(ran);
    }

    QTemporaryDir dir;
    // The timers behind whenModal end with this object, so a poll still waiting when a test
    // finishes does not reach into the next one.
    QObject context;
};

// --- video configuration ------------------------------------------------------------------

TEST_F(DialogTest, VideoDialogOpensInTheDefaultFolderAndNeedsAChosenFile)
{
    frmSelectVideoConfFile dialog(dir.path());
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  auto* files = control<FileListBox>(form, "filConfFile");
                  EXPECT_EQ(control<FolderListBox>(form, "dirConfFile")->folder(), folder());
                  EXPECT_EQ(files->folder(), folder());
                  EXPECT_EQ(files->pattern(), "*.ini");
                  EXPECT_EQ(entries(files), QStringList({"one.ini", "two.ini"}));
                  const QString drive = control<DriveListBox>(form, "drvConfFile")->drive();
                  // The drive is compared as a prefix because its name depends on the machine that
                  // runs the test.
                  EXPECT_TRUE(folder().startsWith(drive)) << drive.toStdString();

                  // Pressing OK with no file selected must bring up the message and leave the
                  // dialog open, so that the user can still choose.
                  expectMessage(
                      form, [&] { click(form, "cmdOK"); }, NoVideoFile);
                  EXPECT_TRUE(form->isVisible());
                  clickEntry(files, "two.ini");
                  click(form, "cmdOK");
              });
    EXPECT_EQ(dialog.strVideoConfFilePath, path("two.ini"));
}

TEST_F(DialogTest, VideoDialogWithoutItsDefaultFolderOpensInTheCurrentFolder)
{
    // The current folder belongs to the whole process, so it is remembered here and put back after
    // the dialog has closed; otherwise later tests would inherit a temporary folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // Opening for writing creates the file, and the temporary QFile closes it again at the end of
    // the statement.
    QFile(other.filePath("cam.ini")).open(QIODevice::WriteOnly);

    // The folder "missing" is never created, and no samples folder is passed, so the dialog is
    // expected to end up in the current folder set above.
    frmSelectVideoConfFile dialog(dir.filePath("missing"));
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  auto* files = control<FileListBox>(form, "filConfFile");
                  EXPECT_EQ(control<FolderListBox>(form, "dirConfFile")->folder(), folder());
                  EXPECT_EQ(files->pattern(), "*.ini");
                  EXPECT_EQ(entries(files), QStringList({"one.ini", "two.ini"}));
                  // Any other folder is a few double clicks away.
                  browseTo(control<FolderListBox>(form, "dirConfFile"), other.path());
                  EXPECT_EQ(entries(files), QStringList({"cam.ini"}));
                  clickEntry(files, "cam.ini");
                  click(form, "cmdOK");
              });
    QDir::setCurrent(before);
    EXPECT_EQ(dialog.strVideoConfFilePath, native(other.filePath("cam.ini")));
}

// Where the dialog opens: its default folder when that is there, else the samples an installed
// program has beside it, else the process's current folder.
struct StartFolder {
    // Also the last part of the generated test name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    bool defaultThere;
    bool samplesThere;
    QStringList listed;  // the files the file list shows
};

// gtest finds this by argument-dependent lookup when it describes a parameter; without it a struct
// like this is printed as raw bytes.
void PrintTo(const StartFolder& c, std::ostream* out)
{
    *out << c.name;
}

class VideoDialogStart : public DialogTest, public ::testing::WithParamInterface<StartFolder> {};

// Each candidate folder holds files with names of its own, so the listed names alone tell which
// folder was opened. All three candidates are set up in every case, and only the paths given to
// the dialog differ.
TEST_P(VideoDialogStart, OpensInTheFirstFolderThatIsThere)
{
    const StartFolder& c = GetParam();
    QTemporaryDir samples;
    QTemporaryDir current;
    QFile(samples.filePath("sample.ini")).open(QIODevice::WriteOnly);
    QFile(current.filePath("here.ini")).open(QIODevice::WriteOnly);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(current.path()));

    // A folder that should not be there is given as a path below an existing temporary folder that
    // was never created.
    frmSelectVideoConfFile dialog(c.defaultThere ? dir.path() : dir.filePath("missing"),
                                  c.samplesThere ? samples.path() : samples.filePath("missing"));
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  auto* files = control<FileListBox>(form, "filConfFile");
                  EXPECT_EQ(entries(files), c.listed);
                  EXPECT_EQ(files->pattern(), "*.ini");
                  form->close();
              });
    QDir::setCurrent(before);
}

// The first case has all three folders and must prefer the default; each following case takes away
// the folder that won before it.
INSTANTIATE_TEST_SUITE_P(Folders, VideoDialogStart,
                         ::testing::Values(StartFolder{"DefaultOverSamples", true, true, {"one.ini", "two.ini"}},
                                           StartFolder{"SamplesWithoutDefault", false, true, {"sample.ini"}},
                                           StartFolder{"CurrentWithoutEither", false, false, {"here.ini"}}),
                         [](const ::testing::TestParamInfo<StartFolder>& p) { return std::string(p.param.name); });

TEST_F(DialogTest, VideoDialogCheckBoxDisablesTheListsAndChoosesNoCamera)
{
    frmSelectVideoConfFile dialog(dir.path());
    // A value from an earlier use shows that OK with the box checked really writes an empty path,
    // instead of leaving the member untouched.
    dialog.strVideoConfFilePath = "left from before";
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  auto* files = control<FileListBox>(form, "filConfFile");
                  auto* box = control<QCheckBox>(form, "chkNotUseCamera");
                  const QList<QWidget*> lists{control<DriveListBox>(form, "drvConfFile"),
                                              control<FolderListBox>(form, "dirConfFile"), files};
                  EXPECT_FALSE(box->isChecked());
                  clickEntry(files, "one.ini");

                  // The box is switched on, off and on again. The lists must follow each of the
                  // first two clicks, and the third leaves it checked for OK.
                  QTest::mouseClick(box, Qt::LeftButton);
                  for (QWidget* list : lists)
                      EXPECT_FALSE(list->isEnabled()) << list->objectName().toStdString();
                  QTest::mouseClick(box, Qt::LeftButton);
                  for (QWidget* list : lists)
                      EXPECT_TRUE(list->isEnabled()) << list->objectName().toStdString();
                  // Disabling and enabling the lists must lose neither the selected file nor the
                  // folder.
                  EXPECT_EQ(files->fileName(), "one.ini");
                  EXPECT_EQ(files->folder(), folder());

                  QTest::mouseClick(box, Qt::LeftButton);
                  click(form, "cmdOK");
              });
    // Empty although one.ini was still selected when the box was last checked: the check box
    // outranks the selection.
    EXPECT_EQ(dialog.strVideoConfFilePath, "");
}

TEST_F(DialogTest, VideoDialogCloseBoxKeepsTheResult)
{
    frmSelectVideoConfFile dialog(dir.path());
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  // A file is selected before closing to show that a selection alone does not
                  // reach the result; only OK stores it.
                  clickEntry(control<FileListBox>(form, "filConfFile"), "one.ini");
                  form->close();
              });
    EXPECT_EQ(dialog.strVideoConfFilePath, "");

    // The second round starts from a stored path, which closing must preserve. The load and save
    // dialogs differ here: leaving them without OK empties their path.
    dialog.strVideoConfFilePath = path("two.ini");
    runDialog([&] { dialog.ShowModal(); }, [&](QWidget* form) { form->close(); });
    EXPECT_EQ(dialog.strVideoConfFilePath, path("two.ini"));
}

// --- load -------------------------------------------------------------------------------

TEST_F(DialogTest, LoadDialogListsEveryFileUntilItIsGivenAPattern)
{
    frmFileLoad dialog;
    EXPECT_EQ(dialog.strPattern, "*.*");
    runDialog(
        [&] { dialog.ShowModal(); },
        [&](QWidget* form) {
            auto* files = control<FileListBox>(form, "filFile");
            EXPECT_EQ(files->pattern(), "*.*");
            // The dialog does not open in the test's folder, so the step has to walk there from
            // the root first.
            browseTo(control<FolderListBox>(form, "dirFile"), folder());
            EXPECT_EQ(entries(files), QStringList({"a.bmp", "b.bmp", "noext", "notes.txt", "one.ini", "two.ini"}));
            form->close();
        });
    EXPECT_EQ(dialog.strFilePath, "");
}

TEST_F(DialogTest, LoadDialogReturnsTheChosenFileOnlyOnOk)
{
    frmFileLoad dialog;
    dialog.strPattern = "*.bmp";
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  auto* folders = control<FolderListBox>(form, "dirFile");
                  auto* files = control<FileListBox>(form, "filFile");
                  EXPECT_EQ(folders->folder(), appFolder());
                  EXPECT_EQ(files->folder(), appFolder());
                  browseTo(folders, folder());
                  EXPECT_EQ(entries(files), QStringList({"a.bmp", "b.bmp"}));

                  // No file has been selected in the new folder yet, so OK must complain and stay
                  // open.
                  expectMessage(
                      form, [&] { click(form, "cmdOK"); }, NoFile);
                  EXPECT_TRUE(form->isVisible());
                  // A double click only selects.
                  doubleClick(files, 1);
                  EXPECT_TRUE(form->isVisible());
                  EXPECT_EQ(files->fileName(), "b.bmp");
                  click(form, "cmdOK");
              });
    EXPECT_EQ(dialog.strFilePath, path("b.bmp"));

    // The next use starts in the application's folder again; Cancel forgets the last path.
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  EXPECT_EQ(control<FolderListBox>(form, "dirFile")->folder(), appFolder());
                  // The pattern is a setting of the caller's and survives from one use to the
                  // next, unlike the folder and the path.
                  EXPECT_EQ(control<FileListBox>(form, "filFile")->pattern(), "*.bmp");
                  click(form, "cmdCancel");
              });
    EXPECT_EQ(dialog.strFilePath, "");
}

// An installed program's folder (/usr/bin) is not the user's to write: there the load and save
// dialogs start in the user's pictures folder, where a first save can land. The program's
// folder is made read-only by a disc of the test's own over it.
TEST_F(DialogTest, FileDialogsStartInThePicturesFolderWhereTheProgramsFolderCannotBeWritten)
{
    // Where such a disc cannot be had, the test is skipped with the reason rather than failed.
    if (const QString why = PrivateDisc::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString home = path("home");
    ASSERT_TRUE(QDir().mkpath(home + "/.config") && QDir().mkpath(home + "/Bilder"));
    const QByteArray homeValue = QFile::encodeName(home);
    const QByteArray configValue = QFile::encodeName(home + "/.config");
    // Both variables point below the temporary folder, so the real user's home and folder settings
    // have no influence on the result.
    const ScopedEnv homeEnv("HOME", &homeValue);
    const ScopedEnv configEnv("XDG_CONFIG_HOME", &configValue);
    // Writes the pictures entry of the user's folder settings, for instance
    // XDG_PICTURES_DIR="$HOME/Bilder". Truncating leaves exactly one entry for each case.
    const auto settingsSay = [&](const char* pictures) {
        QFile settings(home + "/.config/user-dirs.dirs");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(QByteArray("XDG_PICTURES_DIR=\"$HOME/") + pictures + "\"\n");
    };
    // A generic lambda, so that the load and the save dialog go through the same steps. It returns
    // the folder the dialog opened in, checks that the file list shows the same one, and leaves by
    // Cancel.
    const auto startsIn = [&](auto& dialog) {
        QString started;
        runDialog([&] { dialog.ShowModal(); },
                  [&](QWidget* form) {
                      started = control<FolderListBox>(form, "dirFile")->folder();
                      EXPECT_EQ(control<FileListBox>(form, "filFile")->folder(), started);
                      click(form, "cmdCancel");
                  });
        return started;
    };

    // The disc lies over the program's folder until the end of the test. It is declared after the
    // environment guards and is therefore destroyed before them.
    PrivateDisc disc(appFolder(), 16 * PrivateDisc::Block);
    ASSERT_TRUE(disc.mounted() && disc.makeReadOnly()) << disc.error().toStdString();
    const QByteArray exported = QFile::encodeName(path("shots.2024"));
    // The first case sets both the environment and the settings, to different folders, and so
    // fixes which one wins. The second has the settings alone. The third names a folder that was
    // never created and must fall back to home.
    const struct {
        const char* what;
        const QByteArray* environment;  // XDG_PICTURES_DIR, or null for none
        const char* settings;           // the pictures folder below home in the user's folder settings
        QString expected;
    } cases[] = {
        {"from the environment", &exported, "Bilder", path("shots.2024")},
        {"from the folder settings", nullptr, "Bilder", native(home + "/Bilder")},
        {"home, where the pictures folder is not there", nullptr, "Missing", native(home)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Lives for one pass of the loop, so the variable is restored before the next case sets
        // its own.
        const ScopedEnv pictures("XDG_PICTURES_DIR", c.environment);
        settingsSay(c.settings);
        frmFileLoad load;
        load.strPattern = "*.bmp";
        EXPECT_EQ(startsIn(load), c.expected);
        frmFileSave save;
        save.strPattern = "*.bmp";
        EXPECT_EQ(startsIn(save), c.expected);
    }
}

// A message box with a short text is as wide as its title needs in a title bar: the title in a
// bold title font beside the window's icon and three buttons, each a title bar's height wide.
TEST_F(DialogTest, MessageBoxesAreWideEnoughForTheirTitles)
{
    // The texts are short on purpose: a long one could widen the box by itself and hide a title
    // that does not fit.
    const struct {
        const char* title;
        const char* text;
    } cases[] = {
        {"Reading failure", "Reading went wrong."},
        {"Preservation failure", "Preservation went wrong."},
        {"Error", "Please input a file name."},
        {"Selection Of The Video Configuration, a long title", "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Both numbers are taken inside the step, while the box is open; they are compared once
        // showMessage has returned.
        int width = 0;
        int needed = 0;
        whenModal(&context, [&](QWidget* box) {
            QFont font = QApplication::font("QMdiSubWindowTitleBar");
            font.setBold(true);
            const int square = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
            // A title 100 pixels wide with a bar 24 pixels high needs 100 + 4 * 24 = 196 pixels.
            needed = QFontMetrics(font).horizontalAdvance(QLatin1String(c.title)) + 4 * square;
            width = box->width();
            // Ends the box's modal loop, without which showMessage would not return.
            static_cast<QDialog*>(box)->accept();
        });
        showMessage(nullptr, QLatin1String(c.text), QMessageBox::Warning, QLatin1String(c.title),
                    QStringLiteral("why"));
        // If the step never ran, both numbers would still be 0 and the comparison below would hold
        // without having tested anything.
        EXPECT_GT(needed, 0);
        EXPECT_GE(width, needed);
    }
}

// --- save -------------------------------------------------------------------------------

TEST_F(DialogTest, SaveDialogComposesThePathAndAddsTheExtensionOnlyToANameWithoutADot)
{
    // The root already ends in a separator on Unix, so the expected path is built by plain
    // joining; a second separator from the dialog would show up as a difference.
    const QString root = native(QDir::rootPath());
    const QString dotted = path("shots.2024");
    const struct {
        QString folder;
        QString typed;
        QString extension;
        QString expected;
    } cases[] = {
        {root, "picture", "bmp", root + "picture.bmp"},  // one separator after a root
        {folder(), "picture", "bmp", path("picture.bmp")},
        {folder(), "picture.png", "bmp", path("picture.png")},  // its own extension kept
        {folder(), "picture.", "bmp", path("picture.")},
        // A dot in the folder is not the name's: only the file name decides.
        {dotted, "picture", "bmp", dotted + QDir::separator() + "picture.bmp"},
        {dotted, "picture.png", "bmp", dotted + QDir::separator() + "picture.png"},
        {folder(), "picture", "", path("picture")},  // nothing to add
    };
    for (const auto& c : cases) {
        // A new dialog for each case, so that no typed name or path carries over.
        frmFileSave dialog;
        dialog.strPattern = "*.bmp";
        dialog.strDefaultExtension = c.extension;
        runDialog([&] { dialog.ShowModal(); },
                  [&](QWidget* form) {
                      browseTo(control<FolderListBox>(form, "dirFile"), c.folder);
                      // Typed key by key, so the text reaches the field through its normal key
                      // handling and not through setText.
                      QTest::keyClicks(control<QLineEdit>(form, "txtFilename"), c.typed);
                      click(form, "cmdOK");
                  });
        EXPECT_EQ(dialog.strFilePath, c.expected) << c.folder.toStdString() << " " << c.typed.toStdString();
    }
}

TEST_F(DialogTest, SaveDialogTakesAClickedFileNameAndStartsAfreshEachUse)
{
    frmFileSave dialog;
    dialog.strPattern = "*.bmp";
    dialog.strDefaultExtension = "bmp";
    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  auto* name = control<QLineEdit>(form, "txtFilename");
                  EXPECT_EQ(control<FolderListBox>(form, "dirFile")->folder(), appFolder());
                  EXPECT_EQ(name->text(), "");
                  expectMessage(
                      form, [&] { click(form, "cmdOK"); }, NoName);
                  EXPECT_TRUE(form->isVisible());

                  browseTo(control<FolderListBox>(form, "dirFile"), folder());
                  clickEntry(control<FileListBox>(form, "filFile"), "b.bmp");
                  EXPECT_EQ(name->text(), "b.bmp");
                  // After this edit the same row is clicked again. The selection does not change,
                  // yet the name must return to the field, so reacting to selection changes alone
                  // would not be enough.
                  name->setText("edited");
                  clickEntry(control<FileListBox>(form, "filFile"), "b.bmp");
                  EXPECT_EQ(name->text(), "b.bmp");
                  click(form, "cmdOK");
              });
    EXPECT_EQ(dialog.strFilePath, path("b.bmp"));

    runDialog([&] { dialog.ShowModal(); },
              [&](QWidget* form) {
                  // The folder and the name field start afresh although the same dialog object is
                  // shown again.
                  EXPECT_EQ(control<FolderListBox>(form, "dirFile")->folder(), appFolder());
                  EXPECT_EQ(control<QLineEdit>(form, "txtFilename")->text(), "");
                  QTest::keyClicks(control<QLineEdit>(form, "txtFilename"), "typed");
                  form->close();
              });
    // Closing discards both the typed name and the path stored by the first use, but the default
    // extension is the caller's setting and stays.
    EXPECT_EQ(dialog.strFilePath, "");
    EXPECT_EQ(dialog.strDefaultExtension, "bmp");
}

// --- what the three have in common ------------------------------------------------------

struct Form {
    const char* caption;
    // Builds a temporary dialog and blocks until it is closed. Only the video dialog uses the
    // folder; the other two ignore the argument.
    std::function<void(const QString& videoFolder)> showFresh;
    const char* drives;
    const char* folders;
    const char* files;
    Message failure;  // the failure text is filled in by the test
    // True for a window that cannot be resized: its minimum and maximum size are equal, and it has
    // no minimise or maximise button.
    bool fixedBorder;
    // Object names in the order Tab visits them; the first one also has the focus when the dialog
    // opens.
    QStringList tabOrder;
};

// AppTitle is copied into two of these entries. That works because objects in one source file are
// initialised from top to bottom, so it has to stay defined above this table.
const Form forms[] = {
    {"Selection Of The Video Configuration",
     [](const QString& videoFolder) { frmSelectVideoConfFile(videoFolder).ShowModal(); },
     "drvConfFile",
     "dirConfFile",
     "filConfFile",
     {"", QMessageBox::Warning, "Error"},
     true,
     {"drvConfFile", "dirConfFile", "filConfFile", "cmdOK", "chkNotUseCamera"}},
    {"Load file",
     [](const QString&) { frmFileLoad().ShowModal(); },
     "drvFile",
     "dirFile",
     "filFile",
     {"", QMessageBox::NoIcon, AppTitle},
     false,
     {"drvFile", "dirFile", "filFile", "cmdOK", "cmdCancel"}},
    {"Save file",
     [](const QString&) { frmFileSave().ShowModal(); },
     "drvFile",
     "dirFile",
     "filFile",
     {"", QMessageBox::NoIcon, AppTitle},
     false,
     {"cmdCancel", "cmdOK", "filFile", "dirFile", "drvFile", "txtFilename"}},
};

TEST_F(DialogTest, EachDialogHasItsCaptionBorderFontAndTabOrder)
{
    for (const Form& f : forms) {
        SCOPED_TRACE(f.caption);
        runDialog([&] { f.showFresh(folder()); },
                  [&](QWidget* form) {
                      EXPECT_EQ(form->windowTitle(), f.caption);
                      // 8.25 has an exact binary form, so comparing the two doubles for equality
                      // is meaningful.
                      EXPECT_EQ(form->font().pointSizeF(), 8.25);
                      const Qt::WindowFlags flags = form->windowFlags();
                      EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
                      EXPECT_EQ(bool(flags & Qt::WindowMinimizeButtonHint), !f.fixedBorder);
                      EXPECT_EQ(bool(flags & Qt::WindowMaximizeButtonHint), !f.fixedBorder);
                      EXPECT_EQ(form->minimumSize() == form->maximumSize(), f.fixedBorder);

                      QStringList order;
                      // The focus chain is a ring, so the walk ends on coming back to the form.
                      // Widgets that Tab does not reach, nameless ones and the toolkit's internal
                      // ones named "qt_..." are left out, which makes the list comparable with
                      // tabOrder.
                      for (QWidget* w = form->nextInFocusChain(); w != form; w = w->nextInFocusChain()) {
                          if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty()
                              && !w->objectName().startsWith("qt_"))
                              order << w->objectName();
                      }
                      EXPECT_EQ(order, f.tabOrder);
                      EXPECT_EQ(form->focusWidget(), form->findChild<QWidget*>(f.tabOrder.first()));
                      for (const QString& name : f.tabOrder)
                          EXPECT_FALSE(form->findChild<QWidget*>(name)->accessibleName().isEmpty())
                              << name.toStdString();
                      form->close();
                  });
    }
}

// Every control of each dialog as the dialog opens: its kind, caption and place in twips, from
// the dialogs' layout.
enum class Kind { Label, DriveList, FolderList, FileList, CheckBox, Button, TextBox };

struct Placed {
    const char* name;
    Kind kind;
    const char* caption;
    // Measured from the form's top left corner, since each control must be a direct child of the
    // form.
    int left, top, width, height;
};

// One list for each entry of forms, in the same order, because the test indexes both with the same
// number. A dialog added to one must be added to the other at the same position.
const std::vector<Placed> layouts[] = {
    {
        {"Label1", Kind::Label, "Please select the video configuration file - OKRA/TLB01/TLB02.", 240, 120, 6015, 255},
        {"Label2", Kind::Label, "(The Aval Data's capture card is not available)", 240, 480, 4575, 255},
        {"drvConfFile", Kind::DriveList, "", 120, 960, 3855, 315},
        {"dirConfFile", Kind::FolderList, "", 120, 1320, 3855, 3240},
        {"filConfFile", Kind::FileList, "", 4080, 1320, 3855, 3210},
        {"chkNotUseCamera", Kind::CheckBox, "Camera input is not required.(Will read directly from file)", 240, 4800,
         5055, 375},
        {"cmdOK", Kind::Button, "OK", 5880, 4800, 2055, 375},
    },
    {
        {"Label2", Kind::Label, "Drive", 120, 120, 735, 255},
        {"drvFile", Kind::DriveList, "", 120, 360, 3375, 315},
        {"Label3", Kind::Label, "Folder", 120, 840, 735, 195},
        {"dirFile", Kind::FolderList, "", 120, 1080, 3375, 1890},
        {"Label1", Kind::Label, "File", 3600, 840, 735, 255},
        {"filFile", Kind::FileList, "", 3600, 1080, 3375, 1845},
        {"cmdOK", Kind::Button, "OK", 3960, 3060, 1455, 375},
        {"cmdCancel", Kind::Button, "Cancel", 5520, 3060, 1455, 375},
    },
    {
        {"Label2", Kind::Label, "Drive", 120, 120, 735, 255},
        {"drvFile", Kind::DriveList, "", 120, 360, 3375, 315},
        {"Label3", Kind::Label, "Folder", 120, 840, 735, 195},
        {"dirFile", Kind::FolderList, "", 120, 1080, 3375, 1890},
        {"Label1", Kind::Label, "Save file", 3600, 120, 1335, 255},
        {"txtFilename", Kind::TextBox, "", 3600, 360, 3375, 330},
        {"filFile", Kind::FileList, "", 3600, 1080, 3375, 1845},
        {"cmdOK", Kind::Button, "OK", 3840, 3060, 1455, 375},
        {"cmdCancel", Kind::Button, "Cancel", 5400, 3060, 1455, 375},
    },
};

// What a control shows as its caption, or nothing when it is not of the kind.
std::optional<QString> captionOf(QWidget* control, Kind kind)
{
    switch (kind) {
    case Kind::Label:
        if (auto* label = qobject_cast<QLabel*>(control))
            return label->text();
        break;
    case Kind::DriveList:
        // Lists have no caption. The empty string still counts as a match, whereas nullopt means a
        // control of the wrong kind.
        if (qobject_cast<DriveListBox*>(control))
            return QString();
        break;
    case Kind::FolderList:
        if (qobject_cast<FolderListBox*>(control))
            return QString();
        break;
    case Kind::FileList:
        if (qobject_cast<FileListBox*>(control))
            return QString();
        break;
    case Kind::CheckBox:
        // A checked box falls through to nullopt, so the layout test also requires the box to be
        // unchecked when the dialog opens.
        if (auto* box = qobject_cast<QCheckBox*>(control); box && !box->isChecked())
            return box->text();
        break;
    case Kind::Button:
        if (auto* button = qobject_cast<QPushButton*>(control))
            return button->text();
        break;
    case Kind::TextBox:
        // The field's content stands in for a caption, so the empty caption in the table demands
        // that the field opens empty.
        if (auto* box = qobject_cast<QLineEdit*>(control))
            return box->text();
        break;
    }
    return std::nullopt;
}

TEST_F(DialogTest, EachDialogHasEveryControlOfItsKindCaptionAndPlace)
{
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        SCOPED_TRACE(forms[i].caption);
        runDialog([&] { forms[i].showFresh(folder()); },
                  [&](QWidget* form) {
                      const double dpi = form->screen()->logicalDotsPerInch();
                      // At 96 dots per inch a pixel is 15 twips: a left of 240 becomes 16 and a
                      // width of 6015 becomes 401.
                      const auto px = [dpi](int twips) { return int(std::lround(twips * dpi / 1440.0)); };
                      for (const Placed& c : layouts[i]) {
                          SCOPED_TRACE(c.name);
                          auto* control = form->findChild<QWidget*>(QLatin1String(c.name));
                          // A failed assertion returns from the step before form->close() is
                          // reached. The driver then reports the open window and closes it, so the
                          // run goes on with the next dialog.
                          ASSERT_NE(control, nullptr);
                          EXPECT_EQ(control->parentWidget(), form);
                          // Position and size are rounded separately. The right edge may therefore
                          // differ by a pixel from the rounded sum of left and width.
                          EXPECT_EQ(control->geometry(), QRect(px(c.left), px(c.top), px(c.width), px(c.height)));
                          const std::optional<QString> caption = captionOf(control, c.kind);
                          ASSERT_TRUE(caption) << "not of its kind: " << control->metaObject()->className();
                          EXPECT_EQ(*caption, QLatin1String(c.caption));
                      }
                      form->close();
                  });
    }
}

TEST_F(DialogTest, EachDialogReturnsFromADriveThatCannotBeOpened)
{
    const QString gone = path("gone");  // a drive whose root folder is not there
    // The text is the same for all three dialogs; the icon and the title are filled in for each
    // form below.
    Message failure{noSuchFolderText(), QMessageBox::NoIcon, ""};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.caption);
        runDialog([&] { f.showFresh(folder()); },
                  [&](QWidget* form) {
                      auto* drives = control<DriveListBox>(form, f.drives);
                      auto* folders = control<FolderListBox>(form, f.folders);
                      const QString before = drives->drive();
                      // The real drives stay in the list and the unusable one is added at the end;
                      // replacing the list must not change the current drive.
                      drives->setDrives(DriveListBox::mountedDrives() << gone);
                      ASSERT_EQ(drives->drive(), before);

                      failure.icon = f.failure.icon;
                      failure.title = f.failure.title;
                      // Selecting the drive opens the message box from within setCurrentIndex, so
                      // the call is passed as the action and the box is answered while it blocks.
                      expectMessage(
                          form, [&] { drives->setCurrentIndex(drives->findText(gone)); }, failure);
                      // Back on the drive the folder list was on, at its root, and still usable.
                      EXPECT_EQ(drives->drive(), before);
                      EXPECT_EQ(folders->folder(), before);
                      EXPECT_EQ(control<FileListBox>(form, f.files)->folder(), before);
                      // Walking back to the test's folder shows that the folder and file lists
                      // still work together after the failure.
                      browseTo(folders, folder());
                      EXPECT_EQ(control<FileListBox>(form, f.files)->folder(), folder());
                      form->close();
                  });
    }
}

// Enter and the keypad's Enter press the focused button as Space does; on a list, Enter stays
// the list's.
struct EnterCase {
    const char* name;
    Qt::Key key;
    // Qt reports the keypad's Enter as a key of its own together with the keypad modifier, so both
    // are needed to imitate it.
    Qt::KeyboardModifiers modifiers;
};

void PrintTo(const EnterCase& c, std::ostream* out)
{
    *out << c.name;
}

class EnterInADialog : public DialogTest, public ::testing::WithParamInterface<EnterCase> {
protected:
    void press(QWidget* form, const char* name)
    {
        auto* target = control<QWidget>(form, name);
        // The focus is moved first, as tabbing there would do, and the key then goes to that same
        // widget, so code that asks for the focused widget sees the intended one.
        target->setFocus();
        QTest::keyClick(target, GetParam().key, GetParam().modifiers);
    }
};

TEST_P(EnterInADialog, PressesTheFocusedButton)
{
    frmFileLoad load;
    load.strPattern = "*.bmp";
    runDialog([&] { load.ShowModal(); },
              [&](QWidget* form) {
                  auto* folders = control<FolderListBox>(form, "dirFile");
                  browseTo(folders, folder());
                  // On the folder list Enter opens the folder, and no button is pressed.
                  const int subfolder = static_cast<int>(entries(folders).indexOf("shots.2024"));
                  // indexOf gives -1 when the folder is not listed, and the row would then be
                  // useless for setCurrentRow.
                  ASSERT_GE(subfolder, 0);
                  folders->setCurrentRow(subfolder);
                  press(form, "dirFile");
                  EXPECT_EQ(folders->folder(), path("shots.2024"));
                  EXPECT_TRUE(form->isVisible());
                  // Back to the folder with the pictures. No file is selected at this point, so
                  // Enter on OK must lead to the message.
                  browseTo(folders, folder());

                  expectMessage(
                      form, [&] { press(form, "cmdOK"); }, NoFile);
                  clickEntry(control<FileListBox>(form, "filFile"), "a.bmp");
                  press(form, "cmdOK");
              });
    EXPECT_EQ(load.strFilePath, path("a.bmp"));

    // Enter on Cancel must act as Cancel and not as OK: the path stored by the first use is
    // emptied.
    runDialog([&] { load.ShowModal(); }, [&](QWidget* form) { press(form, "cmdCancel"); });
    EXPECT_EQ(load.strFilePath, "");

    frmFileSave save;
    // With "bmp" as the default extension, the typed name "typed" comes back as "typed.bmp", so
    // Enter has gone through the same composition as a click on OK.
    save.strDefaultExtension = "bmp";
    runDialog([&] { save.ShowModal(); },
              [&](QWidget* form) {
                  browseTo(control<FolderListBox>(form, "dirFile"), folder());
                  expectMessage(
                      form, [&] { press(form, "cmdOK"); }, NoName);
                  QTest::keyClicks(control<QLineEdit>(form, "txtFilename"), "typed");
                  press(form, "cmdOK");
              });
    EXPECT_EQ(save.strFilePath, path("typed.bmp"));

    frmSelectVideoConfFile video(dir.path());
    runDialog([&] { video.ShowModal(); },
              [&](QWidget* form) {
                  expectMessage(
                      form, [&] { press(form, "cmdOK"); }, NoVideoFile);
                  clickEntry(control<FileListBox>(form, "filConfFile"), "one.ini");
                  press(form, "cmdOK");
              });
    EXPECT_EQ(video.strVideoConfFilePath, path("one.ini"));
}

// The names give the two variants readable endings, such as PressesTheFocusedButton/KeypadEnter.
INSTANTIATE_TEST_SUITE_P(Keys, EnterInADialog,
                         ::testing::Values(EnterCase{"Return", Qt::Key_Return, Qt::NoModifier},
                                           EnterCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier}),
                         [](const ::testing::TestParamInfo<EnterCase>& c) { return std::string(c.param.name); });

}  // namespace
