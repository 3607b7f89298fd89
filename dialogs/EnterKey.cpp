#include "EnterKey.h"

#include <QKeyEvent>
#include <QPushButton>

namespace {

// Sees the Enter keys that a focused button of its window leaves unhandled: they come up to
// the window from the button.
class EnterPresses : public QObject {
public:
    explicit EnterPresses(QWidget& window) : QObject(&window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &m_window || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto* button = qobject_cast<QPushButton*>(m_window.focusWidget());
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return true;
    }

private:
    QWidget& m_window;
};

}  // namespace

void enterPressesFocusedButton(QWidget& window)
{
    window.installEventFilter(new EnterPresses(window));
}
