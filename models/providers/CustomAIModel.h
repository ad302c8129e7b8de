#pragma once

#include "Error.h"
#include "providers/AIModel.h"
#include "providers/AIModelType.h"
#include "providers/AIProvider.h"
#include "providers/CustomModelReading.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QUuid>

namespace orvix {

// Why a custom model's endpoint settings were refused.
class CustomAIModelError : public Error {
public:
    enum class Kind { insecureEndpoint, invalidEndpoint, invalidHeaderName };
    CustomAIModelError(Kind kind, QString detail) : kind(kind), detail(std::move(detail)) { }

    Kind kind;
    QString detail; // the offending address or header name
    QString errorDescription() const override;
};

// A model the user added by hand: a configurable provider's model, reached
// through the provider's own address or through an OpenAI-compatible endpoint
// of the user's (whose key lives in the secret store under apiKeyKeychainKey).
// Compared and hashed by the store's identity, not by its fields.
class CustomAIModel : public store::Model<CustomAIModel> {
    ORVIX_MODEL(CustomAIModel)
public:
    ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
    ORVIX_ATTRIBUTE(QString, name, setName, QString())
    ORVIX_ATTRIBUTE(QString, providerRaw, setProviderRaw, QString())
    ORVIX_ATTRIBUTE(QString, modelId, setModelId, QString())
    ORVIX_ATTRIBUTE(QString, modelTypeRaw, setModelTypeRaw, QStringLiteral("llm"))
    ORVIX_ATTRIBUTE(bool, isActive, setIsActive, true)
    ORVIX_ATTRIBUTE(QDateTime, createdAt, setCreatedAt, QDateTime::currentDateTimeUtc())
    ORVIX_ATTRIBUTE(std::optional<QString>, metadata, setMetadata, std::nullopt)
    ORVIX_ATTRIBUTE(QString, customEndpointBaseURL, setCustomEndpointBaseURL, QString())
    ORVIX_ATTRIBUTE(std::optional<QString>, customEndpointHeaderName, setCustomEndpointHeaderName, std::nullopt)
    ORVIX_ATTRIBUTE(std::optional<QString>, apiKeyKeychainKey, setApiKeyKeychainKey, std::nullopt)

    struct Arguments {
        QUuid id = QUuid::createUuid();
        QString name;
        AIProvider::Configurable provider = AIProvider::Configurable::openai;
        QString modelId;
        AIModelType modelType = AIModelType::llm;
        bool isActive = true;
        QDateTime createdAt = QDateTime::currentDateTimeUtc();
        std::optional<QString> metadata = {};
        QString customEndpointBaseURL;
        std::optional<QString> customEndpointHeaderName = {};
        std::optional<QString> apiKeyKeychainKey = {};
    };
    // A new record in no store. Throws CustomAIModelError when the endpoint
    // settings fail validateCustomEndpoint().
    static std::shared_ptr<CustomAIModel> make(Arguments arguments);

    // The endpoint receives the user's API key, so its address must be
    // https://, or http:// to this machine only (localhost, 127.0.0.0/8, ::1);
    // a blank address means the provider's own. A header name, when given and
    // not empty, must be an HTTP token. Throws CustomAIModelError otherwise.
    static void validateCustomEndpoint(const QString& baseURL, const std::optional<QString>& headerName);

    // "grok" and "cerebrus" (any letter case) read as their providers; any
    // other text that is not exactly a raw value reads as OpenAI.
    AIProvider::Configurable provider() const;
    void setProvider(AIProvider::Configurable provider) { setProviderRaw(provider.rawValue()); }
    // Exactly "transcription" is a speech model; anything else a language model.
    AIModelType modelType() const;
    void setModelType(AIModelType type) { setModelTypeRaw(type.rawValue()); }

    AIProvider aiProvider() const;
    QString providerDisplayName() const { return customModels::providerDisplayName(*this); }
    // The provider's case name (not its raw value), "/", and the model id.
    QString fullIdentifier() const;
    bool usesCustomEndpoint() const { return !customEndpointBaseURL().trimmed().isEmpty(); }
    AIModel toAIModel() const { return AIModel::from(*this); }

    // Exact, case-sensitive comparison with the provider's raw value (aliases
    // resolved) and the model id.
    bool matches(const QString& provider, const QString& modelId) const;
    void toggleActive() { customModels::toggleActive(*this); }

    bool operator==(const CustomAIModel& other) const { return persistentModelID() == other.persistentModelID(); }
};

inline size_t qHash(const CustomAIModel& model, size_t seed = 0)
{
    return store::qHash(model.persistentModelID(), seed);
}

} // namespace orvix
