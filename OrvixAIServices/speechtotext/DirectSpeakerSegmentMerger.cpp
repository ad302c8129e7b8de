/*
 * Folds a list of speaker segments into longer blocks in one left-to-right pass, and turns raw
 * speaker labels into numeric ids and readable names. The merge keeps one open block:
 * shouldMerge() judges it against the following segment, combinedSegment() replaces it with the
 * union of the two, and a refusal closes it and opens another. Since the block grows, the limits
 * apply to everything it has absorbed so far. The label mapper works apart from the merge; its
 * hash and counter persist between calls, so ids depend on the order in which labels arrive.
 */
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvix {

namespace {

bool sameSpeaker(const DirectSpeakerSegment& a, const DirectSpeakerSegment& b)
{
    return a.speakerId.trimmed() == b.speakerId.trimmed();
}

// Prefers the provider's word list and splits the text only when that list is absent or empty. The
// count feeds both the merge limits and the confidence weights, so a change here shifts both.
qint64 segmentWordCount(const DirectSpeakerSegment& segment)
{
    if (segment.words && !segment.words->isEmpty())
        return segment.words->size();
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return segment.text.split(whiteSpace, Qt::SkipEmptyParts).size();
}

double segmentDuration(const DirectSpeakerSegment& segment)
{
    // An end before the start counts as zero length, which makes such a segment qualify as micro
    // in shouldMerge().
    return std::max(0.0, segment.endTime - segment.startTime);
}

DirectSpeakerSegment combinedSegment(const DirectSpeakerSegment& a, const DirectSpeakerSegment& b)
{
    DirectSpeakerSegment result;
    // The ids match only after trimming, so the first segment's spelling is the one that survives.
    result.speakerId = a.speakerId;
    result.speakerName = a.speakerName ? a.speakerName : b.speakerName;
    QList<DirectTranscriptionWord> words = a.words.value_or(QList<DirectTranscriptionWord>());
    words.append(b.words.value_or(QList<DirectTranscriptionWord>()));
    if (!words.isEmpty()) {
        QStringList texts;
        for (const DirectTranscriptionWord& word : words)
            texts.append(word.text);
        result.text = texts.join(u' ');
        result.words = words;
    } else {
        QStringList texts;
        for (const QString& text : {a.text.trimmed(), b.text.trimmed()}) {
            if (!text.isEmpty())
                texts.append(text);
        }
        result.text = texts.join(u' ');
    }
    // Segments may overlap slightly or lie one inside the other, so the span is the union of both
    // and not simply a's start to b's end.
    result.startTime = std::min(a.startTime, b.startTime);
    result.endTime = std::max(a.endTime, b.endTime);
    const double wordsA = double(segmentWordCount(a));
    const double wordsB = double(segmentWordCount(b));
    if (wordsA + wordsB > 0) {
        // A side without confidence borrows the other's value, so it doesn't drag the average
        // down. With 3 words at 0.9 and 1 word at 0.5 the result is (2.7 + 0.5) / 4 = 0.8; if the
        // second had none, it would stay 0.9.
        const double confidenceA = a.confidence.value_or(b.confidence.value_or(0));
        const double confidenceB = b.confidence.value_or(a.confidence.value_or(0));
        result.confidence = (wordsA * confidenceA + wordsB * confidenceB) / (wordsA + wordsB);
    } else {
        result.confidence = a.confidence ? a.confidence : b.confidence;
    }
    return result;
}

// The tests run from strictest to loosest, and their order matters: too much overlap refuses
// outright, the size limits come before the gap rules, and the sentence check decides what is
// left. With the default thresholds, "Okay." followed 2.0 s later by the same speaker exceeds the
// 1.25 s standard gap, but one word is within the micro limit of 3 and 2.0 is within 2.5, so they
// merge. At 3.0 s they stay apart because the sentence has ended.
bool shouldMerge(const DirectSpeakerSegment& block, const DirectSpeakerSegment& next,
    const DirectSpeakerSegmentMergeThresholds& limits)
{
    const double gap = next.startTime - block.endTime;
    const qint64 blockWords = segmentWordCount(block);
    const qint64 nextWords = segmentWordCount(next);
    const double mergedDuration = std::max(block.endTime, next.endTime) - std::min(block.startTime, next.startTime);
    const bool blockEndsSentence = DirectSpeakerSegmentMerger::endsWithSentenceTerminator(block.text);

    if (gap < limits.negativeGapToleranceSeconds)
        return false;
    // The size limits are soft: past 45 s or 80 words by default, a block that stops mid-sentence
    // still takes the next segment, and only a finished sentence closes it.
    if (mergedDuration > limits.maxMergedBlockDurationSeconds || blockWords + nextWords > limits.maxMergedWordCount)
        return !blockEndsSentence;
    if (gap <= limits.standardGapSeconds)
        return true;
    const bool micro = segmentDuration(block) <= limits.microDurationSeconds
        || segmentDuration(next) <= limits.microDurationSeconds || blockWords <= limits.microWordCount
        || nextWords <= limits.microWordCount;
    if (gap <= limits.microGapSeconds && micro)
        return true;
    // No upper bound on the gap applies here; an unfinished sentence is continued however long the
    // pause.
    return !blockEndsSentence;
}

qint64 sameSpeakerAdjacency(const QList<DirectSpeakerSegment>& segments)
{
    qint64 pairs = 0;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i)
        pairs += sameSpeaker(segments[i], segments[i + 1]) ? 1 : 0;
    return pairs;
}

} // namespace

namespace DirectSpeakerSegmentMerger {

Merged mergeAdjacentSameSpeakerSegments(
    const QList<DirectSpeakerSegment>& segments, const DirectSpeakerSegmentMergeThresholds& thresholds)
{
    Merged merged;
    if (segments.isEmpty())
        return merged;
    DirectSpeakerSegment block = segments.first();
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const DirectSpeakerSegment& next = segments[i];
        if (sameSpeaker(block, next) && shouldMerge(block, next, thresholds)) {
            block = combinedSegment(block, next);
            ++merged.statistics.mergeOperations;
        } else {
            // The moved-from block is given a new value on the next line, before anything reads
            // it.
            merged.segments.append(std::move(block));
            block = next;
        }
    }
    // The loop appends a block only when a later segment refuses to join, so the last one is still
    // open here.
    merged.segments.append(std::move(block));
    merged.statistics.originalSegmentCount = segments.size();
    merged.statistics.mergedSegmentCount = merged.segments.size();
    merged.statistics.sameSpeakerAdjacencyBefore = sameSpeakerAdjacency(segments);
    merged.statistics.sameSpeakerAdjacencyAfter = sameSpeakerAdjacency(merged.segments);
    return merged;
}

} // namespace DirectSpeakerSegmentMerger

std::optional<qint64> DirectSpeakerIdentityMapper::speakerId(const std::optional<QString>& label)
{
    if (!label)
        return std::nullopt;
    QString normalized = label->trimmed();
    if (normalized.isEmpty())
        return std::nullopt;
    // Only the prefix test ignores case here; the original spelling is cut and then upper-cased
    // below, so "speaker a" and "A" share one id. A bare "speaker" leaves nothing after the cut
    // and keeps the whole word as its key.
    if (normalized.toLower().startsWith(QLatin1StringView("speaker"))) {
        QString rest = normalized.mid(7);
        static const QString trimmedCharacters = QStringLiteral(" _-");
        qsizetype start = 0;
        qsizetype end = rest.size();
        while (start < end && trimmedCharacters.contains(rest[start]))
            ++start;
        while (end > start && trimmedCharacters.contains(rest[end - 1]))
            --end;
        rest = rest.mid(start, end - start);
        if (!rest.isEmpty())
            normalized = rest;
    }
    normalized = normalized.toUpper();
    if (const auto it = mapping.constFind(normalized); it != mapping.constEnd())
        return *it;
    // Ids start at 0 and are handed out only for unseen keys: "Speaker 1", "2", "speaker_1" give
    // 0, 1, 0.
    const qint64 id = nextId++;
    mapping.insert(normalized, id);
    return id;
}

std::optional<QString> DirectSpeakerIdentityMapper::speakerDisplayName(const std::optional<QString>& label)
{
    if (!label)
        return std::nullopt;
    const QString trimmed = label->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    const auto speakerNumber = [](const QString& digits) -> std::optional<QString> {
        bool ok = false;
        const qint64 number = digits.toLongLong(&ok);
        // Digits too large for 64 bits fail to parse, and the label then falls through to title
        // case. Parsing also normalises the number, so "007" becomes "Speaker 7".
        if (!ok)
            return std::nullopt;
        return QStringLiteral("Speaker ") + QString::number(number);
    };
    if (decimal.match(trimmed).hasMatch()) {
        if (auto name = speakerNumber(trimmed))
            return name;
    }
    if (trimmed.startsWith(QLatin1StringView("speaker_")) && decimal.match(trimmed.mid(8)).hasMatch()) {
        if (auto name = speakerNumber(trimmed.mid(8)))
            return name;
    }
    // Title case: words are what white space separates; each one's first character upper, the rest lower.
    QString titled = trimmed.toLower();
    bool wordStart = true;
    for (QChar& c : titled) {
        if (wordStart && !c.isSpace())
            c = c.toUpper();
        wordStart = c.isSpace();
    }
    return titled;
}

bool DirectSpeakerSegmentMerger::endsWithSentenceTerminator(const QString& text)
{
    const QString trimmed = text.trimmed();
    static const QString closers = QStringLiteral("\"')]}\u201D\u2019");
    qsizetype end = trimmed.size();
    // Closers are peeled off one by one, so a text ending in a full stop, a quote and a bracket
    // still counts as finished. Text made up only of closers runs down to 0 and counts as
    // unfinished.
    while (end > 0 && closers.contains(trimmed[end - 1]))
        --end;
    if (end == 0)
        return false;
    const QChar last = trimmed[end - 1];
    return last == u'.' || last == u'!' || last == u'?';
}

} // namespace orvix
