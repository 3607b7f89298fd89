#include "InputDuringWait.h"
#include "video/QelVideo.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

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

}  // namespace
