/*
 * Lists the files of one folder that match a pattern, rebuilding the whole list whenever the
 * folder or the pattern is set. A selection and a click on a file both end in fileClicked; two
 * flags keep a refill silent and stop one mouse click from being announced twice.
 */
#include "FileListBox.h"

#include "Paths.h"

#include <QDir>

namespace {

// "*.bmp; *.*" becomes "*.bmp" and "*": the parts are trimmed, and empty ones between semicolons
// are dropped.
QStringList nameFilters(const QString& pattern)
{
    QStringList filters;
    const QStringList parts = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString filter = part.trimmed();
        // On the platform the patterns come from, "*.*" matches names without a dot as well.
        filters << (filter == QLatin1String("*.*") ? QStringLiteral("*") : filter);
    }
    return filters;
}

}  // namespace

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent), m_folder(nativeAbsolutePath(QDir::currentPath()))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_refilling && selectedIndex() >= 0) {
            m_announced = true;
            emit fileClicked();
        }
    });
    // A click on the file that is already selected changes no selection but is a click too.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // On an unselected file, the press clears the flag, the selection change sets it and
        // emits, and this slot stays silent. On the selected file nothing sets the flag, so the
        // signal comes from here.
        if (!m_announced && index.row() == selectedIndex())
            emit fileClicked();
    });
    refill();
}

QString FileListBox::folder() const
{
    return m_folder;
}

void FileListBox::setFolder(const QString& path)
{
    m_folder = nativeAbsolutePath(path);
    refill();
}

QString FileListBox::pattern() const
{
    return m_pattern;
}

void FileListBox::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    refill();
}

void FileListBox::mousePressEvent(QMouseEvent* event)
{
    // Must come before the base call, which may change the selection and set the flag again.
    m_announced = false;
    QListWidget::mousePressEvent(event);
}

int FileListBox::selectedIndex() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.first());
}

QString FileListBox::fileName() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void FileListBox::refill()
{
    m_refilling = true;
    clear();
    const QStringList filters = nameFilters(m_pattern);
    // Without this check an empty pattern would list every file, as QDir takes an empty filter
    // list to mean no filtering.
    if (!filters.isEmpty())
        addItems(QDir(m_folder).entryList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase));
    m_refilling = false;
}
