// Every window the program opens is owned by the workbench window, or by a window that it
// owns: it opens over its owner, stays in front of it and goes with it. The whole program runs
// here on its real parts; a census looks at the top-level windows while each handling runs,
// notes every new one with its owner and closes it as a user would.
#include "../support/ScopedEnv.h"
#include "frmMain.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

class WindowCensus : public QObject {
public:
    explicit WindowCensus(QWidget& main) : m_main(main)
    {
        connect(&m_timer, &QTimer::timeout, this, &WindowCensus::look);
        m_timer.start(2);
    }

    // "<kind> <title>: <owner>" for each window seen, in the order they opened.
    QStringList seen;
    // The windows whose owner is neither the workbench window nor one of its own.
    QStringList strays;

private:
    static QString kindOf(const QWidget* w)
    {
        if (qobject_cast<const QMessageBox*>(w))
            return QStringLiteral("message");
        if (qobject_cast<const QMenu*>(w))
            return QStringLiteral("menu");
        if (qobject_cast<const QDialog*>(w))
            return QStringLiteral("dialog");
        return QStringLiteral("window");
    }

    // The main window or a window it owns, directly or through other windows.
    bool ownedByMain(const QWidget* w) const
    {
        for (const QWidget* owner = w->parentWidget(); owner; owner = owner->parentWidget())
            if (owner == &m_main)
                return true;
        return false;
    }

    void look()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w == &m_main || !w->isVisible())
                continue;
            if (m_known.insert(w).second) {
                const QString owner = w->parentWidget() ? w->parentWidget()->window()->windowTitle() : "none";
                seen << QStringLiteral("%1 %2: %3").arg(kindOf(w), w->windowTitle(), owner);
                if (!ownedByMain(w))
                    strays << seen.last();
                // A dialog shown modally must also stand in front of its owner's window.
                if (w->windowHandle() && w->parentWidget() && !qobject_cast<QMenu*>(w)
                    && w->windowHandle()->transientParent() != w->parentWidget()->window()->windowHandle())
                    strays << seen.last() + " (not transient for its owner)";
            }
            answer(w);
        }
    }

    // What a user would do: a dialog's OK once (which may speak), then leave it. Queued, so
    // that a window this opens runs its own loop outside the census.
    void answer(QWidget* w)
    {
        const auto later = [](auto* target, auto action) {
            QMetaObject::invokeMethod(target, action, Qt::QueuedConnection);
        };
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (box == QApplication::activeModalWidget())
                later(box, [box] { box->done(QMessageBox::Ok); });
        } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
            if (dialog != QApplication::activeModalWidget())
                return;
            auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"));
            if (ok && m_pressed.insert(dialog).second)
                later(ok, [ok] { ok->click(); });
            else
                later(dialog, [dialog] { dialog->reject(); });
        } else if (QApplication::activePopupWidget() == w || !QApplication::activeModalWidget()) {
            later(w, [w] { w->close(); });
        }
    }

    QWidget& m_main;
    QTimer m_timer;
    std::set<QPointer<QWidget>> m_known;
    std::set<QPointer<QWidget>> m_pressed;
};

TEST(WindowOwners, EveryWindowTheProgramOpensIsOwnedByTheWorkbenchWindow)
{
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const ScopedEnv stateHome("XDG_STATE_HOME", QFile::encodeName(files.filePath("state")));
    const QString garbage = files.filePath("garbage.bmp");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("BM not an image") > 0);
    file.close();

    frmMain window;
    WindowCensus census(window);
    window.Form_Load();  // the start-up dialog opens, speaks once on OK and is left

    // Every command and view, as clicked; the logic commands end in the result view.
    for (const char* name : {"cmdGrab", "cmdLoadImage", "cmdSaveImage", "cmdExeRegion", "optDispSrc", "cmdAnd", "cmdOr",
                             "cmdEor", "optDispMaster"}) {
        auto* button = window.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        if (button->isEnabled())
            button->click();
    }
    // A failure to read, told by the window itself.
    auto* display = window.findChild<QWidget*>(QStringLiteral("QelDisplayEx1"));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(garbage)});
    const QPoint at = display->mapTo(&window, display->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.windowHandle(), &drop);
    // The display's context menu, then every action the window offers, as chosen from it.
    auto* view = display->findChild<QWidget*>(QStringLiteral("view"));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, view->rect().center(), view->mapToGlobal(view->rect().center()));
    QApplication::sendEvent(view, &menu);
    for (QAction* action : window.findChildren<QAction*>())
        if (action->isEnabled() && !action->isSeparator())
            action->trigger();
    QApplication::processEvents();

    EXPECT_EQ(census.strays, QStringList{});
    const QString main = window.windowTitle();
    for (const QString& expected :
         QStringList{"dialog Selection Of The Video Configuration: " + main,
                     "message Error: Selection Of The Video Configuration", "dialog Load file: " + main,
                     "message Error: Load file", "dialog Save file: " + main, "message Error: Save file",
                     "dialog Select an area: " + main, "message Reading failure: " + main, "menu : " + main})
        EXPECT_TRUE(census.seen.contains(expected)) << expected.toStdString() << "\n"
                                                    << census.seen.join("\n").toStdString();
}

}  // namespace
