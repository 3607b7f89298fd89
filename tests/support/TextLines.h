#pragma once

#include <QFile>
#include <QStringList>

// The lines of a text file, without empty ones; none when the file cannot be read.
inline QStringList textLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
