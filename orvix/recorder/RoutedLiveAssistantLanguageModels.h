#pragma once

#include "LiveConversationAssistant.h"

#include <functional>

namespace orvix {

class LLMRoutingService;

// The live assistant's language models as the application routes them: the catalogue's language models in
// the order they are reached, and each question sent by the router along the route its model asks for.
class RoutedLiveAssistantLanguageModels : public LiveAssistantLanguageModels {
public:
    // The catalogue's language models, in any order.
    using CatalogueModels = std::function<QList<AIModel>()>;

    RoutedLiveAssistantLanguageModels(LLMRoutingService& router, CatalogueModels catalogueModels);

    QCoro::Task<QList<AIModel>> languageModels() override;
    // A failure before the router's stream exists ends the returned stream with that error.
    AsyncStream<ChatCompletionStreamDelta> processTextStream(
        const QString& text, std::shared_ptr<ToolDefinition> tool) override;
    QCoro::Task<QString> processText(const QString& text, std::shared_ptr<ToolDefinition> tool) override;

private:
    LLMRoutingService& m_router;
    CatalogueModels m_catalogueModels;
};

} // namespace orvix
