// The default embedding model itself, from the Hugging Face hub: its files as the application installs them,
// its vectors against the publisher's library, and semantic search over a library of transcripts.

#include "HubTestModels.h"
#include "local/BertEncoder.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalEmbeddingModelManager.h"
#include "local/LocalEmbeddingProvider.h"
#include "local/LocalEmbeddingTokenizer.h"
#include "providers/LocalEmbeddingModelRegistry.h"
#include "search/TranscriptHybridSearchService.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

// Keeps the order of the descriptor's artifacts. The paths are relative to the model's folder, and
// hubDefaultModelFolder passes them on together with the repository ID.
QStringList hubModelFiles(const LocalEmbeddingModelDescriptor& descriptor)
{
    QStringList files;
    for (const LocalEmbeddingArtifact& artifact : descriptor.artifacts)
        files.append(artifact.relativePath);
    return files;
}

// Compares direction only: for {3, 4} and {6, 8} the dot product is 50 and sqrt(25 * 100) is 50,
// giving 1 although the lengths differ. An empty or all-zero vector gives 0 instead of a division
// by zero. The loop ends at the shorter list, so callers must check the sizes themselves.
double hubCosine(const QList<float>& a, const QList<float>& b)
{
    double dot = 0, aa = 0, bb = 0;
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        dot += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? dot / std::sqrt(aa * bb) : 0;
}

// The application's embedding chain (SearchServices builds the same) over the default model in `folder`.
struct HubEmbeddingChain {
    // The name descriptor in the registry's initialiser is the member, already carrying the folder
    // override. It must therefore be declared, and so initialised, before registry.
    explicit HubEmbeddingChain(const QString& folder)
        : descriptor(withFolder(LocalEmbeddingModelRegistry::defaultDescriptor(), folder))
        , registry(QList{descriptor})
    {
    }
    // Takes the descriptor by value, so the override goes into a copy and the caller's descriptor
    // keeps its own storage directory.
    static LocalEmbeddingModelDescriptor withFolder(LocalEmbeddingModelDescriptor descriptor, const QString& folder)
    {
        descriptor.storageDirectoryOverride = folder;
        return descriptor;
    }

    // The order of these members matters: each is initialised in the order of declaration, and
    // later ones are built from earlier ones, such as the manager from the registry and
    // downloader. Destruction runs in reverse, so the provider goes before the services it was
    // given.
    LocalEmbeddingModelDescriptor descriptor;
    LocalEmbeddingModelRegistry registry;
    QNetworkAccessManager session;
    HuggingFaceFileDownloader downloader{session, {}};
    LocalEmbeddingModelManager manager{registry, downloader, LocalEmbeddingModelManager::defaultHubBase()};
    LocalEmbeddingTokenizerService tokenizers{registry, std::make_shared<WordPieceTokenizerLoader>()};
    AsyncSemaphore gate{1};
    LocalEmbeddingEncoderInferencer encoder{gate};
    LocalEmbeddingProvider provider{descriptor.id, registry, manager, tokenizers, encoder};
};

// Used by the vector and search tests, which build their chain over this folder and do not call
// the manager's download themselves. The install test uses a separate folder instead.
QString hubDefaultModelFolder()
{
    const LocalEmbeddingModelDescriptor descriptor = LocalEmbeddingModelRegistry::defaultDescriptor();
    return test::hubTestModelFolder(descriptor.repositoryID, hubModelFiles(descriptor));
}

} // namespace

// What the application installs for the model the settings name: every file fetched from the hub by the model
// manager, pinned by length and SHA-256; and the encoder pools and normalises as the model's own files say.
TEST(HubEmbeddingModelTest, TheDefaultModelInstallsFromTheHubPinnedAndPoolsAsItsFilesSay)
{
    // This copy has no folder override. It supplies the expected values, while the chain below
    // works on a copy pointed at the test folder.
    const LocalEmbeddingModelDescriptor builtIn = LocalEmbeddingModelRegistry::defaultDescriptor();
    EXPECT_EQ(builtIn.repositoryID, "sentence-transformers/multi-qa-MiniLM-L6-cos-v1");
    // Equal counts alone do not show that the pins belong to these files. The loop below completes
    // the check by looking up each pin by the artifact's relative path.
    ASSERT_EQ(builtIn.artifactPins.size(), builtIn.artifacts.size()) << "every file is pinned";

    // A folder of the manager's own in the test model cache: installed once, then found installed.
    const QString folder = QDir(test::hubTestModelCache()).filePath("orvix-installed/" + builtIn.repositoryID);
    // The folder has to exist before the lock is tried, since QLockFile creates its file inside it
    // and does not make directories.
    ASSERT_TRUE(QDir().mkpath(folder));
    QLockFile lock(folder + "/.install.lock");
    ASSERT_TRUE(lock.tryLock(std::chrono::minutes(20)));
    HubEmbeddingChain chain(folder);
    // Fatal on any state but installed, because the checks below read the files from disk and load
    // the encoder from them.
    const LocalModelInstallState state = test::awaitWithin(chain.manager.download(builtIn.id), 20min);
    ASSERT_EQ(state, LocalModelInstallState::installed())
        << "the model needs the Hugging Face hub once: " << state.message.toStdString();
    qint64 total = 0;
    // Size and hash are taken from the files on disk and not from what the manager reports, so
    // files found from an earlier run are checked just as newly fetched ones are.
    for (const LocalEmbeddingArtifact& artifact : builtIn.artifacts) {
        const QString path = QDir(folder).filePath(artifact.relativePath);
        const LocalEmbeddingArtifactPin pin = builtIn.artifactPins.value(artifact.relativePath);
        EXPECT_EQ(QFileInfo(path).size(), pin.size) << artifact.relativePath.toStdString();
        EXPECT_EQ(HuggingFaceFileDownloader::sha256Of(path), pin.sha256) << artifact.relativePath.toStdString();
        total += QFileInfo(path).size();
    }
    // Despite its name the estimate is held to the exact byte sum of the artifacts, so it has to
    // change whenever a pinned file changes size.
    EXPECT_EQ(builtIn.estimatedDownloadSizeBytes, total);

    const std::unique_ptr<BertEncoder> encoder = BertEncoder::load(folder);
    EXPECT_EQ(encoder->pooling(), BertEncoder::Pooling::mean) << "1_Pooling/config.json asks for the mean";
    EXPECT_TRUE(encoder->normalizesInFolder()) << "modules.json ends with a Normalize step";
    EXPECT_EQ(encoder->config().hiddenSize, builtIn.embeddingDimension);
    // The encoder must have a position for each token up to the sequence limit, so the limit may
    // be lower than maxPositions but not higher.
    EXPECT_GE(encoder->config().maxPositions, builtIn.maxSequenceLength);
    EXPECT_EQ(builtIn.retrievalQueryInstruction, std::nullopt) << "the model embeds questions as they are";
}

// Twenty texts (short, long past the model's limit, punctuation, accents, other scripts, numbers) embedded by the
// publisher's library (scripts/embedding-reference.py) and by ours: the same vectors, and the same token counts.
TEST(HubEmbeddingModelTest, VectorsAgreeWithThePublishersLibrary)
{
    // ORVIX_SOURCE_DIR has to be set in the test's environment, since the fixture is read from the
    // source tree.
    QFile fixture(qEnvironmentVariable("ORVIX_SOURCE_DIR")
        + QStringLiteral("/OrvixAIServices/tests/fixtures/embeddings/multi-qa-MiniLM-L6-cos-v1.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QJsonObject reference = QJsonDocument::fromJson(fixture.readAll()).object();
    HubEmbeddingChain chain(hubDefaultModelFolder());
    // The stored vectors mean something only for the same model cut at the same length, so a
    // fixture made for another model or limit stops the test here.
    ASSERT_EQ(reference.value("model").toString(), chain.descriptor.repositoryID);
    ASSERT_EQ(reference.value("maxSequenceLength").toInteger(), chain.descriptor.maxSequenceLength);

    // These three lists run in parallel: index i is the same fixture entry in each, and later also
    // in the vectors that the provider returns.
    QStringList texts;
    QList<QList<float>> expected;
    QList<qint64> tokenCounts;
    for (const QJsonValue& value : reference.value("entries").toArray()) {
        const QJsonObject entry = value.toObject();
        texts.append(entry.value("text").toString());
        tokenCounts.append(entry.value("tokenCount").toInteger());
        QList<float> vector;
        for (const QJsonValue& component : entry.value("vector").toArray())
            vector.append(float(component.toDouble()));
        expected.append(vector);
    }
    // A missing "entries" key reads as an empty array, and the loop below would then compare
    // nothing. The fixed count rules that out.
    ASSERT_EQ(texts.size(), 20);

    // Loaded apart from the provider's tokenizer service, because the provider returns only
    // vectors and the token counts need checking too.
    const std::shared_ptr<WordPieceTokenizer> tokenizer = WordPieceTokenizer::load(chain.descriptor.storageDirectory());
    const QList<QList<float>> vectors = test::awaitWithin(chain.provider.embedDocuments(texts), 5min);
    ASSERT_EQ(vectors.size(), texts.size());
    bool cut = false;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const std::string text = texts[i].left(60).toStdString();
        // The expected count is that of the whole text and may exceed maxSequenceLength, so this
        // call has to return the tokens uncut.
        EXPECT_EQ(tokenizer->encode(texts[i], true).size(), tokenCounts[i]) << text;
        cut = cut || tokenCounts[i] > chain.descriptor.maxSequenceLength;
        // Checked before the cosine, which stops at the shorter vector and could score a truncated
        // one highly.
        ASSERT_EQ(vectors[i].size(), 384) << text;
        EXPECT_GE(hubCosine(vectors[i], expected[i]), 0.9999) << text;
        // Holds the squared length, with no root taken. The cosine cannot see scale, as a doubled
        // vector would still score 1, so unit length needs this check of its own.
        double norm = 0;
        for (float component : vectors[i])
            norm += double(component) * component;
        EXPECT_NEAR(norm, 1.0, 1e-4) << text;
    }
    // Without a text over the limit, the comparison would say nothing about how our side shortens
    // its input.
    EXPECT_TRUE(cut) << "one text is longer than the model takes";
}

namespace {

// A question and the transcript that answers it, without a word (or the start of one) in common.
struct HubSearchCase {
    QString transcript;
    QString question;
};

// Built on the first call and shared afterwards. A new case may not share words with its own
// question, which the search test asserts, and it takes the place of one distractor so that the
// library stays at 1000.
const QList<HubSearchCase>& hubSearchCases()
{
    static const QList<HubSearchCase> cases{
        {"We agreed that the quarterly offsite will take place in Lisbon, with flights booked through the travel "
         "desk by Friday.",
            "Which city hosts our company getaway?"},
        {"My car failed its inspection because the front brake pads were worn down, so the garage replaced them "
         "for 240 euros.",
            "Why was our automobile rejected during this annual safety test?"},
        {"The pediatrician said the baby's fever should settle in two days; give her fluids and call back if it "
         "climbs above 39.",
            "What did our doctor advise for a child running a temperature?"},
        {"Our new hire from Osaka starts on Monday; please set up a laptop, badge and email account before she "
         "arrives.",
            "What equipment does the newcomer need for her first morning?"},
        {"The basement flooded again after the storm, and the plumber thinks the sump pump stopped working "
         "overnight.",
            "Why is there water downstairs in my house?"},
    };
    return cases;
}

// Everyday dictations and meeting notes, made of parts drawn with a fixed seed: varied, unremarkable, and
// none of them answers one of the questions above.
QList<QString> hubDistractorTranscripts(int count)
{
    static const QStringList openings{"Quick note:", "Reminder for myself:", "From the standup:", "Meeting notes:",
        "Voice memo:", "Summary of the call:", "Follow-up:", "Idea:", "To do:", "Update:"};
    static const QStringList subjects{"the marketing team", "Priya", "our landlord", "the design review",
        "the finance department", "my sister", "the support queue", "Tom from accounting", "the book club",
        "the soccer coach", "the database migration", "the bakery on Main Street", "our neighbour", "the release train",
        "the choir", "the vendor", "my physiotherapist", "the school board", "the cloud bill", "the podcast guests"};
    static const QStringList actions{"wants to move the deadline to", "asked for a summary of", "is worried about",
        "will present", "finished reviewing", "needs more time for", "approved the plan for", "cancelled",
        "suggested a new approach to", "has questions about", "is collecting feedback on", "postponed",
        "doubled the estimate for", "shared slides about", "started drafting"};
    static const QStringList objects{"the logo refresh", "next year's hiring plan", "the spring recital",
        "the tomato seedlings", "the customer survey", "the invoice backlog", "the API documentation",
        "the charity run", "the birthday dinner", "the onboarding checklist", "the quarterly taxes",
        "the kitchen renovation", "the mobile app redesign", "the reading list", "the server upgrade",
        "the garden fence", "the conference talk", "the translation project", "the inventory count", "the holiday rota",
        "the newsletter", "the piano lessons", "the security audit", "the cat's vaccinations"};
    static const QStringList times{"tomorrow morning", "next Tuesday", "the end of the month", "after lunch",
        "before the long weekend", "in two weeks", "this evening", "on Thursday at four", "sometime in March",
        "by noon"};
    static const QStringList details{"Keep the budget under two thousand.", "Loop in Sam before deciding.",
        "The numbers still look off to me.", "Nobody objected.", "We should write this down properly.",
        "Bring the printed copies.", "It depends on the weather.", "Ask for a second quote.",
        "The draft is in the shared folder.", "Remember to thank everyone.", "Check the spelling of the names.",
        "This is the third time it came up.", "Let's keep it simple.", "Order more coffee as well.",
        "I'll send the link later."};
    // The seed repeats the texts within one build. Another standard library or compiler may draw
    // others, since the distribution's algorithm and the order in which the pick arguments are
    // evaluated are not fixed by the language.
    std::mt19937 random(20240611);
    // The list must not be empty: the upper bound would be -1, which the distribution does not
    // allow.
    const auto pick = [&random](const QStringList& list) {
        return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(random)];
    };
    QSet<QString> seen;
    QList<QString> transcripts;
    // Repeats are dropped, so the loop runs until it has count distinct texts and would not end if
    // count exceeded the possible combinations. The lists give over ten million with a single
    // detail, far above the 995 asked for.
    while (transcripts.size() < count) {
        QString text
            = QStringLiteral("%1 %2 %3 %4 %5. %6")
                  .arg(pick(openings), pick(subjects), pick(actions), pick(objects), pick(times), pick(details));
        // About one text in three gets a second detail, which varies the lengths. It is drawn
        // independently and may repeat the first.
        if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
            text += u' ' + pick(details);
        if (!seen.contains(text)) {
            seen.insert(text);
            transcripts.append(text);
        }
    }
    return transcripts;
}

} // namespace

// A library of a thousand transcripts, indexed by the hybrid search with the real model (its vectors built in
// batches, as the index coordinator builds them): each question finds the transcript that answers it among the
// first three, though they share no word, so only the meaning can find it.
TEST(HubEmbeddingModelTest, AQuestionFindsTheTranscriptThatAnswersItAmongAThousand)
{
    HubEmbeddingChain chain(hubDefaultModelFolder());
    // Declared before the database and the full-text index, which use the same file in it, so that
    // both are destroyed before the directory object.
    test::TempDir dir;
    SearchDatabase database(dir.filePath("search.sqlite"));
    TranscriptFTSIndexService fullText(dir.filePath("search.sqlite"));
    TranscriptHybridSearchService search(database, fullText, chain.provider, chain.descriptor.id.rawValue());

    const QList<HubSearchCase>& cases = hubSearchCases();
    QList<QString> texts = hubDistractorTranscripts(1000 - int(cases.size()));
    QList<QUuid> targets;
    QList<TranscriptSearchDocument> documents;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (qsizetype i = 0; i < texts.size(); ++i)
        documents.append({QUuid::createUuid(), QStringLiteral("Note %1").arg(i), std::nullopt, "Dictation",
            start.addSecs(i * 60), texts[i], std::nullopt});
    for (qsizetype i = 0; i < cases.size(); ++i) {
        // Spread among the others, so that neither age nor place favours them.
        targets.append(QUuid::createUuid());
        // With five cases the positions are 101, 298, 495, 692 and 889. They ascend, so a later
        // insertion does not shift an earlier target, and the modulo keeps the index in range if
        // cases are added. The dates fall half a minute between two notes, an hour apart from case
        // to case.
        documents.insert((i * 197 + 101) % documents.size(),
            {targets.last(), QStringLiteral("Untitled"), std::nullopt, "Dictation", start.addSecs(i * 3600 + 30),
                cases[i].transcript, std::nullopt});
    }
    ASSERT_EQ(documents.size(), 1000);
    for (const HubSearchCase& c : cases) {
        // No word of the question is one of its transcript, nor begins one as the full-text half's prefixes
        // would (words of three or more characters): only the meaning can find it.
        const QList<QString> answerWords = TranscriptFTSIndexService::queryTokens(c.transcript);
        // The check runs one way, as the question is what gets searched: a question word "run"
        // would be refused against "running" in the transcript, but "running" against "run" would
        // pass. Words under three characters are refused only when equal.
        for (const QString& word : TranscriptFTSIndexService::queryTokens(c.question)) {
            for (const QString& answerWord : answerWords)
                ASSERT_FALSE(answerWord == word || (word.size() >= 3 && answerWord.startsWith(word)))
                    << c.question.toStdString() << " / " << word.toStdString();
        }
    }

    const SearchVectorIndexingResult indexed = test::awaitWithin(search.upsert(documents, true), 30min);
    // The questions share no words with their answers, so the ranks below depend on vector search
    // being available. Asserting it first separates a missing extension from a poor ranking.
    ASSERT_TRUE(database.hasVectorExtension());
    // The result counts chunks, not transcripts, so this is a lower bound of one chunk for each
    // transcript on average.
    EXPECT_GE(indexed.indexedChunkCount, 1000);

    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QList<TranscriptHybridSearchResult> results
            = test::awaitWithin(search.search(cases[i].question, TranscriptFTSScope::all()), 5min);
        // Several results may name the same transcript, so the rank counts distinct transcripts in
        // order of first appearance. Results A, A, B, C become A, B, C, and C has rank 2.
        QList<QUuid> top;
        for (const TranscriptHybridSearchResult& result : results) {
            if (!top.contains(result.transcriptId))
                top.append(result.transcriptId);
        }
        const qsizetype rank = top.indexOf(targets[i]);
        // Ranks start at 0, and indexOf gives -1 for a transcript that was not found, which would
        // pass the upper bound alone.
        EXPECT_TRUE(rank >= 0 && rank < 3) << cases[i].question.toStdString() << ": rank " << rank;
    }
}
