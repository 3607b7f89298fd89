/*
 * Wakes the current thread's event dispatcher every 100 ms; a tick that finds no dispatcher does
 * nothing.
 */
#include "WindowSystemWake.h"

#include <QAbstractEventDispatcher>

WindowSystemWake::WindowSystemWake()
{
    connect(&m_timer, &QTimer::timeout, this, [] {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
    });
    m_timer.start(IntervalMs);
}
