#pragma once

#include <QMessageBox>
#include <QString>

class DriveListBox;
class FileListBox;
class FolderListBox;

// Steps that the dialogs with drive, folder and file lists share.
namespace BrowseSteps {

// Opens the root folder of the chosen drive. When it cannot be opened the user is told, in a
// message with this icon and title, and the drive the folder list is on is chosen again, which
// runs the drive change once more and opens that drive's root.
void openChosenDrive(DriveListBox& drives, FolderListBox& folders, QMessageBox::Icon icon, const QString& title);

// Shows the files matching pattern in folder, on its drive. A folder on no listed drive still
// opens; one that cannot be listed is reported like a drive that cannot be opened, and the
// folder list stays where it is.
void startIn(DriveListBox& drives, FolderListBox& folders, FileListBox& files, const QString& pattern,
             const QString& folder);

}  // namespace BrowseSteps
