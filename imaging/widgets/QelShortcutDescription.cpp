/*
 * Writes an action's shortcut into its tips and offers it to assistive technology through the
 * action's entry in a visible menu. describeShortcut installs one accessibility factory for the
 * process, writes the tips, and has them rewritten whenever the action reports a change. A dynamic
 * property on the action keeps the last text written: it marks the action as handled, lets the
 * factory recognise it, and tells a tip written here from one of the action's own. The menu entry
 * stores no text or state but reads them from the action and menu when asked.
 */
#include "widgets/QelShortcutDescription.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QMenu>
#include <QPointer>

namespace {

// The tip last written for an action, so that a tip of its own is told apart and kept.
const char* const Described = "qelDescribedShortcut";

QString plainText(const QAction& action)
{
    QString text = action.text();
    text.remove(QLatin1Char('&'));
    return text;
}

QString describedText(const QAction& action)
{
    const QString keys = action.shortcut().toString(QKeySequence::NativeText);
    // Gives "Open (Ctrl+O)", or "Open" without a shortcut. The two-argument arg fills both places
    // in one pass, so a "%2" inside the action's text stays as it is.
    return keys.isEmpty() ? plainText(action) : QStringLiteral("%1 (%2)").arg(plainText(action), keys);
}

// The entry of an action in an open menu, as the toolkit's own menu entries are, with the
// shortcut in its description.
class MenuEntry : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuEntry(QAction* action, QMenu* menu) : m_action(action), m_menu(menu) {}

    // Both guarded pointers become null when their object dies, so an entry still held by a client
    // reports itself invalid.
    bool isValid() const override { return m_action && m_menu; }
    QObject* object() const override { return m_action; }
    QWindow* window() const override { return m_menu ? m_menu->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_menu); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: return plainText(*m_action);
        case QAccessible::Description: return describedText(*m_action);
        case QAccessible::Accelerator: return m_action->shortcut().toString(QKeySequence::NativeText);
        case QAccessible::Help: return m_action->whatsThis();
        default: return {};
        }
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_menu->actionGeometry(m_action);
        // actionGeometry is relative to the menu, while accessibility clients expect screen
        // coordinates.
        return QRect(m_menu->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override
    {
        return m_action && m_action->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.disabled = !m_action->isEnabled();
        s.invisible = !m_action->isVisible();
        s.checkable = m_action->isCheckable();
        s.checked = m_action->isChecked();
        s.focused = s.hotTracked = m_menu->activeAction() == m_action;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the caller gets a bare void pointer: with two base classes,
        // the action interface does not start at the address of this.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override
    {
        return {m_action ? m_action->shortcut().toString(QKeySequence::NativeText) : QString()};
    }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid() || !m_action->isEnabled())
            return;
        // As a click on the entry: the menu closes and the action runs.
        const QPointer<QAction> action = m_action;
        // Hiding the menu can run handlers that delete the action, hence the local guarded pointer
        // tested afterwards.
        m_menu->hide();
        if (action)
            action->trigger();
    }

private:
    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
};

QAccessibleInterface* menuEntryOf(const QString& className, QObject* object)
{
    auto* action = qobject_cast<QAction*>(object);
    if (className != QLatin1String("QAction") || !action || !action->property(Described).isValid())
        return nullptr;
    // An action may belong to several menus and toolbars; the first visible menu supplies the
    // entry. With none visible, null leaves the object to other factories.
    for (QObject* owner : action->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(owner); menu && menu->isVisible())
            return new MenuEntry(action, menu);
    return nullptr;
}

void describe(QAction* action)
{
    const QString described = describedText(*action);
    const QString previous = action->property(Described).toString();
    // Stored before the tips are set, because each setter emits changed and enters describe again.
    // The inner call finds the tip already equal and stops, while the outer one still has the
    // older text in previous.
    action->setProperty(Described, described);
    // A tip of the action's own stays; none (the text, as the toolkit makes it) or the one
    // written here is renewed.
    const QString untipped = QAction(action->text()).toolTip();
    if (const QString tip = action->toolTip(); tip != described && (tip == previous || tip == untipped))
        action->setToolTip(described);
    if (const QString tip = action->statusTip();
        tip != described && (tip == previous || (tip.isEmpty() && !action->shortcut().isEmpty())))
        action->setStatusTip(described);
}

}  // namespace

void describeShortcut(QAction* action)
{
    static const bool installed = [] {
        QAccessible::installFactory(menuEntryOf);
        return true;
    }();
    Q_UNUSED(installed);
    // A second call must not connect the changed signal twice.
    if (action->property(Described).isValid())
        return;
    describe(action);
    QObject::connect(action, &QAction::changed, action, [action] { describe(action); });
}
