#pragma once

#include "FakePlatform.h"
#include "providers/CustomAIModel.h"
#include "routing/LLMRoutingService.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace orvix::test {

// The model config that names `model`, as a mode's tool or the default language model does.
inline ModelConfig loopbackLanguageModelConfig(const CustomAIModel& model)
{
    return ModelConfig(QStringLiteral("llama"), QStringLiteral("openai-compatible"), ModelAccessType::direct,
        model.id().toString(QUuid::WithoutBraces).toUpper());
}

// The user's own OpenAI-compatible model "llama" at a loopback server's /v1, its key in the fake keyring, stored
// in `context` (the application's store) and made the default language model (the one tools run with).
inline std::shared_ptr<CustomAIModel> installLoopbackLanguageModel(
    FakePlatform& fakes, store::ModelContext& context, const QUrl& server)
{
    auto model = std::make_shared<CustomAIModel>();
    model->setName(QStringLiteral("Loopback model"));
    model->setProvider(AIProvider::Configurable::openaiCompatible);
    model->setModelId(QStringLiteral("llama"));
    model->setCustomEndpointBaseURL(server.toString() + QStringLiteral("/v1"));
    model->setApiKeyKeychainKey(QStringLiteral("loopback-account"));
    context.insert(model);
    context.save();
    fakes.keychain.put(QStringLiteral("token"), QStringLiteral("loopback-account"),
        LLMRoutingService::customOpenAIKeychainService, true);
    fakes.settings.setValue(
        SettingsKeys::defaultLLMModelConfig, std::optional<ModelConfig>(loopbackLanguageModelConfig(*model)));
    return model;
}

// The same in the fake platform's own store.
inline std::shared_ptr<CustomAIModel> installLoopbackLanguageModel(FakePlatform& fakes, const QUrl& server)
{
    return installLoopbackLanguageModel(fakes, fakes.modelContainer.mainContext(), server);
}

// A whole (not streamed) chat completion answering `content`.
inline QByteArray loopbackChatCompletion(const QString& content)
{
    const QJsonObject message{{"role", "assistant"}, {"content", content}};
    const QJsonObject body{{"id", "c"}, {"object", "chat.completion"}, {"created", 1}, {"model", "llama"},
        {"choices", QJsonArray{QJsonObject{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace orvix::test
