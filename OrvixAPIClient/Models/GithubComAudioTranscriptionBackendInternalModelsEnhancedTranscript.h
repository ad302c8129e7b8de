#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// A language-model rework of a job's transcript.
struct GithubComAudioTranscriptionBackendInternalModelsEnhancedTranscript {
    class Sentiment {
    public:
        enum Value { positive, negative, neutral };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {positive, u"positive"},
            {negative, u"negative"},
            {neutral, u"neutral"},
        };
        ORVIX_RAW_ENUM(Sentiment)
    };

    std::optional<QList<QString>> keyPoints = {};
    std::optional<Sentiment> sentiment = {};
    std::optional<QString> summary = {};
    QString text;
    std::optional<QList<QString>> topics = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsEnhancedTranscript&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsEnhancedTranscript;
        return std::tuple{
            field("key_points", &R::keyPoints),
            field("sentiment", &R::sentiment),
            field("summary", &R::summary),
            field("text", &R::text),
            field("topics", &R::topics),
        };
    }
    friend size_t qHash(
        const GithubComAudioTranscriptionBackendInternalModelsEnhancedTranscript& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
