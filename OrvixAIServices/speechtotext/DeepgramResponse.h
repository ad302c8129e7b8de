/*
 * Mirrors the reply's JSON as nested plain structs: results hold channels, a channel holds
 * alternatives, and an alternative holds the transcript, words and paragraphs. Each struct pairs
 * its JSON keys with its members in codingFields(), which is what lets the service decode a whole
 * reply in one call. The two functions at the end read the decoded tree and leave it unchanged.
 */
#pragma once

#include "Coding.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"
#include "speechtotext/DirectTranscription.h"

#include <QList>
#include <QString>

#include <optional>

// The body of a successful pre-recorded transcription by Deepgram, and its conversion into the batch result.

namespace orvix {

struct DeepgramMetadata {
    QString transaction_key;
    QString request_id;
    QString sha256;
    QString created;
    double duration = 0;
    qint64 channels = 0;
    bool operator==(const DeepgramMetadata&) const = default;
    // Each entry ties a JSON key to a member, and the key is spelled exactly as in the reply. A
    // new member needs an entry here as well, or the codec cannot know of it. The other structs
    // follow the same pattern.
    static constexpr auto codingFields()
    {
        return std::tuple{field("transaction_key", &DeepgramMetadata::transaction_key),
            field("request_id", &DeepgramMetadata::request_id), field("sha256", &DeepgramMetadata::sha256),
            field("created", &DeepgramMetadata::created), field("duration", &DeepgramMetadata::duration),
            field("channels", &DeepgramMetadata::channels)};
    }
};

// The start and end share a time base with those of the paragraphs, since makeSpeakerSegments
// compares them directly.
struct DeepgramWord {
    QString word;
    double start = 0;
    double end = 0;
    double confidence = 0;
    // Deepgram's own speaker number. It is renumbered on conversion, so it need not equal the id
    // in the result.
    std::optional<qint64> speaker{};
    // Used in place of word whenever it is present.
    std::optional<QString> punctuated_word{};
    bool operator==(const DeepgramWord&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("word", &DeepgramWord::word), field("start", &DeepgramWord::start),
            field("end", &DeepgramWord::end), field("confidence", &DeepgramWord::confidence),
            field("speaker", &DeepgramWord::speaker), field("punctuated_word", &DeepgramWord::punctuated_word)};
    }
};

// Supplies only its text to a segment: makeSpeakerSegments joins the sentences with single spaces,
// in list order.
struct DeepgramSentence {
    QString text;
    double start = 0;
    double end = 0;
    bool operator==(const DeepgramSentence&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("text", &DeepgramSentence::text), field("start", &DeepgramSentence::start),
            field("end", &DeepgramSentence::end)};
    }
};

// Becomes at most one speaker segment. Its time span decides which words belong to it, and it
// keeps that span as the segment's start and end.
struct DeepgramParagraph {
    QList<DeepgramSentence> sentences;
    double start = 0;
    double end = 0;
    // Not used to pick the words of a segment; those are matched by time.
    qint64 num_words = 0;
    // When absent, the paragraph is left out of the segments.
    std::optional<qint64> speaker{};
    bool operator==(const DeepgramParagraph&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("sentences", &DeepgramParagraph::sentences), field("start", &DeepgramParagraph::start),
            field("end", &DeepgramParagraph::end), field("num_words", &DeepgramParagraph::num_words),
            field("speaker", &DeepgramParagraph::speaker)};
    }
};

// A wrapper object around the paragraph list. Both the wrapper and the list inside it are
// optional, so a reader has to check two levels before touching a paragraph.
struct DeepgramParagraphs {
    QString transcript;
    std::optional<QList<DeepgramParagraph>> paragraphs{};
    bool operator==(const DeepgramParagraphs&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{
            field("transcript", &DeepgramParagraphs::transcript), field("paragraphs", &DeepgramParagraphs::paragraphs)};
    }
};

// One reading of the audio. Words and paragraphs are optional independently of each other, but
// speaker segments need both; the transcript and its confidence are carried over without either.
struct DeepgramAlternative {
    QString transcript;
    double confidence = 0;
    std::optional<QList<DeepgramWord>> words{};
    std::optional<DeepgramParagraphs> paragraphs{};
    bool operator==(const DeepgramAlternative&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("transcript", &DeepgramAlternative::transcript),
            field("confidence", &DeepgramAlternative::confidence), field("words", &DeepgramAlternative::words),
            field("paragraphs", &DeepgramAlternative::paragraphs)};
    }
};

struct DeepgramChannel {
    // The first entry is the one converted. An empty list in the first channel makes the whole
    // reply an invalidResponse.
    QList<DeepgramAlternative> alternatives;
    // Passed on unchanged as the language of the result, and absent there when absent here.
    std::optional<QString> detected_language{};
    bool operator==(const DeepgramChannel&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("alternatives", &DeepgramChannel::alternatives),
            field("detected_language", &DeepgramChannel::detected_language)};
    }
};

// A stretch of speech, requested from Deepgram when the options enable timestamps. The speaker is
// a plain number here, so unlike in a word or paragraph its absence cannot be told from speaker 0.
struct DeepgramUtterance {
    double start = 0;
    double end = 0;
    double confidence = 0;
    qint64 channel = 0;
    QString transcript;
    std::optional<QList<DeepgramWord>> words{};
    qint64 speaker = 0;
    QString id;
    bool operator==(const DeepgramUtterance&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("start", &DeepgramUtterance::start), field("end", &DeepgramUtterance::end),
            field("confidence", &DeepgramUtterance::confidence), field("channel", &DeepgramUtterance::channel),
            field("transcript", &DeepgramUtterance::transcript), field("words", &DeepgramUtterance::words),
            field("speaker", &DeepgramUtterance::speaker), field("id", &DeepgramUtterance::id)};
    }
};

// Source of the result's duration; without a summary the result has none.
struct DeepgramSummary {
    double duration = 0;
    qint64 num_channels = 0;
    std::optional<QString> detected_language{};
    bool operator==(const DeepgramSummary&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("duration", &DeepgramSummary::duration),
            field("num_channels", &DeepgramSummary::num_channels),
            field("detected_language", &DeepgramSummary::detected_language)};
    }
};

struct DeepgramResults {
    // The conversion reads the first channel only, so further channels do not reach the result.
    QList<DeepgramChannel> channels;
    std::optional<QList<DeepgramUtterance>> utterances{};
    std::optional<DeepgramSummary> summary{};
    bool operator==(const DeepgramResults&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("channels", &DeepgramResults::channels),
            field("utterances", &DeepgramResults::utterances), field("summary", &DeepgramResults::summary)};
    }
};

// The root of the decoded body. Results are optional, and makeTranscriptionResult answers their
// absence with invalidResponse, so callers need no check of their own before converting.
struct DeepgramResponse {
    std::optional<DeepgramMetadata> metadata{};
    std::optional<DeepgramResults> results{};
    bool operator==(const DeepgramResponse&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("metadata", &DeepgramResponse::metadata), field("results", &DeepgramResponse::results)};
    }
};

// The model a request names when the options name none.
inline constexpr QLatin1StringView deepgramDefaultModel{"nova-2"};

// The first channel's first alternative as the result; its speakers renumbered in order of first appearance,
// and its paragraphs as speaker segments when diarization was asked for. Throws invalidResponse without one.
DirectTranscriptionResult makeTranscriptionResult(
    const DeepgramResponse& response, const DirectTranscriptionOptions& options);

// One segment per paragraph with a speaker, holding the words inside its time span; none when no paragraph
// gives one.
std::optional<QList<DirectSpeakerSegment>> makeSpeakerSegments(const QList<DeepgramParagraph>& paragraphs,
    const QList<DeepgramWord>& words, DirectSpeakerIdentityMapper& speakerMapper);

} // namespace orvix
