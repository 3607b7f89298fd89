/*
 * Starts GStreamer on the first call and gives every later call the stored outcome, a failure
 * included, without trying again.
 */
#include "video/GStreamer.h"

#include <mutex>

namespace qel::video {

bool gstReady(QString& why)
{
    static std::once_flag once;
    static bool ok = false;
    static QString error;
    std::call_once(once, [] {
        GError* e = nullptr;
        ok = gst_init_check(nullptr, nullptr, &e);
        if (!ok)
            error = QStringLiteral("GStreamer cannot start: %1").arg(e ? QString::fromUtf8(e->message) : QString());
        if (e)
            g_error_free(e);
    });
    // Empty after a successful start, which clears the caller's earlier text.
    why = error;
    return ok;
}

}  // namespace qel::video
