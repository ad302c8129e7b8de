#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace orvix {

class Transcript;

// A stored transcript's searchable values, copied out of the store so they can cross threads and be
// compared with an earlier copy.
struct TranscriptSearchSourceSnapshot {
    QUuid transcriptId;
    QString title;
    std::optional<QUuid> modeId;
    QString modeName;
    QDateTime createdAt;
    QString originalText;
    std::optional<QString> enhancedText;
    bool operator==(const TranscriptSearchSourceSnapshot&) const = default;
};

// What the full-text index stores of one transcript: "Original" is its text, "Enhanced" its processed text.
struct TranscriptSearchDocument {
    QUuid transcriptId;
    QString title;
    std::optional<QUuid> modeId;
    QString modeName;
    QDateTime createdAt;
    QString originalText;
    std::optional<QString> enhancedText;
    bool operator==(const TranscriptSearchDocument&) const = default;
};

// One full-text hit: one chunk of one transcript; a lower rank is better.
struct TranscriptSearchResult {
    QUuid transcriptId;
    QString transcriptTitle;
    QString modeName;
    QDateTime createdAt;
    QString sourceVariant;
    QString excerpt;
    QString chunkText;
    double rank = 0;
    bool operator==(const TranscriptSearchResult&) const = default;
};

// Which transcripts a search covers: those of one mode, or all.
struct TranscriptFTSScope {
    std::optional<QUuid> modeId;

    static TranscriptFTSScope mode(QUuid id) { return {id}; }
    static TranscriptFTSScope all() { return {}; }
    bool isAll() const { return !modeId; }
    bool operator==(const TranscriptFTSScope&) const = default;
};

// The conversions from stored transcripts to snapshots and documents. The record forms read the record
// and its mode, so they run where the record may be read; the others anywhere.
namespace TranscriptSearchDocumentBuilder {
inline constexpr const char* originalVariant = "Original";
inline constexpr const char* enhancedVariant = "Enhanced";

// Absent for an inactive (superseded) transcript.
std::optional<TranscriptSearchSourceSnapshot> snapshot(const Transcript& transcript);
QList<TranscriptSearchSourceSnapshot> snapshots(const QList<std::shared_ptr<Transcript>>& transcripts);
TranscriptSearchDocument build(const TranscriptSearchSourceSnapshot& snapshot);
QList<TranscriptSearchDocument> build(const QList<TranscriptSearchSourceSnapshot>& snapshots);
std::optional<TranscriptSearchDocument> build(const Transcript& transcript);
QList<TranscriptSearchDocument> build(const QList<std::shared_ptr<Transcript>>& transcripts);
} // namespace TranscriptSearchDocumentBuilder

} // namespace orvix
