#include "Log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString timeStamp()
{
    // Local time with its offset, so that lines from different days and zones still sort.
    const QDateTime now = QDateTime::currentDateTime();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

}  // namespace

LogFile::LogFile(QString path, qint64 rotateAt, int kept) : m_path(std::move(path)), m_rotateAt(rotateAt), m_kept(kept)
{}

void LogFile::rotateIfFull() const
{
    if (QFileInfo(m_path).size() < m_rotateAt)
        return;
    const auto numbered = [this](int n) { return QStringLiteral("%1.%2").arg(m_path).arg(n); };
    QFile::remove(numbered(m_kept));
    for (int n = m_kept - 1; n >= 1; --n)
        QFile::rename(numbered(n), numbered(n + 1));
    if (m_kept > 0)
        QFile::rename(m_path, numbered(1));
    else
        QFile::remove(m_path);
}

bool LogFile::append(const QString& line, QString* why) const
{
    const auto failed = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(QStringLiteral("the folder %1 cannot be made").arg(folder));
    rotateIfFull();
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return failed(file.errorString());
    const QByteArray bytes = line.toUtf8() + '\n';
    if (file.write(bytes) != bytes.size() || !file.flush())
        return failed(file.errorString());
    return true;
}

QString logFilePath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/binary-logic-workbench/workbench.log");
}

void logLine(const QString& line)
{
    static std::mutex serialized;
    static std::atomic_bool toldUnwritable = false;
    try {
        const QString stamped = timeStamp() + QLatin1Char(' ') + oneLine(line);
        const std::lock_guard lock(serialized);
        // The file first: a program killed as soon as the line shows on standard error (or one
        // that dies right after a failure) still has it in its log.
        const QString path = logFilePath();
        QString why;
        const bool logged = LogFile(path).append(stamped, &why);
        std::fprintf(stderr, "%s\n", stamped.toLocal8Bit().constData());
        if (!logged && !toldUnwritable.exchange(true))
            std::fprintf(stderr, "The log file %s cannot be written (%s); the lines go to standard error only.\n",
                         qPrintable(QDir::toNativeSeparators(path)), qPrintable(why));
    } catch (...) {
        // A log is never a reason to stop: out of memory here loses the line and nothing else.
    }
}
