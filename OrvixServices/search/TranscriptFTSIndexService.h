#pragma once

#include "Cancellation.h"
#include "SerialQueue.h"
#include "search/TranscriptSearchDocument.h"
#include "search/TranscriptSearchIndexing.h"
#include "searchindex/SearchDatabase.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace orvix {

// Keeps the full-text half of the search index in step with the transcripts and answers keyword
// searches. Each transcript is one "transcript" entity whose chunks are its original text, then its
// enhanced text when that differs; content hashes skip unchanged transcripts and tell a change of title or
// mode from a change of text.
//
// A serial executor: each call runs on the service's queue, and each write is one immediate transaction on
// its own connection to the index file. A transcript whose write fails is left out of the transaction and
// the others are kept; the call then ends with a TranscriptSearchIndexingError naming it.
class TranscriptFTSIndexService {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr int chunkSize = 1100;
    static constexpr int excerptLength = 180;
    static constexpr int defaultResultLimit = 10;
    static inline const QString entityType = QStringLiteral("transcript");

    // The database location is the default file when absent. The clock stamps the rows it writes.
    explicit TranscriptFTSIndexService(std::optional<QString> databaseURL = std::nullopt,
        std::optional<QString> vectorExtensionPath = std::nullopt, Clock clock = {});

    QCoro::Task<void> upsert(QList<TranscriptSearchDocument> documents, CancellationToken cancel = {});
    QCoro::Task<void> delete_(QList<QUuid> transcriptIds, CancellationToken cancel = {});
    // Makes the stored transcript entities exactly these documents.
    QCoro::Task<void> refreshIndex(QList<TranscriptSearchDocument> documents, CancellationToken cancel = {});
    QCoro::Task<QList<TranscriptSearchResult>> search(QString query, TranscriptFTSScope scope,
        std::optional<QList<QUuid>> transcriptIds = std::nullopt, std::optional<int> limit = std::nullopt);

    SearchDatabase& database() { return m_database; }

    // The rules of the index, shared with its tests and benchmarks.
    static QString transcriptIdText(const QUuid& id);
    static QString normalizedWhitespace(const QString& text);
    static QList<QString> chunkTexts(const QString& text);
    static QString excerpt(const QString& chunkText);
    static QString contentHash(const TranscriptSearchDocument& document);
    static QString chunkContentHash(const QUuid& transcriptId, const QString& variant, int index, const QString& text);
    static QString timeText(const QDateTime& time);
    static QList<QString> queryTokens(const QString& phrase);
    static std::optional<QString> makeMatchQuery(const QString& text);
    static QList<SearchChunkRecord> makeChunkRecords(
        const TranscriptSearchDocument& document, const QDateTime& updatedAt);

private:
    SearchEntityRecord entityRecord(const TranscriptSearchDocument& document, const QDateTime& updatedAt) const;
    // Whether the index holds this very document already.
    static bool isIndexed(const TranscriptSearchDocument& document, const QHash<QString, QString>& existingHashes);
    void upsertDocument(const TranscriptSearchDocument& document);
    QDateTime now() const;

    SearchDatabase m_database;
    Clock m_clock;
    SerialQueue m_queue;
};

} // namespace orvix
