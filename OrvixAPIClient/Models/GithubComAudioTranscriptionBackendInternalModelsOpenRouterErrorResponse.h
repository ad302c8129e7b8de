#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The error a choice of a chat answer may report. Unlike the backend's error body its metadata holds any
// JSON values, and its kinds are its own.
struct GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse {
    class ModelType {
    public:
        enum Value { deviceRevoked, deviceIdConflict };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {deviceRevoked, u"device_revoked"},
            {deviceIdConflict, u"device_id_conflict"},
        };
        ORVIX_RAW_ENUM(ModelType)
    };

    qint64 code;
    QString message;
    std::optional<QJsonObject> metadata = {};
    std::optional<ModelType> type = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse;
        return std::tuple{
            field("code", &R::code),
            field("message", &R::message),
            field("metadata", &R::metadata),
            field("type", &R::type),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsOpenRouterErrorResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
