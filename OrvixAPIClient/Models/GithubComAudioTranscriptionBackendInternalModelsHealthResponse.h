#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The backend's health report. "Database" and "Redis" are distinct types with the same values; "Status"
// shares only "healthy" with them.
struct GithubComAudioTranscriptionBackendInternalModelsHealthResponse {
    class Database {
    public:
        enum Value { healthy, unhealthy, disabled };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {healthy, u"healthy"},
            {unhealthy, u"unhealthy"},
            {disabled, u"disabled"},
        };
        ORVIX_RAW_ENUM(Database)
    };

    class Redis {
    public:
        enum Value { healthy, unhealthy, disabled };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {healthy, u"healthy"},
            {unhealthy, u"unhealthy"},
            {disabled, u"disabled"},
        };
        ORVIX_RAW_ENUM(Redis)
    };

    class Status {
    public:
        enum Value { healthy, degraded, development };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {healthy, u"healthy"},
            {degraded, u"degraded"},
            {development, u"development"},
        };
        ORVIX_RAW_ENUM(Status)
    };

    Database database;
    std::optional<QString> databaseError = {};
    qint64 queueCapacity;
    qint64 queueSize;
    Redis redis;
    std::optional<QString> redisError = {};
    Status status;
    qint64 timestamp;
    QString version;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsHealthResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsHealthResponse;
        return std::tuple{
            field("database", &R::database),
            field("database_error", &R::databaseError),
            field("queue_capacity", &R::queueCapacity),
            field("queue_size", &R::queueSize),
            field("redis", &R::redis),
            field("redis_error", &R::redisError),
            field("status", &R::status),
            field("timestamp", &R::timestamp),
            field("version", &R::version),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsHealthResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
