#pragma once

#include <QString>

class QWidget;

// Asks for the path of an image file to load.
class frmFileLoad {
public:
    virtual ~frmFileLoad();

    QString strPattern = QStringLiteral("*.*");  // pattern of the file list
    QString strFilePath;                          // the chosen path; "" when left without OK

    virtual void ShowModal(QWidget* parent = nullptr);
};
