#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

// How the window runs its handlings and what becomes of their failures.
//
// No exception may cross the event loop. A handling that a user's input starts reports a
// failure it does not catch itself in one general message and the window goes on; a handling
// raised from another one by setting a control hands its failure back to the one that set it.
class Handlings {
public:
    // window is the parent of the failure messages; afterOutermost runs after each handling
    // that no other one is running around, failed or not.
    Handlings(QWidget& window, std::function<void()> afterOutermost);

    // Runs the handling of a command.
    void handle(const QString& command, const std::function<void()>& handling);
    // Sets a control from code; a failure of the handling that this raises is rethrown here.
    void raising(const std::function<void()>& setControl);
    // Runs one step of a handling that skips failing steps, without a word.
    static void skipOnFailure(const std::function<void()>& step);

    // While one lives, the code that made it counts as a running handling that catches its
    // own failures (start-up, say): what it raises hands failures back, nothing is reported.
    class Running {
    public:
        explicit Running(Handlings& handlings) : m_handlings(handlings) { ++m_handlings.m_running; }
        ~Running() { --m_handlings.m_running; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        Handlings& m_handlings;
    };

    // A failure in words: a component failure's description and number, else what it says.
    static QString describe(const std::exception_ptr& failure);

private:
    void reportFailure(const QString& command, const std::exception_ptr& failure);

    QWidget& m_window;
    std::function<void()> m_afterOutermost;
    int m_running = 0;
    // The level of handlings at which a control is being set from code, or -1.
    int m_raisingAt = -1;
    std::exception_ptr m_raisedFailure;
};
