/*
 * Shows the chain of folders from the root to the current one, followed by its subfolders, as a
 * flat list whose items carry their full path and depth. The delegate turns depth into
 * indentation. Double clicks and Enter go through openEntry to setFolder, which probes the folder
 * before fill rebuilds the list, and then signals a change. Errors leave setFolder as exceptions;
 * openEntry shows them as messages.
 */
#include "FolderListBox.h"

#include "Message.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyledItemDelegate>

#include <filesystem>

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int DepthRole = Qt::UserRole + 1;

// Draws each entry as far in as its depth below the root.
class IndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The hint grows by the same indent that paint shifts by, so deep entries still get room
        // for their whole text.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(indent(index), 0);
    }

private:
    static int indent(const QModelIndex& index) { return 12 * index.data(DepthRole).toInt(); }
};

// The folder's error if it cannot be listed, else no error.
std::error_code listingError(const QString& folder)
{
    std::error_code error;
    // Constructing the iterator opens the directory. This overload reports a missing folder, a
    // plain file or a denied permission through error instead of throwing.
    std::filesystem::directory_iterator probe(std::filesystem::path(folder.toStdU16String()), error);
    return error;
}

// The folder and every folder above it, the root first.
QStringList pathFromRoot(const QString& folder)
{
    QStringList chain;
    QString current = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    // Climbs until a folder is its own parent, which holds for a root. "/usr/lib" gives "/",
    // "/usr", "/usr/lib"; the chain has at least one entry, because the prepend comes before the
    // test.
    for (;;) {
        chain.prepend(QDir::toNativeSeparators(current));
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return chain;
        current = parent;
    }
}

}  // namespace

FolderListBox::FolderListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new IndentDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QAbstractItemView::doubleClicked, this, &FolderListBox::openEntry);
    // Calls fill directly rather than setFolder, so a current folder that cannot be listed does
    // not make the constructor throw.
    fill(nativeAbsolutePath(QDir::currentPath()));
}

QString FolderListBox::folder() const
{
    return m_folder;
}

void FolderListBox::setFolder(const QString& path)
{
    const QString folder = nativeAbsolutePath(path);
    // Probing before anything is touched is what leaves the list and m_folder unchanged on
    // failure.
    if (const std::error_code error = listingError(folder))
        throw std::system_error(error, folder.toStdString());
    // Compared before fill overwrites m_folder. Opening the same folder again still refreshes the
    // list, but without a signal.
    const bool changed = folder != m_folder;
    fill(folder);
    if (changed)
        emit folderChanged();
}

bool FolderListBox::canOpen(const QString& path)
{
    return !listingError(nativeAbsolutePath(path));
}

void FolderListBox::keyPressEvent(QKeyEvent* event)
{
    // Enter is consumed here when there is a current entry, so it does not travel on to the
    // window.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        openEntry(currentIndex());
        return;
    }
    QListWidget::keyPressEvent(event);
}

void FolderListBox::openEntry(const QModelIndex& entry)
{
    // The path is copied out first, because setFolder clears the items that entry refers to.
    const QString path = entry.data(PathRole).toString();
    try {
        setFolder(path);
    } catch (const std::system_error& failure) {
        showMessage(window(), failureText(failure.code()), QMessageBox::Warning);
    }
}

void FolderListBox::fill(const QString& folder)
{
    m_folder = folder;
    clear();
    const QStringList chain = pathFromRoot(folder);
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const auto add = [this](const QString& text, const QString& path, int depth, const QIcon& icon) {
        auto* item = new QListWidgetItem(icon, text, this);
        item->setData(PathRole, path);
        item->setData(DepthRole, depth);
        return item;
    };
    QListWidgetItem* current = nullptr;
    for (int depth = 0; depth < chain.size(); ++depth) {
        const QString& path = chain.at(depth);
        // The root is shown by its path, as its file name would be empty. After the loop, current
        // is the item of the folder itself, which is selected below.
        current = add(depth == 0 ? path : QFileInfo(path).fileName(), path, depth, open);
    }
    const QDir dir(folder);
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : subfolders)
        add(name, nativeAbsolutePath(dir.filePath(name)), int(chain.size()), closed);
    setCurrentItem(current);
    scrollToItem(current);
}
