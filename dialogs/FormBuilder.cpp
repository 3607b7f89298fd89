/*
 * Sets up a dialog's window and places its controls, converting twips to pixels at the DPI read
 * once from the form's screen during construction. The constructor fixes flags, font, Enter
 * handling and size; controls are placed afterwards at fixed geometry, without a layout.
 */
#include "FormBuilder.h"

#include "EnterKey.h"
#include "LegacyFont.h"
#include "widgets/Twips.h"

#include <QDialog>
#include <QScreen>

FormBuilder::FormBuilder(QDialog& form, const QString& caption, int clientWidth, int clientHeight, Border border)
    : m_form(form), m_dpi(form.screen()->logicalDotsPerInch())
{
    // CustomizeWindowHint turns off the default title bar hints, so the boxes wanted must be named
    // one by one.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowCloseButtonHint;
    if (border == Border::Sizable)
        flags |= Qt::WindowMinMaxButtonsHint;
    m_form.setWindowFlags(flags);
    m_form.setWindowTitle(caption);
    m_form.setFont(legacyFont());
    enterPressesFocusedButton(m_form);
    const QSize client(pixels(clientWidth), pixels(clientHeight));
    if (border == Border::FixedSingle)
        m_form.setFixedSize(client);
    else
        m_form.resize(client);
}

void FormBuilder::placeWidget(QWidget& control, const char* name, const QString& accessibleName, int left, int top,
                              int width, int height)
{
    control.setObjectName(QString::fromLatin1(name));
    control.setAccessibleName(accessibleName);
    control.setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
}

void FormBuilder::setTabOrder(std::initializer_list<QWidget*> order)
{
    QWidget* previous = nullptr;
    for (QWidget* control : order) {
        // Links neighbours in pairs: for a, b, c it sets a before b, then b before c. An empty
        // list changes neither order nor focus.
        if (previous)
            QWidget::setTabOrder(previous, control);
        previous = control;
    }
    if (order.size() > 0)
        (*order.begin())->setFocus(Qt::OtherFocusReason);
}

void FormBuilder::centreOnScreen()
{
    // The frame, title bar included, is centred in the area left free by taskbars; move() also
    // positions the frame, so its top left corner fits.
    QRect frame = m_form.frameGeometry();
    frame.moveCenter(m_form.screen()->availableGeometry().center());
    m_form.move(frame.topLeft());
}

int FormBuilder::pixels(int twips) const
{
    return Twips::toPixels(twips, m_dpi);
}
