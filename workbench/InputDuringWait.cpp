#include "InputDuringWait.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

std::function<void(bool)> InputDuringWait::hook()
{
    auto filter = std::make_shared<InputDuringWait>();
    return [filter](bool waiting) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        if (waiting && filter->m_waits++ == 0)
            app->installEventFilter(filter.get());
        else if (!waiting && --filter->m_waits == 0)
            app->removeEventFilter(filter.get());
    };
}

// The close box gets through: a loop that leaves out user input would hold it back too, since
// the window system counts the close request as user input.
bool InputDuringWait::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Shortcut: return true;
    default: return event->isInputEvent() || QObject::eventFilter(watched, event);
    }
}
