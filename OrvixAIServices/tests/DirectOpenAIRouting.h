#pragma once

#include "languagemodels/DirectLLMService.h"
#include "providers/CustomOpenAIService.h"
#include "providers/OnDeviceLanguageModelService.h"
#include "providers/OpenAIService.h"
#include "routing/LLMRoutingService.h"

#include "DefaultSettings.h"
#include "FakeSecretStore.h"
#include "OnDeviceLanguageModel.h"
#include "OrvixAPIClientAPI.h"

#include <QNetworkAccessManager>

namespace orvix::test {

// A router whose only direct provider is the given OpenAI client, with the fake on-device model and a backend
// client that has no address until a test gives it one.
struct DirectOpenAIRouting {
    DirectOpenAIRouting(APIKeyManaging& keys, OpenAIService& openai, QNetworkAccessManager& session)
        : custom(session, defaultSettings())
        , direct(keys, custom,
              [&openai](AIProvider::Configurable provider) -> LLMProviding* {
                  return provider == AIProvider::Configurable::openai ? &openai : nullptr;
              })
        , backend(session)
    {
    }

    CustomOpenAIService custom;
    DirectLLMService direct;
    FakeOnDeviceLanguageModel onDevice;
    OnDeviceLanguageModelService onDeviceLanguageModel{onDevice};
    OrvixAPIClientAPI backend;
    FakeSecretStore keychain;
    LLMRoutingService router{{.settings = defaultSettings(),
        .directLLMService = direct,
        .onDeviceLanguageModelService = onDeviceLanguageModel,
        .backend = backend,
        .ensureValidToken = {},
        .keychain = keychain,
        .onDeviceAvailability
        = [this](OnDeviceLanguageModelUseCase useCase) { return onDevice.availability(useCase); }}};
};

} // namespace orvix::test
