/*
 * Builds the shared dialog window and wires its lists into a chain: a change of drive opens a
 * folder in the folder list, and a change of folder refills the file list. Form_Load sets the
 * pattern and starting folder through that same chain. Cancel rejects the dialog here, while OK is
 * only created and placed.
 */
#include "FileDialogWindow.h"

#include "BrowseSteps.h"
#include "DriveListBox.h"
#include "FileListBox.h"
#include "FolderListBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

FileDialogWindow::FileDialogWindow(QWidget* parent, const QString& caption, const Places& places)
    : QDialog(parent), drvFile(new DriveListBox(this)), dirFile(new FolderListBox(this)),
      filFile(new FileListBox(this)), cmdOK(new QPushButton(QStringLiteral("OK"), this)),
      cmdCancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_build(*this, caption, 7020, places.clientHeight, FormBuilder::Border::Sizable)
{
    m_build.place(new QLabel(QStringLiteral("Drive"), this), "Label2", QStringLiteral("Drive"), 120, 120, 735, 255);
    m_build.place(drvFile, "drvFile", QStringLiteral("Drive"), 120, 360, 3375, 315);
    m_build.place(new QLabel(QStringLiteral("Folder"), this), "Label3", QStringLiteral("Folder"), 120, 840, 735, 195);
    m_build.place(dirFile, "dirFile", QStringLiteral("Folders"), 120, 1080, 3375, 1890);
    m_build.place(filFile, "filFile", QStringLiteral("Files"), 3600, 1080, 3375, 1845);
    m_build.place(cmdOK, "cmdOK", QStringLiteral("OK"), places.okLeft, 3060, 1455, 375);
    m_build.place(cmdCancel, "cmdCancel", QStringLiteral("Cancel"), places.cancelLeft, 3060, 1455, 375);
    // Enter belongs to the lists (it opens a folder), not to a default button.
    cmdOK->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);

    // The three lists were constructed before these connections, each starting from the process's
    // current folder, so they agree even though no change has been passed along yet. If Form_Load
    // then starts in that same folder, no folder change is signalled and none is needed.
    connect(drvFile, &DriveListBox::driveChanged, this, &FileDialogWindow::drvFile_Change);
    connect(dirFile, &FolderListBox::folderChanged, this, &FileDialogWindow::dirFile_Change);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void FileDialogWindow::Form_Load(const QString& pattern)
{
    BrowseSteps::startIn(*drvFile, *dirFile, *filFile, pattern, startFolder(QCoreApplication::applicationDirPath()));
}

// The first usable candidate wins. An unset variable gives an empty string and is skipped, and so
// is a path that is no existing folder, so a stale XDG_PICTURES_DIR falls through to the next
// location.
QString FileDialogWindow::startFolder(const QString& programFolder)
{
    if (QFileInfo(programFolder).isWritable())
        return programFolder;
    // QStandardPaths reads the folder settings (user-dirs.dirs); the environment comes first.
    for (const QString& pictures :
         {qEnvironmentVariable("XDG_PICTURES_DIR"), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)})
        if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
            return pictures;
    return QDir::homePath();
}

// Can re-enter itself: when a drive fails to open, the previous drive is chosen again, which
// signals another change. Should that drive's root fail too, choosing it again leaves the index as
// it is, so no signal follows and the chain ends.
void FileDialogWindow::drvFile_Change()
{
    BrowseSteps::openChosenDrive(*drvFile, *dirFile, QMessageBox::NoIcon, QString());
}

void FileDialogWindow::dirFile_Change()
{
    filFile->setFolder(dirFile->folder());
}
