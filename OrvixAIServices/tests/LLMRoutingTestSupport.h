#pragma once

#include "languagemodels/DirectLLMService.h"
#include "providers/CustomOpenAIService.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "routing/LLMRoutingService.h"

#include "AwaitWithin.h"
#include "DefaultSettings.h"
#include "FakeProviderKeys.h"
#include "FakeSecretStore.h"
#include "LLMClientTestSupport.h"
#include "LoopbackHttpServer.h"
#include "OnDeviceLanguageModel.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "logging/AppLogger.h"
#include "tools/ToolDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace orvix::test {

// A direct provider that records what it is asked and answers at once.
class RoutingScriptedProvider : public LLMProviding {
public:
    QList<DirectLLMModel> models;
    QString answer = QStringLiteral("Rewritten.");
    QString structuredAnswer = QStringLiteral(R"({"title":"Launch Review"})");
    // Joined, the pieces give "Re" + "written." = "Rewritten.", the same text as `answer`. The two
    // are separate fields, so a test that changes one and compares both paths has to change the
    // other.
    QStringList streamPieces{QStringLiteral("Re"), QStringLiteral("written.")};
    std::exception_ptr failure;
    // One entry per call, at the same index as its options in `received`. The plain, structured
    // and streaming calls share both lists; `structuredCalls` tells how many were structured.
    QList<QList<DirectChatMessage>> messages;
    QList<ChatCompletionOptions> received;
    int structuredCalls = 0;

    QCoro::Task<ChatCompletionResult> chatCompletion(
        QList<DirectChatMessage> sent, ChatCompletionOptions options) override
    {
        messages.append(sent);
        received.append(options);
        // The call is recorded before it fails, so a test can check what was sent even then. As
        // this is a coroutine, the exception reaches the caller when the task is awaited.
        if (failure)
            std::rethrow_exception(failure);
        co_return ChatCompletionResult{.content = answer, .role = ChatRole::assistant, .model = options.model};
    }
    QCoro::Task<StructuredChatCompletionResult> chatStructuredCompletion(
        QList<DirectChatMessage> sent, ChatCompletionOptions options) override
    {
        messages.append(sent);
        received.append(options);
        ++structuredCalls;
        if (failure)
            std::rethrow_exception(failure);
        // The text goes out unparsed, so a test can also set an answer that is not valid JSON.
        co_return StructuredChatCompletionResult{
            .rawJSON = structuredAnswer, .role = ChatRole::assistant, .model = options.model};
    }
    AsyncStream<ChatCompletionStreamDelta> chatCompletionStream(
        QList<DirectChatMessage> sent, ChatCompletionOptions options) override
    {
        messages.append(sent);
        received.append(options);
        auto [stream, continuation] = AsyncStream<ChatCompletionStreamDelta>::makeStream();
        // All pieces are put in and the stream is finished before the caller gets it, so no event
        // loop has to run between them.
        for (const QString& piece : std::as_const(streamPieces))
            continuation.yield({.content = piece});
        continuation.finish();
        // `stream` is a structured binding, which a return statement does not move from by itself,
        // hence the explicit move.
        return std::move(stream);
    }
    QCoro::Task<QList<DirectLLMModel>> listLLMModels() override { co_return models; }
    // The provider as a whole claims each feature; a limit comes from the support stored with a
    // model by listModel.
    bool supportsFeature(LLMFeature) const override { return true; }
    LLMCapabilities getLLMCapabilities() const override { return {}; }
    QCoro::Task<bool> validateConfiguration() override { co_return true; }

    // Lists `id` as a model that can, or cannot, answer in a declared shape.
    void listModel(const QString& id, bool structuredOutputs)
    {
        // Everything starts as supported and one feature is switched off, so structured output is
        // the only support that differs between two listed models.
        LLMFeatureSupport support = LLMFeatureSupport::all(LLMFeatureSupportStatus::supported);
        if (!structuredOutputs)
            support.structuredOutputs = LLMFeatureSupportStatus::unsupported;
        models.append(DirectLLMModel::make(id, id, QStringLiteral("openai"), 128000, std::nullopt, std::nullopt, {},
            support, std::nullopt, std::nullopt));
    }
};

// A backend model-list entry.
inline AIModel routingServerModel(const QString& id, std::optional<qint64> contextWindow, bool structured,
    const QString& provider = QStringLiteral("openrouter"), std::optional<double> intelligence = std::nullopt,
    std::optional<double> speed = std::nullopt, std::optional<qint64> inputTokenLimit = std::nullopt,
    std::optional<qint64> maxOutputTokens = std::nullopt, QString displayName = {})
{
    LLMFeatureSupport support = LLMFeatureSupport::all(LLMFeatureSupportStatus::supported);
    if (!structured)
        support.structuredOutputs = LLMFeatureSupportStatus::unsupported;
    // `provider` must be a raw value that AIProvider knows, because the lookup's result is
    // dereferenced directly. An empty `displayName` falls back to the id.
    return LLMModel{.id = id,
        .displayName = displayName.isEmpty() ? id : displayName,
        .provider = *AIProvider::fromRawValue(provider),
        .accessType = ModelAccessType::serverMediated,
        .contextWindow = contextWindow,
        .inputTokenLimit = inputTokenLimit,
        .maxOutputTokens = maxOutputTokens,
        .featureSupport = support,
        .intelligenceRating = intelligence,
        .speedRating = speed};
}

// The backend's chat answer with `content`.
inline QByteArray routingBackendAnswer(const QString& content, const QJsonValue& toolCalls = QJsonValue())
{
    QJsonObject message{{"role", "assistant"}, {"content", content}};
    // A default-constructed QJsonValue is null, not undefined, so without the argument the message
    // carries "tool_calls": null. Pass QJsonValue::Undefined to leave the key out.
    if (!toolCalls.isUndefined())
        message.insert("tool_calls", toolCalls);
    // The total of 99 is not 7 + 5 = 12, so a test can tell a total taken from the answer from one
    // added up from its parts.
    const QJsonObject answer{{"id", "chat-1"}, {"object", "chat.completion"}, {"created", 1}, {"model", "served-model"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}},
        {"usage", QJsonObject{{"prompt_tokens", 7}, {"completion_tokens", 5}, {"total_tokens", 99}}}};
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// The router over a scripted direct provider (OpenAI's slot), the fake on-device model and a backend on
// loopback; every failure report is collected and the clock is the test's.
class LLMRoutingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.LLMRoutingService=false\n"
                                                        "com.brentavox.orvix.DirectLLMService=false"));
        // Only OpenAI gets a key, matching the lookup in `direct`, which returns a provider for
        // that slot alone.
        keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk-test"));
        backend.setBasePath(backendServer.url().toString());
        backend.setCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer session-token"));
        AppLogger::setReporter([this](const AppLogPayload& payload) { reports.append(payload); });
        router.setCurrentDateProvider([this] { return clock; });
        // Both bodies are read at each request, so a test may change them after SetUp. Any path
        // other than the model list gets the chat answer with status 200, so a wrong path shows up
        // in the recorded requests and not as an error.
        backendServer.setHandler([this](const LoopbackHttpServer::Request& request) {
            if (request.target.startsWith("/api/v1/llm/models"))
                return LoopbackHttpServer::Response{200, modelsBody};
            return LoopbackHttpServer::Response{200, routingBackendAnswer(backendContent)};
        });
    }
    void TearDown() override
    {
        // The reporter captures this fixture, so it has to go before the fixture is destroyed.
        AppLogger::setReporter({});
        QLoggingCategory::setFilterRules(QString());
    }

    std::shared_ptr<ToolDefinition> tool(const ModelConfig& config, const QString& prompt = QStringLiteral("Fix it."),
        ToolScope scope = ToolScope::transcription)
    {
        return ToolDefinition::make({.name = "Clean", .prompt = prompt, .modelConfig = config, .scope = scope});
    }
    // The JSON bodies the backend received for chat requests.
    QList<QJsonObject> chatBodies() const
    {
        QList<QJsonObject> bodies;
        // A body that is not a JSON object adds an empty object, so the list's length still equals
        // the number of chat requests.
        for (const auto& request : backendServer.requests())
            if (request.target.startsWith("/api/v1/llm/chat/completions"))
                bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }
    int modelListRequests() const
    {
        int count = 0;
        for (const auto& request : backendServer.requests())
            count += request.target.startsWith("/api/v1/llm/models") ? 1 : 0;
        return count;
    }
    // The backend lists these models.
    void serveModels(const QJsonArray& data) { modelsBody = QJsonDocument(QJsonObject{{"data", data}}).toJson(); }

    // Declaration order matters from here on: members are built from top to bottom, and the
    // services are handed the ones above them. `router` comes after everything its initialiser
    // names and is destroyed before those.
    QNetworkAccessManager session;
    LoopbackHttpServer backendServer;
    FakeProviderKeys keys;
    RoutingScriptedProvider provider;
    CustomOpenAIService custom{session, defaultSettings()};
    DirectLLMService direct{keys, custom, [this](AIProvider::Configurable configurable) -> LLMProviding* {
                                return configurable == AIProvider::Configurable::openai ? &provider : nullptr;
                            }};
    FakeOnDeviceLanguageModel onDevice;
    OnDeviceLanguageModelService onDeviceLanguageModel{onDevice};
    OrvixAPIClientAPI backend{session};
    FakeSecretStore keychain;
    // Counts the router's calls to `ensureValidToken`, each answered with false. The Authorization
    // header does not depend on it, since SetUp sets that on `backend` directly.
    int tokenChecks = 0;
    // A fixed start keeps results independent of the machine's time. The router reads this field
    // through a lambda, so moving it takes effect at the next read.
    QDateTime clock = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    LLMRoutingService router{{.settings = defaultSettings(),
        .directLLMService = direct,
        .onDeviceLanguageModelService = onDeviceLanguageModel,
        .backend = backend,
        .ensureValidToken = [this]() -> QCoro::Task<bool> {
            ++tokenChecks;
            co_return false;
        },
        .keychain = keychain,
        .onDeviceAvailability
        = [this](OnDeviceLanguageModelUseCase useCase) { return onDevice.availability(useCase); }}};
    QString backendContent = QStringLiteral("Server answer.");
    // The backend lists no models until a test calls serveModels.
    QByteArray modelsBody = R"({"data": []})";
    QList<AppLogPayload> reports;
};

} // namespace orvix::test
