#pragma once

#include <QMessageBox>
#include <QString>

#include <system_error>

// A modal message with an OK button. A box without a title of its own shows the
// application's title. Details, when given, are the box's detailed text: the reason behind the
// message, behind a "Show Details..." button, with the text itself unchanged.
void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon, const QString& title = QString(),
                 const QString& details = QString());

// The width a window needs for its title in a window manager's title bar: the text in a bold
// title font beside the window's icon and buttons.
int titleRoom(const QWidget& window);

// How a failed file-system operation is told to the user: its number, " : ", its description.
QString failureText(const std::error_code& code);
