/*
 * Follows a transcript from its record to a search result. The builder turns active records into
 * documents; the service cuts their text into chunks, hashes them and keeps entities, chunks,
 * full-text rows and vectors in one SQLite database; a search turns the user's words into a match
 * expression over it. The fixture gives each test a fresh database and a clock it can move, so the
 * stored update times tell which rows were rewritten. Service calls are asynchronous and are
 * awaited before the tables are read.
 */
#include "search/TranscriptFTSIndexService.h"

#include "SearchIndexTestStore.h"
#include "TestSupport.h"
#include "UnicodeText.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Fixed ids, not random ones, because documents built from them are compared with written-out
// digests and chunk ids.
const QUuid ftsTranscriptA("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
const QUuid ftsModeId("{11111111-2222-3333-4444-555555555555}");

// Takes milliseconds, while the index stores seconds: 1800000000000 here is read back as
// 1800000000.0. UTC keeps the result independent of the machine's time zone.
QDateTime ftsTime(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// The mode's name follows from whether an id is given, as it does for real records. The title is
// always the same; tests that need another set it afterwards.
TranscriptSearchDocument ftsDocument(const QUuid& id, const QString& text, std::optional<QUuid> mode = std::nullopt,
    std::optional<QString> enhanced = std::nullopt, qint64 createdMs = 1700000000000)
{
    return {id, QStringLiteral("Title"), mode, mode ? QStringLiteral("Notes") : QStringLiteral("Unknown Mode"),
        ftsTime(createdMs), text, enhanced};
}

} // namespace

TEST(TranscriptSearchDocumentTest, SnapshotsFollowTheRecordAndSkipInactiveOnes)
{
    auto mode = test::makeSearchTestMode("Notes");
    auto named = test::makeSearchTestTranscript("one", ftsTime(1000), mode, QStringLiteral("Kickoff"));
    auto unnamed = test::makeSearchTestTranscript("", ftsTime(2000));
    // A name that is set but empty, unlike the record before it, which has none. The empty one is
    // kept as the title; a missing one becomes "Transcript", as checked further down.
    auto emptyName = test::makeSearchTestTranscript("three", ftsTime(3000), nullptr, QString());
    // Leaves two of the three records. Order is kept, so the second snapshot is the one with the
    // empty name.
    unnamed->setIsActive(false);

    const auto snapshots = TranscriptSearchDocumentBuilder::snapshots({named, unnamed, emptyName});
    ASSERT_EQ(snapshots.size(), 2);
    EXPECT_EQ(snapshots[0].title, "Kickoff");
    EXPECT_EQ(snapshots[0].modeId, mode->id());
    EXPECT_EQ(snapshots[0].modeName, "Notes");
    EXPECT_EQ(snapshots[1].title, "");
    EXPECT_EQ(snapshots[1].modeId, std::nullopt);
    EXPECT_EQ(snapshots[1].modeName, "Unknown Mode");
    // Building a single inactive record gives nothing too, so both ways into the index skip it.
    EXPECT_FALSE(TranscriptSearchDocumentBuilder::build(*unnamed).has_value());

    auto plain = test::makeSearchTestTranscript("", ftsTime(4000));
    const auto document = TranscriptSearchDocumentBuilder::build(*plain);
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->title, "Transcript");
    EXPECT_EQ(document->enhancedText, std::nullopt);

    // Absent and empty enhanced text are different values, and equality must tell them apart.
    auto withEmptyEnhanced = *TranscriptSearchDocumentBuilder::snapshot(*plain);
    withEmptyEnhanced.enhancedText = QString();
    EXPECT_NE(withEmptyEnhanced, *TranscriptSearchDocumentBuilder::snapshot(*plain));
}

TEST(TranscriptFTSRulesTest, ChunksFollowBlankLinesAndTheSizeLimit)
{
    const QString combining = QString::fromUtf8("e\u0301"); // one character of two code points
    struct Case {
        QString text;
        QList<int> lengths;
    };
    // At most 1100 characters go into a chunk, so 2500 give 1100, 1100 and 300. Only an empty line
    // separates chunks: a single line break stays inside (5 + 1 + 6 = 12), and so does a line
    // holding one space (5 + 3 + 6 = 14). Pieces are trimmed, and those left empty are dropped.
    const QList<Case> cases{
        {QString(2 * 1100 + 300, u'a'), {1100, 1100, 300}},
        {"first\n\nsecond", {5, 6}},
        {"first\nsecond", {12}},
        {"first\n \nsecond", {14}},
        {"  \n\n \t ", {}},
        {"a\n\n\n\n  b  ", {1, 1}},
        {combining.repeated(1101), {1100, 1}},
    };
    for (const Case& c : cases) {
        const QList<QString> chunks = TranscriptFTSIndexService::chunkTexts(c.text);
        QList<int> lengths;
        // Lengths are counted in characters as a reader sees them. The last row has 1101 of those
        // but 2202 code units, and a plain string size would hide that no accent is cut from its
        // letter.
        for (const QString& chunk : chunks)
            lengths.append(int(unicode::graphemes(chunk).size()));
        EXPECT_EQ(lengths, c.lengths) << c.text.left(40).toStdString();
    }
    // Runs of white space shrink to one space, so an excerpt fits on a single line. The cut at 180
    // adds no extra characters.
    EXPECT_EQ(TranscriptFTSIndexService::excerpt("a\n b  c\td"), "a b c d");
    EXPECT_EQ(TranscriptFTSIndexService::excerpt(QString(300, u'x')).size(), 180);
}

TEST(TranscriptFTSRulesTest, HashesAreTheDigestsOfTheJoinedParts)
{
    // The extra 250 milliseconds give a creation time with a fraction, the case that the second
    // document leaves out.
    auto document = ftsDocument(ftsTranscriptA, "Budget review", ftsModeId, std::nullopt, 1700000000250);
    document.title = "Weekly sync";
    EXPECT_EQ(TranscriptFTSIndexService::contentHash(document),
        "db4c36bf4f66c0e5dd79fc6cccb289634087f3ed99364d46c0444de4afc5a8f4");
    auto whole = ftsDocument(ftsTranscriptA, "Budget review", std::nullopt, QStringLiteral("Budget review."));
    whole.title = "Weekly sync";
    // A whole second still keeps its ".0". This text goes into a digest, so another number format
    // would change the hash of an unchanged transcript.
    EXPECT_EQ(TranscriptFTSIndexService::timeText(whole.createdAt), "1700000000.0");
    EXPECT_EQ(TranscriptFTSIndexService::contentHash(whole),
        "ded6b15479bd1ae726e0556e0fb28668e761a840bd41efd4efa1514fb603fc03");
    // The chunk's digest takes the transcript, variant and position besides the words, so equal
    // text in two places need not share a hash.
    EXPECT_EQ(TranscriptFTSIndexService::chunkContentHash(ftsTranscriptA, "Original", 0, "Budget review"),
        "464998c466763d04bd84d63fa93ea63587fbb56078e6d01f942b254263079b07");
}

TEST(TranscriptFTSRulesTest, MatchQueriesFromTheUsersText)
{
    // One word becomes a lower-case prefix search, but "AI" and "and" are quoted and match only as
    // whole words. Several words give the exact phrase or, failing that, all of them as prefixes
    // in any order. Repeated words count once, so "test test" is a single prefix. Text without any
    // word gives no expression at all, and a NUL character separates words like a space.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {"budget", "budget*"},
        {"AI", "\"ai\""},
        {"and", "\"and\""},
        {"quarterly  budget\nreview", "\"quarterly budget review\" OR (quarterly* AND budget* AND review*)"},
        {"test test", "test*"},
        {"!!!", std::nullopt},
        {"Café-Menü", "\"Café-Menü\" OR (café* AND menü*)"},
        {QStringLiteral("hiring%1plan").arg(QChar(0)), "\"hiring plan\" OR (hiring* AND plan*)"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(TranscriptFTSIndexService::makeMatchQuery(text), expected) << text.toStdString();
}

// Member order matters: the service takes its path from the folder and its time from the clock, so
// both come before it. Destruction runs in reverse, so the service goes before its folder is
// removed.
struct TranscriptFTSFixture : ::testing::Test {
    test::TempDir dir;
    qint64 clockMs = 1800000000000;
    // The function reads the clock member at each call, so a test moves time simply by adding to
    // it.
    TranscriptFTSIndexService service{dir.filePath("search.sqlite"), std::nullopt, [this] { return ftsTime(clockMs); }};

    void upsert(const QList<TranscriptSearchDocument>& documents) { test::await(service.upsert(documents)); }
    // No id list means every transcript, whereas an empty list means none.
    QList<TranscriptSearchResult> search(const QString& query, TranscriptFTSScope scope = TranscriptFTSScope::all(),
        std::optional<QList<QUuid>> ids = std::nullopt, std::optional<int> limit = std::nullopt)
    {
        return test::await(service.search(query, scope, ids, limit));
    }
    QList<SearchDatabaseRow> rows(const QString& sql) { return service.database().query(sql); }
};

TEST_F(TranscriptFTSFixture, UpsertSkipsUnchangedUpdatesMetadataAndReplacesChangedText)
{
    // At 300 characters the text is below the chunk limit, so exactly one chunk is expected.
    auto document = ftsDocument(ftsTranscriptA, QString(300, u'w'));
    upsert({document});
    auto chunks = rows("SELECT chunk_id, chunk_index, source_variant, updated_at FROM search_chunks;");
    ASSERT_EQ(chunks.size(), 1);
    // The chunk id is made of the transcript id, the variant in lower case and the position. It
    // does not depend on the text, so new words in the same place get the same id.
    EXPECT_EQ(chunks[0].text(0), "transcript:6F9619FF-8B86-D011-B42D-00C04FC964FF:original:0");
    EXPECT_EQ(chunks[0].text(2), "Original");

    // Time moves but the document does not. The old time in the row proves that the second write
    // was skipped.
    clockMs += 1000;
    upsert({document});
    EXPECT_EQ(rows("SELECT updated_at FROM search_entities;").first().real(0), 1800000000.0);

    // A new title rewrites the entity, at the clock's 1800000001.0, and the title in the full-text
    // row. The chunk keeps its old time because its text is the same.
    document.title = "Renamed";
    upsert({document});
    EXPECT_EQ(rows("SELECT updated_at FROM search_entities;").first().real(0), 1800000001.0);
    EXPECT_EQ(rows("SELECT updated_at FROM search_chunks;").first().real(0), 1800000000.0);
    EXPECT_EQ(rows("SELECT title FROM search_fts;").first().text(0), "Renamed");

    // A stored vector goes with a change of text.
    service.database().beginImmediateTransaction();
    // The vector is tied to the chunk by the id read above.
    service.database().upsertVectors({{chunks[0].text(0).value(), "m", 2, QByteArray(8, '\0'), 0.0, ftsTime(0)}});
    service.database().commitTransaction();
    clockMs += 1000;
    document.originalText = "new words";
    upsert({document});
    // The new text has the same chunk id as the old, so a vector left behind would describe words
    // that are gone.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM search_vectors;").first().integer(0), 0);
    EXPECT_EQ(rows("SELECT updated_at FROM search_chunks;").first().real(0), 1800000002.0);
}

TEST_F(TranscriptFTSFixture, EnhancedChunksOnlyWhenTheTextReallyDiffers)
{
    const QUuid b = QUuid::createUuid();
    // The first transcript's two texts are equal once white space is evened out, so only the
    // original is stored. The second has one original chunk and two enhanced ones, which makes
    // four in all.
    upsert({ftsDocument(ftsTranscriptA, "one two\nthree", std::nullopt, QStringLiteral("one  two three ")),
        ftsDocument(b, "alpha", std::nullopt, QStringLiteral("first\n\nsecond"))});
    // Sorting by key gives the order of writing, on which the positions checked below rely.
    const auto variants = rows("SELECT entity_id, source_variant, chunk_index FROM search_chunks ORDER BY chunk_key;");
    ASSERT_EQ(variants.size(), 4);
    EXPECT_EQ(variants[0].text(1), "Original");
    EXPECT_EQ(variants[1].text(1), "Original");
    EXPECT_EQ(variants[2].text(1), "Enhanced");
    EXPECT_EQ(variants[2].integer(2), 0);
    EXPECT_EQ(variants[3].integer(2), 1);
}

TEST_F(TranscriptFTSFixture, AFailingDocumentIsLeftOutWhileTheOthersAreWritten)
{
    // A failure of one statement undoes that transcript alone; one that ends the transaction undoes the batch.
    struct Case {
        // Placed into the trigger's SQL as the way to fail: ABORT undoes the statement and leaves
        // the transaction open, ROLLBACK ends the transaction.
        const char* raise;
        bool othersKept;
    };
    for (const Case& c : {Case{"ABORT", true}, Case{"ROLLBACK", false}}) {
        SCOPED_TRACE(c.raise);
        // Each case gets its own database, so the trigger and rows of the first cannot affect the
        // second.
        test::TempDir caseDir;
        TranscriptFTSIndexService fresh{caseDir.filePath("search.sqlite")};
        const QUuid b = QUuid::createUuid();
        const QUuid failingId = QUuid::createUuid();
        // Both transcripts must already be indexed: the trigger fires on updates, and the later
        // checks look for these old words.
        test::await(fresh.upsert({ftsDocument(ftsTranscriptA, "kept text"), ftsDocument(failingId, "old words")}));
        // Refuses only rows titled "boom", so a single document of the batch fails.
        fresh.database().executeScript(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON search_entities WHEN "
                                                      "NEW.title = 'boom' BEGIN SELECT RAISE(%1, 'refused'); END;")
                                           .arg(QString::fromLatin1(c.raise)));
        auto failing = ftsDocument(failingId, "new words");
        failing.title = "boom";
        try {
            // The failing document stands in the middle, so the last one shows whether work goes
            // on after a failure.
            test::await(fresh.upsert({ftsDocument(ftsTranscriptA, "changed text"), failing, ftsDocument(b, "second")}));
            FAIL() << "the failure is reported";
        } catch (const TranscriptSearchIndexingError& error) {
            // The type of error tells the caller what was kept. This one lists the transcripts
            // that failed while the rest were written; a plain database error means that nothing
            // of the batch was.
            EXPECT_TRUE(c.othersKept);
            EXPECT_EQ(error.failedTranscriptIds, QList<QUuid>{failingId});
            EXPECT_EQ(error.firstFailure, "Search database error: refused");
        } catch (const SearchDatabaseError& error) {
            EXPECT_FALSE(c.othersKept);
            EXPECT_EQ(error.detail, "refused");
        }
        const auto hits
            = [&](const QString& words) { return test::await(fresh.search(words, TranscriptFTSScope::all())); };
        // The failed transcript keeps what was indexed of it before.
        EXPECT_EQ(hits("old words").size(), 1);
        EXPECT_TRUE(hits("new words").isEmpty());
        // If the others were kept, "changed" has replaced "kept"; if the batch was undone, the
        // first transcript still answers to "kept" and the third was never added.
        EXPECT_EQ(hits("changed").size(), c.othersKept ? 1 : 0);
        EXPECT_EQ(hits("second").size(), c.othersKept ? 1 : 0);
        EXPECT_EQ(hits("kept").size(), c.othersKept ? 0 : 1);
    }
}

TEST_F(TranscriptFTSFixture, RefreshAndDeleteMakeTheIndexExactlyTheGivenTranscripts)
{
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    upsert({ftsDocument(ftsTranscriptA, "a"), ftsDocument(b, "b"), ftsDocument(c, "c")});
    // Remembers the stored time. The clock then moves five seconds, so any row written again would
    // show a later one.
    const double before = rows("SELECT updated_at FROM search_entities WHERE entity_id = '"
        + TranscriptFTSIndexService::transcriptIdText(ftsTranscriptA) + "';")
                              .first()
                              .real(0)
                              .value();
    clockMs += 5000;
    // The second transcript is not in the list and must go. The other two are unchanged, and the
    // highest time still being the old one proves that neither was rewritten.
    test::await(service.refreshIndex({ftsDocument(ftsTranscriptA, "a"), ftsDocument(c, "c")}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM search_entities;").first().integer(0), 2);
    EXPECT_EQ(rows("SELECT MAX(updated_at) FROM search_entities;").first().real(0), before);

    // A repeated id and an unknown one do no harm: one transcript is removed and one remains.
    test::await(service.delete_({c, c, QUuid::createUuid()}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM search_entities;").first().integer(0), 1);
    // An empty list is a valid request and clears the index, the full-text rows included, so no
    // words stay findable without their transcript.
    test::await(service.refreshIndex({}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM search_entities;").first().integer(0), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM search_fts;").first().integer(0), 0);
}

TEST_F(TranscriptFTSFixture, SearchMatchesWordsPrefixesPhrasesAndScopes)
{
    const QUuid b = QUuid::createUuid();
    const QUuid c = QUuid::createUuid();
    // The blank line splits the first transcript into two chunks, and results are counted per
    // chunk, not per transcript.
    upsert({ftsDocument(ftsTranscriptA, "The quarterly budget review went well.\n\nBudgets again", ftsModeId),
        ftsDocument(b, "We talked about AI and the review of budgeting", std::nullopt, std::nullopt, 1700000001000),
        ftsDocument(c, "airline tickets", std::nullopt)});

    EXPECT_EQ(search("budget").size(), 3); // two chunks of A, and b's "budgeting"
    // As a prefix "ai" would also find "airline"; as a whole word it finds one transcript. The
    // three letters of "air" do search as a prefix.
    EXPECT_EQ(search("AI").size(), 1);
    EXPECT_EQ(search("AI").first().transcriptId, b);
    EXPECT_EQ(search("air").first().transcriptId, c);
    // Only the first chunk holds all three words. The second transcript lacks "quarterly", so the
    // prefix half of the expression does not match it either.
    const auto phrase = search("quarterly budget review");
    ASSERT_EQ(phrase.size(), 1);
    EXPECT_EQ(phrase.first().sourceVariant, "Original");
    EXPECT_EQ(phrase.first().modeName, "Notes");
    // The phrase occurs nowhere in this order, but both words as prefixes match the first chunk
    // and the text with "review of budgeting".
    EXPECT_EQ(search("review budget").size(), 2);

    EXPECT_EQ(search("budget", TranscriptFTSScope::mode(ftsModeId)).size(), 2);
    EXPECT_EQ(search("budget", TranscriptFTSScope::all(), QList<QUuid>{b}).size(), 1);
    // A limit of zero is raised to one instead of returning nothing.
    EXPECT_EQ(search("budget", TranscriptFTSScope::all(), std::nullopt, 0).size(), 1);
    for (const QString& nothing : {QStringLiteral("   "), QStringLiteral("?!")})
        EXPECT_TRUE(search(nothing).isEmpty());
    // An empty id list allows no transcript, so nothing is found although the word is in the
    // index.
    EXPECT_TRUE(search("budget", TranscriptFTSScope::all(), QList<QUuid>{}).isEmpty());

    QList<TranscriptSearchDocument> many;
    // Twelve matches and no limit given, so the number of results must be the default limit.
    for (int i = 0; i < 12; ++i)
        many.append(ftsDocument(QUuid::createUuid(), "common word"));
    upsert(many);
    EXPECT_EQ(search("common").size(), TranscriptFTSIndexService::defaultResultLimit);
}

// Text pasted into the search field may hold a NUL character; the full-text parser read it as the end of the
// expression and failed the whole search. The second query is the fuzzer's input that found it.
TEST_F(TranscriptFTSFixture, AQueryHoldingANulCharacterSearchesLikeOneWithASpace)
{
    upsert({ftsDocument(ftsTranscriptA, "The hiring plan for spring")});
    // A string of length one holding the NUL character, not an empty string.
    const QString nul(QChar(0));
    const QList<TranscriptSearchResult> found = search(QStringLiteral("hiring") + nul + QStringLiteral("plan"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().transcriptId, ftsTranscriptA);
    // Quotes, brackets, a minus, a column filter, NEAR and ^ all mean something to the full-text
    // parser. They must be reduced to plain words, so the search returns normally, and finds
    // nothing since words such as "budget" are not in the transcript.
    EXPECT_TRUE(search(
        QStringLiteral(" \"hirin)gm") + nul + QStringLiteral("AND NOT (plan OR -budget*) NEAR(x y) col:term ^start"))
                    .isEmpty());
}
