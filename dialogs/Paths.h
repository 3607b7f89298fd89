#pragma once

#include <QDir>
#include <QString>

// The form in which the lists hold and hand out paths: absolute, clean, with the platform's
// separators.
inline QString nativeAbsolutePath(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(path).absolutePath()));
}

// A folder, then the platform's separator unless the folder already ends with one (a drive's
// root folder does), then a file name.
inline QString composePath(const QString& folder, const QString& fileName)
{
    const QChar separator = QDir::separator();
    return folder.endsWith(separator) ? folder + fileName : folder + separator + fileName;
}
