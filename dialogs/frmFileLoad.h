#pragma once

#include <QString>

class QWidget;
class FileDialogWindow;

// Asks for the path of an image file to load.
// The object outlives its window: each ShowModal creates the window, in the application's
// folder, and destroys it on close; the properties keep their values between uses.
class frmFileLoad {
public:
    virtual ~frmFileLoad();

    QString strPattern = QStringLiteral("*.*");  // pattern of the file list, read at each show
    QString strFilePath;                         // the chosen path; "" when left without OK

    virtual void ShowModal(QWidget* parent = nullptr);

private:
    void cmdOK_Click();

    // The window and its controls, while the window exists.
    FileDialogWindow* m_form = nullptr;
};
