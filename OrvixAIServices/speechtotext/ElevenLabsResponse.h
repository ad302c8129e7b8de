#pragma once

#include "Coding.h"
#include "speechtotext/DirectTranscription.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The answer of ElevenLabs' speech-to-text, its conversion into the batch result, the grouping of its word
// tokens into speaker segments, and the clean-up of its texts; the realtime client shares all but the answer.

namespace orvix {

struct ElevenLabsWord {
    QString text; // a word, the white space between words, or an event label
    double start = 0;
    double end = 0;
    QString type; // "word", "spacing", or a kind that texts and word lists leave out
    std::optional<double> logprob{};
    std::optional<QString> speaker_id{};
    bool operator==(const ElevenLabsWord&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &ElevenLabsWord::text), field("start", &ElevenLabsWord::start),
            field("end", &ElevenLabsWord::end), field("type", &ElevenLabsWord::type),
            field("logprob", &ElevenLabsWord::logprob), field("speaker_id", &ElevenLabsWord::speaker_id)};
    }
};

struct ElevenLabsTranscriptionResponse {
    QString text;
    std::optional<QString> language_code{};
    std::optional<double> language_probability{};
    std::optional<QString> transcription_id{};
    std::optional<QList<ElevenLabsWord>> words{};
    bool operator==(const ElevenLabsTranscriptionResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &ElevenLabsTranscriptionResponse::text),
            field("language_code", &ElevenLabsTranscriptionResponse::language_code),
            field("language_probability", &ElevenLabsTranscriptionResponse::language_probability),
            field("transcription_id", &ElevenLabsTranscriptionResponse::transcription_id),
            field("words", &ElevenLabsTranscriptionResponse::words)};
    }
};

inline constexpr QLatin1StringView elevenLabsDefaultModel{"scribe_v2"};

// Text from the word and spacing tokens, cleaned; result words numbered by speaker in order of appearance;
// segments by speaker label when diarization was asked for. Never fails.
DirectTranscriptionResult makeTranscriptionResult(
    const ElevenLabsTranscriptionResponse& response, const DirectTranscriptionOptions& options);

namespace ElevenLabsSpeakerSegmentBuilder {
// One segment per run of tokens with one label (unlabelled spacing joins the run); none when no run has text.
std::optional<QList<DirectSpeakerSegment>> segments(const QList<ElevenLabsWord>& words);
} // namespace ElevenLabsSpeakerSegmentBuilder

// Removes non-speech annotations ("[laughter]", "(music)", a label cut off at either end) and normalises
// spacing and punctuation.
namespace ElevenLabsTranscriptCleaner {
const QStringList& nonSpeechKeywords();
QString text(const QList<ElevenLabsWord>& words);
QString clean(const QString& text);
QString removeNonSpeechAnnotations(const QString& text);
QString removeTrailingPartialAnnotation(const QString& text);
QString removeLeadingPartialAnnotation(const QString& text);
QString normalizeSpacing(const QString& text);
bool isNonSpeechAnnotation(const QString& label);
} // namespace ElevenLabsTranscriptCleaner

} // namespace orvix
