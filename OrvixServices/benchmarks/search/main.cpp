// The transcript search index at size: a file of 10,000 transcripts of 10 chunks each (100,000 chunks of Zipf
// text over 30,000 words, 384-dimensional unit vectors around 1,000 centres), then, on a warm cache:
//   - full-text and hybrid search p50/p95 for 1-3-word queries whose words each match at most 20,000 chunks,
//     and apart from them for words found in most chunks (query vectors are stored: embedding time apart);
//   - recall@24 of the sign-bit preselection against an exact scan, and the exact scan's own time;
//   - re-indexing one edited transcript of 10 chunks with its vectors;
//   - a full reconcile of the 10,000 unchanged transcripts;
//   - the longest stretch the index coordinator holds the main thread during a full reconcile.
// Figures for the development notes. Run by hand, on one core:
//   taskset -c 0 build/OrvixServices/orvix_search_benchmark [work-folder]
// The index file is kept in the work folder and reused by later runs.

#include "search/TranscriptHybridSearchService.h"
#include "search/TranscriptSearchIndexCoordinator.h"
#include "searchindex/SearchVectorCodec.h"

#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "search/SearchEmbeddingProvider.h"
#include "store/ModelContainer.h"
#include "transcripts/Transcript.h"

#include "assistant/ConversationSession.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include <time.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

constexpr int transcriptCount = 10000;
constexpr int chunksPerTranscript = 10;
constexpr int vocabularySize = 30000;
constexpr int wordsPerChunk = 80;
constexpr int dimension = 384;
constexpr int centreCount = 1000;
const QString benchmarkModel = QStringLiteral("benchmark-model");

// Five letters each, so that a word's prefix query matches that word alone.
QString benchmarkWord(int rank)
{
    QString word = QStringLiteral("x");
    for (int i = 0; i < 4; ++i) {
        word.append(QChar(u'a' + rank % 26));
        rank /= 26;
    }
    return word;
}

QUuid benchmarkTranscriptId(int index)
{
    return QUuid(uint(index + 1), 0x1234, 0x5678, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78);
}

QList<float> unitVector(std::vector<float> values)
{
    double sum = 0;
    for (const float v : values)
        sum += double(v) * v;
    const float scale = float(1.0 / std::sqrt(sum));
    QList<float> vector;
    for (const float v : values)
        vector.append(v * scale);
    return vector;
}

struct Corpus {
    std::vector<std::vector<float>> centres;
    std::discrete_distribution<int> zipf;

    Corpus()
    {
        std::mt19937 random(7);
        std::normal_distribution<float> normal;
        centres.resize(centreCount, std::vector<float>(dimension));
        for (auto& centre : centres)
            for (float& v : centre)
                v = normal(random);
        std::vector<double> weights(vocabularySize);
        for (int r = 0; r < vocabularySize; ++r)
            weights[r] = 1.0 / (r + 1);
        zipf = std::discrete_distribution<int>(weights.begin(), weights.end());
    }

    // A vector near one of the centres, chosen by the seed.
    QList<float> vectorFor(size_t seed) const
    {
        std::mt19937 random{uint32_t(seed)};
        std::normal_distribution<float> normal;
        const auto& centre = centres[random() % centreCount];
        std::vector<float> values(dimension);
        for (int i = 0; i < dimension; ++i)
            values[i] = centre[i] + 0.6f * normal(random);
        return unitVector(values);
    }

    TranscriptSearchDocument document(int index, std::mt19937& random)
    {
        QStringList paragraphs;
        for (int c = 0; c < chunksPerTranscript; ++c) {
            QStringList words;
            for (int w = 0; w < wordsPerChunk; ++w)
                words.append(benchmarkWord(zipf(random)));
            paragraphs.append(words.join(u' '));
        }
        return {benchmarkTranscriptId(index), QStringLiteral("Transcript %1").arg(index), std::nullopt,
            QStringLiteral("Unknown Mode"), QDateTime::fromSecsSinceEpoch(1700000000 + index, Qt::UTC),
            paragraphs.join(QStringLiteral("\n\n")), std::nullopt};
    }
};

// Vectors from the text's hash: the same text always gets the same vector, and a query gets a stored one.
class BenchmarkEmbeddings : public SearchEmbeddingProvider {
public:
    explicit BenchmarkEmbeddings(const Corpus& corpus) : m_corpus(corpus) { }
    QList<float> nextQueryVector;

    QCoro::Task<QList<Vector>> embed(QList<QString> texts) override
    {
        QList<Vector> vectors;
        for (const QString& text : texts)
            vectors.append(m_corpus.vectorFor(qHash(text)));
        co_return vectors;
    }
    QCoro::Task<QList<Vector>> embedQueries(QList<QString>) override { co_return QList<Vector>{nextQueryVector}; }

private:
    const Corpus& m_corpus;
};

struct Percentiles {
    double p50;
    double p95;
    double max;
};

Percentiles percentiles(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    return {at(0.5), at(0.95), ms.back()};
}

void print(const char* what, const Percentiles& p)
{
    std::printf("%-58s p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms\n", what, p.p50, p.p95, p.max);
}

template <class Work>
double timedMs(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::temp().filePath("orvix-search-bench");
    QDir().mkpath(folder);
    const QString indexFile = QDir(folder).filePath("search.sqlite");
    const bool reuse = QFileInfo::exists(indexFile);
    // "coordinator" as the second argument measures only the coordinator, on an index already built.
    const bool onlyCoordinator = argc > 2 && QByteArray(argv[2]) == "coordinator";

    Corpus corpus;
    BenchmarkEmbeddings embeddings(corpus);
    SearchDatabase database(indexFile);
    TranscriptFTSIndexService fullText(indexFile);
    TranscriptHybridSearchService service(database, fullText, embeddings, benchmarkModel);

    std::mt19937 random(11);
    QList<TranscriptSearchDocument> documents;
    // The coordinator alone reads its transcripts from a store already filled.
    if (!onlyCoordinator || !QFileInfo::exists(QDir(folder).filePath("store.sqlite"))) {
        for (int i = 0; i < transcriptCount; ++i)
            documents.append(corpus.document(i, random));
    }
    if (!reuse) {
        QElapsedTimer building;
        building.start();
        for (int start = 0; start < transcriptCount; start += 500)
            test::await(service.upsert(documents.mid(start, 500), true));
        std::printf("built %d transcripts in %.1f s\n", transcriptCount, double(building.elapsed()) / 1000.0);
    }
    std::printf("chunks: %lld\n", database.query("SELECT COUNT(*) FROM search_chunks;").first().integer(0).value_or(0));

    if (!onlyCoordinator) {
        // Query words: 1-3 words of ranks whose words each match at most 20,000 chunks, and the most common.
        std::mt19937 queries(3);
        std::uniform_int_distribution<int> midRank(40, 3000);
        std::uniform_int_distribution<int> wordCount(1, 3);
        QStringList midQueries;
        for (int i = 0; i < 200; ++i) {
            QStringList words;
            for (int w = wordCount(queries); w > 0; --w)
                words.append(benchmarkWord(midRank(queries)));
            midQueries.append(words.join(u' '));
        }
        QStringList commonQueries;
        for (int rank = 0; rank < 5; ++rank)
            commonQueries.append(benchmarkWord(rank));
        const auto matching = [&](const QString& word) {
            return database
                .query("SELECT COUNT(*) FROM search_fts WHERE search_fts MATCH ?;", {SearchDatabaseValue::text(word)})
                .first()
                .integer(0)
                .value_or(0);
        };
        std::printf("chunks matching: rank 40 %lld, rank 3000 %lld, most common %lld\n", matching(benchmarkWord(40)),
            matching(benchmarkWord(3000)), matching(benchmarkWord(0)));

        // Warm the cache: the whole file once, so that a run right after a build (which pushes much of it out of
        // the system's cache) starts where the others do, then a few searches for the connections' own caches.
        {
            QFile file(indexFile);
            if (file.open(QIODevice::ReadOnly)) {
                while (!file.read(1 << 20).isEmpty()) { }
            }
        }
        for (const QString& query : midQueries.mid(0, 20))
            test::await(fullText.search(query, TranscriptFTSScope::all()));

        const auto measureFullText = [&](const QStringList& list) {
            std::vector<double> ms;
            for (const QString& query : list)
                ms.push_back(timedMs([&] { test::await(fullText.search(query, TranscriptFTSScope::all())); }));
            return percentiles(ms);
        };
        print("full-text search, mid-frequency words", measureFullText(midQueries));
        print("full-text search, words in most chunks", measureFullText(commonQueries));

        const auto measureHybrid = [&](const QStringList& list) {
            std::vector<double> ms;
            size_t seed = 100;
            for (const QString& query : list) {
                embeddings.nextQueryVector = corpus.vectorFor(seed++);
                ms.push_back(timedMs([&] { test::await(service.search(query, TranscriptFTSScope::all())); }));
            }
            return percentiles(ms);
        };
        print("hybrid search, mid-frequency words", measureHybrid(midQueries));
        // Its full-text half alone: the words joined by OR, 24 candidates.
        std::vector<double> lexicalMs;
        for (const QString& query : midQueries) {
            const std::optional<QString> expression = TranscriptHybridSearchService::lexicalExpression(query);
            lexicalMs.push_back(timedMs([&] {
                database.searchText(TranscriptFTSIndexService::entityType, expression, std::nullopt, std::nullopt, 24);
            }));
        }
        print("  its full-text half (the words joined by OR)", percentiles(lexicalMs));
        print("hybrid search, words in most chunks", measureHybrid(commonQueries));

        // The preselection against an exact scan of the float vectors, for several candidate factors N (the
        // index uses SearchDatabase::binaryCandidateFactor).
        const int recallQueries = 100;
        QList<QByteArray> recallVectors;
        QList<QSet<qint64>> exactKeys;
        std::vector<double> exactMs;
        for (int q = 0; q < recallQueries; ++q) {
            recallVectors.append(SearchVectorCodec::encode(corpus.vectorFor(5000 + q)));
            QList<SearchDatabaseRow> exact;
            exactMs.push_back(timedMs([&] {
                exact
                    = database.query("SELECT chunk_key FROM \"search_vec_benchmark_model\" WHERE embedding MATCH ? AND "
                                     "k = 24 AND entity_type = 'transcript';",
                        {SearchDatabaseValue::blob(recallVectors.last())});
            }));
            QSet<qint64> keys;
            for (const auto& row : exact)
                keys.insert(row.integer(0).value_or(-1));
            exactKeys.append(keys);
        }
        print("nearest neighbours, exact float scan (k = 24)", percentiles(exactMs));
        for (const int factor : {2, 3, 4, 8, 16}) {
            double recallSum = 0;
            std::vector<double> ms;
            for (int q = 0; q < recallQueries; ++q) {
                QList<SearchDatabaseRow> rows;
                ms.push_back(timedMs([&] {
                    rows = database.query(
                        "WITH candidates AS (SELECT chunk_key FROM \"search_vec_benchmark_model_bin\" WHERE "
                        "entity_type = "
                        "'transcript' AND embedding MATCH vec_quantize_binary(?) AND k = ?) SELECT b.chunk_key, "
                        "vec_distance_l2(v.vector_blob, ?) AS distance FROM candidates b JOIN search_vectors v ON "
                        "v.chunk_key = b.chunk_key AND v.model_id = ? ORDER BY distance LIMIT 24;",
                        {SearchDatabaseValue::blob(recallVectors[q]), SearchDatabaseValue::integer(24 * factor),
                            SearchDatabaseValue::blob(recallVectors[q]), SearchDatabaseValue::text(benchmarkModel)});
                }));
                QSet<qint64> found;
                for (const auto& row : rows)
                    found.insert(row.integer(0).value_or(-2));
                recallSum
                    += double((found & exactKeys[q]).size()) / double(std::max<qsizetype>(exactKeys[q].size(), 1));
            }
            const QByteArray label = QStringLiteral("sign bits, N = %1 (recall@24 %2)")
                                         .arg(factor)
                                         .arg(recallSum / recallQueries, 0, 'f', 3)
                                         .toUtf8();
            print(label.constData(), percentiles(ms));
        }
        std::vector<double> semanticMs;
        double semanticRecallSum = 0;
        for (int q = 0; q < recallQueries; ++q) {
            QList<SearchSemanticMatch> found;
            semanticMs.push_back(timedMs([&] {
                found = database.searchSemantic(
                    "transcript", benchmarkModel, recallVectors[q], std::nullopt, std::nullopt, 24);
            }));
            QList<QString> chunkIds;
            for (const SearchSemanticMatch& match : found)
                chunkIds.append(match.chunkId);
            QList<SearchDatabaseValue> bindings;
            for (const QString& id : chunkIds)
                bindings.append(SearchDatabaseValue::text(id));
            QSet<qint64> keys;
            if (!chunkIds.isEmpty()) {
                for (const auto& row : database.query("SELECT chunk_key FROM search_chunks WHERE chunk_id IN ("
                             + SearchDatabase::placeholderList(int(chunkIds.size())) + ");",
                         bindings))
                    keys.insert(row.integer(0).value_or(-3));
            }
            semanticRecallSum
                += double((keys & exactKeys[q]).size()) / double(std::max<qsizetype>(exactKeys[q].size(), 1));
        }
        const QByteArray semanticLabel = QStringLiteral("searchSemantic (N = %1, k = 24, recall@24 %2)")
                                             .arg(SearchDatabase::binaryCandidateFactor)
                                             .arg(semanticRecallSum / recallQueries, 0, 'f', 3)
                                             .toUtf8();
        print(semanticLabel.constData(), percentiles(semanticMs));

        // One edited transcript, re-indexed with its vectors. The edits differ from run to run: an edit that a
        // reused file holds already from an earlier run would be skipped as unchanged and time nothing.
        const QString runMark = QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
        std::vector<double> editMs;
        for (int round = 0; round < 20; ++round) {
            TranscriptSearchDocument edited = documents[round];
            edited.originalText += QStringLiteral(" edit%1%2").arg(runMark).arg(round);
            editMs.push_back(timedMs([&] { test::await(service.upsert({edited}, true)); }));
            documents[round] = edited;
        }
        print("re-index one edited transcript of 10 chunks, vectors", percentiles(editMs));

        // Each connection keeps the rows' lengths and the sign bits while the file is unchanged: the first
        // search after a write reads them again.
        std::vector<double> firstFullTextMs;
        std::vector<double> firstHybridMs;
        for (int round = 0; round < 10; ++round) {
            TranscriptSearchDocument edited = documents[round];
            edited.originalText += QStringLiteral(" again%1%2").arg(runMark).arg(round);
            test::await(service.upsert({edited}, true));
            documents[round] = edited;
            firstFullTextMs.push_back(
                timedMs([&] { test::await(fullText.search(midQueries[round], TranscriptFTSScope::all())); }));
            embeddings.nextQueryVector = corpus.vectorFor(size_t(700 + round));
            firstHybridMs.push_back(
                timedMs([&] { test::await(service.search(midQueries[round], TranscriptFTSScope::all())); }));
        }
        print("first full-text search after a write", percentiles(firstFullTextMs));
        print("first hybrid search after a write", percentiles(firstHybridMs));

        // A full reconcile of the unchanged transcripts.
        std::vector<double> reconcileMs;
        for (int round = 0; round < 5; ++round)
            reconcileMs.push_back(timedMs([&] { test::await(service.refreshIndex(documents, true)); }));
        print("full reconcile of 10,000 unchanged transcripts, vectors", percentiles(reconcileMs));
    }
    // The coordinator over a store of the same transcripts: the most CPU time the main thread spends between
    // two 1 ms ticks while it reconciles (CPU time, so that worker threads sharing the core do not count).
    store::ModelContainer store({{1, 0, 0},
                                    store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition,
                                        ConversationSession, ConversationMessage, Speaker, SpeakerSegment>()},
        store::ModelConfiguration::file(QDir(folder).filePath("store.sqlite")));
    if (store.mainContext().fetchCount(store::FetchDescriptor<Transcript>{}) == 0) {
        for (const TranscriptSearchDocument& document : documents) {
            auto transcript = std::make_shared<Transcript>();
            transcript->setId(document.transcriptId);
            transcript->setText(document.originalText);
            transcript->setName(document.title);
            transcript->setCreatedAt(document.createdAt);
            store.mainContext().insert(transcript);
        }
        store.mainContext().save();
    }
    TranscriptSearchIndexCoordinator coordinator(
        store, store.mainContext(), service, []() -> QCoro::Task<bool> { co_return true; }, 0ms, 0ms, 0ms);
    const auto mainThreadCpuMs = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    };
    double lastTickCpuMs = mainThreadCpuMs();
    double longestHoldMs = 0;
    QTimer ticks;
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double now = mainThreadCpuMs();
        longestHoldMs = std::max(longestHoldMs, now - lastTickCpuMs);
        lastTickCpuMs = now;
    });
    ticks.start();
    const double coordinatedMs = timedMs([&] {
        coordinator.start();
        test::await(coordinator.waitForIdle());
    });
    ticks.stop();
    std::printf("coordinator full reconcile: %.0f ms in all, main thread held at most %.2f ms at a time (%s)\n",
        coordinatedMs, longestHoldMs, coordinator.lastIndexSummaryText().toUtf8().constData());
    return 0;
}
