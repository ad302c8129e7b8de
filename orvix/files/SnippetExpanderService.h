#pragma once

#include "logging/AppLogger.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

namespace orvix {

class TextReplacement;
namespace store {
class ModelContainer;
class ModelContext;
} // namespace store

// Applies the user's enabled text replacements to finished text, each in its display order on the output of
// the one before. The enabled records are read from the caller's context and kept until a save touches a
// replacement (or a week has passed); a kept record that was edited, switched off or deleted meanwhile takes
// effect at once, as it now is. It lives on the main thread, as do its callers.
class SnippetExpanderService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    static constexpr double cacheValidityDuration = 604800;

    explicit SnippetExpanderService(store::ModelContainer& container, Clock now = {}, QObject* parent = nullptr);

    QString applyReplacements(const QString& text, store::ModelContext& context);
    // The enabled records in application order, cached or fresh; empty when the store cannot be read.
    QList<std::shared_ptr<TextReplacement>> fetchEnabledReplacements(store::ModelContext& context);

    const QList<std::shared_ptr<TextReplacement>>& cachedReplacements() const { return m_cachedReplacements; }
    QDateTime lastCacheUpdate() const { return m_lastCacheUpdate; }

private:
    Clock m_now;
    QList<std::shared_ptr<TextReplacement>> m_cachedReplacements;
    QDateTime m_lastCacheUpdate;
    Logger m_log{QStringLiteral("SnippetExpanderService")};
};

} // namespace orvix
