#pragma once

#include "RawEnum.h"
#include "providers/AIModel.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/ModelConfig.h"
#include "settings/Settings.h"

#include <QList>

#include <optional>

namespace orvix {

// The two ways the application uses the on-device language model.
class OnDeviceLanguageModelUseCase {
public:
    enum Value { general, contentTagging };
    struct Row {
        Value value;
        QStringView rawValue;
        QLatin1StringView modelId;
        QStringView displayName;
        QStringView modelDescription;
        double intelligenceRating;
        double speedRating;
    };
    static constexpr Row table[] = {
        {general, u"general", AIModelIdentifiers::LLM::onDeviceGeneral, u"On-Device Language Model",
            u"On-device model best for simple cleanup, short summaries, and lightweight writing help.", 0.42, 0.36},
        {contentTagging, u"contentTagging", AIModelIdentifiers::LLM::onDeviceContentTagging,
            u"On-Device Language Model (Tagging)",
            u"On-device model best for short titles, labels, and quick metadata tasks.", 0.48, 0.36},
    };
    ORVIX_RAW_ENUM(OnDeviceLanguageModelUseCase)

    QString modelId() const { return QString(row().modelId); }
    QString displayName() const { return row().displayName.toString(); }
    QString modelDescription() const { return row().modelDescription.toString(); }
    double intelligenceRating() const { return row().intelligenceRating; }
    double speedRating() const { return row().speedRating; }
};

class OnDeviceLanguageModelUnavailableReason {
public:
    enum Value { deviceNotEligible, modelNotEnabled, modelNotReady, unsupportedPlatform };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {deviceNotEligible, u"deviceNotEligible"},
        {modelNotEnabled, u"modelNotEnabled"},
        {modelNotReady, u"modelNotReady"},
        {unsupportedPlatform, u"unsupportedPlatform"},
    };
    ORVIX_RAW_ENUM(OnDeviceLanguageModelUnavailableReason)
};

struct OnDeviceLanguageModelAvailability {
    bool isAvailable = false;
    std::optional<OnDeviceLanguageModelUnavailableReason> reason;

    static OnDeviceLanguageModelAvailability available() { return {true, std::nullopt}; }
    static OnDeviceLanguageModelAvailability unavailable(OnDeviceLanguageModelUnavailableReason reason)
    {
        return {false, reason};
    }

    bool operator==(const OnDeviceLanguageModelAvailability&) const = default;
};

// Whether the system's on-device language model can be used, its model
// configurations and its entry in model pickers. This desktop has no system
// language model: every status is unavailable with `unsupportedPlatform`.
namespace OnDeviceLanguageModelSupport {

inline constexpr qint64 contextWindowTokens = 4096;

// Asks afresh on every call.
OnDeviceLanguageModelAvailability status(OnDeviceLanguageModelUseCase useCase);
bool isAvailable();

ModelConfig modelConfig(OnDeviceLanguageModelUseCase useCase);
// The stored "defaultLLMModelConfig", else the built-in default language model.
ModelConfig preferredToolModelConfig(Settings& settings);

// The on-device model for pickers while it is available (never here).
QList<AIModel> availableModels();
// The same, for a given status of the general use case.
QList<AIModel> availableModels(const OnDeviceLanguageModelAvailability& generalStatus);

} // namespace OnDeviceLanguageModelSupport

} // namespace orvix
