#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QAbstractItemView;
class QListWidget;
class QObject;
class QWidget;
class FolderListBox;

// Drives modal windows the way a user would, from the event loop of the window the test has
// opened, so that no test ever waits for a person.

// Runs step on the next active modal window other than outer, as soon as it is open. The
// polling ends with context. A window that never opens fails the test; a step that leaves its
// window open fails it too, and the window is closed.
void whenModal(QObject* context, std::function<void(QWidget*)> step, QWidget* outer = nullptr);

struct Message {
    QString text;
    QMessageBox::Icon icon;
    QString title;
};

// The text of the message about a folder that is not there.
QString noSuchFolderText();

// Runs action, which must open a message box over window; checks the box and presses its OK.
void expectMessage(QWidget* window, const std::function<void()>& action, const Message& expected);

// Double-clicks the row of view at index.
void doubleClick(QAbstractItemView* view, int row);
// Clicks the entry of list whose text is text (the last one when several have it).
void clickEntry(QListWidget* list, const QString& text);
// Opens folder in the folder list by double clicks, from the root down.
void browseTo(FolderListBox* folders, const QString& folder);
// Entries of list, top to bottom.
QStringList entries(const QListWidget* list);
