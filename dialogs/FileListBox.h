#pragma once

#include <QListWidget>
#include <QString>

// The files of one folder whose names match a pattern: "*.bmp", several joined by ";", and
// "*.*" for every file, with or without a dot. Case is ignored; hidden files are left out.
class FileListBox : public QListWidget {
    Q_OBJECT

public:
    // Starts in the process's current folder with the pattern "*.*".
    explicit FileListBox(QWidget* parent = nullptr);

    QString folder() const;
    // Lists the folder; one that cannot be listed shows no files.
    void setFolder(const QString& path);

    QString pattern() const;
    void setPattern(const QString& pattern);

    // Row of the selected file, -1 when none is selected.
    int selectedIndex() const;
    // Name of the selected file, "" when none is selected.
    QString fileName() const;

signals:
    // A file was clicked, or selected by key or from code; refilling the list selects none.
    void fileClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void refill();

    QString m_folder;
    QString m_pattern = QStringLiteral("*.*");
    bool m_refilling = false;
    bool m_announced = false;  // this click already selected a file and said so
};
