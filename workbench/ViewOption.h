#pragma once

#include <QPushButton>

// A view option drawn as a push button that stays pressed while it is selected. Selected, it
// also takes the palette's highlight as its face, so that the view on show stands out from
// the other options at a glance, not only by the shading of the pressed look.
//
// To assistive technology it is a toggle button: a button that can be checked, reported
// checked and pressed while selected, and described as a toggle, selected or not (Qt 6.4's
// Linux bridge passes neither a toggle role nor the checkable state on).
class ViewOption : public QPushButton {
    Q_OBJECT
public:
    ViewOption(const QString& caption, QWidget* parent);

    // The palette a selected option is drawn with: the highlight as the face, darkened (or, on
    // a dark palette, lightened) until it stands apart from the plain face, and the
    // highlighted text as the caption.
    static QPalette selectedPalette(QPalette palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};
