/*
 * Holds a chat answer in one record that serves both a whole reply and a streamed chunk. The
 * object tag names which of the two it is, and the choices carry the text in the matching member.
 * Object keeps its enumerators apart from their wire strings through a table that ORVIX_RAW_ENUM
 * builds on.
 */
#pragma once

#include "Models/GithubComAudioTranscriptionBackendInternalModelsChoice.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsResponseUsage.h"

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to a chat completion. It decodes as a whole: one choice that fails fails the answer. An empty
// "choices" list is a valid answer here; the caller decides what that means.
struct GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse {
    class Object {
    public:
        enum Value { completion, completionPeriodChunk };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        // The views point at string literals, which live as long as the program, so the table can
        // be constexpr and own nothing. A new kind needs both an enumerator and a row.
        static constexpr Row table[] = {
            {completion, u"chat.completion"},
            {completionPeriodChunk, u"chat.completion.chunk"},
        };
        ORVIX_RAW_ENUM(Object)
    };

    QList<GithubComAudioTranscriptionBackendInternalModelsChoice> choices;
    // Unix time in seconds in the chat completion format, so it must be multiplied by 1000 before
    // use as milliseconds.
    qint64 created;
    QString id;
    std::optional<QString> model = {};
    std::optional<Object> object = {};
    std::optional<QString> systemFingerprint = {};
    // May be absent, so code that adds up tokens must not read a missing usage as zero tokens.
    std::optional<GithubComAudioTranscriptionBackendInternalModelsResponseUsage> usage = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse;
        return std::tuple{
            field("choices", &R::choices),
            field("created", &R::created),
            field("id", &R::id),
            field("model", &R::model),
            field("object", &R::object),
            field("system_fingerprint", &R::systemFingerprint),
            field("usage", &R::usage),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsChatCompletionResponse& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
