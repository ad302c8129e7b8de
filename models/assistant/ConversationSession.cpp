/*
 * Creates conversation records, and numbers and orders the messages of a session. The factories
 * only fill a new object through its setters; inserting and saving are left to the caller.
 * nextSequence() reserves nothing: two calls with no message added in between return the same
 * number.
 */
#include "assistant/ConversationSession.h"

#include "transcripts/Transcript.h"

#include <algorithm>

namespace orvix {

std::shared_ptr<ConversationMessage> ConversationMessage::make(ConversationMessageRole role, const QString& content,
    qint64 sequence, const QDateTime& createdAt, const std::optional<QString>& modelId,
    const std::optional<QString>& providerId, const std::optional<QString>& errorMessage,
    const std::shared_ptr<ConversationSession>& session)
{
    auto message = std::make_shared<ConversationMessage>();
    message->setId(QUuid::createUuid());
    message->setRole(role);
    message->setContent(content);
    message->setSequence(sequence);
    message->setCreatedAt(createdAt);
    message->setModelId(modelId);
    message->setProviderId(providerId);
    message->setErrorMessage(errorMessage);
    // Linked last, so the message already has its sequence and content when it appears in the
    // session's messages.
    message->setSession(session);
    return message;
}

std::shared_ptr<ConversationSession> ConversationSession::make(ConversationSessionKind kind,
    const std::optional<QString>& title, const std::shared_ptr<Transcript>& transcript, const QDateTime& createdAt,
    const QDateTime& updatedAt)
{
    auto session = std::make_shared<ConversationSession>();
    session->setId(QUuid::createUuid());
    session->setKind(kind);
    session->setTitle(title);
    session->setTranscript(transcript);
    session->setCreatedAt(createdAt);
    session->setUpdatedAt(updatedAt);
    return session;
}

QList<std::shared_ptr<ConversationMessage>> ConversationSession::sortedMessages() const
{
    auto sorted = messages();
    // Creation time only breaks ties: sequences 1 (10:05), 0 (10:07), 1 (10:01) come out as 0, 1
    // (10:01), 1 (10:05).
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        const qint64 sa = a->sequence(), sb = b->sequence();
        if (sa != sb)
            return sa < sb;
        return a->createdAt() < b->createdAt();
    });
    return sorted;
}

qint64 ConversationSession::nextSequence() const
{
    const auto list = messages();
    if (list.isEmpty())
        return 0;
    // Works from the largest number, not the count: with 0 and 2 left after a deletion the result
    // is 3, while the list's size, 2, would repeat an existing number.
    qint64 largest = list.first()->sequence();
    for (const auto& message : list)
        largest = std::max(largest, message->sequence());
    return largest + 1;
}

ORVIX_DEFINE_MODEL(ConversationMessage)
ORVIX_DEFINE_MODEL(ConversationSession)

} // namespace orvix
