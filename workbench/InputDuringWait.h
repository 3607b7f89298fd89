#pragma once

#include <QObject>

#include <functional>

// While the camera's Open or Close waits for its thread, the window's events run (repaints,
// timers, the close box) but the user's clicks, keys and drops are dropped, so that they
// start no handling in the middle of another one. Only the user's input is dropped, by kind:
// a window manager's messages always run. What is dropped is decided by whether a wait runs,
// never by an event's time stamp, which the sending client chose.
class InputDuringWait : public QObject {
public:
    // The hook for QelVideo::setWaitHook: the filter is on the application while a wait runs.
    static std::function<void(bool waiting)> hook();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_waits = 0;  // waits nest: a handling that runs during an Open's wait may Close
};
