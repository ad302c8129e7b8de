#pragma once

#include "assistant/AssistantChatToolRecords.h"

#include <QHash>
#include <QList>

namespace orvix {

// The title as two references are compared for display: trimmed, inner white space as one space, lower case.
QString normalizedDisplayTitle(const QString& title);

// The references in input order, at most one per transcript and one per normalised title and UTC day, and
// at most maxCount of them. Applying it to its own output changes nothing.
QList<AssistantChatSourceReference> deduplicatedForAssistantDisplay(
    const QList<AssistantChatSourceReference>& references, int maxCount);

// The references an answer gathers from its tool calls: the latest reference per id wins, and the first
// collection of an id fixes its place, so a transcript's cited text is chosen the same way every time.
class AssistantChatSourceCollector {
public:
    void collect(const QList<AssistantChatSourceReference>& references);
    // Newest first (equal dates by title, in the current locale, ignoring case), then de-duplicated for display.
    QList<AssistantChatSourceReference> finishedCitations() const;
    qsizetype size() const { return m_references.size(); }

private:
    QList<AssistantChatSourceReference> m_references;
    QHash<QString, qsizetype> m_positionById;
};

} // namespace orvix
