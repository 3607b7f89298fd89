#pragma once

#include <QString>

class QWidget;

// Asks at start-up for the video configuration file, or for none.
// The object outlives its window: each ShowModal creates the window and destroys it on close.
class frmSelectVideoConfFile {
public:
    virtual ~frmSelectVideoConfFile();

    // Full path of the chosen file, or "" when no camera is wanted; set only by OK.
    QString strVideoConfFilePath;

    // Shows the dialog modally over parent and returns when it has closed.
    virtual void ShowModal(QWidget* parent = nullptr);
};
