#include "video/ChainPolicy.h"

#include "video/GStreamer.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace qel::video {
namespace {

// The path only ever becomes a property value.
void resolveLocation(const GValue* item, gpointer folder)
{
    GObject* element = G_OBJECT(g_value_get_object(item));
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "location");
    constexpr auto readWrite = GParamFlags(G_PARAM_READABLE | G_PARAM_WRITABLE);
    if (!spec || spec->value_type != G_TYPE_STRING || (spec->flags & readWrite) != readWrite)
        return;
    gchar* raw = nullptr;
    g_object_get(element, "location", &raw, nullptr);
    const QString location = raw ? QFile::decodeName(raw) : QString();
    g_free(raw);
    if (location.isEmpty() || location.contains(QLatin1String("://")) || QDir::isAbsolutePath(location))
        return;
    const QString absolute = QDir(*static_cast<const QString*>(folder)).filePath(location);
    g_object_set(element, "location", QFile::encodeName(absolute).constData(), nullptr);
}

// Whether the element consumes what it gets without passing it on: a file, the network, the
// screen. Such an element in a branch of the chain would write or send every frame. Sinks
// are flagged (every base sink is), their class says so, or they
// take input and have no output at all (sink bins that make their children later).
bool isSink(GstElement* element)
{
    // A bin is flagged as soon as it holds a sink; the search finds that sink itself.
    if (GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK) && !GST_IS_BIN(element))
        return true;
    GstElementFactory* factory = gst_element_get_factory(element);
    if (!factory)
        return false;
    const char* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
    if (klass && std::strstr(klass, "Sink"))
        return true;
    bool input = false;
    bool output = false;
    for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t; t = t->next) {
        const auto* pad = static_cast<const GstStaticPadTemplate*>(t->data);
        (pad->direction == GST_PAD_SRC ? output : input) = true;
    }
    return input && !output;
}

// Elements that make their outputs once they know their stream (a network camera's source, a
// demuxer): the elements after them are linked only then.
bool makesOutputsLater(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    for (const GList* t = factory ? gst_element_factory_get_static_pad_templates(factory) : nullptr; t; t = t->next) {
        const auto* pad = static_cast<const GstStaticPadTemplate*>(t->data);
        if (pad->direction == GST_PAD_SRC && pad->presence == GST_PAD_SOMETIMES)
            return true;
    }
    return false;
}

// The first element at any depth of the bin that matches, by name and factory; empty when
// there is none.
QString firstElement(GstBin* bin, bool (*matches)(GstElement*))
{
    QString found;
    GstIterator* it = gst_bin_iterate_recurse(bin);
    GValue item = G_VALUE_INIT;
    bool more = true;
    while (more && found.isEmpty())
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            if (matches(element)) {
                GstElementFactory* factory = gst_element_get_factory(element);
                found = QStringLiteral("\"%1\" (%2)")
                            .arg(QString::fromUtf8(GST_ELEMENT_NAME(element)),
                                 factory ? QString::fromUtf8(gst_plugin_feature_get_name(factory)) : QString());
            }
            g_value_reset(&item);
            break;
        }
        case GST_ITERATOR_RESYNC: gst_iterator_resync(it); break;
        default: more = false;
        }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

}  // namespace

QelVideo::Status ChainPolicy::check(GstBin* chain, const QString& source, QString& why)
{
    // Refused while nothing has been opened yet: a sink opens its file or socket on its way
    // to the paused state.
    const QString inside = firstElement(chain, isSink);
    if (!inside.isEmpty()) {
        why = QStringLiteral("Video/Source %1 holds the sink %2; a chain may only deliver video, never "
                             "write it to a file or send it anywhere.")
                  .arg(quoted(source), inside);
        return QelVideo::ConfigInvalid;
    }
    // A free input is waiting for a link that is made later, or it is a chain that does not
    // start with a source.
    const Pad out(gst_element_get_static_pad(GST_ELEMENT(chain), "src"));
    const Pad in(gst_element_get_static_pad(GST_ELEMENT(chain), "sink"));
    if (!out || (in && firstElement(chain, makesOutputsLater).isEmpty())) {
        why = QStringLiteral("Video/Source %1 must be a chain of elements that starts with a source and "
                             "ends in a free video output.")
                  .arg(quoted(source));
        return QelVideo::ConfigInvalid;
    }
    return QelVideo::Ok;
}

void ChainPolicy::resolveLocations(GstBin* chain, const QString& folder)
{
    GstIterator* it = gst_bin_iterate_recurse(chain);
    QString copy = folder;
    gst_iterator_foreach(it, resolveLocation, &copy);
    gst_iterator_free(it);
}

QString ChainPolicy::quoted(const QString& source)
{
    constexpr qsizetype shown = 200;
    return QStringLiteral("\"%1\"").arg(source.size() > shown ? source.left(shown) + QStringLiteral("...") : source);
}

}  // namespace qel::video
