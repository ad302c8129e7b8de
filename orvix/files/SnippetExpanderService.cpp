/*
 * Passes text through the enabled replacement records and keeps the list of them between calls.
 * applyReplacements gets the list from fetchEnabledReplacements, which goes to the store when the
 * kept list is empty or too old. The list and the time it was filled are reset together by the
 * container's didSave signal, so the next call after such a save reads the store again.
 */
#include "files/SnippetExpanderService.h"

#include "Error.h"
#include "UnicodeText.h"
#include "store/ModelContainer.h"
#include "writing/TextReplacement.h"

#include <QElapsedTimer>

namespace orvix {

SnippetExpanderService::SnippetExpanderService(store::ModelContainer& container, Clock now, QObject* parent)
    : QObject(parent)
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    // A saved change of any replacement (new, re-ordered, edited, deleted) is read at the next use.
    connect(&container, &store::ModelContainer::didSave, this, [this](const store::ModelChanges& changes) {
        if (changes.touches(QStringLiteral("TextReplacement"))) {
            m_cachedReplacements.clear();
            m_lastCacheUpdate = QDateTime();
        }
    });
    m_log.debug(QStringLiteral("✂️ SnippetExpanderService initialized"));
}

QList<std::shared_ptr<TextReplacement>> SnippetExpanderService::fetchEnabledReplacements(store::ModelContext& context)
{
    const QDateTime now = m_now();
    // An empty list does not count as cached, so while nothing is enabled each call queries the
    // store. The limit is given in seconds and compared in milliseconds: 604800 becomes 604800000.
    if (!m_cachedReplacements.isEmpty() && m_lastCacheUpdate.isValid()
        && m_lastCacheUpdate.msecsTo(now) < qint64(cacheValidityDuration * 1000))
        return m_cachedReplacements;
    QList<std::shared_ptr<TextReplacement>> fetched;
    try {
        fetched = context.fetch(store::FetchDescriptor<TextReplacement>{
            TextReplacement::isEnabledKey == true, {{TextReplacement::displayOrderKey, store::SortOrder::forward}}});
    } catch (...) {
        m_log.error(
            QStringLiteral("Failed to fetch text replacements: %1").arg(describeError(std::current_exception())));
        // The kept list and its time stay as they were, so the next call tries the store again.
        return {};
    }
    m_cachedReplacements = fetched;
    m_lastCacheUpdate = m_now();
    m_log.debug(QStringLiteral("Fetched %1 enabled text replacements from database").arg(fetched.size()));
    return fetched;
}

QString SnippetExpanderService::applyReplacements(const QString& text, store::ModelContext& context)
{
    if (text.isEmpty())
        return text;
    QElapsedTimer elapsed;
    elapsed.start();
    // This is a copy of the list, so a save that clears the cache during the loop does not disturb
    // the iteration.
    const auto replacements = fetchEnabledReplacements(context);
    if (replacements.isEmpty()) {
        m_log.debug(QStringLiteral("No enabled replacements found"));
        return text;
    }
    QString result = text;
    qint64 applied = 0;
    for (const auto& replacement : replacements) {
        // A kept record is used as it is now: deleted or switched off since, it does nothing.
        if (replacement->isDeleted() || !replacement->modelContext() || !replacement->isEnabled())
            continue;
        // Length is measured in graphemes. Turning "teh" into "the" changes the text but leaves 3
        // before and after, so it is neither counted nor logged.
        const qsizetype before = unicode::graphemes(result).size();
        result = replacement->applyReplacement(result);
        // Counted by the change of length, as the log has always read.
        if (unicode::graphemes(result).size() != before) {
            ++applied;
            m_log.debug(QStringLiteral("Applied replacement: %1 → %2")
                            .arg(replacement->sourceText(), replacement->targetText()));
        }
    }
    m_log.info(QStringLiteral("Applied %1 text replacements in %2s")
                   .arg(applied)
                   .arg(double(elapsed.nsecsElapsed()) / 1e9, 0, 'f', 3));
    return result;
}

} // namespace orvix
