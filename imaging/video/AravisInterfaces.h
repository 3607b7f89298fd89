#pragma once

#include "video/QelVideo.h"

#include <QStringList>

#include <gst/gst.h>

namespace qel::video {

// The parts of Aravis that the video input uses: which camera interfaces discovery and opening
// use, and the pixel format of a camera that the aravissrc element has opened. Aravis is
// loaded at run time so that the component works without it; the aravissrc element links the
// same library, so the choice made here is the one it sees.
class AravisInterfaces {
public:
    // Enables the interfaces named (case does not matter) and disables every other one.
    static QelVideo::Status enableOnly(const QStringList& wanted, QString& why);
    // The pixel format of the camera of an aravissrc element ("Mono12"); empty when Aravis is
    // not there or the element has no camera open.
    static QString pixelFormat(GstElement* source);

private:
    static const AravisInterfaces& instance();
    AravisInterfaces();

    unsigned (*m_count)() = nullptr;
    const char* (*m_id)(unsigned) = nullptr;
    void (*m_enable)(const char*) = nullptr;
    void (*m_disable)(const char*) = nullptr;
    const char* (*m_pixelFormat)(gpointer camera, GError** error) = nullptr;
};

}  // namespace qel::video
