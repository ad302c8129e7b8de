#pragma once

#include "providers/CustomOpenAIModelConfig.h"

#include <QHash>
#include <QString>

namespace orvix {

class SecretStoreManaging;
class Settings;
namespace store {
class ModelContext;
}

// Turns the user's active OpenAI-compatible language models of the store into the configurations the
// custom-endpoint chat client needs, keyed by the model's id (upper-case UUID text). Each model's token
// is read from the keychain (account apiKeyKeychainKey of the given service); a token found only as a
// device-only item is moved to a synchronizable one. "customOpenAIKeychainModelIds" is kept up to date.
// Runs on the context's thread; never throws.
namespace CustomOpenAIModelResolver {

QHash<QString, CustomOpenAIModelConfig> resolveConfigs(store::ModelContext& context,
    SecretStoreManaging& keychainManager, const QString& keychainService, Settings& settings);
// Without a store context nothing can be resolved: logs so and gives nothing.
QHash<QString, CustomOpenAIModelConfig> resolveConfigs(
    SecretStoreManaging& keychainManager, const QString& keychainService);

} // namespace CustomOpenAIModelResolver

} // namespace orvix
