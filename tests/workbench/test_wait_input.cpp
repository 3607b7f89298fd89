#include "InputDuringWait.h"
#include "WindowSystemWake.h"
#include "video/QelVideo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QWindow>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>

namespace {

// The window's video input, whose Open waits for a camera that sends nothing.
class WaitInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = dir.filePath(QStringLiteral("silent.ini"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Video]\nSource=appsrc is-live=true\nOpenTimeout=400\n");
        file.close();
        video.setConfFile(path);
        video.setWaitHook(InputDuringWait::hook());
    }

    QTemporaryDir dir;
    QelVideo video;
};

// A click or a key while an Open waits starts nothing, now or later; once it has returned,
// the same click works.
TEST_F(WaitInput, UserInputWhileOpenWaitsIsDropped)
{
    QPushButton button(QStringLiteral("Grab"));
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    const auto click = [&button] {
        const QPointF at(button.rect().center());
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent mouse(type, at, button.mapToGlobal(at), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&button, &mouse);
        }
        button.setFocus();
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(&button, &key);
        }
    };
    bool clickedWhileOpening = false;
    QTimer::singleShot(50, [&] {
        clickedWhileOpening = true;
        click();
    });
    video.Open();
    ASSERT_TRUE(clickedWhileOpening);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0);

    click();
    EXPECT_EQ(clicks, 2) << "a click and a key press outside the wait";
}

// A window that counts the close requests that reach it.
class ClosingWindow : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        event->accept();
    }
};

// Runs the application's events for a while, as its own loop does when nothing happens.
void idle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A close request posted while the Open waits reaches the window during the wait, and one
// posted right after it reaches the window at once: no close is held back for later.
TEST_F(WaitInput, CloseRequestsDuringAndRightAfterAWaitReachTheWindow)
{
    for (const int at : {50, 395}) {
        SCOPED_TRACE(at);
        ClosingWindow window;
        window.show();
        QTimer::singleShot(at, [&window] { QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent); });
        video.Open();
        idle(100);
        EXPECT_EQ(window.closes, 1);
        EXPECT_FALSE(window.isVisible());
    }
}

// --- The close box as a window manager sends it, on a real X server ---

// A client of the X server of its own, as a window manager is: it asks a window to close
// (WM_DELETE_WINDOW).
class WindowManager {
public:
    WindowManager() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~WindowManager() { xcb_disconnect(m_connection); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool connected() const { return xcb_connection_has_error(m_connection) == 0; }

    void askToClose(WId window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(window);
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, xcb_window_t(window), XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    xcb_connection_t* m_connection;
};

// Work that takes in events while it leaves out the user's input (as a blocking call of the
// accessibility bridge does, with a screen reader running): the X platform then holds a close
// request back as user input until the application is woken up.
void runEventsWithoutUserInput(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The window manager's close request, held back by such work, reaches the window soon: during
// a wait (the window then ends the Open), and after it, in a window that has nothing else to do.
TEST_F(WaitInput, WindowManagersCloseHeldBackIsNotLost)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (it runs in test_wait_input_on_x)";
    const WindowSystemWake wake;
    WindowManager manager;
    ASSERT_TRUE(manager.connected());
    for (const bool duringWait : {true, false}) {
        SCOPED_TRACE(duringWait ? "during the wait" : "after it");
        ClosingWindow window;
        window.show();
        idle(300);
        const auto closeHeldBack = [&] {
            manager.askToClose(window.winId());
            runEventsWithoutUserInput(60);
        };
        if (duringWait)
            QTimer::singleShot(50, closeHeldBack);
        video.Open();
        if (duringWait) {
            EXPECT_EQ(window.closes, 1) << "not handled during the wait";
        } else {
            closeHeldBack();
        }
        idle(2 * WindowSystemWake::IntervalMs + 100);
        EXPECT_EQ(window.closes, 1) << "the close request was held back";
        EXPECT_FALSE(window.isVisible());
    }
}

}  // namespace
