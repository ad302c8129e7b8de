// GIO's headers pull in GLib, whose structures have members named "signals", a word Qt defines.
#undef signals
#include <gio/gio.h>
#define signals Q_SIGNALS

#include "GnomeInputSources.h"

namespace orvix {

namespace {

QList<GnomeInputSources::Source> gnomeInputSourceList(GSettings* settings, const char* key)
{
    QList<GnomeInputSources::Source> sources;
    GVariant* value = g_settings_get_value(settings, key);
    GVariantIter iterator;
    g_variant_iter_init(&iterator, value);
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    while (g_variant_iter_next(&iterator, "(&s&s)", &type, &id))
        sources.append({QByteArray(type), QByteArray(id)});
    g_variant_unref(value);
    return sources;
}

} // namespace

std::optional<quint32> GnomeInputSources::activeGroupOf(const QList<Source>& sources, const QList<Source>& mostRecent)
{
    // GNOME Shell keeps at most four layouts to a keymap: a source's group is its place within its four.
    constexpr qsizetype layoutsPerKeymap = 4;
    if (sources.isEmpty())
        return std::nullopt;
    for (const Source& source : sources) {
        if (source.type != "xkb")
            return std::nullopt;
    }
    Source current = sources.first();
    for (const Source& recent : mostRecent) {
        if (sources.contains(recent)) {
            current = recent;
            break;
        }
    }
    return quint32(sources.indexOf(current) % layoutsPerKeymap);
}

std::optional<quint32> GnomeInputSources::activeGroup()
{
    constexpr const char* schemaId = "org.gnome.desktop.input-sources";
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
    GSettingsSchema* schema = schemas ? g_settings_schema_source_lookup(schemas, schemaId, TRUE) : nullptr;
    if (!schema)
        return std::nullopt;
    const bool complete
        = g_settings_schema_has_key(schema, "sources") && g_settings_schema_has_key(schema, "mru-sources");
    g_settings_schema_unref(schema);
    if (!complete)
        return std::nullopt;
    GSettings* settings = g_settings_new(schemaId);
    const std::optional<quint32> group
        = activeGroupOf(gnomeInputSourceList(settings, "sources"), gnomeInputSourceList(settings, "mru-sources"));
    g_object_unref(settings);
    return group;
}

} // namespace orvix
