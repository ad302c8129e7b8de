#pragma once

#include "RawEnum.h"
#include "providers/AIModel.h"
#include "providers/ModelConfig.h"
#include "settings/Settings.h"

#include <QList>

#include <optional>

namespace orvix {

// The two ways the application uses the system's on-device language model.
class AppleIntelligenceUseCase {
public:
    enum Value { general, contentTagging };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView modelId;
        QStringView displayName;
        QStringView modelDescription;
        double intelligenceRating;
        double speedRating;
    };
    static constexpr Row table[] = {
        {general, u"general", u"apple-intelligence/general", u"Apple Intelligence",
            u"On-device model best for simple cleanup, short summaries, and lightweight writing help.", 0.42, 0.36},
        {contentTagging, u"contentTagging", u"apple-intelligence/content-tagging", u"Apple Intelligence (Tagging)",
            u"On-device model best for short titles, labels, and quick metadata tasks.", 0.48, 0.36},
    };
    ORVIX_RAW_ENUM(AppleIntelligenceUseCase)

    QString modelId() const { return row().modelId.toString(); }
    QString displayName() const { return row().displayName.toString(); }
    QString modelDescription() const { return row().modelDescription.toString(); }
    double intelligenceRating() const { return row().intelligenceRating; }
    double speedRating() const { return row().speedRating; }
};

class AppleIntelligenceUnavailableReason {
public:
    enum Value { deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, unsupportedPlatform };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {deviceNotEligible, u"deviceNotEligible"},
        {appleIntelligenceNotEnabled, u"appleIntelligenceNotEnabled"},
        {modelNotReady, u"modelNotReady"},
        {unsupportedPlatform, u"unsupportedPlatform"},
    };
    ORVIX_RAW_ENUM(AppleIntelligenceUnavailableReason)
};

struct AppleIntelligenceAvailabilityStatus {
    bool isAvailable = false;
    std::optional<AppleIntelligenceUnavailableReason> reason;

    static AppleIntelligenceAvailabilityStatus available() { return {true, std::nullopt}; }
    static AppleIntelligenceAvailabilityStatus unavailable(AppleIntelligenceUnavailableReason reason)
    {
        return {false, reason};
    }

    bool operator==(const AppleIntelligenceAvailabilityStatus&) const = default;
};

// Whether the system's on-device language model can be used, its model
// configurations and its entry in model pickers. This desktop has no system
// language model: every status is unavailable with `unsupportedPlatform`.
namespace AppleIntelligenceSupport {

inline constexpr qint64 contextWindowTokens = 4096;

// Asks afresh on every call.
AppleIntelligenceAvailabilityStatus status(AppleIntelligenceUseCase useCase);
bool isAvailable();

ModelConfig modelConfig(AppleIntelligenceUseCase useCase);
// The stored "defaultLLMModelConfig", else the built-in default language model.
ModelConfig preferredToolModelConfig(Settings& settings);

// The on-device model for pickers while it is available (never here).
QList<AIModel> availableModels();
// The same, for a given status of the general use case.
QList<AIModel> availableModels(const AppleIntelligenceAvailabilityStatus& generalStatus);

} // namespace AppleIntelligenceSupport

} // namespace orvix
