/*
 * Declares the assistant's conversations as linked store records: a session that owns its
 * messages, and messages that point back to their session. Two enumerations with text values
 * supply a message's role and a session's kind. The session also links to one transcript, whose
 * full type arrives only with the include after both classes.
 */
#pragma once

#include "RawEnum.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QUuid>

// The assistant conversation records as the object store keeps them: stored
// properties and relationships. Their operations belong with the assistant.

namespace orvix {

class Transcript;
// ConversationMessage names its session before that class is defined, so the name has to be
// declared first.
class ConversationSession;

class ConversationMessageRole {
public:
    enum Value { system, user, assistant, tool };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    // Each text is written out apart from its enumerator, so renaming an enumerator leaves its raw
    // value unchanged while the string stays.
    static constexpr Row table[] = {{system, u"system"}, {user, u"user"}, {assistant, u"assistant"}, {tool, u"tool"}};
    ORVIX_RAW_ENUM(ConversationMessageRole)
};

// A new session starts as transcriptAssistant, so a general one must have its kind set.
class ConversationSessionKind {
public:
    enum Value { transcriptAssistant, generalAssistant };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{transcriptAssistant, u"transcriptAssistant"},
                                    {generalAssistant, u"generalAssistant"}};
    ORVIX_RAW_ENUM(ConversationSessionKind)
};

class ConversationMessage : public store::Model<ConversationMessage> {
    ORVIX_MODEL(ConversationMessage)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(ConversationMessageRole, role, setRole, ConversationMessageRole::user)
    ORVIX_ATTRIBUTE(QString, content, setContent)
    ORVIX_ATTRIBUTE(qint64, sequence, setSequence)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QString>, modelId, setModelId)
    ORVIX_ATTRIBUTE(std::optional<QString>, providerId, setProviderId)
    ORVIX_ATTRIBUTE(std::optional<QString>, errorMessage, setErrorMessage)
    ORVIX_TO_ONE(ConversationSession, session, setSession)
};

// Deleting a session deletes its messages too, through the cascade rule. The inverse is given as
// text, so renaming `session` in ConversationMessage means changing that string as well. createdAt
// and updatedAt default to separate clock reads, so they need not be equal in a new session.
class ConversationSession : public store::Model<ConversationSession> {
    ORVIX_MODEL(ConversationSession)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(ConversationSessionKind, kind, setKind, ConversationSessionKind::transcriptAssistant)
    ORVIX_ATTRIBUTE(std::optional<QString>, title, setTitle)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(QDateTime, updatedAt, setUpdatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QDateTime>, lastMessageAt, setLastMessageAt)
    ORVIX_ATTRIBUTE(std::optional<QByteArray>, metadataJson, setMetadataJson)
    ORVIX_TO_ONE(Transcript, transcript, setTranscript)
    ORVIX_TO_MANY(ConversationMessage, messages, setMessages, .deleteRule = DeleteRule::cascade, .inverse = "session")
};

} // namespace orvix

// The related records, complete wherever this one is used (the store reads
// their descriptions when it describes this one).
#include "Transcript.h"
