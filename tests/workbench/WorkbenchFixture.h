#pragma once

#include "../support/ScopedEnv.h"
#include "Recording.h"
#include "frmMain.h"

#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// Answers every message box that opens while it lives: notes "message <title> [<icon>]:
// <text>" in the log, keeps its detailed text and presses OK.
class MessageAnswerer : public QObject {
public:
    explicit MessageAnswerer(CallLog& log);

    // The detailed text of each box answered, in order; "" for a box without details.
    QStringList details;

private:
    void answer();

    CallLog& m_log;
    QTimer m_timer;
};

// Notes "<button> enabled" / "<button> disabled" in the log whenever a command button's
// state changes, so that the order of enabling among the calls can be seen.
class EnablingNoter : public QObject {
public:
    explicit EnablingNoter(CallLog& log) : m_log(log) {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CallLog& m_log;
};

// A workbench window on recording parts: real images, binarizer, filter, file access and
// display; a scripted video input (or the real one), selector and dialogs.
class WorkbenchTest : public ::testing::Test {
protected:
    WorkbenchTest();
    ~WorkbenchTest() override;

    RecParts& parts() { return *m_parts; }
    CallLog& log() { return m_parts->log; }

    // The window, made on first use with the parts as they are scripted then.
    frmMain& window();
    // Runs start-up and forgets the calls it made.
    void startUp();
    // The calls logged since the last take, and forgets them.
    QStringList takeCalls();

    QPushButton* button(const char* name);
    QLineEdit* thresholdBox();
    RecImage& image(const char* name) { return *m_parts->images.at(QLatin1String(name)); }
    // Replaces the threshold text in one edit, as a user does who selects all and pastes.
    void paste(const QString& text);

    // Drags mime over the middle of the display and drops it there, through the window as the
    // platform delivers a drag; a drag that the display refuses is left. Returns whether the
    // display took the drag (its cursor shows a drop) and then the drop.
    bool dropOnDisplay(const QMimeData& mime);

    // Writes a file into a folder that lives as long as the test; returns its path.
    QString writeFile(const char* name, const QByteArray& bytes);
    QString filePath(const char* name) const { return m_files.filePath(QLatin1String(name)); }

    // Which of the view options are checked, in the order master, processing, result, as
    // "M", "S", "D" or "-" each; then which commands are enabled (Grab, Load, Area, Save,
    // AND, OR, EOR) as "1" or "0".
    QString viewAndCommands();

    // The detailed texts of the message boxes answered so far.
    const QStringList& messageDetails() const { return m_answerer->details; }

private:
    // Failures that a test provokes are logged into a folder of its own.
    QTemporaryDir m_state;
    ScopedEnv m_stateHome{"XDG_STATE_HOME", QFile::encodeName(m_state.path())};
    QTemporaryDir m_files;
    RecParts* m_parts;
    std::unique_ptr<RecParts> m_ownedParts;
    std::unique_ptr<frmMain> m_window;
    std::unique_ptr<MessageAnswerer> m_answerer;
    std::unique_ptr<EnablingNoter> m_enablingNoter;
};
