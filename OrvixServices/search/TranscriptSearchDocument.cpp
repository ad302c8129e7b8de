/*
 * Copies active transcripts into snapshots and turns snapshots into index documents. The overloads
 * that take records go through snapshot() first, so inactive transcripts drop out there and not
 * later.
 */
#include "search/TranscriptSearchDocument.h"

#include "modes/TranscriptionMode.h"
#include "transcripts/Transcript.h"

namespace orvix {

std::optional<TranscriptSearchSourceSnapshot> TranscriptSearchDocumentBuilder::snapshot(const Transcript& transcript)
{
    if (!transcript.isActive())
        return std::nullopt;
    const std::shared_ptr<TranscriptionMode> mode = transcript.transcriptionMode();
    TranscriptSearchSourceSnapshot snapshot;
    snapshot.transcriptId = transcript.id();
    // Only a missing name becomes "Transcript"; an empty one is kept as it is.
    snapshot.title = transcript.name().value_or(QStringLiteral("Transcript"));
    // Without a mode the id stays absent while the name reads "Unknown Mode", so modeId is what
    // tells the two cases apart.
    if (mode)
        snapshot.modeId = mode->id();
    snapshot.modeName = mode ? mode->name() : QStringLiteral("Unknown Mode");
    snapshot.createdAt = transcript.createdAt();
    snapshot.originalText = transcript.text();
    snapshot.enhancedText = transcript.processedText();
    return snapshot;
}

QList<TranscriptSearchSourceSnapshot> TranscriptSearchDocumentBuilder::snapshots(
    const QList<std::shared_ptr<Transcript>>& transcripts)
{
    QList<TranscriptSearchSourceSnapshot> result;
    // The pointers must not be null. The result keeps the input order and may be shorter than the
    // input.
    for (const auto& transcript : transcripts) {
        if (auto made = snapshot(*transcript))
            result.append(std::move(*made));
    }
    return result;
}

TranscriptSearchDocument TranscriptSearchDocumentBuilder::build(const TranscriptSearchSourceSnapshot& snapshot)
{
    // Aggregate initialization goes by position, so this order must match the field order of
    // TranscriptSearchDocument.
    return {snapshot.transcriptId, snapshot.title, snapshot.modeId, snapshot.modeName, snapshot.createdAt,
        snapshot.originalText, snapshot.enhancedText};
}

QList<TranscriptSearchDocument> TranscriptSearchDocumentBuilder::build(
    const QList<TranscriptSearchSourceSnapshot>& snapshots)
{
    QList<TranscriptSearchDocument> documents;
    documents.reserve(snapshots.size());
    for (const auto& snapshot : snapshots)
        documents.append(build(snapshot));
    return documents;
}

std::optional<TranscriptSearchDocument> TranscriptSearchDocumentBuilder::build(const Transcript& transcript)
{
    if (auto made = snapshot(transcript))
        return build(*made);
    return std::nullopt;
}

QList<TranscriptSearchDocument> TranscriptSearchDocumentBuilder::build(
    const QList<std::shared_ptr<Transcript>>& transcripts)
{
    return build(snapshots(transcripts));
}

} // namespace orvix
