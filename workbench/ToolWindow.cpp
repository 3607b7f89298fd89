/*
 * Builds owned tool windows that closing, by Escape too, deletes rather than hides, so plain
 * pointers to them then dangle.
 */
#include "ToolWindow.h"

#include <QKeyEvent>

ToolWindow::ToolWindow(QWidget* owner, const QString& name, const QString& title) : QWidget(owner, Qt::Tool)
{
    setObjectName(name);
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
}

void ToolWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
