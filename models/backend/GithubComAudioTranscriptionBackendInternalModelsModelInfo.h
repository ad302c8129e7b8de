#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <optional>

namespace orvix {

class AIProvider;

// The backend's record of one model in its model list (snake_case wire keys).
// It is declared here rather than with the other wire records of the API
// client because its AccessType is also the access type of every model of
// the application's own vocabulary.
struct GithubComAudioTranscriptionBackendInternalModelsModelInfo {
    // How a model is reached: through the maker's service, with the user's own
    // key or endpoint, or on the device.
    class AccessType {
    public:
        enum Value { serverMediated, direct, local };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {serverMediated, u"server_mediated"},
            {direct, u"direct"},
            {local, u"local"},
        };
        ORVIX_RAW_ENUM(AccessType)
    };

    class Tier {
    public:
        enum Value { low, medium, high };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {{low, u"low"}, {medium, u"medium"}, {high, u"high"}};
        ORVIX_RAW_ENUM(Tier)
    };

    AccessType accessType;
    std::optional<qint64> contextWindow = {};
    std::optional<QString> description = {};
    std::optional<QString> displayName = {};
    QString id;
    std::optional<double> intelligenceRating = {};
    QString provider;
    std::optional<double> speedRating = {};
    std::optional<bool> supportsFunctions = {};
    std::optional<bool> supportsStructuredOutputs = {};
    std::optional<bool> supportsVision = {};
    std::optional<Tier> tier = {};

    // Naming a catalogue entry's provider. A model the maker serves through
    // OpenRouter carries the provider "openrouter" and names its real maker in
    // the first segment of its id.
    bool isProviderOpenRouter() const;
    // The real maker for an OpenRouter entry (lower-cased first id segment),
    // the provider text otherwise.
    QString modelProvider() const;
    QString providerName() const;
    // "Provider: Display Name", or the id when there is no display name.
    QString fullDisplayName() const;
    std::optional<AIProvider> aiProvider() const;
    QString openRouterID() const { return id; }

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsModelInfo&) const = default;

    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsModelInfo;
        return std::tuple{
            field("access_type", &R::accessType),
            field("context_window", &R::contextWindow),
            field("description", &R::description),
            field("display_name", &R::displayName),
            field("id", &R::id),
            field("intelligence_rating", &R::intelligenceRating),
            field("provider", &R::provider),
            field("speed_rating", &R::speedRating),
            field("supports_functions", &R::supportsFunctions),
            field("supports_structured_outputs", &R::supportsStructuredOutputs),
            field("supports_vision", &R::supportsVision),
            field("tier", &R::tier),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsModelInfo& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

// The access type every model of the vocabulary carries.
using ModelAccessType = GithubComAudioTranscriptionBackendInternalModelsModelInfo::AccessType;

} // namespace orvix
