#pragma once

#include <QDir>
#include <QString>

// A folder, then the platform's separator unless the folder already ends with one (a drive's
// root folder does), then a file name.
inline QString composePath(const QString& folder, const QString& fileName)
{
    const QChar separator = QDir::separator();
    return folder.endsWith(separator) ? folder + fileName : folder + separator + fileName;
}
