#pragma once

#include <QListWidget>
#include <QString>

// The folders from the root down to the current folder, each one step further in, then the
// current folder's subfolders one step further still. A double click or Enter on an entry
// opens it.
class FolderListBox : public QListWidget {
    Q_OBJECT

public:
    // Starts in the process's current folder.
    explicit FolderListBox(QWidget* parent = nullptr);

    // The current folder, absolute, with the platform's separators.
    QString folder() const;

    // Opens path and lists it. Throws std::system_error, with the platform's number and
    // description, when the folder cannot be listed; nothing changes then.
    void setFolder(const QString& path);

    // Whether path is a folder that can be listed.
    static bool canOpen(const QString& path);

signals:
    // The current folder changed, by the user or from code.
    void folderChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openEntry(const QModelIndex& entry);
    void fill(const QString& folder);

    QString m_folder;
};
