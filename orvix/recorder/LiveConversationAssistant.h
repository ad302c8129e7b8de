#pragma once

#include "AsyncStream.h"
#include "chat/AIChatMessage.h"
#include "languagemodels/LLMProviding.h"
#include "providers/AIModel.h"
#include "providers/ModelConfig.h"
#include "providers/ModelListHelpers.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace orvix {

class ToolDefinition;

// What the live assistant asks of the language-model routing: the language models on offer, and a tool's
// prompt run over a text, streamed or in one answer. Every call may throw (an LLMError among others).
class LiveAssistantLanguageModels {
public:
    virtual ~LiveAssistantLanguageModels() = default;
    // The available language models, ordered by how they are reached.
    virtual QCoro::Task<QList<AIModel>> languageModels() = 0;
    virtual AsyncStream<ChatCompletionStreamDelta> processTextStream(
        const QString& text, std::shared_ptr<ToolDefinition> tool)
        = 0;
    // The processed text of one answer.
    virtual QCoro::Task<QString> processText(const QString& text, std::shared_ptr<ToolDefinition> tool) = 0;
};

} // namespace orvix
