#include "ThresholdBox.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <utility>

namespace {

constexpr int EighthsPerNotch = 120;  // angle delta of one wheel notch

int stepsOfKey(const QKeyEvent& event)
{
    // Arrow and page keys, plain or from the keypad; with other modifiers they are not steps.
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return 0;
    switch (event.key()) {
    case Qt::Key_Up: return 1;
    case Qt::Key_Down: return -1;
    case Qt::Key_PageUp: return 10;
    case Qt::Key_PageDown: return -10;
    default: return 0;
    }
}

}  // namespace

void ThresholdBox::keyPressEvent(QKeyEvent* event)
{
    if (const int steps = stepsOfKey(*event)) {
        event->accept();
        emit stepped(steps);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ThresholdBox::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        QLineEdit::wheelEvent(event);
        return;
    }
    event->accept();
    m_wheelEighths += delta;
    const int steps = m_wheelEighths / EighthsPerNotch;
    m_wheelEighths -= steps * EighthsPerNotch;
    if (steps != 0)
        emit stepped(steps);
}

void ThresholdBox::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // The press that follows places the cursor; the release then selects everything.
    m_selectAllOnRelease = event->reason() == Qt::MouseFocusReason;
}

void ThresholdBox::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (std::exchange(m_selectAllOnRelease, false) && !hasSelectedText())
        selectAll();
}
