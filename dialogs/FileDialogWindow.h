#pragma once

#include "FormBuilder.h"

#include <QDialog>

class QPushButton;
class DriveListBox;
class FileListBox;
class FolderListBox;

// The window the load and save dialogs have in common: a sizable form with the drive, folder
// and file lists, OK and Cancel, the lists starting in the application's folder. The dialogs
// add their own controls and their OK handling.
class FileDialogWindow : public QDialog {
public:
    // The places in which the two dialogs differ, in twips.
    struct Places {
        int clientHeight;
        int okLeft;
        int cancelLeft;
    };

    FileDialogWindow(QWidget* parent, const QString& caption, const Places& places);

    // Lays out the dialog's own controls.
    FormBuilder& builder() { return m_build; }

    // The load steps: the file list gets pattern, and the lists show the application's folder.
    void Form_Load(const QString& pattern);
    // Where the load and save dialogs start: the program's own folder where it can be written;
    // elsewhere (an installed program in /usr/bin) the user's pictures folder, where a first
    // save can land: XDG_PICTURES_DIR from the environment or the user's folder settings,
    // else the home folder.
    static QString startFolder(const QString& programFolder);

    DriveListBox* const drvFile;
    FolderListBox* const dirFile;
    FileListBox* const filFile;
    QPushButton* const cmdOK;
    QPushButton* const cmdCancel;

private:
    void drvFile_Change();
    void dirFile_Change();

    FormBuilder m_build;
};
