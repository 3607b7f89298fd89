#pragma once

#include <QString>

class QCheckBox;
class QDialog;
class QWidget;
class DriveListBox;
class FileListBox;
class FolderListBox;

// Asks at start-up for the video configuration file, or for none.
// The object outlives its window: each ShowModal creates the window and destroys it on close.
class frmSelectVideoConfFile {
public:
    // defaultFolder is where the dialog opens when that folder exists; elsewhere it opens in
    // samplesFolder when that exists (an installed program's sample configurations), and
    // elsewhere in the process's current folder.
    explicit frmSelectVideoConfFile(QString defaultFolder = DefaultFolder(),
                                    QString samplesFolder = InstalledSamplesFolder());
    virtual ~frmSelectVideoConfFile();

    // Full path of the chosen file, or "" when no camera is wanted; set only by OK.
    QString strVideoConfFilePath;

    // Shows the dialog modally over parent and returns when it has closed.
    virtual void ShowModal(QWidget* parent = nullptr);

    // The sample configurations installed beside the program; a program run from its build
    // folder has none there.
    static QString InstalledSamplesFolder();

private:
    // The folder of the video configuration files fixed when the program was built.
    static QString DefaultFolder();

    void Form_Load();
    void drvConfFile_Change();
    void dirConfFile_Change();
    void chkNotUseCamera_Click();
    void cmdOK_Click();

    QString m_defaultFolder;
    QString m_samplesFolder;
    // The window and its controls, while the window exists.
    QDialog* m_form = nullptr;
    DriveListBox* drvConfFile = nullptr;
    FolderListBox* dirConfFile = nullptr;
    FileListBox* filConfFile = nullptr;
    QCheckBox* chkNotUseCamera = nullptr;
};
