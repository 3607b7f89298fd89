#pragma once

#include <QWidget>

// A tool window beside the workbench window: on top of its owner and closed with it, gone
// when closed, and closed by Escape as a dialog is.
class ToolWindow : public QWidget {
public:
    ToolWindow(QWidget* owner, const QString& name, const QString& title);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
