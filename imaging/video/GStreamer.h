#pragma once

#include <QString>

#include <gst/gst.h>

#include <memory>

// GStreamer for the camera room: started once per process, and owning handles that give its
// objects back on every way out.
namespace qel::video {

template <auto Free> struct GFree {
    template <typename T> void operator()(T* p) const { Free(p); }
};
template <typename T, auto Free> using GOwned = std::unique_ptr<T, GFree<Free>>;

using Element = GOwned<GstElement, gst_object_unref>;
using Bus = GOwned<GstBus, gst_object_unref>;
using Pad = GOwned<GstPad, gst_object_unref>;
using Sample = GOwned<GstSample, gst_sample_unref>;
using Message = GOwned<GstMessage, gst_message_unref>;
using Caps = GOwned<GstCaps, gst_caps_unref>;

constexpr GstClockTime msToNs(qint64 ms)
{
    return GstClockTime(ms) * GST_MSECOND;
}

// Visits the objects of the iterator in turn until the visit returns false; the object is
// the iterator's during the visit.
template <typename Visit> void forEach(GstIterator* it, Visit visit)
{
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more)
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK:
            more = visit(g_value_get_object(&item));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
        default: more = false;
        }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Whether GStreamer runs; false with the reason when it cannot start. It may be initialised
// once per process, from whichever thread opens first.
bool gstReady(QString& why);

}  // namespace qel::video
