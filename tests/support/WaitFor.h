#pragma once

#include <QElapsedTimer>
#include <QTest>

#include <functional>

// Asks done() (once each time), processing events in between, until it holds or a bound that
// only a broken run reaches.
inline bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done())
            return true;
        if (clock.elapsed() >= ms)
            return false;
        QTest::qWait(5);
    }
}
