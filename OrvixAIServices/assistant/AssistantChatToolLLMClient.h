#pragma once

#include "languagemodels/ChatContract.h"
#include "languagemodels/LLMProviding.h"
#include "providers/ModelConfig.h"
#include "routing/LLMRoutingRecords.h"

#include <qcoro/qcorotask.h>

#include <QList>

#include <optional>

namespace orvix {

// What the assistant's tool loop asks of a language model at every step: the running conversation with its
// tools and tool choice, answered in one piece. The routing service answers it.
class AssistantChatToolLLMClient {
public:
    virtual ~AssistantChatToolLLMClient() = default;
    virtual QCoro::Task<ChatCompletionResult> chatCompletion(QList<DirectChatMessage> messages, ModelConfig modelConfig,
        std::optional<LLMProcessingContext> context, ChatCompletionOptions options)
        = 0;
};

} // namespace orvix
