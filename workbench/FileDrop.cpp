#include "FileDrop.h"

#include "files/QelFileAccess.h"
#include "Paths.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QWidget>

#include <utility>

FileDrop::FileDrop(QWidget& target, std::function<bool()> accepting, std::function<void(const QString&)> load)
    : QObject(&target), m_accepting(std::move(accepting)), m_load(std::move(load))
{
    target.setAcceptDrops(true);
    target.installEventFilter(this);
}

QString FileDrop::droppableFile(const QMimeData* mime) const
{
    // Not while a modal window holds the input.
    if (!m_accepting() || QApplication::activeModalWidget() || !mime || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    const QFileInfo file(urls.front().toLocalFile());
    if (!file.isFile() || !QDir::match(QelFileAccess::loadablePatterns(), file.fileName()))
        return {};
    // The form in which the load dialog hands out the path of a file it lists.
    return nativeAbsolutePath(file.absoluteFilePath());
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: break;
    default: return QObject::eventFilter(watched, event);
    }
    auto* drop = static_cast<QDropEvent*>(event);
    const QString path = droppableFile(drop->mimeData());
    if (path.isEmpty()) {
        // Refused: the cursor shows that nothing would happen here.
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop)
        m_load(path);
    return true;
}
