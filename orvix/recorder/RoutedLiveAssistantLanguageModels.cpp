#include "RoutedLiveAssistantLanguageModels.h"

#include "providers/AIModelList.h"
#include "routing/LLMRoutingService.h"
#include "tools/ToolDefinition.h"

namespace orvix {

namespace {

// Relays the router's stream into `outer`, which it always ends. It holds only the router, which the
// application keeps for its whole life.
QCoro::Task<> relayRoutedStream(LLMRoutingService& router, QString text, std::shared_ptr<ToolDefinition> tool,
    AsyncStream<ChatCompletionStreamDelta>::Continuation outer)
{
    try {
        QCoro::Task<LLMProcessingStream> opening = router.processTextStream(std::move(text), tool, std::nullopt);
        LLMProcessingStream routed = co_await std::move(opening);
        while (true) {
            QCoro::Task<std::optional<ChatCompletionStreamDelta>> next = routed.stream.next();
            std::optional<ChatCompletionStreamDelta> delta = co_await std::move(next);
            if (!delta)
                break;
            // A chat that stopped listening ends the provider's request with it.
            if (outer.yield(std::move(*delta)) == AsyncStream<ChatCompletionStreamDelta>::YieldResult::terminated)
                co_return;
        }
        outer.finish();
    } catch (...) {
        outer.finish(std::current_exception());
    }
}

} // namespace

RoutedLiveAssistantLanguageModels::RoutedLiveAssistantLanguageModels(
    LLMRoutingService& router, CatalogueModels catalogueModels)
    : m_router(router)
    , m_catalogueModels(std::move(catalogueModels))
{
}

QCoro::Task<QList<AIModel>> RoutedLiveAssistantLanguageModels::languageModels()
{
    co_return sortedByAccessType(m_catalogueModels ? m_catalogueModels() : QList<AIModel>{});
}

AsyncStream<ChatCompletionStreamDelta> RoutedLiveAssistantLanguageModels::processTextStream(
    const QString& text, std::shared_ptr<ToolDefinition> tool)
{
    auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
    // Left to run: it ends the stream in every case.
    relayRoutedStream(m_router, text, std::move(tool), continuation);
    return std::move(stream);
}

QCoro::Task<QString> RoutedLiveAssistantLanguageModels::processText(
    const QString& text, std::shared_ptr<ToolDefinition> tool)
{
    QCoro::Task<LLMProcessingResult> processing = m_router.processText(text, std::move(tool), std::nullopt);
    const LLMProcessingResult result = co_await std::move(processing);
    co_return result.processedText;
}

} // namespace orvix
