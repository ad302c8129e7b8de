/*
 * Converts a decoded ElevenLabs answer into the provider-neutral batch result. The same word
 * tokens feed three outputs: the joined text, the list of spoken words and, on request, the
 * speaker segments. Full text and segment text pass through one cleaner, which strips non-speech
 * labels before it repairs spacing, so both follow the same rules. The cleaner's patterns sit in a
 * process-wide cache behind a mutex; the conversion itself keeps its state in local variables.
 */
#include "speechtotext/ElevenLabsResponse.h"

#include "IcuRegex.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <QHash>
#include <QJsonObject>
#include <QMutex>

#include <cmath>

namespace orvix {

namespace {

// The fixed patterns, compiled once; a pattern that did not compile leaves its step's text unchanged.
// A copy shares the compiled pattern; a reference into the table would not survive a later insertion.
std::optional<IcuRegex> elevenLabsPattern(const char* pattern, bool caseInsensitive)
{
    static QHash<QByteArray, std::optional<IcuRegex>> compiled;
    static QMutex lock;
    QMutexLocker locker(&lock);
    // The "/i" suffix keeps the two case modes of one pattern apart. A failed compilation is
    // stored as an empty entry too, so it is not tried again.
    const QByteArray key = QByteArray(pattern) + (caseInsensitive ? "/i" : "");
    auto found = compiled.find(key);
    if (found == compiled.end())
        found = compiled.insert(key, IcuRegex::compile(QString::fromUtf8(pattern), caseInsensitive));
    return *found;
}

QString elevenLabsReplace(const QString& text, const char* pattern, const QString& replacement)
{
    const std::optional<IcuRegex> regex = elevenLabsPattern(pattern, false);
    return regex ? regex->replaceAll(text, replacement) : text;
}

QString elevenLabsGroup(const QString& text, const IcuRegex::Match& match)
{
    // An absent group gives an empty label, which isNonSpeechAnnotation rejects, so the text stays
    // as it was.
    if (match.groups.isEmpty() || !match.groups.first())
        return {};
    const auto [start, end] = *match.groups.first();
    return text.mid(start, end - start);
}

// Removes the first match of the pattern when its group 1 is a non-speech label.
QString elevenLabsRemovePartial(const QString& text, const char* pattern)
{
    const std::optional<IcuRegex> regex = elevenLabsPattern(pattern, true);
    if (!regex)
        return text;
    const std::optional<IcuRegex::Match> match = regex->firstMatch(text);
    if (!match || !ElevenLabsTranscriptCleaner::isNonSpeechAnnotation(elevenLabsGroup(text, *match).trimmed()))
        return text;
    QString result = text;
    result.remove(match->start, match->end - match->start);
    return result;
}

std::optional<double> elevenLabsConfidence(const ElevenLabsWord& word)
{
    if (!word.logprob)
        return std::nullopt;
    // The exponential turns a natural-log probability back into a plain one: 0 becomes 1.0 and
    // -0.1 becomes about 0.905.
    return std::exp(*word.logprob);
}

} // namespace

const QStringList& ElevenLabsTranscriptCleaner::nonSpeechKeywords()
{
    static const QStringList keywords{"laugh", "laughter", "laughing", "applause", "clapping", "music",
        "background noise", "noise", "cough", "coughing", "sneeze", "breathing", "silence", "inaudible",
        "unintelligible", "sound effect", "audio event", "paper rustling", "rustling", "fire crackling", "crackling",
        "keyboard clacking", "clacking", "keyboard clicking", "clicking", "typing", "tap", "tapping"};
    return keywords;
}

bool ElevenLabsTranscriptCleaner::isNonSpeechAnnotation(const QString& label)
{
    QString normalized = label.trimmed().toLower();
    // Punctuation becomes a space before runs of white space are collapsed, so "Background_Noise"
    // turns into "background noise" and meets the two-word keyword.
    normalized = elevenLabsReplace(normalized, "[^\\p{L}\\p{N}\\s]", QStringLiteral(" "));
    normalized = elevenLabsReplace(normalized, "\\s+", QStringLiteral(" "));
    if (normalized.isEmpty())
        return false;
    for (const QString& keyword : nonSpeechKeywords()) {
        // This is a substring test: "soft piano music" counts through "music". A short keyword
        // therefore also hits longer words that contain it, which matters when adding to the list.
        if (normalized.contains(keyword))
            return true;
        // The reverse test catches labels that were cut off, such as "appl" from "applause". The
        // minimum of four characters keeps short words like "in" from matching inside "laughing".
        if (normalized.size() >= 4 && keyword.contains(normalized))
            return true;
    }
    return false;
}

QString ElevenLabsTranscriptCleaner::removeNonSpeechAnnotations(const QString& text)
{
    QString result = text;
    // Each bracket kind gets its own pass over the result of the previous one, and the lazy group
    // ends at the nearest closing bracket.
    for (const char* pattern : {"\\[(.*?)\\]", "\\((.*?)\\)", "<(.*?)>"}) {
        const std::optional<IcuRegex> regex = elevenLabsPattern(pattern, true);
        if (!regex)
            continue;
        const QList<IcuRegex::Match> matches = regex->matches(result);
        // From the last to the first, so that earlier positions stay valid.
        for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
            // The space keeps neighbouring words apart: "so[laughter]yes" becomes "so yes".
            // Brackets around ordinary speech stay in the text.
            if (isNonSpeechAnnotation(elevenLabsGroup(result, *it).trimmed()))
                result.replace(it->start, it->end - it->start, QStringLiteral(" "));
        }
    }
    return result;
}

QString ElevenLabsTranscriptCleaner::removeTrailingPartialAnnotation(const QString& text)
{
    // Matches an opening bracket with no closing one before the end: "great [laugh" becomes
    // "great", while "see (the" stays because "the" is no label.
    return elevenLabsRemovePartial(text, "\\s*[\\[\\(<]\\s*([^\\]\\)>]*)$");
}

QString ElevenLabsTranscriptCleaner::removeLeadingPartialAnnotation(const QString& text)
{
    // Matches up to 64 characters before a closing bracket with no opening one: "ughter] hello"
    // becomes "hello", since "ughter" is part of "laughter".
    return elevenLabsRemovePartial(text, "^\\s*([^\\[\\(<\\]\\)>]{1,64})\\s*[\\]\\)>]\\s*");
}

QString ElevenLabsTranscriptCleaner::normalizeSpacing(const QString& text)
{
    QString result = elevenLabsReplace(text, "\\s+", QStringLiteral(" ")).trimmed();
    result = elevenLabsReplace(result, "\\s+([,.;:!?])", QStringLiteral("$1"));
    // The dash must be followed by white space, so "- Hello" loses it and "-5" does not.
    return elevenLabsReplace(result, "^\\s*-\\s+", QString());
}

QString ElevenLabsTranscriptCleaner::clean(const QString& text)
{
    // Spacing comes last because the removals leave gaps: "well [laughter], ok" first becomes
    // "well  , ok" and then "well, ok".
    return normalizeSpacing(
        removeLeadingPartialAnnotation(removeTrailingPartialAnnotation(removeNonSpeechAnnotations(text))));
}

QString ElevenLabsTranscriptCleaner::text(const QList<ElevenLabsWord>& words)
{
    QString joined;
    for (const ElevenLabsWord& word : words) {
        // Spacing tokens carry the gaps, so no separator is added. Cleaning waits until all tokens
        // are joined because one annotation can span several of them.
        if (word.type == u"word" || word.type == u"spacing")
            joined += word.text;
    }
    return clean(joined);
}

std::optional<QList<DirectSpeakerSegment>> ElevenLabsSpeakerSegmentBuilder::segments(const QList<ElevenLabsWord>& words)
{
    QList<DirectSpeakerSegment> result;
    std::optional<QString> current;
    QList<ElevenLabsWord> tokens;
    QList<DirectTranscriptionWord> kept;
    // Ends the current run: tokens supply its text, kept supplies its words, times and confidence.
    // Both lists are emptied even when the run yields no segment.
    const auto close = [&] {
        if (!current)
            return;
        const QString text = ElevenLabsTranscriptCleaner::text(tokens).trimmed();
        // A run that cleans down to nothing, such as a lone "[laughter]", is dropped.
        if (!text.isEmpty()) {
            const double start = !kept.isEmpty() ? kept.first().startTime
                : !tokens.isEmpty()              ? tokens.first().start
                                                 : 0;
            const double end = !kept.isEmpty() ? kept.last().endTime : !tokens.isEmpty() ? tokens.last().end : start;
            double sum = 0;
            int counted = 0;
            // Words without a confidence are left out of the mean: 0.9, 0.7 and one unknown give
            // 0.8.
            for (const DirectTranscriptionWord& word : kept) {
                if (word.confidence) {
                    sum += *word.confidence;
                    ++counted;
                }
            }
            result.append(DirectSpeakerSegment{.speakerId = *current,
                .speakerName = DirectSpeakerIdentityMapper::speakerDisplayName(*current),
                .text = text,
                .startTime = start,
                .endTime = end,
                .confidence = counted > 0 ? std::optional<double>(sum / counted) : std::nullopt,
                .words = kept.isEmpty() ? std::nullopt : std::optional(kept)});
        }
        tokens.clear();
        kept.clear();
    };
    for (const ElevenLabsWord& word : words) {
        const QString label = word.speaker_id.value_or(QString()).trimmed();
        if (!label.isEmpty()) {
            // A speaker who returns starts a new segment, so the labels A, A, B, A give three
            // segments.
            if (!current || *current != label) {
                close();
                current = label;
            }
            tokens.append(word);
            const QString trimmed = word.text.trimmed();
            // Words here keep the provider's raw label as speaker, whereas makeTranscriptionResult
            // stores the mapper's number.
            if (word.type == u"word" && !trimmed.isEmpty())
                kept.append({trimmed, word.start, word.end, elevenLabsConfidence(word), label});
        } else if (current && word.type == u"spacing") {
            // An unlabelled word neither joins nor ends the run; it is missing from the segments
            // but still appears in the full text.
            tokens.append(word);
        }
    }
    // No label change follows the last run, so it has to be closed here.
    close();
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

DirectTranscriptionResult makeTranscriptionResult(
    const ElevenLabsTranscriptionResponse& response, const DirectTranscriptionOptions& options)
{
    // One mapper serves the whole answer, so a repeated label gets the same number.
    DirectSpeakerIdentityMapper mapper;
    QString text;
    std::optional<QList<DirectTranscriptionWord>> words;
    std::optional<QList<DirectSpeakerSegment>> segments;
    std::optional<double> duration;
    if (response.words) {
        const QList<ElevenLabsWord>& tokens = *response.words;
        text = ElevenLabsTranscriptCleaner::text(tokens);
        QList<DirectTranscriptionWord> spoken;
        bool labelled = false;
        for (const ElevenLabsWord& token : tokens) {
            labelled = labelled || token.speaker_id.has_value();
            if (token.type != u"word")
                continue;
            std::optional<QString> speaker;
            if (const std::optional<qint64> id = mapper.speakerId(token.speaker_id))
                speaker = QString::number(*id);
            spoken.append({token.text, token.start, token.end, elevenLabsConfidence(token), speaker});
        }
        if (!spoken.isEmpty())
            words = std::move(spoken);
        if (options.enableDiarization && labelled)
            segments = ElevenLabsSpeakerSegmentBuilder::segments(tokens);
        // The duration is the end of the last token of whatever type, not the measured length of
        // the recording.
        if (!tokens.isEmpty())
            duration = tokens.last().end;
    } else {
        text = ElevenLabsTranscriptCleaner::clean(response.text);
    }
    // Covers an empty token list and tokens that clean down to nothing.
    if (text.isEmpty())
        text = ElevenLabsTranscriptCleaner::clean(response.text);

    QJsonObject metadata;
    metadata.insert(QStringLiteral("model"), options.model.value_or(QString(elevenLabsDefaultModel)));
    metadata.insert(QStringLiteral("provider"), QStringLiteral("elevenlabs"));
    // A missing id is stored as an empty string, so the key is present in every result.
    metadata.insert(QStringLiteral("transcription_id"), response.transcription_id.value_or(QString()));
    return DirectTranscriptionResult::make(text, response.language_probability.value_or(0.9), duration, std::nullopt,
        response.language_code, std::move(words), std::move(segments), metadata);
}

} // namespace orvix
