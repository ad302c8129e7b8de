/*
 * Keeps one settings entry that maps an application, or an application plus a website domain, to
 * the identifier of the mode last used there. Saving and clearing read the whole mapping, change
 * it and write it back, so they go through the same key builder and the same filter on stored
 * values. Lookups share one routine that can also write, because it removes an entry whose
 * identifier does not parse.
 */
#include "transcription/TranscriptionModeContextService.h"

#include "settings/defaults/UserDefaults.h"

#include <QVariantMap>

namespace orvix {

TranscriptionModeContextService::TranscriptionModeContextService(DefaultsAccess& defaults) : m_defaults(defaults)
{
    m_log.debug(QStringLiteral("🎯 TranscriptionModeContextService initialized"));
}

QString TranscriptionModeContextService::contextKey(const QString& bundleId, const std::optional<QString>& domain)
{
    // "com.apple.Safari" with "example.org" gives "com.apple.Safari|example.org". An empty domain
    // gives the same key as none, so both reach the same entry.
    return (domain && !domain->isEmpty()) ? bundleId + u'|' + *domain : bundleId;
}

TranscriptionModeContextService::ContextKey TranscriptionModeContextService::parseContextKey(const QString& key)
{
    // Splits at the first bar, so later bars stay in the domain: "a|b|c" becomes "a" and "b|c".
    const qsizetype bar = key.indexOf(u'|');
    if (bar < 0)
        return {key, std::nullopt};
    const QString first = key.left(bar), rest = key.mid(bar + 1);
    if (first.isEmpty())
        return {rest, std::nullopt}; // the empty piece is dropped
    // A trailing bar leaves no domain, so "a|" parses like "a".
    return {first, rest.isEmpty() ? std::nullopt : std::optional(rest)};
}

const QSet<QString>& TranscriptionModeContextService::browserBundleIds()
{
    // Membership is an exact, case-sensitive match; a browser build with another identifier counts
    // as an ordinary application.
    static const QSet<QString> ids{
        QStringLiteral("com.apple.Safari"),
        QStringLiteral("com.google.Chrome"),
        QStringLiteral("com.google.Chrome.beta"),
        QStringLiteral("com.google.Chrome.dev"),
        QStringLiteral("com.google.Chrome.canary"),
        QStringLiteral("org.mozilla.firefox"),
        QStringLiteral("com.microsoft.edgemac"),
        QStringLiteral("com.brave.Browser"),
        QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.vivaldi.browser"),
    };
    return ids;
}

QHash<QString, QString> TranscriptionModeContextService::getAllContextModes() const
{
    QHash<QString, QString> mapping;
    // A setting that is missing or not a map converts to an empty map, which reads as no modes
    // remembered.
    const QVariantMap stored = m_defaults.object(QLatin1StringView(mappingKey)).toMap();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // Entries that are not text are skipped. As saving and clearing write back what this
        // method returned, such entries disappear from settings at the next write.
        if (it.value().typeId() == QMetaType::QString)
            mapping.insert(it.key(), it.value().toString());
    }
    return mapping;
}

void TranscriptionModeContextService::write(const QHash<QString, QString>& mapping)
{
    // Replaces the stored value as a whole, so callers must pass each entry they want to keep.
    QVariantMap stored;
    for (auto it = mapping.begin(); it != mapping.end(); ++it)
        stored.insert(it.key(), it.value());
    m_defaults.setObject(QString::fromLatin1(mappingKey), stored);
}

std::optional<QUuid> TranscriptionModeContextService::getLastUsedMode(
    const QString& bundleId, const std::optional<QString>& domain)
{
    return lookUp(bundleId, domain, true);
}

std::optional<QUuid> TranscriptionModeContextService::lastUsedModeQuietly(
    const QString& bundleId, const std::optional<QString>& domain)
{
    return lookUp(bundleId, domain, false);
}

// Not const, because a damaged entry is removed during the lookup. The flag silences the ordinary
// notes, not the error below.
std::optional<QUuid> TranscriptionModeContextService::lookUp(
    const QString& bundleId, const std::optional<QString>& domain, bool logFindings)
{
    const QString key = contextKey(bundleId, domain);
    const QHash<QString, QString> mapping = getAllContextModes();
    if (!mapping.contains(key)) {
        if (logFindings)
            m_log.debug(QStringLiteral("No last used mode found for context: '%1'").arg(key));
        return std::nullopt;
    }
    const QString stored = mapping.value(key);
    const QUuid id = QUuid::fromString(stored);
    // fromString returns a null id for text it cannot parse, so this test catches malformed
    // entries.
    if (id.isNull()) {
        m_log.error(QStringLiteral("Invalid UUID string in context mapping for key '%1': '%2'").arg(key, stored));
        // With the entry gone, the next lookup takes the not-found path, so a view asking on each
        // redraw does not log the same error again.
        clearLastUsedMode(bundleId, domain);
        return std::nullopt;
    }
    if (logFindings)
        m_log.info(QStringLiteral("Found last used mode for context '%1': %2")
                       .arg(key, id.toString(QUuid::WithoutBraces).toUpper()));
    return id;
}

void TranscriptionModeContextService::saveLastUsedMode(
    const QUuid& modeId, const QString& bundleId, const std::optional<QString>& domain)
{
    const QString key = contextKey(bundleId, domain);
    QHash<QString, QString> mapping = getAllContextModes();
    const QString text = modeId.toString(QUuid::WithoutBraces).toUpper();
    // Replaces an earlier mode under the same key, so a context holds one mode at a time.
    mapping.insert(key, text);
    write(mapping);
    m_log.info(QStringLiteral("Saved last used mode for context '%1': %2").arg(key, text));
}

void TranscriptionModeContextService::clearLastUsedMode(const QString& bundleId, const std::optional<QString>& domain)
{
    const QString key = contextKey(bundleId, domain);
    QHash<QString, QString> mapping = getAllContextModes();
    // Removing an absent key changes nothing, yet the mapping is still written and the clearing
    // logged.
    mapping.remove(key);
    write(mapping);
    m_log.info(QStringLiteral("Cleared last used mode for context: '%1'").arg(key));
}

void TranscriptionModeContextService::clearAllContextModes()
{
    write({});
    m_log.info(QStringLiteral("Cleared all context-to-mode mappings"));
}

} // namespace orvix
