/*
 * Builds the workbench window on recording parts and drives it as a user would, so that a test can
 * compare one ordered log of calls, messages and button changes. The window is made on first use
 * and takes the parts over, while a plain pointer kept here still reaches them for scripting and
 * for the log. A timer answers message boxes from within their own event loops, and an event
 * filter notes enabling changes among the calls. Parts that start-up reads must be scripted before
 * it runs.
 */
#include "WorkbenchFixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QWindow>

MessageAnswerer::MessageAnswerer(CallLog& log) : m_log(log)
{
    connect(&m_timer, &QTimer::timeout, this, &MessageAnswerer::answer);
    // The handling under test is blocked while its modal box is open, but the box's event loop
    // still delivers timer events, so the answer comes from there.
    m_timer.start(5);
}

void MessageAnswerer::answer()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
        return;
    const QString icon = box->icon() == QMessageBox::Warning  ? QStringLiteral("warning")
                         : box->icon() == QMessageBox::NoIcon ? QStringLiteral("no icon")
                                                              : QStringLiteral("other icon");
    QList<QAbstractButton*> buttons = box->buttons();
    // Noted before the click, because the click lets the blocked handling go on and log further
    // calls.
    m_log.note(QStringLiteral("message %1 [%2]: %3").arg(box->windowTitle(), icon, box->text()));
    details << box->detailedText();
    // A box with details has a "Show Details..." button beside its OK, and no other.
    if (!box->detailedText().isEmpty()) {
        EXPECT_EQ(buttons.removeIf([box](QAbstractButton* b) { return box->buttonRole(b) == QMessageBox::ActionRole; }),
                  1);
    }
    EXPECT_EQ(buttons.size(), 1);
    EXPECT_EQ(box->standardButton(buttons.value(0)), QMessageBox::Ok);
    box->button(QMessageBox::Ok)->click();
}

bool EnablingNoter::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends this event after the state has changed, so isEnabled() already gives the new state.
    if (event->type() == QEvent::EnabledChange) {
        const auto* widget = static_cast<QWidget*>(watched);
        m_log.note(widget->objectName() + (widget->isEnabled() ? " enabled" : " disabled"));
    }
    // False passes the event on, so the button still handles it itself.
    return false;
}

WorkbenchTest::WorkbenchTest() : m_ownedParts(std::make_unique<RecParts>())
{
    m_parts = m_ownedParts.get();
    m_answerer = std::make_unique<MessageAnswerer>(m_parts->log);
    m_enablingNoter = std::make_unique<EnablingNoter>(m_parts->log);
}

WorkbenchTest::~WorkbenchTest()
{
    // The answerer refers to the log inside the parts, which the window owns by now, so it has to
    // go before the window.
    m_answerer.reset();
    m_window.reset();
    m_enablingNoter.reset();
}

frmMain& WorkbenchTest::window()
{
    if (!m_window) {
        // From here on m_ownedParts is empty and the parts are reached through m_parts.
        m_window = std::make_unique<frmMain>(std::move(m_ownedParts));
        for (QPushButton* command : m_window->findChildren<QPushButton*>())
            if (command->objectName().startsWith(QLatin1String("cmd")))
                command->installEventFilter(m_enablingNoter.get());
    }
    return *m_window;
}

void WorkbenchTest::startUp()
{
    window().Form_Load();
    takeCalls();
}

QStringList WorkbenchTest::takeCalls()
{
    return std::exchange(log().calls, {});
}

QPushButton* WorkbenchTest::button(const char* name)
{
    auto* found = window().findChild<QPushButton*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QLineEdit* WorkbenchTest::thresholdBox()
{
    return window().findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
}

void WorkbenchTest::paste(const QString& text)
{
    QLineEdit* box = thresholdBox();
    // The insertion replaces the selection, so the window does not see an empty threshold in
    // between, as it would after clearing the box first.
    box->selectAll();
    box->insert(text);
}

bool WorkbenchTest::dropOnDisplay(const QMimeData& mime)
{
    QWindow* handle = window().windowHandle();
    const auto* display = window().findChild<QWidget*>(QStringLiteral("QelDisplayEx1"));
    // The events go to the native window, so the position must be in window coordinates.
    const QPoint at = display->mapTo(&window(), display->rect().center());
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    if (enter.isAccepted())
        QApplication::sendEvent(handle, &move);
    // After a refused enter the move is neither sent nor looked at.
    if (!enter.isAccepted() || !move.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
        return false;
    }
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &drop);
    return drop.isAccepted();
}

QString WorkbenchTest::writeFile(const char* name, const QByteArray& bytes)
{
    QString path = filePath(name);
    QFile file(path);
    // A short write fails here as well as a failed open; the file is closed on return, before the
    // caller uses the path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) << name;
    return path;
}

QString WorkbenchTest::viewAndCommands()
{
    QString state;
    const char* views[] = {"optDispMaster", "optDispSrc", "optDispDst"};
    const char* marks = "MSD";
    for (int i = 0; i < 3; ++i)
        state += button(views[i])->isChecked() ? QLatin1Char(marks[i]) : QLatin1Char('-');
    state += QLatin1Char(' ');
    for (const char* command : {"cmdGrab", "cmdLoadImage", "cmdExeRegion", "cmdSaveImage", "cmdAnd", "cmdOr", "cmdEor"})
        state += button(command)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    // For example "M-- 1111111" is the master view with all seven commands enabled.
    return state;
}
