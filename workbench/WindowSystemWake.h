#pragma once

#include <QObject>
#include <QTimer>

// Keeps a window manager's messages from being held back. The X platform counts a close
// request (WM_DELETE_WINDOW) as user input and keeps it back whenever events are taken in
// without the user's input, as blocking calls of the accessibility bridge do with a screen
// reader running; it hands it on only once the event dispatcher is woken up next, which in a
// wait or in an idle window may be never: the close box seems to do nothing, and the next
// click on it ends the program at once. A timer alone does not wake the platform's queue, so
// the dispatcher is woken at a short interval while this object lives.
class WindowSystemWake : public QObject {
public:
    static constexpr int IntervalMs = 100;

    WindowSystemWake();

private:
    QTimer m_timer;
};
