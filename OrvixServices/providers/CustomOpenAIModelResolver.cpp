/*
 * Builds the endpoint configurations from the stored models, the keychain and the settings in one
 * pass. Each model that passes the filter has its address and header name cleaned and checked,
 * then its token read, and then its remembered mode looked up before CustomOpenAIModelConfig::make
 * joins them. Along the way the set of model ids known to have a token is corrected, and it is
 * written back once at the end. A problem with one model costs only that model its token or its
 * entry, while a failed fetch gives an empty result.
 */
#include "providers/CustomOpenAIModelResolver.h"

#include "SecretStoreManaging.h"
#include "logging/AppLogger.h"
#include "providers/CustomAIModel.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"

#include <QSet>

namespace orvix {

namespace {

const AppLogger& resolverLog()
{
    static const AppLogger logger(QStringLiteral("CustomOpenAIModelResolver"));
    return logger;
}

struct ResolvedToken {
    std::optional<QString> value;
    // With no value, false means the keychain could not say, for example because it is locked; the
    // caller must then not treat the token as gone.
    bool knownMissing = false; // the keychain said neither item is there
};

ResolvedToken readCustomModelToken(SecretStoreManaging& keychain, const QString& account, const QString& service)
{
    const SecretLookup synchronizable = keychain.lookup(account, service, true);
    if (synchronizable.value)
        return {synchronizable.value};
    const SecretLookup deviceOnly = keychain.lookup(account, service, false);
    if (deviceOnly.value) {
        // The device-only copy goes only once the synchronizable one is in place.
        if (keychain.store(*deviceOnly.value, account, service, true))
            keychain.delete_(account, service, false);
        // Returned whether or not the move worked. After a failed move the device-only item is
        // still there, so the next resolve tries again.
        return {deviceOnly.value};
    }
    return {std::nullopt,
        synchronizable.status == SecretLookup::Status::notFound && deviceOnly.status == SecretLookup::Status::notFound};
}

} // namespace

namespace CustomOpenAIModelResolver {

QHash<QString, CustomOpenAIModelConfig> resolveConfigs(store::ModelContext& context,
    SecretStoreManaging& keychainManager, const QString& keychainService, Settings& settings)
{
    QList<std::shared_ptr<CustomAIModel>> models;
    try {
        models = context.fetch(
            store::FetchDescriptor<CustomAIModel>{CustomAIModel::modelTypeRawKey == QStringLiteral("llm")});
    } catch (...) {
        resolverLog().error(
            QStringLiteral("Failed to resolve custom OpenAI configs: ") + describeError(std::current_exception()),
            std::current_exception());
        return {};
    }

    const QStringList storedIds = settings.value(SettingsKeys::customOpenAIKeychainModelIds);
    // The set as read is kept beside the edited one to tell at the end whether anything changed.
    // Ids of models skipped below stay as they were.
    const QSet<QString> idsAsRead(storedIds.begin(), storedIds.end());
    QSet<QString> ids = idsAsRead;
    QHash<QString, CustomOpenAIModelConfig> configs;

    for (const std::shared_ptr<CustomAIModel>& model : models) {
        if (!model->isActive() || !model->usesCustomEndpoint()
            || model->provider() != AIProvider::Configurable::openaiCompatible)
            continue;
        const QString identifier = model->id().toString(QUuid::WithoutBraces).toUpper();
        const QString address = model->customEndpointBaseURL().trimmed();
        // StrictMode makes a malformed address invalid instead of letting QUrl repair it, so a
        // typo does not turn into some other address.
        const QUrl baseURL(address, QUrl::StrictMode);
        if (!baseURL.isValid()) {
            resolverLog().error(QStringLiteral("Invalid custom base URL for model: ") + model->name());
            continue;
        }
        std::optional<QString> headerName = model->customEndpointHeaderName();
        // A name of spaces only becomes no name, for which the configuration falls back to
        // "Authorization".
        if (headerName) {
            *headerName = headerName->trimmed();
            if (headerName->isEmpty())
                headerName.reset();
        }

        std::optional<QString> token;
        bool mayReceiveToken = true;
        try {
            CustomAIModel::validateCustomEndpoint(address, headerName);
        } catch (const CustomAIModelError&) {
            // The token never goes to a plain http:// address of another machine or under a malformed header.
            mayReceiveToken = false;
            resolverLog().error(
                QStringLiteral("Custom endpoint of model %1 may not receive its token; it is used without one")
                    .arg(model->name()));
        }
        // When the token is withheld, the keychain is not asked and the id set is not touched,
        // since nothing was learned about the token.
        if (mayReceiveToken) {
            if (const std::optional<QString> account = model->apiKeyKeychainKey()) {
                const ResolvedToken found = readCustomModelToken(keychainManager, *account, keychainService);
                token = found.value;
                // There are three outcomes: a token adds the id, a certain absence removes it, and
                // an unanswered lookup leaves it as it was.
                if (token)
                    ids.insert(identifier);
                else if (found.knownMissing)
                    ids.remove(identifier);
            } else {
                // Without an account name the model has no keychain item to look for, so its id
                // cannot stay in the set.
                ids.remove(identifier);
            }
        }

        // Looked up by address and not by model, so models sharing an endpoint share its mode;
        // nullopt leaves the choice to make.
        std::optional<StructuredOutputMode> mode = CustomOpenAIEndpointPreferenceStore::preference(settings, baseURL);
        configs.insert(identifier, CustomOpenAIModelConfig::make(baseURL, headerName, token, mode));
    }

    // Skips the settings write when nothing changed. The list is written in the set's arbitrary
    // order, so its order carries no meaning.
    if (ids != idsAsRead)
        settings.setValue(SettingsKeys::customOpenAIKeychainModelIds, QStringList(ids.begin(), ids.end()));
    return configs;
}

QHash<QString, CustomOpenAIModelConfig> resolveConfigs(SecretStoreManaging&, const QString&)
{
    resolverLog().error(QStringLiteral("Custom OpenAI configs require a shared store context. "
                                       "Pass StoreCoordinator.shared.modelContext."));
    return {};
}

} // namespace CustomOpenAIModelResolver

} // namespace orvix
