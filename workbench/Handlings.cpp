#include "Handlings.h"

#include "image/QelError.h"
#include "Log.h"
#include "Message.h"

#include <QMessageBox>

#include <utility>

Handlings::Handlings(QWidget& window, std::function<void()> afterOutermost)
    : m_window(window), m_afterOutermost(std::move(afterOutermost))
{}

void Handlings::handle(const QString& command, const std::function<void()>& handling)
{
    const bool outermost = m_running == 0;
    // Raised by a control that a handling at this level is setting: its failure goes back to
    // that handling. Any other handling that runs while others are under way (inside a
    // dialog's event loop, say) reports its own failure.
    const bool raised = m_raisingAt == m_running;
    std::exception_ptr failure;
    ++m_running;
    try {
        handling();
    } catch (...) {
        failure = std::current_exception();
    }
    --m_running;
    if (outermost)
        m_afterOutermost();
    if (!failure)
        return;
    if (raised)
        m_raisedFailure = failure;
    else
        reportFailure(command, failure);
}

void Handlings::reportFailure(const QString& command, const std::exception_ptr& failure)
{
    try {
        const QString text = QStringLiteral("\"%1\" failed.\n%2").arg(command, describe(failure));
        logLine(text);
        showMessage(&m_window, text, QMessageBox::Warning);
    } catch (...) {
        // Nothing may leave a handling into the event loop, not even a message that failed.
    }
}

void Handlings::raising(const std::function<void()>& setControl)
{
    const int outer = std::exchange(m_raisingAt, m_running);
    m_raisedFailure = nullptr;
    try {
        setControl();
    } catch (...) {
        m_raisingAt = outer;
        throw;
    }
    m_raisingAt = outer;
    if (m_raisedFailure)
        std::rethrow_exception(std::exchange(m_raisedFailure, nullptr));
}

void Handlings::skipOnFailure(const std::function<void()>& step)
{
    try {
        step();
    } catch (...) {
        // The step is skipped; its handling goes on without a word.
    }
}

QString Handlings::describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QelError& e) {
        return QStringLiteral("%1 (error %2)").arg(e.Description()).arg(e.Number());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("An unknown failure.");
    }
}
