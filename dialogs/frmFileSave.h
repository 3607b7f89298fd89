#pragma once

#include <QString>

class QLineEdit;
class QWidget;
class FileDialogWindow;

// Asks for the path of an image file to save.
// The object outlives its window: each ShowModal creates the window, in the application's
// folder with an empty name box, and destroys it on close; the properties keep their values
// between uses.
class frmFileSave {
public:
    virtual ~frmFileSave();

    QString strPattern = QStringLiteral("*.*");  // pattern of the file list, read at each show
    QString strDefaultExtension;                 // appended after "." to a path without "."
    QString strFilePath;                         // the chosen path; "" when left without OK

    virtual void ShowModal(QWidget* parent = nullptr);

private:
    void filFile_Click();
    void cmdOK_Click();

    // The window and its controls, while the window exists.
    FileDialogWindow* m_form = nullptr;
    QLineEdit* txtFilename = nullptr;
};
