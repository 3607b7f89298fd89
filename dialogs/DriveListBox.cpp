/*
 * Fills a combo box with the root folders of mounted volumes and maps a path to the entry whose
 * root holds it. The shown text may carry a volume label, so the bare root is kept as item data,
 * and lookups go by that data. A change of index is passed on as driveChanged; refilling blocks
 * the signals and then reports a changed drive once.
 */
#include "DriveListBox.h"

#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>

namespace {

constexpr int RootRole = Qt::UserRole;

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

// Whether folder is root or lies below it, compared by whole path components.
bool holds(const QString& root, const QString& folder)
{
    if (!folder.startsWith(root, PathCase))
        return false;
    // The prefix must end at a separator: "/home" holds "/home/a" but not "/homework", where the
    // character at index 5 is "w". A root such as "/" already ends with one.
    return folder.size() == root.size() || root.endsWith(QDir::separator())
           || folder.at(root.size()) == QDir::separator();
}

QString entryText(const QString& root)
{
    const QString label = QStorageInfo(root).name();
    return label.isEmpty() ? root : root + QStringLiteral(" [") + label + QLatin1Char(']');
}

}  // namespace

DriveListBox::DriveListBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &DriveListBox::driveChanged);
    // Filling the list and choosing the first drive emit nothing during construction. The blocker
    // inside setDrives restores the blocked state it found, so this one still covers setDrive.
    const QSignalBlocker quiet(this);
    setDrives(mountedDrives());
    setDrive(QDir::currentPath());
}

QString DriveListBox::drive() const
{
    return currentData(RootRole).toString();
}

void DriveListBox::setDrive(const QString& path)
{
    const int index = indexHolding(nativeAbsolutePath(path));
    if (index >= 0)
        setCurrentIndex(index);
}

void DriveListBox::setDrives(const QStringList& roots)
{
    const QString chosen = drive();
    {
        // Clearing and adding items move the current index, which would signal drives nobody
        // chose.
        const QSignalBlocker quiet(this);
        clear();
        for (const QString& root : roots)
            addItem(entryText(root), root);
        int index = findData(chosen, RootRole);
        if (index < 0)
            index = indexHolding(chosen);
        // An empty list keeps -1, no choice; otherwise the first entry stands in for a drive that
        // is gone.
        setCurrentIndex(index < 0 && count() > 0 ? 0 : index);
    }
    if (drive() != chosen)
        emit driveChanged();
}

QStringList DriveListBox::mountedDrives()
{
    QStringList roots;
    const auto volumes = QStorageInfo::mountedVolumes();
    for (const QStorageInfo& volume : volumes) {
        // A drive without a medium is listed, as it is a drive; choosing it tells the user.
        // Files bind-mounted into containers are mounted volumes too, but no drive.
        if (volume.isValid() && !QFileInfo(volume.rootPath()).isFile())
            roots << nativeAbsolutePath(volume.rootPath());
    }
    if (roots.isEmpty())
        roots << nativeAbsolutePath(QStorageInfo::root().rootPath());
    roots.sort(PathCase);
    roots.removeDuplicates();
    return roots;
}

int DriveListBox::indexHolding(const QString& path) const
{
    int best = -1;
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i, RootRole).toString();
        // The longest root wins: for "/home/a", both "/" and "/home" match, and "/home" is taken
        // because 5 characters beat 1.
        if (holds(root, path) && (best < 0 || root.size() > itemData(best, RootRole).toString().size()))
            best = i;
    }
    return best;
}
