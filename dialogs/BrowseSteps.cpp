/*
 * Keeps the drive and folder lists in step, and turns the std::system_error of a folder that
 * cannot be listed into a message.
 */
#include "BrowseSteps.h"

#include "DriveListBox.h"
#include "FileListBox.h"
#include "FolderListBox.h"
#include "Message.h"

namespace BrowseSteps {

void openChosenDrive(DriveListBox& drives, FolderListBox& folders, QMessageBox::Icon icon, const QString& title)
{
    try {
        folders.setFolder(drives.drive());
    } catch (const std::system_error& failure) {
        showMessage(folders.window(), failureText(failure.code()), icon, title);
        drives.setDrive(folders.folder());
    }
}

void startIn(DriveListBox& drives, FolderListBox& folders, FileListBox& files, const QString& pattern,
             const QString& folder)
{
    files.setPattern(pattern);
    // The drive goes first: choosing another one signals a drive change, whose handler may open
    // that drive's root, and setFolder below then moves on to the folder wanted.
    drives.setDrive(folder);
    try {
        folders.setFolder(folder);
    } catch (const std::system_error& failure) {
        showMessage(folders.window(), failureText(failure.code()), QMessageBox::NoIcon);
    }
}

}  // namespace BrowseSteps
