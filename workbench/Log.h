#pragma once

#include <QString>
#include <QtGlobal>

// The workbench's log: why a load, a save or the camera failed, for the person who has to
// find out later. Each line goes, with a time stamp in front, to standard error and to a log
// file in the XDG state folder. Logging never throws and never stops the program: when the
// file cannot be written the line still reaches standard error.

// Writes one line (line breaks inside become blanks) to logFilePath(), then to standard error.
void logLine(const QString& line);

// $XDG_STATE_HOME/binary-logic-workbench/workbench.log, with ~/.local/state when
// XDG_STATE_HOME is unset or not an absolute path. Read anew at each call.
QString logFilePath();

// A text file that is appended to line by line and kept small: when it has reached rotateAt
// bytes it becomes path.1, an older path.1 becomes path.2, and so on; only `kept` old files
// stay.
class LogFile {
public:
    static constexpr qint64 DefaultRotateAt = qint64(1024) * 1024;
    static constexpr int DefaultKept = 3;

    explicit LogFile(QString path, qint64 rotateAt = DefaultRotateAt, int kept = DefaultKept);

    // Appends line and a line break, making the folder when it is missing. Returns false and
    // sets why when the file could not be written.
    bool append(const QString& line, QString* why = nullptr) const;

private:
    void rotateIfFull() const;

    QString m_path;
    qint64 m_rotateAt;
    int m_kept;
};
