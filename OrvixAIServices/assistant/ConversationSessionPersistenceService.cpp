/*
 * Looks up, creates and extends assistant conversations in the store through a context the caller
 * passes in. A transcript's chat is found again by fetchSession and made only when that finds
 * none, while a general chat is made anew on each call. appendMessage also moves the session's
 * updatedAt, which is the value fetchSession ranks by.
 */
#include "assistant/ConversationSessionPersistenceService.h"

#include "transcripts/Transcript.h"

#include <algorithm>

namespace orvix::ConversationSessionPersistenceService {

namespace {
void saveIfChanged(store::ModelContext& context)
{
    if (context.hasChanges())
        context.save();
}
} // namespace

std::shared_ptr<ConversationSession> fetchSession(
    const QUuid& transcriptId, ConversationSessionKind kind, store::ModelContext& context)
{
    QList<std::shared_ptr<ConversationSession>> matching;
    // Reads the stored sessions and filters them in memory. A session without a transcript, such
    // as a general chat, can match no id and is passed over.
    for (const auto& session : context.fetch<ConversationSession>()) {
        if (session->kind() != kind)
            continue;
        const auto transcript = session->transcript();
        if (transcript && transcript->id() == transcriptId)
            matching.append(session);
    }
    // Newest first. Of two sessions both updated at 10:00, one created at 9:00 and one at 9:30,
    // the second wins.
    std::stable_sort(matching.begin(), matching.end(), [](const auto& a, const auto& b) {
        if (a->updatedAt() != b->updatedAt())
            return a->updatedAt() > b->updatedAt();
        return a->createdAt() > b->createdAt();
    });
    return matching.isEmpty() ? nullptr : matching.first();
}

std::shared_ptr<ConversationSession> fetchOrCreateTranscriptSession(
    const std::shared_ptr<Transcript>& transcript, store::ModelContext& context)
{
    // The transcript must not be null, as its id is read at once. A session found is returned
    // untouched, so its title stays what it was when created, even if the transcript has been
    // renamed since.
    if (auto found = fetchSession(transcript->id(), ConversationSessionKind::transcriptAssistant, context))
        return found;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto session = ConversationSession::make(
        ConversationSessionKind::transcriptAssistant, transcript->name(), transcript, now, now);
    context.insert(session);
    saveIfChanged(context);
    return session;
}

std::shared_ptr<ConversationSession> createGeneralSession(const AssistantChatScope& scope, store::ModelContext& context)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto session = ConversationSession::make(
        ConversationSessionKind::generalAssistant, QStringLiteral("New Chat"), nullptr, now, now);
    AssistantChatSessionMetadata metadata;
    metadata.scope = scope;
    metadata.isPinned = false;
    // The scope goes in before the one save, so a stored session always carries it.
    session->setMetadataJson(encodeJson(metadata));
    context.insert(session);
    context.save();
    return session;
}

std::shared_ptr<ConversationMessage> appendMessage(ConversationMessageRole role, const QString& content,
    const std::optional<QString>& modelId, const std::optional<QString>& providerId,
    const std::optional<QString>& errorMessage, const std::shared_ptr<ConversationSession>& session,
    store::ModelContext& context)
{
    // The sequence is taken before the new message is made for this session, so the message itself
    // cannot count towards its own number.
    const qint64 sequence = session->nextSequence();
    const QDateTime createdAt = QDateTime::currentDateTimeUtc();
    auto message
        = ConversationMessage::make(role, content, sequence, createdAt, modelId, providerId, errorMessage, session);
    // The message and both session times share one timestamp, so the session's last activity
    // equals its newest message exactly.
    session->setLastMessageAt(createdAt);
    session->setUpdatedAt(createdAt);
    context.insert(message);
    saveIfChanged(context);
    return message;
}

} // namespace orvix::ConversationSessionPersistenceService
