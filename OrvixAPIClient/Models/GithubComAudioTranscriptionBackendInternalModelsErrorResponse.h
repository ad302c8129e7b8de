#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QHash>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The backend's error body. No operation returns it: readers decode it from a failed call's body. Its
// metadata holds texts only.
struct GithubComAudioTranscriptionBackendInternalModelsErrorResponse {
    // Why the backend refused the call.
    class ModelType {
    public:
        enum Value { deviceRevoked, deviceIdConflict, tokenExpired, tokenInvalid };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {deviceRevoked, u"device_revoked"},
            {deviceIdConflict, u"device_id_conflict"},
            {tokenExpired, u"token_expired"},
            {tokenInvalid, u"token_invalid"},
        };
        ORVIX_RAW_ENUM(ModelType)
    };

    qint64 code;
    QString message;
    std::optional<QHash<QString, QString>> metadata = {};
    std::optional<ModelType> type = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsErrorResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsErrorResponse;
        return std::tuple{
            field("code", &R::code),
            field("message", &R::message),
            field("metadata", &R::metadata),
            field("type", &R::type),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsErrorResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
