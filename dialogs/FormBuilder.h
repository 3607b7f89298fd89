#pragma once

#include <QString>

#include <initializer_list>

class QDialog;
class QWidget;

// Builds a form's window from a layout in twips, converted at the logical DPI of the screen the
// window will be on, in the font of every window of the workbench. Controls keep their places
// when a sizable window is resized.
class FormBuilder {
public:
    enum class Border {
        FixedSingle,  // fixed size, close box only
        Sizable,      // minimize, maximize and close boxes
    };

    FormBuilder(QDialog& form, const QString& caption, int clientWidth, int clientHeight, Border border);

    // Places control (a child of the form) at left, top with width x height, and gives it its
    // control name, by which it is found, and the name assistive technology reads out.
    template <class Control>
    Control* place(Control* control, const char* name, const QString& accessibleName, int left, int top, int width,
                   int height)
    {
        placeWidget(*control, name, accessibleName, left, top, width, height);
        return control;
    }

    // Tab order, first to take the focus first; the first has the focus when the form opens.
    static void setTabOrder(std::initializer_list<QWidget*> order);

    void centreOnScreen();

private:
    void placeWidget(QWidget& control, const char* name, const QString& accessibleName, int left, int top, int width,
                     int height);
    int pixels(int twips) const;

    QDialog& m_form;
    double m_dpi;
};
