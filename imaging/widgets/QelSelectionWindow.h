#pragma once

#include <QDialog>
#include <QImage>
#include <QPoint>

#include <array>

class QSpinBox;
class QelSelectionView;

// The modal window in which the user marks a rectangle on a picture: the picture (fit,
// zoom, pan), four fields X1, Y1, X2, Y2 that follow the mouse and can be typed into, and
// OK / Cancel. OK or Enter accepts; Cancel, Escape and the close box abandon. Without a
// picture the window says so and offers only Cancel.
class QelSelectionWindow : public QDialog {
    Q_OBJECT
public:
    QelSelectionWindow(const QImage& picture, QPoint first, QPoint second, bool square, QWidget* parent = nullptr);

    QPoint first() const;
    QPoint second() const;

private:
    void fieldsChanged();
    void selectionChanged();

    QelSelectionView* m_view;
    std::array<QSpinBox*, 4> m_fields{};  // X1, Y1, X2, Y2
};
