#include "ViewOption.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>

namespace {

class ViewOptionAccessible : public QAccessibleWidget {
public:
    explicit ViewOptionAccessible(ViewOption* option) : QAccessibleWidget(option, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = option()->isChecked();
        s.pressed = option()->isChecked();
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && option()->accessibleName().isEmpty())
            return option()->text();
        // On Linux the accessibility bridge of Qt 6 hands a screen reader the role "push button"
        // and the checked and pressed states, not whether a button can be checked at all; the
        // description is what says that an option that is not selected is a toggle too.
        if (t == QAccessible::Description && option()->accessibleDescription().isEmpty())
            return option()->isChecked() ? QStringLiteral("Toggle button, selected: the view on display")
                                         : QStringLiteral("Toggle button, not selected");
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QStringList{toggleAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override
    {
        if (name == toggleAction() || name == pressAction())
            option()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    ViewOption* option() const { return static_cast<ViewOption*>(widget()); }
};

// Relative luminance (WCAG 2.x) and the contrast ratio of two colours.
double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The style shades a pressed face, so the colours are set further apart than the 3:1 that
// must remain between the faces as drawn.
constexpr double FaceContrast = 4.5;

QAccessibleInterface* accessibleViewOption(const QString& className, QObject* object)
{
    if (className == QLatin1String("ViewOption") && object && object->isWidgetType())
        return new ViewOptionAccessible(static_cast<ViewOption*>(object));
    return nullptr;
}

}  // namespace

ViewOption::ViewOption(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleViewOption);
        return true;
    }();
    Q_UNUSED(installed);
    setCheckable(true);
    connect(this, &QAbstractButton::toggled, this, [this] {
        QAccessible::State changed;
        changed.checked = true;
        changed.pressed = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
        QAccessibleEvent described(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&described);
    });
}

QPalette ViewOption::selectedPalette(QPalette palette)
{
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor plain = palette.color(group, QPalette::Button);
        QColor face = palette.color(group, QPalette::Highlight);
        // A light highlight is darkened until it stands apart from the plain face.
        for (int i = 0; i < 16 && contrast(face, plain) < FaceContrast; ++i)
            face = luminance(plain) > 0.5 ? face.darker(115) : face.lighter(115);
        palette.setColor(group, QPalette::Button, face);
        palette.setColor(group, QPalette::ButtonText, palette.color(group, QPalette::HighlightedText));
    }
    return palette;
}

void ViewOption::paintEvent(QPaintEvent*)
{
    // As a push button paints itself, with the selected face in place of the plain one.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (isChecked())
        option.palette = selectedPalette(option.palette);
    painter.drawControl(QStyle::CE_PushButton, option);
}
