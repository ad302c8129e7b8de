/*
 * Converts a decoded Deepgram reply into the provider-neutral transcription result.
 * makeTranscriptionResult takes the first alternative of the first channel, converts its words,
 * then passes its paragraphs to makeSpeakerSegments. Both steps share one speaker mapper by
 * reference, and the words go through it first, so numbering follows the order in which speakers
 * are heard.
 */
#include "speechtotext/DeepgramResponse.h"

#include <QStringList>

namespace orvix {

namespace {

// No speaker number gives no id. Otherwise the number goes to the mapper as text, and the mapper's
// own number comes back as text; if the mapper has none, the speaker is dropped rather than passed
// on raw.
std::optional<QString> deepgramSpeakerId(std::optional<qint64> speaker, DirectSpeakerIdentityMapper& mapper)
{
    if (!speaker)
        return std::nullopt;
    const std::optional<qint64> id = mapper.speakerId(QString::number(*speaker));
    if (!id)
        return std::nullopt;
    return QString::number(*id);
}

DirectTranscriptionWord deepgramWord(const DeepgramWord& word, std::optional<QString> speakerId)
{
    // The punctuated form wins when the reply has one, so "hello" can come out as "Hello,".
    return DirectTranscriptionWord{.text = word.punctuated_word.value_or(word.word),
        .startTime = word.start,
        .endTime = word.end,
        .confidence = word.confidence,
        .speakerId = std::move(speakerId)};
}

} // namespace

DirectTranscriptionResult makeTranscriptionResult(
    const DeepgramResponse& response, const DirectTranscriptionOptions& options)
{
    // The tests run left to right, so first() is never called on an empty list.
    if (!response.results || response.results->channels.isEmpty()
        || response.results->channels.first().alternatives.isEmpty())
        throw DirectTranscriptionError(DirectTranscriptionError::Kind::invalidResponse);
    const DeepgramChannel& channel = response.results->channels.first();
    const DeepgramAlternative& alternative = channel.alternatives.first();

    // One mapper for words and segments, so that a speaker has one id throughout the result.
    DirectSpeakerIdentityMapper mapper;
    std::optional<QList<DirectTranscriptionWord>> words;
    if (alternative.words) {
        // Created before the loop so that a present but empty word list stays present and empty,
        // distinct from a reply without words.
        words.emplace();
        words->reserve(alternative.words->size());
        for (const DeepgramWord& word : *alternative.words)
            words->append(deepgramWord(word, deepgramSpeakerId(word.speaker, mapper)));
    }

    std::optional<QList<DirectSpeakerSegment>> segments;
    // Words are needed too, because a segment's confidence and word list are computed from them.
    if (options.enableDiarization && alternative.paragraphs && alternative.paragraphs->paragraphs && alternative.words)
        segments = makeSpeakerSegments(*alternative.paragraphs->paragraphs, *alternative.words, mapper);

    QJsonObject metadata;
    metadata.insert(QStringLiteral("model"), options.model.value_or(QString(deepgramDefaultModel)));
    metadata.insert(QStringLiteral("provider"), QStringLiteral("deepgram"));

    std::optional<double> duration;
    if (response.results->summary)
        duration = response.results->summary->duration;
    return DirectTranscriptionResult::make(alternative.transcript, alternative.confidence, duration, std::nullopt,
        channel.detected_language, std::move(words), std::move(segments), metadata);
}

std::optional<QList<DirectSpeakerSegment>> makeSpeakerSegments(const QList<DeepgramParagraph>& paragraphs,
    const QList<DeepgramWord>& words, DirectSpeakerIdentityMapper& speakerMapper)
{
    QList<DirectSpeakerSegment> segments;
    for (const DeepgramParagraph& paragraph : paragraphs) {
        const std::optional<QString> speakerId = deepgramSpeakerId(paragraph.speaker, speakerMapper);
        // A paragraph without a speaker yields no segment, even if its words name speakers of
        // their own.
        if (!speakerId)
            continue;
        QStringList sentences;
        for (const DeepgramSentence& sentence : paragraph.sentences)
            sentences.append(sentence.text);

        QList<DirectTranscriptionWord> inside;
        double confidenceSum = 0;
        for (const DeepgramWord& word : words) {
            // Both borders count as inside, but the whole word must fit. A paragraph from 1.0 to
            // 4.0 takes a word from 1.0 to 1.4 and leaves out one from 3.8 to 4.2.
            if (word.start >= paragraph.start && word.end <= paragraph.end) {
                // The word gets the paragraph's speaker, which may differ from its own.
                inside.append(deepgramWord(word, speakerId));
                confidenceSum += word.confidence;
            }
        }
        // The plain mean of the words, so 0.9 and 0.7 give 0.8; the guard avoids dividing zero by
        // zero.
        const double confidence = inside.isEmpty() ? 0 : confidenceSum / double(inside.size());
        // Names count one above the id: id "0" is shown as "Speaker 1".
        DirectSpeakerSegment segment{.speakerId = *speakerId,
            .speakerName = QStringLiteral("Speaker %1").arg(speakerId->toLongLong() + 1),
            .text = sentences.join(u' '),
            .startTime = paragraph.start,
            .endTime = paragraph.end,
            .confidence = confidence,
            .words = std::nullopt};
        if (!inside.isEmpty())
            segment.words = std::move(inside);
        segments.append(std::move(segment));
    }
    if (segments.isEmpty())
        return std::nullopt;
    return segments;
}

} // namespace orvix
