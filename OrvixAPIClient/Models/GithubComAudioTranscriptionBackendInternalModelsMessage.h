#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsToolCall.h"

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// One chat message: an element of a request's conversation, or the message and streamed delta of an
// answer's choice. Its content is required even when empty or when the message only makes tool calls.
struct GithubComAudioTranscriptionBackendInternalModelsMessage {
    class Role {
    public:
        enum Value { user, assistant, system, tool };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {user, u"user"},
            {assistant, u"assistant"},
            {system, u"system"},
            {tool, u"tool"},
        };
        ORVIX_RAW_ENUM(Role)
    };

    QString content;
    std::optional<QString> name = {};
    Role role;
    std::optional<QString> toolCallId = {};
    std::optional<QList<GithubComAudioTranscriptionBackendInternalModelsToolCall>> toolCalls = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsMessage&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsMessage;
        return std::tuple{
            field("content", &R::content),
            field("name", &R::name),
            field("role", &R::role),
            field("tool_call_id", &R::toolCallId),
            field("tool_calls", &R::toolCalls),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsMessage& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
