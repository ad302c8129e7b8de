/*
 * Answers whether the on-device language model can be used, explains why not, and builds its
 * picker entry and configurations. Each status question goes through currentStatus, which copies
 * the installed source under a lock and calls the copy after releasing it. The availableModels
 * overloads all end in the one that takes a Status, and nothing here caches a status. The mutex
 * and the source are the only mutable state shared between threads.
 */
#include "providers/OnDeviceLanguageModelSupport.h"

#include "settings/SettingsKeys.h"

#include <QMutex>
#include <QMutexLocker>

namespace orvix {

namespace {

// The lock guards source; every read or write of it must hold the lock.
struct OnDeviceStatusSourceSlot {
    QMutex lock;
    OnDeviceLanguageModelSupport::StatusSource source;
};

OnDeviceStatusSourceSlot& onDeviceStatusSourceSlot()
{
    // Created on the first call, with initialization that is thread-safe in C++, so the slot is
    // ready however early a source is installed.
    static OnDeviceStatusSourceSlot slot;
    return slot;
}

const QString onDeviceModelsPlace = QStringLiteral("Settings \u203a Advanced \u203a On-Device Models");

} // namespace

// A status call that has already copied the previous source still finishes with that one; only
// later calls see the replacement.
void OnDeviceLanguageModelSupport::installStatusSource(StatusSource source)
{
    OnDeviceStatusSourceSlot& slot = onDeviceStatusSourceSlot();
    const QMutexLocker locker(&slot.lock);
    slot.source = std::move(source);
}

OnDeviceLanguageModelSupport::Status OnDeviceLanguageModelSupport::currentStatus(OnDeviceLanguageModelUseCase useCase)
{
    // The copy keeps the callable alive during the call, even if another thread installs a
    // different source meanwhile.
    StatusSource source;
    {
        OnDeviceStatusSourceSlot& slot = onDeviceStatusSourceSlot();
        const QMutexLocker locker(&slot.lock);
        source = slot.source;
    }
    // Called outside the lock: the source may take its own locks, or look at the disk.
    if (!source)
        return {
            OnDeviceLanguageModelAvailability::unavailable(OnDeviceLanguageModelUnavailableReason::unsupportedPlatform),
            {}};
    return source(useCase);
}

OnDeviceLanguageModelAvailability OnDeviceLanguageModelSupport::status(OnDeviceLanguageModelUseCase useCase)
{
    return currentStatus(useCase).availability;
}

// Asks about the general use case only; content tagging may have a different status and needs its
// own call to status.
bool OnDeviceLanguageModelSupport::isAvailable()
{
    return status(OnDeviceLanguageModelUseCase::general).isAvailable;
}

QString OnDeviceLanguageModelSupport::unavailableDescription(const Status& status)
{
    const QString name = status.modelName.isEmpty() ? QStringLiteral("The language model") : status.modelName;
    // Also catches an unavailable status that carries no reason, which must be ruled out before
    // the switch reads the reason.
    if (status.availability.isAvailable || !status.availability.reason)
        return QStringLiteral("The on-device language model is unavailable for a moment; try again.");
    switch (status.availability.reason->value()) {
    case OnDeviceLanguageModelUnavailableReason::modelNotEnabled:
        return QStringLiteral("No on-device language model is downloaded. Download one in %1.")
            .arg(onDeviceModelsPlace);
    case OnDeviceLanguageModelUnavailableReason::modelNotReady:
        // Both texts go in through one arg call, so a model name that happens to contain "%2" is
        // not itself filled in.
        return QStringLiteral("%1 is still downloading; wait until it is done, or follow it in %2.")
            .arg(name, onDeviceModelsPlace);
    case OnDeviceLanguageModelUnavailableReason::deviceNotEligible:
        // Does not use name, because its fallback begins with a capital letter and this one stands
        // in the middle of a sentence.
        return QStringLiteral("This computer has too little free memory for %1; close other applications or choose "
                              "a smaller model in %2.")
            .arg(status.modelName.isEmpty() ? QStringLiteral("the language model") : status.modelName,
                onDeviceModelsPlace);
    // Nothing the user can do is named here; the general sentence after the switch answers.
    case OnDeviceLanguageModelUnavailableReason::unsupportedPlatform:
        break;
    }
    return QStringLiteral("The on-device language model is unavailable.");
}

// The local access type matters beyond display: it makes ModelConfig::findModelIn resolve retired
// ids before it searches.
ModelConfig OnDeviceLanguageModelSupport::modelConfig(OnDeviceLanguageModelUseCase useCase)
{
    return ModelConfig(
        useCase.modelId(), AIProvider(AIProvider::onDeviceLanguageModel).rawValue(), ModelAccessType::local);
}

// A stored choice is returned without checking that its model is still offered.
ModelConfig OnDeviceLanguageModelSupport::preferredToolModelConfig(Settings& settings)
{
    if (std::optional<ModelConfig> stored = settings.value(SettingsKeys::defaultLLMModelConfig))
        return *stored;
    return ModelConfig::defaultLLMModel();
}

QString OnDeviceLanguageModelSupport::pickerName(OnDeviceLanguageModelUseCase useCase, const QString& modelName)
{
    if (modelName.isEmpty())
        return useCase.displayName();
    return modelName + QStringLiteral(", on this computer");
}

QList<AIModel> OnDeviceLanguageModelSupport::availableModels()
{
    return availableModels(currentStatus(OnDeviceLanguageModelUseCase::general));
}

// An availability alone carries no model name, so the entry falls back to the use case's own name,
// "On-Device Language Model".
QList<AIModel> OnDeviceLanguageModelSupport::availableModels(const OnDeviceLanguageModelAvailability& generalStatus)
{
    return availableModels(Status{generalStatus, {}});
}

QList<AIModel> OnDeviceLanguageModelSupport::availableModels(const Status& generalStatus)
{
    // An empty list removes the entry from pickers, so callers need no availability check of their
    // own.
    if (!generalStatus.availability.isAvailable)
        return {};
    const OnDeviceLanguageModelUseCase general = OnDeviceLanguageModelUseCase::general;
    // The id comes from the use case and not from the chosen model. Switching to another
    // downloaded model therefore changes only the name shown, and a stored choice keeps matching.
    LLMModel model{.id = general.modelId(),
        .displayName = pickerName(general, generalStatus.modelName),
        .provider = AIProvider::onDeviceLanguageModel,
        .accessType = ModelAccessType::local};
    model.contextWindow = contextWindowTokens;
    model.intelligenceRating = general.intelligenceRating();
    model.description = general.modelDescription();
    model.speedRating = general.speedRating();
    return {AIModel(model)};
}

} // namespace orvix
