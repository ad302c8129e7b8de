/*
 * Maps each kind of tool result item to the one reference type that answers cite, choosing the
 * excerpt and filling absent names, and holds the hash and JSON text helpers of these records.
 */
#include "assistant/AssistantChatToolRecords.h"

namespace orvix {

QString AssistantChatSourceReference::id() const
{
    return transcriptId.toString(QUuid::WithoutBraces).toUpper() + u'-' + sourceVariant;
}

AssistantChatSourceReference AssistantChatMeetingListItem::sourceReference() const
{
    // Meetings have no mode name, so the meeting type stands in for it, or "Meeting" when there is
    // none.
    return {transcriptId, title, meetingTypeName.value_or(QStringLiteral("Meeting")), createdAt, sourceVariant,
        summary.value_or(QString())};
}

AssistantChatSourceReference AssistantChatTranscriptListItem::sourceReference() const
{
    return {transcriptId, title, modeName, createdAt, sourceVariant, summary.value_or(QString())};
}

AssistantChatSourceReference AssistantChatMeetingDetail::sourceReference() const
{
    // Notes come before the transcript, and the excerpt is empty when both are absent. Only
    // absence triggers the fallback: notes present but empty give an empty excerpt.
    return {transcriptId, title, meetingTypeName.value_or(QStringLiteral("Meeting")), createdAt, sourceVariant,
        notesMarkdown.value_or(transcriptText.value_or(QString()))};
}

AssistantChatSourceReference AssistantChatTranscriptDetail::sourceReference() const
{
    return {transcriptId, title, modeName, createdAt, sourceVariant,
        processedText.value_or(transcriptText.value_or(QString()))};
}

AssistantChatSourceReference AssistantChatSearchResult::sourceReference() const
{
    return {transcriptId, title, modeName, createdAt, sourceVariant, excerpt};
}

size_t qHash(const AssistantChatToolHistoryMessage& message, size_t seed)
{
    // Presence is hashed beside the value, so an absent name and an empty one, which compare
    // unequal, feed different input to the hash.
    seed = qHashMulti(seed, message.role.rawValue(), message.content, message.name.has_value(),
        message.name.value_or(QString()), message.toolCallId.has_value(), message.toolCallId.value_or(QString()),
        message.toolCalls.has_value());
    if (message.toolCalls) {
        for (const DirectToolCall& call : *message.toolCalls)
            seed = qHash(call, seed);
    }
    return seed;
}

QString writeToolResultJSON(const QJsonValue& value)
{
    // "/" can only occur inside strings, so escaping it everywhere in the text changes no structure.
    return QString::fromUtf8(serializeJson(value)).replace(u'/', QStringLiteral("\\/"));
}

} // namespace orvix
