#pragma once

#include "RawEnum.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QUuid>

// The assistant's conversations: a transcript's questions (kind
// transcriptAssistant, linked to the transcript) and the threads of the
// assistant chat (generalAssistant, with their scope and pin state as
// AssistantChatSessionMetadata JSON in metadataJson).
//
// Appending a message: take session->nextSequence(), make the message with
// the session, then set the session's lastMessageAt and updatedAt to the
// message's createdAt, insert and save. Both records compare and hash by the
// store's identity; `id` is the identity in lists.

namespace orvix {

class Transcript;
class ConversationSession;

class ConversationMessageRole {
public:
    enum Value { system, user, assistant, tool };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{system, u"system"}, {user, u"user"}, {assistant, u"assistant"}, {tool, u"tool"}};
    ORVIX_RAW_ENUM(ConversationMessageRole)
};

class ConversationSessionKind {
public:
    enum Value { transcriptAssistant, generalAssistant };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[]
        = {{transcriptAssistant, u"transcriptAssistant"}, {generalAssistant, u"generalAssistant"}};
    ORVIX_RAW_ENUM(ConversationSessionKind)
};

class ConversationMessage : public store::Model<ConversationMessage> {
    ORVIX_MODEL(ConversationMessage)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(ConversationMessageRole, role, setRole, ConversationMessageRole::user)
    ORVIX_ATTRIBUTE(QString, content, setContent, QString())
    ORVIX_ATTRIBUTE(qint64, sequence, setSequence, 0)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QString>, modelId, setModelId, std::nullopt)
    ORVIX_ATTRIBUTE(std::optional<QString>, providerId, setProviderId, std::nullopt)
    ORVIX_ATTRIBUTE(std::optional<QString>, errorMessage, setErrorMessage, std::nullopt)
    ORVIX_TO_ONE(ConversationSession, session, setSession)

    // A new message with a fresh id, in no store; giving a session lists the
    // message in the session's messages.
    static std::shared_ptr<ConversationMessage> make(ConversationMessageRole role, const QString& content,
        qint64 sequence, const QDateTime& createdAt, const std::optional<QString>& modelId,
        const std::optional<QString>& providerId, const std::optional<QString>& errorMessage,
        const std::shared_ptr<ConversationSession>& session);

    bool operator==(const ConversationMessage& other) const { return persistentModelID() == other.persistentModelID(); }
};

class ConversationSession : public store::Model<ConversationSession> {
    ORVIX_MODEL(ConversationSession)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(ConversationSessionKind, kind, setKind, ConversationSessionKind::transcriptAssistant)
    ORVIX_ATTRIBUTE(std::optional<QString>, title, setTitle, std::nullopt)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, updatedAt, setUpdatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, lastMessageAt, setLastMessageAt, std::nullopt)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, metadataJson, setMetadataJson, std::nullopt)
    ORVIX_TO_ONE(Transcript, transcript, setTranscript)
    ORVIX_TO_MANY(ConversationMessage, messages, setMessages, .deleteRule = DeleteRule::cascade, .inverse = "session")

    // A new conversation with a fresh id, in no store, without messages or
    // metadata; giving a transcript lists it in the transcript's conversations.
    static std::shared_ptr<ConversationSession> make(ConversationSessionKind kind, const std::optional<QString>& title,
        const std::shared_ptr<Transcript>& transcript, const QDateTime& createdAt, const QDateTime& updatedAt);

    // The messages by sequence, then by createdAt, otherwise in list order;
    // a copy, made afresh on every read.
    QList<std::shared_ptr<ConversationMessage>> sortedMessages() const;
    // One more than the largest sequence present, 0 without messages: numbers
    // freed by deleted messages are reused only when they were the largest.
    qint64 nextSequence() const;
    void touch() { setUpdatedAt(QDateTime::currentDateTimeUtc()); }

    bool operator==(const ConversationSession& other) const { return persistentModelID() == other.persistentModelID(); }
};

inline size_t qHash(const ConversationMessage& message, size_t seed = 0)
{
    return store::qHash(message.persistentModelID(), seed);
}
inline size_t qHash(const ConversationSession& session, size_t seed = 0)
{
    return store::qHash(session.persistentModelID(), seed);
}

} // namespace orvix
