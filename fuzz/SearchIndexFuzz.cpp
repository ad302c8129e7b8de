// The search index's readers of text it does not control, against a real index file made once per run. The
// first byte picks the reader:
// - a query as a user types it: the match expressions made of it (keyword and hybrid search) must be accepted
//   by the full-text table whatever the text holds, and the tokens are non-empty and unique;
// - a transcript (title, text, processed text): its chunks keep the size rules, and what is stored reads back
//   as the same chunks;
// - a stored vector's bytes: decoded whole or refused, never partly.

#include "FuzzSupport.h"
#include "UnicodeText.h"
#include "search/TranscriptFTSIndexService.h"
#include "search/TranscriptHybridSearchService.h"
#include "searchindex/SearchDatabase.h"
#include "searchindex/SearchVectorCodec.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdlib>

using namespace orvix;

namespace {

const QString documentId = QStringLiteral("0B7E3C21-8F43-4A0D-A1B2-C3D4E5F60718");

SearchDatabase& database()
{
    static QTemporaryDir folder;
    static SearchDatabase database(folder.filePath(QStringLiteral("search.sqlite")));
    static const bool seeded = [] {
        database.ensureCoreSchema();
        TranscriptSearchDocument document{QUuid(QStringLiteral("{5F0C3A52-3E2A-4C7B-9C55-0F1E2D3C4B5A}")),
            QStringLiteral("Budget review"), std::nullopt, QStringLiteral("Meeting"),
            QDateTime::fromSecsSinceEpoch(1'780'000'000, QTimeZone::utc()),
            QStringLiteral("We went over the budget for the third quarter and the hiring plan."), std::nullopt};
        runInImmediateTransaction(database, [&] {
            database.replaceIndexedEntity(
                SearchEntityRecord{TranscriptFTSIndexService::entityType,
                    TranscriptFTSIndexService::transcriptIdText(document.transcriptId), document.title, std::nullopt,
                    document.modeName, document.createdAt, QStringLiteral("hash"), document.createdAt},
                TranscriptFTSIndexService::makeChunkRecords(document, document.createdAt));
        });
        return true;
    }();
    (void)seeded;
    return database;
}

void search(const std::optional<QString>& expression)
{
    if (!expression)
        return;
    try {
        (void)database().searchText(TranscriptFTSIndexService::entityType, expression, std::nullopt, std::nullopt, 5);
    } catch (const SearchDatabaseError&) {
        std::abort(); // a query the index cannot parse was made of the user's text
    }
}

void checkQuery(const QString& text)
{
    const QList<QString> tokens = TranscriptFTSIndexService::queryTokens(text);
    if (QSet<QString>(tokens.begin(), tokens.end()).size() != tokens.size())
        std::abort();
    for (const QString& token : tokens) {
        if (token.isEmpty())
            std::abort();
    }
    search(TranscriptFTSIndexService::makeMatchQuery(text));
    search(TranscriptHybridSearchService::lexicalExpression(text));
}

void checkDocument(fuzz::FuzzInput& input)
{
    TranscriptSearchSourceSnapshot snapshot;
    snapshot.transcriptId = QUuid(documentId);
    snapshot.createdAt = QDateTime::fromSecsSinceEpoch(1'780'000'000 + input.word(), QTimeZone::utc());
    snapshot.title = QString::fromUtf8(input.piece('\0'));
    snapshot.modeName = QString::fromUtf8(input.piece('\0'));
    snapshot.originalText = QString::fromUtf8(input.piece('\0'));
    if (!input.atEnd())
        snapshot.enhancedText = QString::fromUtf8(input.rest());
    const TranscriptSearchDocument document = TranscriptSearchDocumentBuilder::build(snapshot);
    const QList<SearchChunkRecord> chunks = TranscriptFTSIndexService::makeChunkRecords(document, document.createdAt);
    QSet<QString> ids;
    for (const SearchChunkRecord& chunk : chunks) {
        if (chunk.content.isEmpty()
            || unicode::graphemes(chunk.content).size() > 2 * TranscriptFTSIndexService::chunkSize)
            std::abort();
        if (unicode::graphemes(chunk.excerpt).size() > TranscriptFTSIndexService::excerptLength)
            std::abort();
        ids.insert(chunk.chunkId);
    }
    if (ids.size() != chunks.size())
        std::abort(); // two chunks under one id would overwrite each other
    SearchDatabase& index = database();
    const QString entityId = TranscriptFTSIndexService::transcriptIdText(document.transcriptId);
    runInImmediateTransaction(index, [&] {
        index.replaceIndexedEntity(SearchEntityRecord{TranscriptFTSIndexService::entityType, entityId, document.title,
                                       std::nullopt, document.modeName, document.createdAt,
                                       TranscriptFTSIndexService::contentHash(document), document.createdAt},
            chunks);
    });
    const QList<SearchTextMatch> stored = index.searchText(TranscriptFTSIndexService::entityType, std::nullopt,
        std::nullopt, QList<QString>{entityId}, int(chunks.size()) + 1);
    if (stored.size() != chunks.size())
        std::abort();
    QHash<QString, QString> contentById;
    for (const SearchChunkRecord& chunk : chunks)
        contentById.insert(chunk.chunkId, chunk.content);
    for (const SearchTextMatch& match : stored) {
        if (contentById.value(match.chunkId) != match.content || match.title != document.title)
            std::abort(); // stored text reads back changed
    }
}

void checkVector(fuzz::FuzzInput& input)
{
    const quint8 dimension = input.byte();
    const QByteArray bytes = input.rest();
    try {
        const QList<float> vector
            = SearchVectorCodec::decode(bytes, dimension == 0 ? std::nullopt : std::optional<qint64>(dimension));
        if (vector.size() * 4 != bytes.size() || SearchVectorCodec::encode(vector) != bytes)
            std::abort();
    } catch (const SearchVectorCodecError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    switch (input.byte() % 3) {
    case 0:
        checkQuery(QString::fromUtf8(input.rest()));
        break;
    case 1:
        checkDocument(input);
        break;
    default:
        checkVector(input);
        break;
    }
    return 0;
}
