/*
 * Checks how transcript search blends full-text and vector results, first with rank fusion and the
 * word expression on hand-made input, then with the whole service over a temporary database. The
 * fixture opens one search.sqlite twice, through a SearchDatabase for the vectors and a
 * TranscriptFTSIndexService for the words, while a fake provider gives known keywords fixed
 * vectors so that nearness is predictable. Tests index through upsert before they search; some
 * then switch the provider off or give it a misshapen vector to see the words take over. Service
 * calls return tasks, which test::await runs to their end.
 */
#include "search/TranscriptHybridSearchService.h"

#include "FakeSearchEmbeddingProvider.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The title prefix shows after fusion which list described a result, since both helpers use the
// chunk name as its id. All matches share one creation time by default, so date decides nothing
// unless a test sets it.
SearchTextMatch hybridTextMatch(const QString& chunk, qint64 createdSeconds = 0, double rank = -1)
{
    SearchTextMatch match;
    match.chunkId = chunk;
    match.entityId = chunk;
    match.title = "lexical " + chunk;
    match.createdAt = QDateTime::fromSecsSinceEpoch(createdSeconds, Qt::UTC);
    match.rank = rank;
    return match;
}

SearchSemanticMatch hybridSemanticMatch(const QString& chunk, qint64 createdSeconds = 0, double distance = 0.5)
{
    SearchSemanticMatch match;
    match.chunkId = chunk;
    match.entityId = chunk;
    match.title = "semantic " + chunk;
    match.createdAt = QDateTime::fromSecsSinceEpoch(createdSeconds, Qt::UTC);
    match.distance = distance;
    return match;
}

QStringList hybridChunkIds(const QList<SearchHybridResult>& results)
{
    QStringList ids;
    for (const auto& result : results)
        ids.append(result.chunkId);
    return ids;
}

// Taken from the service rather than written out here, so the expected scores below hold for the
// configuration the application searches with.
const SearchHybridRetrievalConfiguration hybridConfiguration
    = TranscriptHybridSearchService::applicationConfiguration();

} // namespace

TEST(SearchHybridFusionTest, ScoresAndOrdersByWeightedReciprocalRanks)
{
    // B is second by words and first by meaning, so it gets 1/62 + 1/61, about 0.0325. A gets
    // 1/61, about 0.0164, and C, second by meaning alone, 1/62, about 0.0161, which gives the
    // order B, A, C. A rank counts from 1 and is added to 60.
    const auto fused = SearchHybridRetrievalService::fuse({hybridTextMatch("A"), hybridTextMatch("B")},
        {hybridSemanticMatch("B"), hybridSemanticMatch("C")}, hybridConfiguration);
    EXPECT_EQ(hybridChunkIds(fused), QStringList({"B", "A", "C"}));
    EXPECT_DOUBLE_EQ(fused[0].combinedScore, 1.0 / 62 + 1.0 / 61);
    EXPECT_EQ(fused[0].title, "lexical B"); // a chunk found by both keeps its full-text description
    EXPECT_EQ(fused[0].lexicalRank, 2);
    EXPECT_EQ(fused[0].semanticRank, 1);
    // A list that did not find the chunk leaves its rank and score unset rather than zero, so
    // callers can tell "not found" from a real value.
    EXPECT_EQ(fused[1].semanticRank, std::nullopt);
    EXPECT_EQ(fused[2].lexicalScore, std::nullopt);
    EXPECT_EQ(fused[2].semanticDistance, 0.5);

    const auto top = SearchHybridRetrievalService::fuse(
        {hybridTextMatch("X"), hybridTextMatch("Y")}, {hybridSemanticMatch("X")}, hybridConfiguration);
    EXPECT_DOUBLE_EQ(top[0].combinedScore, 2.0 / 61);

    // Third in one list only: equal scores, the semantic one first; then equal ranks, the newer first.
    const auto ties
        = SearchHybridRetrievalService::fuse({hybridTextMatch("l1"), hybridTextMatch("l2"), hybridTextMatch("L3")},
            {hybridSemanticMatch("s1"), hybridSemanticMatch("s2"), hybridSemanticMatch("S3")}, hybridConfiguration);
    EXPECT_EQ(hybridChunkIds(ties), QStringList({"s1", "l1", "s2", "l2", "S3", "L3"}));
    SearchHybridRetrievalConfiguration none = hybridConfiguration;
    // A limit of zero yields nothing even though both lists have a match.
    none.resultLimit = 0;
    EXPECT_TRUE(SearchHybridRetrievalService::fuse({hybridTextMatch("A")}, {hybridSemanticMatch("B")}, none).isEmpty());
    EXPECT_TRUE(SearchHybridRetrievalService::fuse({}, {}, hybridConfiguration).isEmpty());
}

TEST(TranscriptHybridLexicalExpressionTest, KeepsDistinctWordsOfThreeOrMoreCharacters)
{
    // "Budget" and "budget" differ only in case and are kept once, in first-seen order, while "Q3"
    // is too short. The hyphen separates words, and accented letters survive the lowercasing. Each
    // kept word ends in a star to match as a prefix; with no word left the result is nullopt, not
    // an empty expression.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {"Budget review, Q3 budget!", "budget* OR review*"},
        {QString::fromUtf8("Café-Menü"), QString::fromUtf8("café* OR menü*")},
        {"2024 plan", "2024* OR plan*"},
        {"ab cd", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(TranscriptHybridSearchService::lexicalExpression(query), expected) << query.toStdString();
}

// Members are destroyed in reverse order, so the service goes before the connections and provider
// it was built over, and the directory goes last, after the files in it are closed.
struct TranscriptHybridFixture : ::testing::Test {
    test::TempDir dir;
    SearchDatabase database{dir.filePath("search.sqlite")};
    TranscriptFTSIndexService fts{dir.filePath("search.sqlite")};
    test::FakeSearchEmbeddingProvider provider;
    TranscriptHybridSearchService service{database, fts, provider, "test-model"};
    const QUuid car = QUuid::createUuid();
    const QUuid budget = QUuid::createUuid();
    const QUuid holiday = QUuid::createUuid();

    // "vehicle" points almost the same way as "automobile", while "budget" and "beach" each have
    // an axis of their own. That lets a query match a transcript it shares no word with.
    void SetUp() override
    {
        provider.keywordVectors
            = {{"automobile", {1, 0, 0, 0, 0, 0, 0, 0}}, {"vehicle", {0.9f, 0.1f, 0, 0, 0, 0, 0, 0}},
                {"budget", {0, 1, 0, 0, 0, 0, 0, 0}}, {"beach", {0, 0, 1, 0, 0, 0, 0, 0}}};
    }

    TranscriptSearchDocument document(const QUuid& id, const QString& text, qint64 seconds)
    {
        return {id, "Title", std::nullopt, "Unknown Mode", QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), text,
            std::nullopt};
    }

    // With withVectors false only the words are written and the provider is not called.
    void indexAll(bool withVectors = true)
    {
        test::await(service.upsert({document(car, "We bought a new automobile for the family.", 100),
                                       document(budget, "The budget review is next week.", 200),
                                       document(holiday, "Holiday at the beach in June.", 300)},
            withVectors));
    }
    // Leaving ids unset searches every transcript, whereas an empty list searches none. Leaving
    // nearMatchSimilarity unset returns the fused list; a value keeps just the hits at least that
    // near in meaning.
    QList<TranscriptHybridSearchResult> search(const QString& query, std::optional<QList<QUuid>> ids = std::nullopt,
        std::optional<double> nearMatchSimilarity = std::nullopt)
    {
        return test::await(service.search(query, TranscriptFTSScope::all(), ids, nearMatchSimilarity));
    }
};

TEST_F(TranscriptHybridFixture, TranscriptsAreFoundByWordsAndByMeaning)
{
    indexAll();
    // The three documents are embedded together, in one call to the provider.
    EXPECT_EQ(provider.documentBatches.size(), 1);

    // No word in common: only the meaning finds the car.
    const auto meaning = search("vehicle");
    ASSERT_FALSE(meaning.isEmpty());
    EXPECT_EQ(meaning.first().transcriptId, car);
    EXPECT_EQ(meaning.first().semanticRank, 1);
    EXPECT_EQ(meaning.first().lexicalRank, std::nullopt);

    // Found by both lists: first, with both ranks.
    const auto both = search("budget");
    EXPECT_EQ(both.first().transcriptId, budget);
    EXPECT_EQ(both.first().lexicalRank, 1);
    EXPECT_EQ(both.first().semanticRank, 1);
    EXPECT_DOUBLE_EQ(both.first().combinedScore, 2.0 / 61);

    EXPECT_TRUE(search("budget", QList<QUuid>{}).isEmpty());
    // The holiday text does not contain "budget", so this hit comes from the vectors: without a
    // similarity bound, the nearest transcript in scope is returned however far it is.
    const auto scoped = search("budget", QList<QUuid>{holiday});
    ASSERT_FALSE(scoped.isEmpty());
    for (const auto& hit : scoped)
        EXPECT_EQ(hit.transcriptId, holiday);
}

TEST_F(TranscriptHybridFixture, WithoutTheModelOrAQueryOnlyTheWordsCount)
{
    indexAll(false);
    EXPECT_EQ(provider.totalCalls(), 0);

    // The provider is still asked to prepare once, but after that fails no query is embedded. The
    // score is then the single word rank, 1/61.
    provider.available = false;
    const auto hits = search("budget review");
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().semanticRank, std::nullopt);
    EXPECT_DOUBLE_EQ(hits.first().combinedScore, 1.0 / 61);
    EXPECT_EQ(provider.prepareCalls, 1);
    EXPECT_EQ(provider.queryCalls, 0);

    const int callsBefore = provider.totalCalls();
    // A blank query lists the transcripts newest first, holiday being the latest at 300 seconds,
    // and needs no vector, hence the unchanged call count.
    const auto newest = search("   ");
    EXPECT_EQ(provider.totalCalls(), callsBefore);
    ASSERT_EQ(newest.size(), 3);
    EXPECT_EQ(newest.first().transcriptId, holiday);
}

TEST_F(TranscriptHybridFixture, AFailingHybridPathFallsBackToTheFullText)
{
    indexAll();
    // A query vector of the wrong width makes the nearest-neighbour search fail.
    provider.adjust = [](const QList<QString>&, QList<test::FakeSearchEmbeddingProvider::Vector>& vectors) {
        vectors = {{1, 0, 0}};
    };
    const auto hits = search("budget");
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.first().transcriptId, budget);
    // The fallback answers with at most 12 hits, whatever the hybrid result limit.
    QList<TranscriptSearchDocument> more;
    for (int i = 0; i < 15; ++i)
        more.append(document(QUuid::createUuid(), QStringLiteral("budget item %1").arg(i), 400 + i));
    // Written without vectors, so the three-wide vectors set above play no part in this write.
    test::await(service.upsert(more, false));
    const auto fallback = search("budget");
    // Sixteen transcripts now contain "budget", the fifteen new ones and the first, so the limit
    // really cuts the list.
    EXPECT_EQ(fallback.size(), TranscriptHybridSearchService::fallbackResultLimit);
    for (const auto& hit : fallback)
        EXPECT_EQ(hit.combinedScore, 0);
    // A combined score of 0 with no rank marks a fallback hit, as a fused hit scores above zero.
    // The full-text score is still filled in, and it is negative.
    EXPECT_EQ(hits.first().combinedScore, 0);
    EXPECT_EQ(hits.first().lexicalRank, std::nullopt);
    ASSERT_TRUE(hits.first().lexicalScore.has_value());
    EXPECT_LT(*hits.first().lexicalScore, 0);
}

// Only what is near in meaning counts towards the limit: more transcripts than the list holds that share a word
// with the query but not its meaning take no place from the one near in meaning alone. The full text, which knows
// no meaning, finds nothing near.
TEST_F(TranscriptHybridFixture, ANearMatchIsKeptBeforeTheLimitAndWhatIsFarIsLeftOut)
{
    indexAll();
    QList<TranscriptSearchDocument> sharingAWord;
    for (int i = 0; i < 14; ++i)
        sharingAWord.append(document(QUuid::createUuid(), QStringLiteral("budget item %1").arg(i), 400 + i));
    test::await(service.upsert(sharingAWord, true));

    // "vehicle" is near the car's "automobile" (cosine 0.99), "budget" far from it (0.19), the beach farther.
    const auto fused = search("vehicle budget");
    // Fifteen transcripts hold the word "budget" and fill the list to its limit before the car
    // gets a place.
    ASSERT_EQ(fused.size(), hybridConfiguration.resultLimit);
    for (const auto& hit : fused)
        EXPECT_NE(hit.transcriptId, car) << "the words alone crowd it out of the fused list";
    const auto near = search("vehicle budget", std::nullopt, 0.30);
    ASSERT_EQ(near.size(), 1);
    EXPECT_EQ(near.first().transcriptId, car);
    EXPECT_EQ(near.first().lexicalRank, std::nullopt);
    // The cosine of the two keyword vectors is 0.9 / √0.82, about 0.9939, so 0.995 lies just above
    // the best match.
    EXPECT_TRUE(search("vehicle budget", std::nullopt, 0.995).isEmpty()) << "nothing is that near";

    // Nor is anything near without the query's vector, though the words are found.
    provider.available = false;
    EXPECT_FALSE(search("vehicle budget").isEmpty());
    EXPECT_TRUE(search("vehicle budget", std::nullopt, 0.30).isEmpty());
    provider.available = true;
    provider.adjust = [](const QList<QString>&, QList<test::FakeSearchEmbeddingProvider::Vector>& vectors) {
        vectors = {{1, 0, 0}};
    };
    // A budget item would be near "budget", but the fallback finds it by its words only.
    EXPECT_FALSE(search("budget").isEmpty()) << "the full text's fallback";
    EXPECT_TRUE(search("budget", std::nullopt, 0.30).isEmpty());
}

TEST_F(TranscriptHybridFixture, DeletingATranscriptRemovesItsVectors)
{
    indexAll();
    test::await(service.delete_({car}));
    // Each of the three short transcripts has one vector, so two remain.
    EXPECT_EQ(database.query("SELECT COUNT(*) FROM search_vectors;").first().integer(0), 2);
    for (const auto& hit : search("vehicle"))
        EXPECT_NE(hit.transcriptId, car);
}

TEST_F(TranscriptHybridFixture, ASearchRightAfterIndexingFindsTheNewTranscriptAsAFreshServiceWould)
{
    // The words are written through the full-text service's connection and the vectors through this
    // service's: a search right after indexing, on connections that searched before, must rank as a service
    // opened afterwards does.
    indexAll();
    ASSERT_FALSE(search("budget vehicle").isEmpty());
    const QUuid van = QUuid::createUuid();
    test::await(service.upsert({document(van, "A vehicle for the budget trip to the beach.", 400)}, true));
    // Opens new connections to the same file each time and compares both the hybrid and the plain
    // full-text results with the long-lived ones. The provider is shared, so a difference can come
    // only from what the connections see. It returns the hits for further checks.
    const auto expectAsFresh = [&](const QString& query) {
        SCOPED_TRACE(query.toStdString());
        SearchDatabase freshDatabase{dir.filePath("search.sqlite")};
        TranscriptFTSIndexService freshText{dir.filePath("search.sqlite")};
        TranscriptHybridSearchService fresh{freshDatabase, freshText, provider, "test-model"};
        const auto hits = search(query);
        EXPECT_EQ(hits, test::await(fresh.search(query, TranscriptFTSScope::all())));
        EXPECT_EQ(test::await(fts.search(query, TranscriptFTSScope::all())),
            test::await(freshText.search(query, TranscriptFTSScope::all())));
        return hits;
    };
    const auto hits = expectAsFresh("budget vehicle");
    ASSERT_FALSE(hits.isEmpty());
    // The new text holds both query words, which puts it ahead of the transcripts that match one
    // of them or just the meaning.
    EXPECT_EQ(hits.first().transcriptId, van);

    // And right after it is edited and another transcript deleted.
    test::await(service.upsert({document(van, "The vehicle budget, revised for the beach.", 400)}, true));
    test::await(service.delete_({budget}));
    const auto edited = expectAsFresh("budget vehicle beach");
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.first().transcriptId, van);
    for (const auto& hit : edited)
        EXPECT_NE(hit.transcriptId, budget);
}
