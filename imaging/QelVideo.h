#pragma once

#include <QString>

class QelImage;

// Camera input through a GStreamer pipeline described by a video configuration file.
// Open and Grab report their outcome through GetStatus (0 = success); the members throw only
// when called out of order.
class QelVideo {
public:
    virtual ~QelVideo();

    virtual void setConfFile(const QString& path);
    virtual void Open();
    virtual void GetStatus(int& status);
    virtual void SetupImage(QelImage& image);
    virtual void Grab(QelImage& image);
    virtual void Close();
};
