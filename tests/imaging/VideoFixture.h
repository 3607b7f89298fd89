#pragma once

#include "image/QelImage.h"
#include "video/QelVideo.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The status in one call, and why the last Open or Grab failed for the failure messages.
class Video : public QelVideo {
public:
    int status()
    {
        int s = -1;
        GetStatus(s);
        return s;
    }
};

class VideoTest : public ::testing::Test {
protected:
    QString writeConf(const QString& name, const QString& text)
    {
        QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        return path;
    }
    // A table case's configuration: its text written to a file, or with no text a file that
    // does not exist.
    QString caseConf(const char* ini)
    {
        return ini ? writeConf(QStringLiteral("case.ini"), QString::fromUtf8(ini))
                   : dir.filePath(QStringLiteral("absent.ini"));
    }
    // Opens and expects the status; the reason is printed when it differs.
    void open(const QString& path, int expected)
    {
        video.setConfFile(path);
        video.Open();
        EXPECT_EQ(video.status(), expected) << video.LastReason().toStdString();
    }
    int grab(QelImage& image)
    {
        video.Grab(image);
        return video.status();
    }

    QTemporaryDir dir;
    Video video;
};
