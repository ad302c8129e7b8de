#pragma once

#include "RawEnum.h"
#include "providers/AIModel.h"
#include "providers/AIModelIdentifiers.h"
#include "providers/ModelConfig.h"
#include "settings/Settings.h"

#include <QList>

#include <functional>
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

// Whether the on-device language model can be used, its model configurations and its entry in model pickers.
// What the model's installation says comes from the status source the application installs at start-up (the
// language model runs in a layer above this one); with none installed every status is unavailable with
// `unsupportedPlatform`.
namespace OnDeviceLanguageModelSupport {

inline constexpr qint64 contextWindowTokens = 4096;

// What the installation says of a use case: its availability and the chosen model's name ("SmolLM2 360M"),
// empty when no model is chosen.
struct Status {
    OnDeviceLanguageModelAvailability availability;
    QString modelName;
    bool operator==(const Status&) const = default;
};
using StatusSource = std::function<Status(OnDeviceLanguageModelUseCase)>;

// Replaces the status source (an empty one removes it); safe from any thread, and the source is called from
// whichever thread asks for a status.
void installStatusSource(StatusSource source);

// Asks afresh on every call.
Status currentStatus(OnDeviceLanguageModelUseCase useCase);
OnDeviceLanguageModelAvailability status(OnDeviceLanguageModelUseCase useCase);
bool isAvailable();

// Why the model cannot answer and what the user can do about it, for an unavailable status; the model's name
// when one is chosen. An available status reads as the model being unavailable for a moment.
QString unavailableDescription(const Status& status);

ModelConfig modelConfig(OnDeviceLanguageModelUseCase useCase);
// The stored "defaultLLMModelConfig", else the built-in default language model.
ModelConfig preferredToolModelConfig(Settings& settings);

// The on-device model for pickers while it is available, named by what it is ("SmolLM2 360M, on this
// computer"); its id stays the stored one.
QList<AIModel> availableModels();
// The same, for a given status of the general use case.
QList<AIModel> availableModels(const OnDeviceLanguageModelAvailability& generalStatus);
QList<AIModel> availableModels(const Status& generalStatus);
// The picker's name of a model: "SmolLM2 360M, on this computer", or the use case's name when none is given.
QString pickerName(OnDeviceLanguageModelUseCase useCase, const QString& modelName);

} // namespace OnDeviceLanguageModelSupport

} // namespace orvix
