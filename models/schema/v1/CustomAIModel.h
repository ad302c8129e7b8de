#pragma once

#include "providers/AIModelType.h"
#include "providers/AIProvider.h"
#include "providers/CustomModelReading.h"
#include "store/PersistentModel.h"

#include <QDateTime>
#include <QUuid>

namespace orvix::AppSchema1 {

// A model the user added by hand, as versions 1 and 2 store it: a
// configurable provider's model, without the endpoint fields that version 3
// adds. Compared and hashed by the store's identity, not by its fields.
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

    CustomAIModel() = default;

    struct Arguments {
        QUuid id = QUuid::createUuid();
        QString name;
        AIProvider::Configurable provider = AIProvider::Configurable::openai;
        QString modelId;
        AIModelType modelType = AIModelType::llm;
        bool isActive = true;
        QDateTime createdAt = QDateTime::currentDateTimeUtc();
        std::optional<QString> metadata = {};
    };
    // A new record in no store with the eight values.
    static std::shared_ptr<CustomAIModel> make(Arguments arguments);

    // "grok" and "cerebrus" (any letter case) read as their providers; any
    // other text that is not exactly a raw value reads as OpenAI. The stored
    // text stays until the provider is written.
    AIProvider::Configurable provider() const { return customModels::provider(*this); }
    void setProvider(AIProvider::Configurable provider) { setProviderRaw(provider.rawValue()); }
    AIModelType modelType() const { return customModels::modelType(*this); }
    void setModelType(AIModelType type) { setModelTypeRaw(type.rawValue()); }
    AIProvider aiProvider() const { return customModels::aiProvider(*this); }
    QString providerDisplayName() const { return customModels::providerDisplayName(*this); }
    QString fullIdentifier() const { return customModels::fullIdentifier(*this); }
    bool matches(const QString& provider, const QString& modelId) const
    {
        return customModels::matches(*this, provider, modelId);
    }
    void toggleActive() { customModels::toggleActive(*this); }

    bool operator==(const CustomAIModel& other) const { return persistentModelID() == other.persistentModelID(); }
};

inline size_t qHash(const CustomAIModel& model, size_t seed = 0)
{
    return store::qHash(model.persistentModelID(), seed);
}

} // namespace orvix::AppSchema1
