#pragma once

#include <QString>

class QWidget;

// Asks for the path of an image file to save.
class frmFileSave {
public:
    virtual ~frmFileSave();

    QString strPattern = QStringLiteral("*.*");  // pattern of the file list
    QString strDefaultExtension;                 // appended after "." to a path without "."
    QString strFilePath;                          // the chosen path; "" when left without OK

    virtual void ShowModal(QWidget* parent = nullptr);
};
