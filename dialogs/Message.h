#pragma once

#include <QMessageBox>
#include <QString>

#include <system_error>

// A modal message with an OK button. A box without a title of its own shows the
// application's title.
void showMessage(QWidget* parent, const QString& text, QMessageBox::Icon icon, const QString& title = QString());

// How a failed file-system operation is told to the user: its number, " : ", its description.
QString failureText(const std::error_code& code);
