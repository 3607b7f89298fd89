/*
 * Swallows the user's input across the application while a wait is under way. The function that
 * hook returns is called with true when a wait begins and false when it ends; these calls must
 * pair up, since a count decides when the filter comes off.
 */
#include "InputDuringWait.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

std::function<void(bool)> InputDuringWait::hook()
{
    // Shared by the copies of the returned function, so the filter and its count live as long as
    // the last copy.
    auto filter = std::make_shared<InputDuringWait>();
    return [filter](bool waiting) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // Only the outermost wait installs or removes the filter.
        if (waiting && filter->m_waits++ == 0)
            app->installEventFilter(filter.get());
        else if (!waiting && --filter->m_waits == 0)
            app->removeEventFilter(filter.get());
    };
}

bool InputDuringWait::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture: return true;
    default: return QObject::eventFilter(watched, event);
    }
}
