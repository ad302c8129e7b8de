/*
 * Gathers the sources behind an assistant answer and reduces them to a short list for display.
 * Collected references are kept one per id, then sorted newest first and thinned out by transcript
 * and by title and day. Sorting comes before thinning, so the newest of several similar references
 * survives.
 */
#include "assistant/AssistantChatCitations.h"

#include "UnicodeText.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace orvix {

QString normalizedDisplayTitle(const QString& title)
{
    // The Unicode option lets \s match spaces beyond ASCII, such as a no-break space. "  Weekly \n
    // Sync " becomes "weekly sync".
    static const QRegularExpression whitespaceRuns(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = unicode::trimmed(title);
    text.replace(whitespaceRuns, QStringLiteral(" "));
    return text.toLower();
}

namespace {
QString displayKey(const AssistantChatSourceReference& reference)
{
    // Whole UTC days since 1970, truncated toward zero.
    const qint64 day = reference.createdAt.toSecsSinceEpoch() / 86400;
    // "Sync" created at second 90000 gives "sync|1", as 90000 / 86400 is 1.
    return normalizedDisplayTitle(reference.transcriptTitle) + u'|' + QString::number(day);
}
} // namespace

QList<AssistantChatSourceReference> deduplicatedForAssistantDisplay(
    const QList<AssistantChatSourceReference>& references, int maxCount)
{
    QList<AssistantChatSourceReference> result;
    if (maxCount < 1)
        return result;
    result.reserve(maxCount);
    QSet<QUuid> seenTranscripts;
    QSet<QString> seenKeys;
    for (const AssistantChatSourceReference& reference : references) {
        const QString key = displayKey(reference);
        if (seenTranscripts.contains(reference.transcriptId))
            continue;
        // Marked before the title check, so a transcript dropped for its title stays out even if a
        // later reference to it has another title.
        seenTranscripts.insert(reference.transcriptId);
        if (seenKeys.contains(key))
            continue;
        seenKeys.insert(key);
        result.append(reference);
        if (result.size() == maxCount)
            break;
    }
    return result;
}

void AssistantChatSourceCollector::collect(const QList<AssistantChatSourceReference>& references)
{
    for (const AssistantChatSourceReference& reference : references) {
        const QString id = reference.id();
        const auto found = m_positionById.constFind(id);
        if (found != m_positionById.cend()) {
            // Replaces in place, so the positions stored for other ids stay valid.
            m_references[*found] = reference;
        } else {
            m_positionById.insert(id, m_references.size());
            m_references.append(reference);
        }
    }
}

QList<AssistantChatSourceReference> AssistantChatSourceCollector::finishedCitations() const
{
    QList<AssistantChatSourceReference> ordered = m_references;
    // Stable, so references with equal date and title keep the order in which their ids were first
    // collected.
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const AssistantChatSourceReference& a, const AssistantChatSourceReference& b) {
            if (a.createdAt != b.createdAt)
                return a.createdAt > b.createdAt;
            return unicode::localizedCaseInsensitiveCompare(a.transcriptTitle, b.transcriptTitle) < 0;
        });
    return deduplicatedForAssistantDisplay(ordered, AssistantChatSourceReference::defaultDisplayLimit);
}

} // namespace orvix
