/*
 * Operates modal windows from within the event loop that the code under test runs while it blocks.
 * A chain of single-shot timers waits for an active modal window and hands it to a step, which has
 * to close it. The timer must therefore be armed before the blocking call, as expectMessage does
 * before it runs its action. The remaining helpers look up list rows by text and send mouse events
 * to them.
 */
#include "ModalDriver.h"

#include "FolderListBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace {

constexpr int PollMilliseconds = 10;
// Together with the interval this allows about three seconds before the failure is reported.
constexpr int PollTries = 300;

void poll(QObject* context, const std::shared_ptr<std::function<void(QWidget*)>>& step, QWidget* outer, int triesLeft)
{
    QTimer::singleShot(PollMilliseconds, context, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        // While a message box over a dialog is awaited, the dialog itself is the active modal
        // window; outer keeps the step from running on it.
        if (!modal || modal == outer || !modal->isVisible()) {
            if (triesLeft > 0)
                poll(context, step, outer, triesLeft - 1);
            else
                ADD_FAILURE() << "no modal window opened";
            return;
        }
        // The step normally closes the window and may destroy it, so it is looked at afterwards
        // only through a guarded pointer.
        QPointer<QWidget> window(modal);
        (*step)(modal);
        if (window && window->isVisible()) {
            ADD_FAILURE() << "the step left " << window->windowTitle().toStdString() << " open";
            // Closing lets the blocked call return, so the test fails instead of hanging.
            window->close();
        }
    });
}

int rowOf(const QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? -1 : list->row(found.last());
}

}  // namespace

void whenModal(QObject* context, std::function<void(QWidget*)> step, QWidget* outer)
{
    poll(context, std::make_shared<std::function<void(QWidget*)>>(std::move(step)), outer, PollTries);
}

QString noSuchFolderText()
{
    return QString::number(ENOENT) + QStringLiteral(" : ")
           + QString::fromStdString(std::generic_category().message(ENOENT));
}

void expectMessage(QWidget* window, const std::function<void()>& action, const Message& expected)
{
    // Shared because the lambda captures by value and can still be waiting in a timer when this
    // function returns.
    auto answered = std::make_shared<bool>(false);
    whenModal(
        window,
        [=](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // A failed assertion leaves only this lambda; the window stays open and poll then
            // closes it.
            ASSERT_NE(box, nullptr) << "expected a message box";
            EXPECT_EQ(box->text(), expected.text);
            EXPECT_EQ(box->icon(), expected.icon);
            EXPECT_EQ(box->windowTitle(), expected.title);
            ASSERT_EQ(box->buttons().size(), 1);
            ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
            *answered = true;
            box->button(QMessageBox::Ok)->click();
        },
        window);
    action();
    EXPECT_TRUE(*answered) << "no message box \"" << expected.text.toStdString() << "\"";
}

void doubleClick(QAbstractItemView* view, int row)
{
    ASSERT_GE(row, 0);
    const QModelIndex index = view->model()->index(row, 0);
    // A row scrolled out of sight has its rectangle outside the viewport, where the click would
    // miss it.
    view->scrollTo(index);
    const QPoint at = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
}

void clickEntry(QListWidget* list, const QString& text)
{
    const int row = rowOf(list, text);
    ASSERT_GE(row, 0) << "no entry " << text.toStdString();
    list->scrollToItem(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void browseTo(FolderListBox* folders, const QString& folder)
{
    doubleClick(folders, 0);  // the root
    const QStringList steps =
        QDir::cleanPath(QDir::fromNativeSeparators(folder)).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        // Looked up anew at each step, since opening a folder changes the list's rows.
        const int row = rowOf(folders, step);
        ASSERT_GE(row, 0) << "no folder " << step.toStdString() << " in " << folders->folder().toStdString();
        doubleClick(folders, row);
    }
    ASSERT_EQ(folders->folder(), QDir::toNativeSeparators(QDir::cleanPath(folder)));
}

QStringList entries(const QListWidget* list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}
