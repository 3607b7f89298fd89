/*
 * Binds to the Aravis library at run time, so the program also runs where it is not installed. The
 * function pointers sit in one shared instance, resolved on first use. Choosing interfaces and
 * reading a pixel format test their own pointers, so one can work without the other.
 */
#include "video/AravisInterfaces.h"

#include <dlfcn.h>

#include <mutex>

namespace qel::video {

QelVideo::Status AravisInterfaces::enableOnly(const QStringList& wanted, QString& why)
{
    // The enabled set belongs to the whole process; without the lock, two callers' choices could
    // interleave into a mix of both.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const AravisInterfaces& api = instance();
    if (!api.m_count) {
        why = QStringLiteral("Aravis (libaravis-0.8) is not installed.");
        return QelVideo::SourceMissing;
    }
    QStringList known;
    for (unsigned i = 0; i < api.m_count(); ++i)
        known << QString::fromUtf8(api.m_id(i));
    // All names are checked before anything is switched, so an unknown one leaves the interfaces
    // as they were.
    for (const QString& name : wanted)
        if (!known.contains(name, Qt::CaseInsensitive)) {
            why = QStringLiteral("Aravis has no interface \"%1\"; it has %2.")
                      .arg(name, known.join(QStringLiteral(", ")));
            return QelVideo::ConfigInvalid;
        }
    // Goes through the library's own ids, so its spelling is passed on whatever case the caller
    // used. An empty list disables them all.
    for (const QString& id : known) {
        const QByteArray utf8 = id.toUtf8();
        (wanted.contains(id, Qt::CaseInsensitive) ? api.m_enable : api.m_disable)(utf8.constData());
    }
    return QelVideo::Ok;
}

QString AravisInterfaces::pixelFormat(GstElement* source)
{
    const AravisInterfaces& api = instance();
    // The type is checked first because g_object_get below writes the value through a GObject
    // pointer.
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(source), "camera");
    if (!api.m_pixelFormat || !spec || !G_TYPE_IS_OBJECT(spec->value_type))
        return {};
    GObject* camera = nullptr;
    // Returns a new reference, which is released at the end.
    g_object_get(source, "camera", &camera, nullptr);
    if (!camera)
        return {};
    GError* error = nullptr;
    const char* format = api.m_pixelFormat(camera, &error);
    // Copied before the camera is released, as the text may not outlive it. An error gives an
    // empty name.
    QString name = format && !error ? QString::fromUtf8(format) : QString();
    if (error)
        g_error_free(error);
    g_object_unref(camera);
    return name;
}

const AravisInterfaces& AravisInterfaces::instance()
{
    static const AravisInterfaces api;
    return api;
}

AravisInterfaces::AravisInterfaces()
{
    // Never closed: the camera element keeps using the library.
    void* lib = dlopen("libaravis-0.8.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!lib)
        return;
    m_id = reinterpret_cast<const char* (*)(unsigned)>(dlsym(lib, "arv_get_interface_id"));
    m_enable = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "arv_enable_interface"));
    m_disable = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "arv_disable_interface"));
    m_pixelFormat =
        reinterpret_cast<const char* (*)(gpointer, GError**)>(dlsym(lib, "arv_camera_get_pixel_format_as_string"));
    auto count = reinterpret_cast<unsigned (*)()>(dlsym(lib, "arv_get_n_interfaces"));
    // Set only when the other three are found, so testing m_count alone vouches for all four. The
    // pixel format call is left out and tested where it is used.
    if (m_id && m_enable && m_disable)
        m_count = count;
}

}  // namespace qel::video
