#pragma once

#include "assistant/AssistantChatScope.h"
#include "assistant/ConversationSession.h"
#include "store/ModelContext.h"

#include <memory>

namespace orvix {

class Transcript;

// Finds, creates and extends the stored assistant conversations, always through the caller's context.
// Store and encoder errors are thrown; nothing is logged here.
namespace ConversationSessionPersistenceService {

// The most recently updated session of that kind for that transcript: latest updatedAt, then latest
// createdAt, then the store's order.
std::shared_ptr<ConversationSession> fetchSession(
    const QUuid& transcriptId, ConversationSessionKind kind, store::ModelContext& context);

std::shared_ptr<ConversationSession> fetchOrCreateTranscriptSession(
    const std::shared_ptr<Transcript>& transcript, store::ModelContext& context);

// A "New Chat" session carrying its scope, stored in one save: a failed save leaves no session without scope.
std::shared_ptr<ConversationSession> createGeneralSession(
    const AssistantChatScope& scope, store::ModelContext& context);

std::shared_ptr<ConversationMessage> appendMessage(ConversationMessageRole role, const QString& content,
    const std::optional<QString>& modelId, const std::optional<QString>& providerId,
    const std::optional<QString>& errorMessage, const std::shared_ptr<ConversationSession>& session,
    store::ModelContext& context);

} // namespace ConversationSessionPersistenceService

} // namespace orvix
