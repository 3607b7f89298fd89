#pragma once

#include <QComboBox>
#include <QStringList>

// The mounted file systems of the machine, one entry a drive. A drive is known by its root
// folder: "C:\" on Windows, a mount point elsewhere ("/" first, then the others by path).
// Where a drive would be named by the first character of a path, the drive is the one whose
// root folder holds that path, the deepest such mount point on systems without drive letters.
class DriveListBox : public QComboBox {
    Q_OBJECT

public:
    // Starts with the mounted file systems, on the drive of the process's current folder.
    explicit DriveListBox(QWidget* parent = nullptr);

    // Root folder of the chosen drive, with the platform's separators.
    QString drive() const;

    // Chooses the drive that holds path. A path on no listed drive (a network path on Windows)
    // leaves the choice as it is.
    void setDrive(const QString& path);

    // Lists these root folders instead. The chosen drive stays chosen while it is listed; else
    // the drive that holds it, or the first, is chosen.
    void setDrives(const QStringList& roots);

    // Root folders of the mounted file systems, sorted, so that "/" comes first.
    static QStringList mountedDrives();

signals:
    // The chosen drive changed, by the user or from code.
    void driveChanged();

private:
    int indexHolding(const QString& path) const;
};
