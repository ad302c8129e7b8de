// The snapshots of a streamed dictation: the confirmed text from the committed stretches (or from speaker
// blocks), the pending text, and the speaker segments, published when they differ from the last ones sent.

#include "localstreaming/OnDeviceStreamingTranscriptionService.h"

#include "routing/StableSort.h"
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <algorithm>
#include <cmath>

namespace orvix {

using namespace LocalStreamingText;

// Absent ids and ids made only of whitespace both come back as nullopt, so callers have a single
// "no speaker" case to test. " A " and "A" compare equal once both have passed through here.
std::optional<QString> trimmedSpeakerId(const std::optional<QString>& id)
{
    if (!id)
        return std::nullopt;
    const QString trimmed = id->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// A missing value is left out instead of counting as zero: 0.8 and nothing gives 0.8, not 0.4.
// When both are missing the result stays nullopt.
std::optional<double> meanConfidence(const std::optional<double>& a, const std::optional<double>& b)
{
    if (a && b)
        return (*a + *b) / 2;
    return a ? a : b;
}

namespace {

// Turns sample offsets into seconds for segment times and merge gaps. It has to match the rate at
// which the offsets are counted, or all of those times are scaled wrongly.
constexpr double kSnapshotSampleRate = 16000.0;

// Shares the words out among the spans in proportion to their sample counts, as half-open ranges
// that follow each other without gaps. With spans of 16000 and 48000 samples and 10 words, the
// inner bound is round(0.25 * 10) = 3, which gives {0, 3} and {3, 10}.
QList<std::pair<qsizetype, qsizetype>> wordRanges(const QList<LocalStreamingSpeakerSpan>& spans, qsizetype wordCount)
{
    if (spans.isEmpty() || wordCount <= 0)
        return {};
    if (spans.size() == 1)
        return {{0, wordCount}};
    double total = 0;
    // A span counts for at least one sample, so a zero or negative count cannot shrink the total
    // or move a bound backwards.
    for (const LocalStreamingSpeakerSpan& span : spans)
        total += double(std::max<qint64>(1, span.sampleCount));
    total = std::max(1.0, total);
    QList<qsizetype> bounds{0};
    double cumulative = 0;
    for (qsizetype i = 1; i < spans.size(); ++i) {
        cumulative += double(std::max<qint64>(1, spans[i - 1].sampleCount));
        const auto bound = qsizetype(std::round(cumulative / total * double(wordCount)));
        // Bounds never fall and never pass wordCount, so no range is reversed. A very short span
        // can still get an empty range: 1000 and 99000 samples with 4 words give {0, 0} and {0,
        // 4}.
        bounds.append(std::max(bounds.last(), std::min(bound, wordCount)));
    }
    QList<std::pair<qsizetype, qsizetype>> ranges;
    // The last range ends at wordCount itself, not at a computed bound, so rounding cannot drop
    // the final words.
    for (qsizetype i = 0; i < spans.size(); ++i)
        ranges.append({bounds[i], i + 1 < spans.size() ? bounds[i + 1] : wordCount});
    return ranges;
}

// Works on its own copy: orders the spans by start, then by length, and cuts each to [start, end).
// A span from 0 to 20000 cut to 16000..48000 becomes 4000 samples starting at 16000. Spans that
// overlap each other stay overlapping.
QList<LocalStreamingSpeakerSpan> clippedSpeakerSpans(QList<LocalStreamingSpeakerSpan> spans, qint64 start, qint64 end)
{
    stableSortIndirect(spans, [](const LocalStreamingSpeakerSpan& a, const LocalStreamingSpeakerSpan& b) {
        return a.startSampleOffset != b.startSampleOffset ? a.startSampleOffset < b.startSampleOffset
                                                          : a.sampleCount < b.sampleCount;
    });
    QList<LocalStreamingSpeakerSpan> clipped;
    for (const LocalStreamingSpeakerSpan& span : spans) {
        const qint64 from = std::max(start, span.startSampleOffset);
        const qint64 to = std::min(span.startSampleOffset + span.sampleCount, end);
        // A span that lies outside the window, or only touches its edge, has no sample left and is
        // dropped, so the result can be shorter than the input or empty.
        if (to - from < 1)
            continue;
        // The id is trimmed here, so a blank one becomes nullopt and withSpan in
        // atomicSpeakerSegments can fall back to the segment's own speaker.
        clipped.append({span.id, trimmedSpeakerId(span.speakerId), span.speakerName, from, to - from});
    }
    return clipped;
}

qsizetype snapshotWordCount(const QString& text)
{
    return words(text).size();
}

} // namespace

// Decides whether the confirmed text is built from speaker blocks or from plain segments. Without
// labeling it is never blocks; confirmedSegmentBatch uses blocks only when the fast labeling path
// is off.
bool OnDeviceStreamingTranscriptionService::usesSpeakerBlockRendering() const
{
    if (!m_speakerLabelingEnabled)
        return false;
    const LocalStreamingRefinementStrategy strategy = m_configuration.refinementStrategy;
    return strategy == LocalStreamingRefinementStrategy::speakerBlockBatch
        || (strategy == LocalStreamingRefinementStrategy::confirmedSegmentBatch
            && !m_configuration.useFastSpeakerLabelingPath);
}

// Builds the confirmed text first, because the pending text is cased and cleaned against it.
// Nothing is sent when the full text is empty or the snapshot equals the last one recorded.
QCoro::Task<void> OnDeviceStreamingTranscriptionService::publishSnapshot(bool isStable)
{
    const QString confirmed = usesSpeakerBlockRendering() ? renderSpeakerBlockText() : renderSegmentText();
    QString pending = normalizedWhitespace(m_currentPendingText);
    // For confirmedSegmentBatch this holds exactly when usesSpeakerBlockRendering is false. A
    // refinement already prepared for the current segment is then merged with the pending text,
    // and if the merge yields nothing the prepared text stands alone.
    if (m_configuration.refinementStrategy == LocalStreamingRefinementStrategy::confirmedSegmentBatch
        && (!m_speakerLabelingEnabled || m_configuration.useFastSpeakerLabelingPath)
        && m_preparedCurrentSegmentRefinement) {
        pending = mergePreparedRefinement(m_preparedCurrentSegmentRefinement->text, pending)
                      .value_or(m_preparedCurrentSegmentRefinement->text);
    }
    // While the speaker is silent the preview keeps the last text heard with speech.
    if (!m_speakerLabelingEnabled && m_previewTrailingSilenceSamples > 0)
        pending = m_lastNonSilentPendingPreviewText;
    else
        m_lastNonSilentPendingPreviewText = pending;
    // The text kept in m_lastNonSilentPendingPreviewText is the one from before this step, so a
    // preview repeated during silence is cased afresh against the confirmed text of that call.
    pending = displayCased(pending, confirmed, false);
    const QString confirmedClean = cleanDisplayText(confirmed, QString());
    const QString pendingClean = cleanDisplayText(pending, confirmedClean);
    const QString fullText = joinNonEmpty({confirmedClean, pendingClean});
    if (fullText.isEmpty())
        co_return;
    LocalStreamingTranscriptSnapshot snapshot;
    snapshot.fullText = fullText;
    snapshot.confirmedText = confirmedClean;
    // With labeling on, pendingText is always empty: the pending words appear in fullText and as
    // the last speaker segment instead.
    snapshot.pendingText = m_speakerLabelingEnabled && !pendingClean.isEmpty() ? QString() : pendingClean;
    // The caller's request for a stable snapshot is honoured only when no pending words remain.
    snapshot.isStable = isStable && pendingClean.isEmpty();
    snapshot.speakerSegments = appendingPendingSpeakerSegment(renderSpeakerSegments(), pendingClean);
    if (m_lastEmittedSnapshot && *m_lastEmittedSnapshot == snapshot)
        co_return;
    // Recorded before the await, so another publish that runs while the handler is suspended
    // compares with this snapshot and does not send it twice. It is recorded even when no handler
    // is set.
    m_lastEmittedSnapshot = snapshot;
    if (m_eventHandler) {
        // The local copy keeps the callable, and whatever it captured, alive until the send
        // finishes, even if m_eventHandler is replaced during the suspension.
        const EventHandler handler = m_eventHandler;
        QCoro::Task<void> sending = handler(LocalStreamingTranscriptionEvent::partial(snapshot));
        co_await std::move(sending);
    }
}

QString OnDeviceStreamingTranscriptionService::renderSegmentText() const
{
    QList<std::pair<QString, SegmentBoundaryHint>> items;
    for (const CommittedTranscriptSegment& segment : m_displaySegments) {
        // A refined text wins whenever it is present, even if blank; a blank one therefore removes
        // the segment from the text and does not bring the draft back.
        const QString text = normalizedWhitespace(segment.refinedText.value_or(segment.draftText));
        if (!text.isEmpty())
            items.append({text, segment.boundaryHint});
    }
    return joinSegmentTexts(items);
}

QString OnDeviceStreamingTranscriptionService::renderSpeakerBlockText() const
{
    QString context;
    const QList<StreamingSpeakerBlock> rendered
        = renderSpeakerBlockTexts(buildSpeakerBlocks(renderAtomicSpeakerSegments()), context);
    // No block with text, for instance before anything is committed, falls back to the plain
    // segment text.
    if (rendered.isEmpty())
        return renderSegmentText();
    QStringList texts;
    for (const StreamingSpeakerBlock& block : rendered)
        texts.append(block.text);
    return joinNonEmpty(texts);
}

// Divides one segment into a piece per speaker. It stays whole when it has fewer than two spans or
// too few words to share; otherwise each piece takes the id, speaker and time of its span. The
// caller passes text that is already normalized and not empty.
QList<OnDeviceStreamingTranscriptionService::RenderedAtomicSpeakerSegment>
OnDeviceStreamingTranscriptionService::atomicSpeakerSegments(
    const CommittedTranscriptSegment& segment, const QString& text) const
{
    const RenderedAtomicSpeakerSegment whole{segment.id, segment.speakerId, segment.speakerName, text,
        segment.startSampleOffset, segment.sampleCount, std::nullopt};
    // Keeps the segment's id, text and time and changes only the speaker. Id and name fall back to
    // the segment separately, and a null span means the segment's own speaker.
    const auto withSpan = [&](const LocalStreamingSpeakerSpan* span) {
        RenderedAtomicSpeakerSegment piece = whole;
        piece.speakerId = span && span->speakerId ? span->speakerId : segment.speakerId;
        piece.speakerName = span && span->speakerName ? span->speakerName : segment.speakerName;
        return piece;
    };
    if (!segment.speakerSpans || segment.speakerSpans->size() < 2)
        return {whole};
    const QList<LocalStreamingSpeakerSpan> spans = clippedSpeakerSpans(
        *segment.speakerSpans, segment.startSampleOffset, segment.startSampleOffset + segment.sampleCount);
    // Clipping can leave one span or none although the segment listed several; the whole text then
    // goes to the one left, or to the segment's speaker.
    if (spans.size() < 2)
        return {withSpan(spans.isEmpty() ? nullptr : &spans.first())};
    const QStringList pieceWords = words(text);
    // A single word cannot be divided, so the span with the most samples gets it, the earliest one
    // on a tie. At least two spans exist here, so the iterator can be dereferenced.
    if (pieceWords.size() < 2) {
        const auto longest = std::max_element(
            spans.begin(), spans.end(), [](const LocalStreamingSpeakerSpan& a, const LocalStreamingSpeakerSpan& b) {
                return a.sampleCount < b.sampleCount;
            });
        return {withSpan(&*longest)};
    }
    const QList<std::pair<qsizetype, qsizetype>> ranges = wordRanges(spans, pieceWords.size());
    QList<RenderedAtomicSpeakerSegment> pieces;
    for (qsizetype i = 0; i < spans.size() && i < ranges.size(); ++i) {
        const auto [from, to] = ranges[i];
        // A span too short to earn a word yields no piece, and its time does not appear in the
        // result either.
        if (to <= from)
            continue;
        // The piece carries the span's id, not the segment's. That id can become a block id, under
        // which renderSpeakerBlockTexts looks up refined text, so it has to stay the same from one
        // rendering to the next.
        pieces.append(
            {spans[i].id, spans[i].speakerId, spans[i].speakerName, pieceWords.mid(from, to - from).join(u' '),
                spans[i].startSampleOffset, spans[i].sampleCount, std::nullopt});
    }
    if (pieces.isEmpty())
        return {whole};
    return pieces;
}

// Flattens the display segments into speaker pieces in order and adjusts the casing of each
// against the last piece kept, so a sentence that runs across segments or speakers is cased as
// one.
QList<OnDeviceStreamingTranscriptionService::RenderedAtomicSpeakerSegment>
OnDeviceStreamingTranscriptionService::renderAtomicSpeakerSegments() const
{
    QList<RenderedAtomicSpeakerSegment> result;
    QStringList made;
    for (qsizetype u = 0; u < m_displaySegments.size(); ++u) {
        const CommittedTranscriptSegment& segment = m_displaySegments[u];
        const QString text = normalizedWhitespace(segment.refinedText.value_or(segment.draftText));
        if (text.isEmpty())
            continue;
        const QList<RenderedAtomicSpeakerSegment> pieces = atomicSpeakerSegments(segment, text);
        for (qsizetype w = 0; w < pieces.size(); ++w) {
            const QString previous = made.isEmpty() ? QString() : made.last();
            const bool previousEnds = DirectSpeakerSegmentMerger::endsWithSentenceTerminator(previous);
            // Only the first piece of a segment can start a sentence this way, and only after a
            // soft boundary where the previous text has no terminator. Later pieces of the same
            // segment continue its text.
            const bool sentenceStart = w == 0 && u > 0
                && m_displaySegments[u - 1].boundaryHint == SegmentBoundaryHint::soft && !previousEnds
                && startsNewSentence(previous, pieces[w].text);
            QString cased = capitalizePronounI(normalizedWhitespace(pieces[w].text));
            if (cased.isEmpty())
                continue;
            // The piece counts as a sentence start in three cases: the soft boundary test above,
            // no earlier text, or earlier text that ended with a terminator.
            cased = adjustLeadingCase(cased, sentenceStart || normalizedWhitespace(previous).isEmpty() || previousEnds);
            if (cased.isEmpty())
                continue;
            made.append(cased);
            RenderedAtomicSpeakerSegment piece = pieces[w];
            piece.text = cased;
            result.append(piece);
        }
    }
    return result;
}

// Folds the pieces from left to right, comparing each with the open block only. Speakers A, B, A
// therefore give three blocks, and the two A blocks are not joined across B.
QList<OnDeviceStreamingTranscriptionService::StreamingSpeakerBlock>
OnDeviceStreamingTranscriptionService::buildSpeakerBlocks(const QList<RenderedAtomicSpeakerSegment>& pieces) const
{
    // A block takes the id of its first piece and keeps it through later merges, so refined text
    // stored under that id still finds the block as it grows.
    const auto blockOf = [](const RenderedAtomicSpeakerSegment& piece) {
        return StreamingSpeakerBlock{piece.id, {piece.id}, piece.speakerId, piece.speakerName, piece.text,
            piece.startSampleOffset, piece.sampleCount, piece.confidence};
    };
    QList<StreamingSpeakerBlock> blocks;
    if (pieces.isEmpty())
        return blocks;
    if (!m_configuration.mergeAdjacentSpeakerBlocks) {
        for (const RenderedAtomicSpeakerSegment& piece : pieces)
            blocks.append(blockOf(piece));
        return blocks;
    }
    const DirectSpeakerSegmentMergeThresholds thresholds = DirectSpeakerSegmentMergeThresholds::accuracyOriented();
    StreamingSpeakerBlock current = blockOf(pieces.first());
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const RenderedAtomicSpeakerSegment& piece = pieces[i];
        const std::optional<QString> blockSpeaker = trimmedSpeakerId(current.speakerId);
        const std::optional<QString> pieceSpeaker = trimmedSpeakerId(piece.speakerId);
        bool merge = false;
        // Pieces without a known speaker are never merged, not even with each other, because
        // nothing shows that they belong to the same person.
        if (blockSpeaker && pieceSpeaker && *blockSpeaker == *pieceSpeaker) {
            const qint64 blockEnd = current.startSampleOffset + current.sampleCount;
            // Negative when the piece starts before the block ends. A block ending at 32000 and a
            // piece starting at 40000 give 0.5 seconds.
            const double gap = double(piece.startSampleOffset - blockEnd) / kSnapshotSampleRate;
            const double mergedDuration = double(std::max(blockEnd, piece.startSampleOffset + piece.sampleCount)
                                              - std::min(current.startSampleOffset, piece.startSampleOffset))
                / kSnapshotSampleRate;
            // One short side is enough, whether short in time or in words; it lets the pair join
            // over the gap allowed by microGapSeconds.
            const bool isShort = double(current.sampleCount) / kSnapshotSampleRate <= thresholds.microDurationSeconds
                || double(piece.sampleCount) / kSnapshotSampleRate <= thresholds.microDurationSeconds
                || snapshotWordCount(current.text) <= thresholds.microWordCount
                || snapshotWordCount(piece.text) <= thresholds.microWordCount;
            // The overlap must not go below the negative tolerance and the joined block must not
            // exceed the maximum duration. Only then is the gap tested, first against the standard
            // limit and then, for short pieces, against the micro limit.
            if (gap >= thresholds.negativeGapToleranceSeconds
                && mergedDuration <= thresholds.maxMergedBlockDurationSeconds)
                merge = gap <= thresholds.standardGapSeconds || (gap <= thresholds.microGapSeconds && isShort);
        }
        if (!merge) {
            blocks.append(current);
            current = blockOf(piece);
            continue;
        }
        const qint64 start = std::min(current.startSampleOffset, piece.startSampleOffset);
        const qint64 end
            = std::max(current.startSampleOffset + current.sampleCount, piece.startSampleOffset + piece.sampleCount);
        current.segmentIDs.append(piece.id);
        if (!current.speakerName)
            current.speakerName = piece.speakerName;
        current.text = joinNonEmpty({current.text, piece.text});
        current.startSampleOffset = start;
        // The count runs from the earliest start to the latest end, so it includes the pause. A
        // block 0..32000 joined with a piece 40000..56000 has 56000 samples, not 48000.
        current.sampleCount = end - start;
        current.confidence = meanConfidence(current.confidence, piece.confidence);
    }
    // The loop appends a block only when the next one begins, so the last one still has to be
    // added here.
    blocks.append(current);
    return blocks;
}

// Refined text stored under the block's id replaces the block's own text, and each text is cased
// against the block rendered before it. The context is both input and output: it holds the last
// rendered text alone, not all of them joined.
QList<OnDeviceStreamingTranscriptionService::StreamingSpeakerBlock>
OnDeviceStreamingTranscriptionService::renderSpeakerBlockTexts(
    const QList<StreamingSpeakerBlock>& blocks, QString& context) const
{
    QList<StreamingSpeakerBlock> rendered;
    for (StreamingSpeakerBlock block : blocks) {
        const QString text = m_speakerBlockRefinedTexts.value(block.id, block.text);
        const QString cased = displayCased(
            m_speakerBlockRefinedTexts.contains(block.id) ? m_speakerBlockRefinedTexts.value(block.id) : text, context,
            false);
        // A dropped block leaves the context unchanged, so the next one is cased against the last
        // block that had text.
        if (cased.isEmpty())
            continue;
        context = cased;
        block.text = cased;
        rendered.append(block);
    }
    return rendered;
}

// Runs the same steps as renderSpeakerBlockText and turns the offsets into seconds. It returns
// nullopt, not an empty list, when labeling is off or no block has text.
std::optional<QList<LocalStreamingSpeakerSegment>> OnDeviceStreamingTranscriptionService::renderSpeakerSegments() const
{
    if (!m_speakerLabelingEnabled)
        return std::nullopt;
    QString context;
    const QList<StreamingSpeakerBlock> blocks
        = renderSpeakerBlockTexts(buildSpeakerBlocks(renderAtomicSpeakerSegments()), context);
    if (blocks.isEmpty())
        return std::nullopt;
    QList<LocalStreamingSpeakerSegment> segments;
    for (const StreamingSpeakerBlock& block : blocks) {
        const double start = double(block.startSampleOffset) / kSnapshotSampleRate;
        segments.append({block.id, block.speakerId, block.speakerName, block.text, start,
            std::max(start, double(block.startSampleOffset + block.sampleCount) / kSnapshotSampleRate),
            block.confidence});
    }
    return segments;
}

// Adds the pending words as one last segment after the confirmed ones. Without pending words the
// list passes through, with an empty list turned into nullopt.
std::optional<QList<LocalStreamingSpeakerSegment>>
OnDeviceStreamingTranscriptionService::appendingPendingSpeakerSegment(
    std::optional<QList<LocalStreamingSpeakerSegment>> list, const QString& pendingText) const
{
    if (!m_speakerLabelingEnabled)
        return std::nullopt;
    QList<LocalStreamingSpeakerSegment> result = list.value_or(QList<LocalStreamingSpeakerSegment>());
    const QString p = normalizedWhitespace(pendingText);
    if (p.isEmpty())
        return result.isEmpty() ? std::nullopt : std::optional(result);
    // The pending segment covers the audio gathered so far: a start of 32000 with 24000 samples
    // gives 2.0 to 3.5 seconds.
    const double start = double(m_currentSegmentStartSampleOffset) / kSnapshotSampleRate;
    const double end = std::max(
        start, double(m_currentSegmentStartSampleOffset + m_currentSegmentSamples.size()) / kSnapshotSampleRate);
    // The pending audio has no label of its own in this code, so it is credited to the last
    // speaker known from the display segments.
    const auto [speakerId, speakerName] = speakerInForce(m_displaySegments.size());
    // The id is new on each call, so it cannot be used to follow the pending segment from one
    // snapshot to the next.
    result.append({QUuid::createUuid(), speakerId, speakerId && speakerName ? speakerName : QStringLiteral("Speaker"),
        p, start, end, std::nullopt});
    return result;
}

// Searches backwards from the segment before index for the nearest speaker id that is not blank.
// Within a segment the spans are tried from last to first, before the segment's own speaker. The
// name returned with the id may be absent.
std::pair<std::optional<QString>, std::optional<QString>> OnDeviceStreamingTranscriptionService::speakerInForce(
    qsizetype index) const
{
    // An index past the end is clamped; with index 0 or no segments the loop does not run and both
    // results are nullopt.
    for (qsizetype i = std::min(index, m_displaySegments.size()) - 1; i >= 0; --i) {
        const CommittedTranscriptSegment& segment = m_displaySegments[i];
        if (segment.speakerSpans) {
            for (auto span = segment.speakerSpans->rbegin(); span != segment.speakerSpans->rend(); ++span) {
                if (const std::optional<QString> id = trimmedSpeakerId(span->speakerId))
                    return {id, span->speakerName};
            }
        }
        if (const std::optional<QString> id = trimmedSpeakerId(segment.speakerId))
            return {id, segment.speakerName};
    }
    return {std::nullopt, std::nullopt};
}

// Returns the part of the range that lies inside the session audio, so the slice can be shorter
// than asked. A start of -100 with 300 samples gives samples 0 to 199.
QList<float> OnDeviceStreamingTranscriptionService::sessionAudioSlice(
    qint64 startSampleOffset, qint64 sampleCount) const
{
    const qint64 from = std::max<qint64>(startSampleOffset, 0);
    const qint64 to = std::min<qint64>(startSampleOffset + sampleCount, m_sessionAudioSamples.size());
    if (m_sessionAudioSamples.isEmpty() || to <= from)
        return {};
    QList<float> slice(to - from);
    // Scales integer samples to floats, with 32767 becoming 1.0.
    for (qint64 i = from; i < to; ++i)
        slice[i - from] = float(double(m_sessionAudioSamples[i]) / 32767.0);
    return slice;
}

qsizetype OnDeviceStreamingTranscriptionService::displaySegmentIndex(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_displaySegments.size(); ++i) {
        if (m_displaySegments[i].id == id)
            return i;
    }
    return -1;
}

// Pairs each segment with its successor: A, B, C gives (A, B) and (B, C), so an inner segment can
// belong to two blocks. Fewer than two segments give none.
QList<DictationRefinementBlock> OnDeviceStreamingTranscriptionService::adjacentDictationRefinementBlocks() const
{
    QList<DictationRefinementBlock> blocks;
    for (qsizetype i = 1; i < m_displaySegments.size(); ++i) {
        const CommittedTranscriptSegment& earlier = m_displaySegments[i - 1];
        const CommittedTranscriptSegment& later = m_displaySegments[i];
        if (earlier.sampleCount + later.sampleCount < 1)
            continue;
        blocks.append({{{earlier.id, later.id}}, earlier.startSampleOffset, earlier.sampleCount + later.sampleCount});
    }
    return blocks;
}

} // namespace orvix
