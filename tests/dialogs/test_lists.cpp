// The list widgets the dialogs share, the steps they take together, and path composition.
#include "BrowseSteps.h"
#include "DriveListBox.h"
#include "FileListBox.h"
#include "FolderListBox.h"
#include "ModalDriver.h"
#include "Paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Qt builds paths with '/', while the widgets' folder() and drive() are compared in the platform's
// own form, so expected values pass through here first.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A folder with files and subfolders whose names try the lists' rules.
class ListsTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp early, and GoogleTest then skips the test body, so no test runs
    // on a half-built folder.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Mixed case tries sorting and matching, "noext" has no dot for "*.*" to find, and
        // ".hidden.bmp" would fit "*.bmp" but must stay out of the lists.
        for (const char* name : {"a.bmp", "B.BMP", "c.ini", "noext", ".hidden.bmp"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The folder "d.bmp" fits a file pattern by name, so it shows whether the file list really
        // leaves folders out. "a" and "B" sort in that order only when case is ignored.
        for (const char* name : {"d.bmp", "B", "a", ".hidden"})
            ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromLatin1(name)));
    }

    // Nothing checks that the entry exists; tests also use this to name a path that is missing.
    QString path(const char* name) const { return native(dir.filePath(QString::fromLatin1(name))); }

    // GoogleTest builds a new fixture for each test and QTemporaryDir deletes its folder on
    // destruction, so a test may remove entries without disturbing the others.
    QTemporaryDir dir;
};

TEST(ComposePath, AddsOneSeparatorBetweenFolderAndName)
{
    const QString sep = QDir::separator();
    const struct {
        QString folder, name, expected;
    } cases[] = {
        {sep, "a.ini", sep + "a.ini"},  // a root folder
        {sep + "data", "a.ini", sep + "data" + sep + "a.ini"},
        {sep + "data" + sep, "a", sep + "data" + sep + "a"},  // already ends with one
        {sep + "my.data", "a", sep + "my.data" + sep + "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(composePath(c.folder, c.name), c.expected) << c.folder.toStdString();
}

TEST_F(ListsTest, FileListShowsTheFilesMatchingItsPattern)
{
    // Expected names are in list order, by name and not by pattern: "*.ini; *.BMP" puts c.ini last
    // although its pattern comes first. The space after the semicolon must not spoil the second
    // pattern.
    const struct {
        const char* pattern;
        QStringList expected;
    } cases[] = {
        {"*.*", {"a.bmp", "B.BMP", "c.ini", "noext"}},  // every file, dotted or not
        {"*.bmp", {"a.bmp", "B.BMP"}},                  // case ignored, folders left out
        {"*.ini; *.BMP", {"a.bmp", "B.BMP", "c.ini"}},
        {"n*", {"noext"}},
        {"*.tif", {}},
        {"", {}},
    };
    // One list serves all the rows, so entries left over from the previous pattern would fail the
    // next comparison.
    FileListBox files;
    files.setFolder(dir.path());
    for (const auto& c : cases) {
        files.setPattern(QString::fromLatin1(c.pattern));
        EXPECT_EQ(entries(&files), c.expected) << c.pattern;
        EXPECT_EQ(files.pattern(), QString::fromLatin1(c.pattern));
    }
}

TEST_F(ListsTest, FileListSelectionAndRefill)
{
    FileListBox files;
    EXPECT_EQ(files.pattern(), "*.*");
    EXPECT_EQ(files.folder(), native(QDir::currentPath()));
    files.setFolder(dir.path());
    EXPECT_EQ(files.folder(), native(dir.path()));
    EXPECT_EQ(files.selectedIndex(), -1);
    EXPECT_EQ(files.fileName(), "");

    QSignalSpy clicked(&files, &FileListBox::fileClicked);
    files.resize(200, 200);
    files.show();
    clickEntry(&files, "c.ini");
    EXPECT_EQ(clicked.count(), 1);
    // Rows count from 0 in sorted order: a.bmp, B.BMP, c.ini.
    EXPECT_EQ(files.selectedIndex(), 2);
    EXPECT_EQ(files.fileName(), "c.ini");
    // The selection does not change here, yet the signal must come again, so it cannot depend on a
    // selection change alone.
    clickEntry(&files, "c.ini");  // the selected file again
    EXPECT_EQ(clicked.count(), 2);
    // Moving by keyboard from row 2 to row 1 counts as a click too.
    QTest::keyClick(&files, Qt::Key_Up);
    EXPECT_EQ(files.fileName(), "B.BMP");
    EXPECT_EQ(clicked.count(), 3);

    // A new folder or pattern selects nothing and is no click.
    files.setPattern("*.bmp");
    EXPECT_EQ(files.selectedIndex(), -1);
    EXPECT_EQ(files.fileName(), "");
    files.setFolder(path("a"));
    EXPECT_TRUE(entries(&files).isEmpty());
    // A missing folder just empties this list, whereas FolderListBox::setFolder throws for one.
    files.setFolder(path("missing"));
    EXPECT_TRUE(entries(&files).isEmpty());
    EXPECT_EQ(clicked.count(), 3);
}

TEST_F(ListsTest, FolderListShowsThePathFromTheRootAndTheSubfolders)
{
    FolderListBox folders;
    EXPECT_EQ(folders.folder(), native(QDir::currentPath()));
    QSignalSpy changed(&folders, &FolderListBox::folderChanged);

    folders.setFolder(dir.path());
    EXPECT_EQ(folders.folder(), native(dir.path()));
    EXPECT_EQ(changed.count(), 1);
    QStringList expected{QDir::rootPath()};
    expected << QDir::cleanPath(dir.path()).split('/', Qt::SkipEmptyParts);
    // Taken before the subfolders are appended, while the last entry is still the open folder. For
    // /tmp/x the entries are "/", "tmp", "x", so the current row is 2.
    const auto current = expected.size() - 1;
    expected << "a"
             << "B"
             << "d.bmp";  // by name, case ignored; hidden ones left out
    EXPECT_EQ(entries(&folders), expected);
    EXPECT_EQ(folders.currentRow(), current);

    // The same folder again is no change; the path may be given with a trailing separator.
    folders.setFolder(dir.path() + "/");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ListsTest, FolderThatCannotBeListedChangesNothing)
{
    const struct {
        QString path;
        int error;
    } cases[] = {
        {path("missing"), ENOENT},
        {path("a.bmp"), ENOTDIR},
    };
    FolderListBox folders;
    folders.setFolder(dir.path());
    // Kept to show that a failed setFolder leaves the rows as they were, not merely the folder
    // name.
    const QStringList before = entries(&folders);
    QSignalSpy changed(&folders, &FolderListBox::folderChanged);
    for (const auto& c : cases) {
        try {
            folders.setFolder(c.path);
            // Reached only if setFolder returns normally; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "no failure for " << c.path.toStdString();
        } catch (const std::system_error& failure) {
            EXPECT_EQ(failure.code().value(), c.error) << c.path.toStdString();
        }
        EXPECT_FALSE(FolderListBox::canOpen(c.path));
        EXPECT_EQ(folders.folder(), native(dir.path()));
        EXPECT_EQ(entries(&folders), before);
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(FolderListBox::canOpen(dir.path()));
}

TEST_F(ListsTest, FolderListOpensAnEntryByDoubleClickOrEnter)
{
    FolderListBox folders;
    folders.resize(300, 400);
    folders.show();
    folders.setFolder(dir.path());
    // Attached after the first setFolder, so the final count of 2 covers just the double click and
    // the Return key.
    QSignalSpy changed(&folders, &FolderListBox::folderChanged);

    clickEntry(&folders, "B");  // a click only selects
    EXPECT_EQ(folders.folder(), native(dir.path()));
    doubleClick(&folders, folders.currentRow());
    EXPECT_EQ(folders.folder(), path("B"));

    const QString parent = QFileInfo(dir.path()).fileName();
    // The open folder's ancestors are rows as well, so going up means opening the parent's row.
    // The last match is taken because a folder higher up could share the name.
    folders.setCurrentRow(int(entries(&folders).lastIndexOf(parent)));
    QTest::keyClick(&folders, Qt::Key_Return);
    EXPECT_EQ(folders.folder(), native(dir.path()));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(ListsTest, FolderGoneBeforeItIsOpenedIsReported)
{
    FolderListBox folders;
    folders.resize(300, 400);
    folders.show();
    folders.setFolder(dir.path());
    // The list was filled before this, so it still has a row for "B" to double-click.
    ASSERT_TRUE(QDir(path("B")).removeRecursively());
    QApplication::setApplicationDisplayName("List tests");
    // Opening from the list reports the failure in a message box titled with the application's
    // display name, where a direct setFolder call throws.
    expectMessage(&folders, [&] { doubleClick(&folders, int(entries(&folders).lastIndexOf("B"))); },
                  {noSuchFolderText(), QMessageBox::Warning, "List tests"});
    EXPECT_EQ(folders.folder(), native(dir.path()));
}

TEST_F(ListsTest, DriveListChoosesTheDriveThatHoldsAPath)
{
    const QStringList mounted = DriveListBox::mountedDrives();
    ASSERT_FALSE(mounted.isEmpty());
    EXPECT_EQ(mounted.first(), native(QDir::rootPath()));
    DriveListBox fresh;
    EXPECT_TRUE(mounted.contains(fresh.drive()));

    // Drives nested in one another, as mount points are.
    const QString root = native(QDir::rootPath());
    DriveListBox drives;
    // A fixed set of nested drives makes the results independent of what the machine has mounted.
    drives.setDrives({root, native(dir.path()), path("B")});
    // Starting from the root before the spy is attached makes each row below a real change: B, the
    // folder, the root, the folder again, hence 4 signals.
    drives.setDrive(root);
    QSignalSpy changed(&drives, &DriveListBox::driveChanged);
    const struct {
        QString path, expected;
    } cases[] = {
        {path("B") + QDir::separator() + "deeper", path("B")},  // the deepest holder
        {native(dir.path() + "/c.ini"), native(dir.path())},
        {native(dir.path() + "-sibling"), root},  // a common prefix is no holder
        {dir.path() + "/A/", native(dir.path())},
    };
    for (const auto& c : cases) {
        drives.setDrive(c.path);
        EXPECT_EQ(drives.drive(), c.expected) << c.path.toStdString();
    }
    EXPECT_EQ(changed.count(), 4);

    // A new listing without the chosen drive chooses the first; a path on no listed drive then
    // leaves the choice alone.
    drives.setDrives({path("B")});
    // The chosen drive was the test folder, which is no longer listed and does not lie under B.
    EXPECT_EQ(drives.drive(), path("B"));
    EXPECT_EQ(changed.count(), 5);
    drives.setDrive(path("a"));
    EXPECT_EQ(drives.drive(), path("B"));
    EXPECT_EQ(changed.count(), 5);

    // The chosen drive is kept while it is listed, else the drive that holds it is chosen.
    drives.setDrives({root, path("B")});
    EXPECT_EQ(drives.drive(), path("B"));
    EXPECT_EQ(changed.count(), 5);
    // Both listed drives hold B, which is now gone from the list; the deeper one is chosen and the
    // signal comes once more.
    drives.setDrives({native(dir.path()), root});
    EXPECT_EQ(drives.drive(), native(dir.path()));
    EXPECT_EQ(changed.count(), 6);
}

TEST_F(ListsTest, StartingFolderOffEveryDriveStillOpensAndOneThatCannotBeListedIsReported)
{
    QWidget window;
    auto* drives = new DriveListBox(&window);
    auto* folders = new FolderListBox(&window);
    auto* files = new FileListBox(&window);
    window.show();
    // The file list learns of a new folder through this signal, which is how c.ini can turn up
    // below once the folder list has moved.
    QObject::connect(folders, &FolderListBox::folderChanged, files, [=] { files->setFolder(folders->folder()); });
    // The only drive lies below the starting folder, so no listed drive holds that folder.
    drives->setDrives({path("B")});

    BrowseSteps::startIn(*drives, *folders, *files, "*.ini", dir.path());
    EXPECT_EQ(drives->drive(), path("B"));
    EXPECT_EQ(folders->folder(), native(dir.path()));
    EXPECT_EQ(entries(files), QStringList({"c.ini"}));

    QApplication::setApplicationDisplayName("List tests");
    // Here the box carries no icon, unlike the warning shown when a list entry fails to open.
    expectMessage(&window, [&] { BrowseSteps::startIn(*drives, *folders, *files, "*.bmp", path("missing")); },
                  {noSuchFolderText(), QMessageBox::NoIcon, "List tests"});
    EXPECT_EQ(folders->folder(), native(dir.path()));
    // The new pattern is applied even though the folder could not be opened.
    EXPECT_EQ(files->pattern(), "*.bmp");
}

}  // namespace
