#pragma once

#include "video/QelVideo.h"

#include <QStringList>

namespace qel::video {

// The part of Aravis that chooses which camera interfaces discovery and opening use. Aravis is
// loaded at run time so that the component works without it; the aravissrc element links the
// same library, so the choice made here is the one it sees.
class AravisInterfaces {
public:
    // Enables the interfaces named (case does not matter) and disables every other one.
    static QelVideo::Status enableOnly(const QStringList& wanted, QString& why);

private:
    static const AravisInterfaces& instance();
    AravisInterfaces();

    unsigned (*m_count)() = nullptr;
    const char* (*m_id)(unsigned) = nullptr;
    void (*m_enable)(const char*) = nullptr;
    void (*m_disable)(const char*) = nullptr;
};

}  // namespace qel::video
