/*
 * Checks how text becomes WordPiece ids, and how the service turns queries and documents into
 * model inputs. The tokenizer is read from a tiny model's files, and the service gets a registry
 * of descriptors the test has altered and a loader the test supplies. One loader counts the loads
 * it passes on, so caching and early refusals show as numbers; the other keeps a load open until
 * the test fulfils its promise. A descriptor has to be altered before it goes into the registry,
 * which is built from a copy.
 */
#include "local/LocalEmbeddingTokenizer.h"
#include "TinyEmbeddingModel.h"
#include "common/BackgroundWork.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QFutureWatcher>
#include <QPromise>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Looks the tokens up in the tokenizer's own vocabulary, so that expectations can be written as
// text. The result of each lookup is dereferenced as it comes: every token named must be in the
// vocabulary.
QList<qint64> tokenizerIds(const std::shared_ptr<WordPieceTokenizer>& tokenizer, const QStringList& tokens)
{
    QList<qint64> ids;
    for (const QString& token : tokens)
        ids.append(*tokenizer->tokenId(token));
    return ids;
}

class CountingTokenizerLoader : public LocalEmbeddingTokenizerLoading {
public:
    int loads = 0;
    WordPieceTokenizerLoader real;
    QCoro::Task<std::shared_ptr<LocalEmbeddingTokenizingModel>> loadTokenizer(QString folder) override
    {
        ++loads;
        return real.loadTokenizer(folder);
    }
};

// A loader whose load ends when the test hands it the tokenizer.
class HeldTokenizerLoader : public LocalEmbeddingTokenizerLoading {
public:
    QPromise<BackgroundOutcome<std::shared_ptr<LocalEmbeddingTokenizingModel>>> promise;
    QCoro::Task<std::shared_ptr<LocalEmbeddingTokenizingModel>> loadTokenizer(QString) override
    {
        // Marks the future as started, which is the test's sign that the service has reached its
        // loader.
        promise.start();
        return awaitInBackground(promise.future());
    }
};

} // namespace

TEST(LocalEmbeddingTokenizerTest, WordPieceFollowsTheBertRules)
{
    const test::TinyEmbeddingModel model;
    const std::shared_ptr<WordPieceTokenizer> tokenizer = WordPieceTokenizer::fromJson(model.files()["tokenizer.json"]);
    // One letter past the 100 characters that BERT's WordPiece takes in a word, so the whole word
    // is a single [UNK].
    const QString longWord = QString(101, u'a');
    const struct {
        QString text;
        QStringList tokens;
    } cases[] = {
        {"The QUICK brown fox", {"the", "quick", "brown", "fox"}},
        {"jumps over, the lazy dog!", {"jump", "##s", "over", ",", "the", "lazy", "dog", "!"}},
        {"unaffable", {"un", "##aff", "##able"}},
        {"Café", {"cafe"}}, // accents go with the lower case
        {"unknownword fox", {"[UNK]", "fox"}},
        {"fox\tdog\u200b\nthe", {"fox", "dog", "the"}}, // control and format characters dropped
        {"fox世dog", {"fox", "[UNK]", "dog"}}, // Chinese characters stand alone
        {longWord + " dog", {"[UNK]", "dog"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tokenizer->encode(c.text, false), tokenizerIds(tokenizer, c.tokens)) << c.text.toStdString();
    EXPECT_EQ(tokenizer->encode("fox", true), tokenizerIds(tokenizer, {"[CLS]", "fox", "[SEP]"}));
    EXPECT_EQ(tokenizer->tokenId("[PAD]"), 0);
    EXPECT_EQ(tokenizer->endOfSequenceId(), 3);
    EXPECT_THROW(WordPieceTokenizer::fromJson("{\"model\":{\"type\":\"BPE\"}}"), LocalEmbeddingTokenizerError);
}

TEST(LocalEmbeddingTokenizerTest, QueriesCarryTheInstructionAndInputsAreCutToTheLimit)
{
    test::TempDir dir;
    test::TinyEmbeddingModel().writeTo(dir.path());
    LocalEmbeddingModelDescriptor descriptor
        = LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15);
    descriptor.storageDirectoryOverride = dir.path();
    // Four words with [CLS] and [SEP] just fit in six ids, while a query with its instruction does
    // not.
    descriptor.maxSequenceLength = 6;
    auto loader = std::make_shared<CountingTokenizerLoader>();
    LocalEmbeddingTokenizerService service(LocalEmbeddingModelRegistry(QList{descriptor}), loader);

    // The flag is false here, so no special tokens are counted: seven words of instruction, the
    // colon and fox make nine ids, and six are kept.
    const auto queries
        = test::awaitWithin(service.prepareQueryInputs({"fox"}, LocalEmbeddingModelId::bgeSmallEnV15, false));
    ASSERT_EQ(queries.size(), 1);
    EXPECT_EQ(queries[0].originalText, "fox");
    EXPECT_EQ(queries[0].preparedText, "Represent this sentence for searching relevant passages: fox");
    EXPECT_EQ(queries[0].tokenIds.size(), 6); // nine ids, cut
    EXPECT_TRUE(queries[0].wasTruncated);
    EXPECT_EQ(queries[0].attentionMask, QList<qint64>(6, 1));

    const auto documents = test::awaitWithin(
        service.prepareDocumentInputs({"the quick brown fox", "fox"}, LocalEmbeddingModelId::bgeSmallEnV15, true));
    EXPECT_EQ(documents[0].preparedText, "the quick brown fox");
    EXPECT_EQ(documents[0].tokenIds.size(), 6); // exactly the limit with [CLS] and [SEP]
    EXPECT_FALSE(documents[0].wasTruncated);
    // [CLS], fox and [SEP]: the shorter text is not padded to the six ids of its neighbour.
    EXPECT_EQ(documents[1].tokenIds.size(), 3);
    // Queries and documents shared one load; after clearCache() even an empty batch loads the
    // tokenizer again, which takes the count to two.
    EXPECT_EQ(loader->loads, 1);
    service.clearCache();
    test::awaitWithin(service.prepareDocumentInputs({}, LocalEmbeddingModelId::bgeSmallEnV15, true));
    EXPECT_EQ(loader->loads, 2);
}

TEST(LocalEmbeddingTokenizerTest, ChecksComeBeforeAnyTokenizerIsLoaded)
{
    test::TempDir dir;
    LocalEmbeddingModelDescriptor descriptor
        = LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15);
    descriptor.storageDirectoryOverride = dir.path();
    auto loader = std::make_shared<CountingTokenizerLoader>();
    // Each call builds its own service, so nothing cached by an earlier case can answer. The error
    // is returned by value to outlive the catch, and a call that succeeds throws something else,
    // which fails the test.
    const auto failure = [&](LocalEmbeddingModelRegistry registry) {
        LocalEmbeddingTokenizerService service(std::move(registry), loader);
        try {
            test::awaitWithin(service.prepareQueryInputs({"x"}, LocalEmbeddingModelId::bgeSmallEnV15, true));
        } catch (const LocalEmbeddingTokenizerError& error) {
            return error;
        }
        throw std::runtime_error("no failure");
    };
    EXPECT_EQ(failure(LocalEmbeddingModelRegistry(QList<LocalEmbeddingModelDescriptor>{})).kind,
        LocalEmbeddingTokenizerError::Kind::missingDescriptor);
    // The folder is still empty here, and yet the limit is what gets reported: it is checked
    // before the files on disk.
    descriptor.maxSequenceLength = 0;
    const LocalEmbeddingTokenizerError zero = failure(LocalEmbeddingModelRegistry(QList{descriptor}));
    EXPECT_EQ(zero.errorDescription(), "Embedding model BAAI/bge-small-en-v1.5 has invalid max sequence length 0.");
    descriptor.maxSequenceLength = 512;
    EXPECT_EQ(failure(LocalEmbeddingModelRegistry(QList{descriptor})).errorDescription(),
        "Embedding model BAAI/bge-small-en-v1.5 is not installed on disk.");
    EXPECT_EQ(loader->loads, 0);
}

// The application quits, or starts again, while a tokenizer loads: the load that ends afterwards must not write
// into the service that is gone (the address sanitizer reports it), and what waited on it goes no further.
TEST(LocalEmbeddingTokenizerTest, ALoadThatEndsAfterTheServiceIsGoneLeavesItAlone)
{
    test::TempDir dir;
    test::TinyEmbeddingModel().writeTo(dir.path());
    LocalEmbeddingModelDescriptor descriptor
        = LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15);
    descriptor.storageDirectoryOverride = dir.path();
    auto loader = std::make_shared<HeldTokenizerLoader>();
    auto service
        = std::make_unique<LocalEmbeddingTokenizerService>(LocalEmbeddingModelRegistry(QList{descriptor}), loader);
    bool answered = false;
    // The lambda captures nothing and takes the service and the flag as parameters, since a
    // coroutine's frame keeps its parameters but not the closure, which is gone once this
    // statement ends.
    QCoro::Task<void> waiting = [](LocalEmbeddingTokenizerService& tokenizer, bool& done) -> QCoro::Task<void> {
        QCoro::Task<QList<LocalEmbeddingTokenizedInput>> preparing
            = tokenizer.prepareDocumentInputs({QStringLiteral("fox")}, LocalEmbeddingModelId::bgeSmallEnV15, true);
        co_await std::move(preparing);
        done = true;
    }(*service, answered);
    ASSERT_TRUE(test::waitUntil([&] { return loader->promise.future().isStarted(); }));
    // Watched after the service's own wait began, so told of the load's end after it.
    QFutureWatcher<BackgroundOutcome<std::shared_ptr<LocalEmbeddingTokenizingModel>>> after;
    bool ended = false;
    QObject::connect(&after, &QFutureWatcherBase::finished, [&] { ended = true; });
    after.setFuture(loader->promise.future());
    // The load is still open here. The loader and its promise live on, since the test holds a
    // share of them.
    service.reset();

    BackgroundOutcome<std::shared_ptr<LocalEmbeddingTokenizingModel>> outcome;
    outcome.value = std::shared_ptr<LocalEmbeddingTokenizingModel>(WordPieceTokenizer::load(dir.path()));
    loader->promise.addResult(std::move(outcome));
    // A result alone does not end a future; finish() does, and the watcher's finished signal
    // follows from it.
    loader->promise.finish();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }));
    EXPECT_FALSE(answered);
    // The waiting coroutine neither went past its co_await nor ended with an error; it stays
    // suspended.
    EXPECT_FALSE(waiting.isReady());
}
