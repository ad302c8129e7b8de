#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The function of a tool: its name, what it does and its parameter schema as a JSON object.
struct GithubComAudioTranscriptionBackendInternalModelsFunctionDescription {
    std::optional<QString> description = {};
    QString name;
    QJsonObject parameters;

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsFunctionDescription&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsFunctionDescription;
        return std::tuple{
            field("description", &R::description),
            field("name", &R::name),
            field("parameters", &R::parameters),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsFunctionDescription& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
