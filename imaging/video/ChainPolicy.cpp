#include "video/ChainPolicy.h"

#include "video/ChainAllowList.h"
#include "video/GStreamer.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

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

QString factoryName(GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    return factory ? QString::fromUtf8(gst_plugin_feature_get_name(factory)) : QString();
}

QString named(GstElement* element)
{
    return QStringLiteral("\"%1\" (%2)").arg(QString::fromUtf8(GST_ELEMENT_NAME(element)), factoryName(element));
}

// A property whose name says that it names a file or a folder, or makes one: such a property
// set on any element but a reading source would write or replace files.
bool namesAFile(const char* property)
{
    static const char* const words[] = {"path",     "location", "template",  "cache",
                                        "download", "dir",      "directory", "folder"};
    for (const QString& word : QString::fromUtf8(property).split(QLatin1Char('-')))
        if (word.startsWith(QLatin1String("file"))
            || std::any_of(std::begin(words), std::end(words), [&](const char* w) { return word == QLatin1String(w); }))
            return true;
    return false;
}

// The sources read the files and addresses their location names.
bool readsItsLocation(const QString& factory, const char* property)
{
    static const char* const readers[] = {"filesrc", "multifilesrc", "rtspsrc", "souphttpsrc"};
    return std::strcmp(property, "location") == 0
           && std::any_of(std::begin(readers), std::end(readers),
                          [&](const char* r) { return factory == QLatin1String(r); });
}

bool hasAncestor(GstElement* element, const char* factory)
{
    for (GstObject* up = GST_OBJECT_PARENT(element); up && GST_IS_ELEMENT(up); up = GST_OBJECT_PARENT(up))
        if (factoryName(GST_ELEMENT(up)) == QLatin1String(factory))
            return true;
    return false;
}

// The walk over an element and everything it holds: the children of bins and the elements
// that element-typed properties hold, at any depth, each once. The first fault ends it.
class Walk {
public:
    explicit Walk(bool added) : m_added(added) {}
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ~Walk()
    {
        for (GstElement* e : m_pending)
            gst_object_unref(e);
    }

    QString refused;

    void run(GstElement* top)
    {
        hold(GST_ELEMENT(gst_object_ref(top)));
        while (!m_pending.empty() && refused.isEmpty()) {
            GstElement* e = m_pending.back();
            m_pending.pop_back();
            if (allowed(e) && fileProperties(e)) {
                elementProperties(e);
                if (GST_IS_BIN(e))
                    forEach(gst_bin_iterate_elements(GST_BIN(e)), [this](gpointer child) {
                        hold(GST_ELEMENT(gst_object_ref(child)));
                        return true;
                    });
            }
            gst_object_unref(e);
        }
    }

private:
    // Takes over a reference to the element.
    void hold(GstElement* e)
    {
        if (m_seen.contains(e)) {
            gst_object_unref(e);
            return;
        }
        m_seen.insert(e);
        m_pending.push_back(e);
    }

    bool allowed(GstElement* e)
    {
        const QString factory = factoryName(e);
        // The bin that the parse makes around the chain has no factory.
        if (factory.isEmpty() && GST_IS_BIN(e))
            return true;
        const ChainAllowList::Entry* entry = factory.isEmpty() ? nullptr : ChainAllowList::find(qPrintable(factory));
        if (entry && (!entry->onlyInside || (m_added && hasAncestor(e, entry->onlyInside))))
            return true;
        refused = QStringLiteral("the element %1 may not be in a camera chain, which only delivers video: it "
                                 "may hold sources, demuxers, parsers, depayloaders, decoders, converters and "
                                 "filters of the list in configs/README, never an element that writes a file "
                                 "or sends anything.")
                      .arg(named(e));
        return false;
    }

    // Left as they are, such properties name no file.
    bool fileProperties(GstElement* e)
    {
        const QString factory = factoryName(e);
        guint count = 0;
        GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(e), &count);
        for (guint i = 0; i < count && refused.isEmpty(); ++i) {
            GParamSpec* spec = specs[i];
            if (!(spec->flags & G_PARAM_WRITABLE) || !(spec->flags & G_PARAM_READABLE) || !namesAFile(spec->name)
                || readsItsLocation(factory, spec->name))
                continue;
            GValue value = G_VALUE_INIT;
            g_value_init(&value, spec->value_type);
            g_object_get_property(G_OBJECT(e), spec->name, &value);
            if (!g_param_value_defaults(spec, &value))
                refused = QStringLiteral("the element %1 may not name a file with its property %2: only "
                                         "filesrc and multifilesrc read the files they name, and no element "
                                         "of a camera chain writes one.")
                              .arg(named(e), QString::fromUtf8(spec->name));
            g_value_unset(&value);
        }
        g_free(specs);
        return refused.isEmpty();
    }

    void elementProperties(GstElement* e)
    {
        guint count = 0;
        GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(e), &count);
        for (guint i = 0; i < count; ++i) {
            GParamSpec* spec = specs[i];
            if (!(spec->flags & G_PARAM_READABLE) || !g_type_is_a(spec->value_type, GST_TYPE_ELEMENT))
                continue;
            GstElement* held = nullptr;
            g_object_get(G_OBJECT(e), spec->name, &held, nullptr);
            if (held)
                hold(held);
        }
        g_free(specs);
    }

    bool m_added;
    QSet<GstElement*> m_seen;
    std::vector<GstElement*> m_pending;  // each holds a reference
};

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

// Whether an input of the element is not linked.
bool hasFreeInput(GstElement* element)
{
    bool free = false;
    forEach(gst_element_iterate_sink_pads(element), [&free](gpointer pad) {
        free = !gst_pad_is_linked(GST_PAD(pad));
        return !free;
    });
    return free;
}

// Whether the test holds for an element at any depth of the bin.
bool anyElement(GstBin* bin, bool (*test)(GstElement*))
{
    bool found = false;
    forEach(gst_bin_iterate_recurse(bin), [&](gpointer element) {
        found = test(GST_ELEMENT(element));
        return !found;
    });
    return found;
}

}  // namespace

QelVideo::Status ChainPolicy::checkText(const QString& source, QString& why)
{
    // As GStreamer's parser reads the text, quoted values included (an element-typed property
    // holds a chain of its own): a word that sets no property names an element, a reference
    // to one or caps, and "(" opens a bin. Quoted values nest only by doubling their escapes,
    // so the length bounds their nesting already.
    int elements = 0;
    int nesting = 0;
    int deepest = 0;
    bool inWord = false;
    bool property = false;
    for (const QChar c : source) {
        const bool separator = c.isSpace() || c == QLatin1Char('!') || c == QLatin1Char('(') || c == QLatin1Char(')')
                               || c == QLatin1Char(',') || c == QLatin1Char('"');
        if (separator) {
            elements += inWord && !property;
            inWord = property = false;
        } else {
            inWord = true;
            property = property || c == QLatin1Char('=');
        }
        if (c == QLatin1Char('(')) {
            ++elements;
            deepest = std::max(deepest, ++nesting);
        } else if (c == QLatin1Char(')')) {
            nesting = std::max(0, nesting - 1);
        }
    }
    elements += inWord && !property;
    if (deepest > MaxNesting) {
        why = QStringLiteral("Video/Source nests bins %1 deep; a camera chain may nest them at most %2 deep.")
                  .arg(deepest)
                  .arg(MaxNesting);
        return QelVideo::ConfigInvalid;
    }
    if (elements > MaxElements) {
        why = QStringLiteral("Video/Source holds %1 elements; a camera chain may hold at most %2.")
                  .arg(elements)
                  .arg(MaxElements);
        return QelVideo::ConfigInvalid;
    }
    return QelVideo::Ok;
}

QelVideo::Status ChainPolicy::check(GstBin* chain, const QString& source, QString& why)
{
    Walk walk(false);
    walk.run(GST_ELEMENT(chain));
    if (!walk.refused.isEmpty()) {
        why = QStringLiteral("Video/Source %1: %2").arg(quoted(source), walk.refused);
        return QelVideo::ConfigInvalid;
    }
    // A free input is waiting for a link that is made later, or it is a chain that does not
    // start with a source.
    if (anyElement(chain, hasFreeInput) && !anyElement(chain, makesOutputsLater)) {
        why = QStringLiteral("Video/Source %1 must be a chain of elements that starts with a source and ends in a "
                             "free video output.")
                  .arg(quoted(source));
        return QelVideo::ConfigInvalid;
    }
    return QelVideo::Ok;
}

QString ChainPolicy::refusedWhenAdded(GstElement* element)
{
    Walk walk(true);
    walk.run(element);
    return walk.refused;
}

void ChainPolicy::resolveLocations(GstBin* chain, const QString& folder)
{
    GstIterator* it = gst_bin_iterate_recurse(chain);
    QString copy = folder;
    gst_iterator_foreach(it, resolveLocation, &copy);
    gst_iterator_free(it);
}

namespace {

QString cut(const QString& text, qsizetype kept)
{
    if (text.size() <= 2 * kept + 30)
        return text;
    return QStringLiteral("%1 ... (%2 characters) ... %3").arg(text.left(kept)).arg(text.size()).arg(text.right(kept));
}

}  // namespace

QString ChainPolicy::shortened(const QString& message)
{
    return cut(message, 200);
}

QString ChainPolicy::quoted(const QString& source)
{
    return QStringLiteral("\"%1\"").arg(cut(source, 40));
}

}  // namespace qel::video
