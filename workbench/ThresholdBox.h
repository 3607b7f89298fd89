#pragma once

#include <QLineEdit>

// The threshold box: a single-line text box whose value can also be stepped, by 1 with Up and
// Down and with each notch of the mouse wheel, by 10 with Page Up and Page Down. The box only
// reports the steps; what a step does to the text is its window's rule.
//
// A click that gives the box the focus selects its whole text, as Tab does, so that typing
// replaces it; a drag on that first click selects what was dragged over, and later clicks
// place the cursor.
class ThresholdBox : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    // Up or down by steps (negative is down).
    void stepped(int steps);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_selectAllOnRelease = false;
    int m_wheelEighths = 0;  // wheel turn not yet a whole notch, for fine-grained wheels
};
