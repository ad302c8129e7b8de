/*
 * Checks the byte format of embedding vectors, then drives an index service that embeds stored
 * chunks and saves the vectors. The service tests share a fixture holding a database in a
 * temporary directory, a fake embedding provider and a settable clock. A test writes chunks, sets
 * what the provider will return, runs a refresh, and then compares the result, the rows in the
 * database and the calls the provider recorded. The provider's adjust hook lets a test spoil a
 * batch or change the database between embedding and storing.
 */
#include "searchindex/SearchVectorIndexService.h"
#include "searchindex/SearchVectorCodec.h"

#include "FakeSearchEmbeddingProvider.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(SearchVectorCodecTest, BytesAreLittleEndianFloatsWithoutAHeader)
{
    EXPECT_TRUE(SearchVectorCodec::encode({}).isEmpty());
    // 1.0f has the bit pattern 0x3f800000, so its lowest byte comes first: 00 00 80 3f.
    EXPECT_EQ(SearchVectorCodec::encode({1.0f}), QByteArray::fromHex("0000803f"));
    EXPECT_EQ(SearchVectorCodec::decode(SearchVectorCodec::encode({0.5f, -2.0f})), QList<float>({0.5f, -2.0f}));
    EXPECT_TRUE(SearchVectorCodec::decode(QByteArray()).isEmpty());
    EXPECT_TRUE(SearchVectorCodec::decode(QByteArray(), 0).isEmpty());

    struct Failure {
        QByteArray bytes;
        std::optional<qint64> dimension;
        SearchVectorCodecError::Kind kind;
        QString description;
    };
    // Six bytes are not a whole number of four-byte floats, so the byte count is reported before
    // any dimension is compared. Eight bytes make two floats, which fails against 3. Empty input
    // passes only when no dimension or 0 is expected.
    for (const Failure& f : QList<Failure>{
             {QByteArray(), 384, SearchVectorCodecError::Kind::dimensionMismatch,
                 "Expected vector dimension 384 but received 0."},
             {QByteArray(6, 'x'), 1, SearchVectorCodecError::Kind::invalidByteCount, "Invalid vector byte count: 6"},
             {QByteArray(8, 'x'), 3, SearchVectorCodecError::Kind::dimensionMismatch,
                 "Expected vector dimension 3 but received 2."},
         }) {
        try {
            SearchVectorCodec::decode(f.bytes, f.dimension);
            ADD_FAILURE() << f.description.toStdString();
        } catch (const SearchVectorCodecError& error) {
            EXPECT_EQ(error.kind, f.kind);
            EXPECT_EQ(error.errorDescription(), f.description);
        }
    }
}

struct SearchVectorIndexFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the database needs the directory,
    // and the service, built last, uses the database, the provider and the clock.
    test::TempDir dir;
    SearchDatabase db{dir.filePath("search.sqlite")};
    test::FakeSearchEmbeddingProvider provider;
    qint64 clockSeconds = 5000;
    std::unique_ptr<SearchVectorIndexService> service = make(16);

    std::unique_ptr<SearchVectorIndexService> make(int batchSize)
    {
        return std::make_unique<SearchVectorIndexService>(
            db, provider, batchSize, [this] { return QDateTime::fromSecsSinceEpoch(clockSeconds, Qt::UTC); });
    }

    QString chunkId(int i) const { return QStringLiteral("transcript:E:original:%1").arg(i, 3, 10, QChar(u'0')); }

    // One entity with `count` chunks, written at time 1000.
    void writeChunks(int count, const QString& prefix = QStringLiteral("text"))
    {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
        QList<SearchChunkRecord> chunks;
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("%1 %2").arg(prefix).arg(i);
            // The hash follows the text while the id depends only on the index, so writing again
            // with another prefix gives the same ids with new hashes.
            chunks.append({chunkId(i), "transcript", "E", i, "Original", text, text, "hash " + text, at, at});
        }
        runInImmediateTransaction(db, [&] {
            db.replaceIndexedEntity({"transcript", "E", "T", std::nullopt, "Unknown Mode", at, "h", at}, chunks);
        });
    }

    SearchVectorIndexingResult refresh() { return test::await(service->refreshVectors("transcript", "m")); }
    qint64 storedCount() { return db.query("SELECT COUNT(*) FROM search_vectors;").first().integer(0).value(); }
};

TEST_F(SearchVectorIndexFixture, ChunksAreEmbeddedInBatchesAndStoredWithTheirNorms)
{
    writeChunks(33);
    provider.keywordVectors = {{"text 0", {3, 4}}};
    provider.otherwise = {0, 1};
    // 33 chunks at 16 a batch make batches of 16, 16 and 1: 33 to embed, 33 stored, 3 batches.
    EXPECT_EQ(refresh(), (SearchVectorIndexingResult{"m", 33, 33, 3}));
    ASSERT_EQ(provider.documentBatches.size(), 3);
    EXPECT_EQ(provider.documentBatches[0].size(), 16);
    EXPECT_EQ(provider.documentBatches[2].size(), 1);
    EXPECT_EQ(provider.releaseCalls, 1);
    EXPECT_EQ(
        db.query("SELECT vector_norm FROM search_vectors WHERE chunk_id = ?;", {SearchDatabaseValue::text(chunkId(0))})
            .first()
            .real(0),
        5.0);

    // Nothing is left to do, and the stored vectors read back in the order asked.
    EXPECT_EQ(refresh(), (SearchVectorIndexingResult{"m", 0, 0, 0}));
    // An id without a vector is left out with no placeholder, so three ids give two vectors and
    // positions need not match the request.
    const auto vectors = test::await(service->fetchVectors({chunkId(0), "missing", chunkId(1)}, "m"));
    EXPECT_EQ(vectors, (QList<QList<float>>{{3, 4}, {0, 1}}));
    EXPECT_TRUE(test::await(service->fetchVectors({}, "m")).isEmpty());
}

TEST_F(SearchVectorIndexFixture, ABadBatchFailsTheRefreshAndKeepsTheBatchesBeforeIt)
{
    // Twenty chunks make a batch of 16 and one of 4; the hook drops a vector from the second,
    // leaving 3 for 4.
    writeChunks(20);
    provider.otherwise = {1, 0, 0, 0, 0, 0, 0, 0};
    int calls = 0;
    provider.adjust = [&](const QList<QString>&, QList<test::FakeSearchEmbeddingProvider::Vector>& vectors) {
        if (++calls == 2)
            vectors.removeLast();
    };
    try {
        refresh();
        FAIL();
    } catch (const SearchVectorIndexServiceError& error) {
        EXPECT_EQ(error.kind, SearchVectorIndexServiceError::Kind::embeddingCountMismatch);
        EXPECT_EQ(error.errorDescription(), "Embedding provider returned 3 vectors for 4 chunks.");
    }
    EXPECT_EQ(storedCount(), 16);
    EXPECT_EQ(provider.releaseCalls, 1);

    // The first 16 chunks are already stored, so this refresh embeds only chunks 16 to 19, and
    // index 2 is chunk 18. The two good vectors before it are not stored either: a batch is kept
    // whole or not at all.
    provider.adjust = [](const QList<QString>&, QList<test::FakeSearchEmbeddingProvider::Vector>& vectors) {
        vectors[2] = {1, 0, 0, 0, 0, 0, 0};
    };
    try {
        refresh();
        FAIL();
    } catch (const SearchVectorIndexServiceError& error) {
        EXPECT_EQ(error.kind, SearchVectorIndexServiceError::Kind::inconsistentEmbeddingDimension);
        EXPECT_EQ(error.errorDescription(),
            "Embedding dimension 7 for chunk " + chunkId(18) + " did not match expected dimension 8.");
    }
    EXPECT_EQ(storedCount(), 16);

    // Construction accepts a batch size of 0; the error comes from the refresh.
    service = make(0);
    try {
        refresh();
        FAIL();
    } catch (const SearchVectorIndexServiceError& error) {
        EXPECT_EQ(error.errorDescription(), "Batch size must be positive. Received 0.");
    }
    // One release for each of the three failed refreshes, including the one that was refused for
    // its batch size.
    EXPECT_EQ(provider.releaseCalls, 3);
}

TEST_F(SearchVectorIndexFixture, AVectorOfTextReplacedMeanwhileIsNotStored)
{
    writeChunks(2);
    provider.otherwise = {1, 0};
    provider.adjust = [&](const QList<QString>&, QList<test::FakeSearchEmbeddingProvider::Vector>&) {
        // The transcript is edited while its chunks are being embedded: same chunk ids, new text.
        writeChunks(2, QStringLiteral("edited"));
        provider.adjust = nullptr;
    };
    // Two chunks were embedded in one batch but none stored, since the vectors belong to the old
    // text. They stay pending, and the next refresh embeds the edited text.
    EXPECT_EQ(refresh(), (SearchVectorIndexingResult{"m", 2, 0, 1}));
    EXPECT_EQ(storedCount(), 0);
    EXPECT_EQ(refresh(), (SearchVectorIndexingResult{"m", 2, 2, 1}));
    EXPECT_EQ(provider.documentBatches.last(), (QList<QString>{"edited 0", "edited 1"}));
}
