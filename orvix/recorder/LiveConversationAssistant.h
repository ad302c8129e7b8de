#pragma once

#include "AsyncStream.h"
#include "chat/AIChatMessage.h"
#include "languagemodels/LLMProviding.h"
#include "providers/AIModel.h"
#include "providers/ModelConfig.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace orvix {

class ToolDefinition;

// The assistant chat's model: the user's choice when there is one, else the first built-in chat candidate
// that is available, else the first candidate.
struct AIChatModelPreferenceResolver {
    static QList<ModelConfig> chatCandidates();
    static ModelConfig resolve(const std::optional<ModelConfig>& preferred, const QList<AIModel>& availableModels);
};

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
