#pragma once

#include "logging/AppLogger.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace orvix {

class DefaultsAccess;

// Remembers, per application (and optionally per website in a browser), the
// transcription mode last chosen there. The mapping lives whole in settings
// under "contextToModeMapping": context key → mode identifier text.
class TranscriptionModeContextService {
public:
    static constexpr const char* mappingKey = "contextToModeMapping";

    explicit TranscriptionModeContextService(DefaultsAccess& defaults);

    std::optional<QUuid> getLastUsedMode(const QString& bundleId, const std::optional<QString>& domain = std::nullopt);
    // The same lookup without its notes in the log, for a question asked every time a view redraws; an invalid
    // mapping is still reported and cleared.
    std::optional<QUuid> lastUsedModeQuietly(
        const QString& bundleId, const std::optional<QString>& domain = std::nullopt);
    void saveLastUsedMode(
        const QUuid& modeId, const QString& bundleId, const std::optional<QString>& domain = std::nullopt);
    void clearLastUsedMode(const QString& bundleId, const std::optional<QString>& domain = std::nullopt);
    QHash<QString, QString> getAllContextModes() const;
    void clearAllContextModes();
    int mappingCount() const { return int(getAllContextModes().size()); }

    struct ContextKey {
        QString bundleId;
        std::optional<QString> domain;
        bool operator==(const ContextKey&) const = default;
    };
    static ContextKey parseContextKey(const QString& key);
    static QString contextKey(const QString& bundleId, const std::optional<QString>& domain);
    static const QSet<QString>& browserBundleIds();
    static bool isBrowserApp(const QString& bundleId) { return browserBundleIds().contains(bundleId); }

private:
    void write(const QHash<QString, QString>& mapping);
    std::optional<QUuid> lookUp(const QString& bundleId, const std::optional<QString>& domain, bool logFindings);

    DefaultsAccess& m_defaults;
    Logger m_log{QStringLiteral("TranscriptionModeContextService")};
};

} // namespace orvix
