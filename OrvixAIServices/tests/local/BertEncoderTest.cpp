/*
 * Writes tiny embedding models into temporary folders and checks the encoder's vectors against a
 * double-precision reference computed by the same model fixture. The first tests drive the encoder
 * directly with ids and masks: accuracy for different weight layouts and poolings, then equality
 * of a lone and a padded input, then folders that cannot be loaded. The last test goes through the
 * inferencer, whose load count and semaphore show when the model is loaded, kept and released. Its
 * steps share one inferencer, so each expected count depends on the requests before it.
 */
#include "local/BertEncoder.h"
#include "TinyEmbeddingModel.h"
#include "local/LocalEmbeddingProvider.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

QList<qint64> encoderIds(std::initializer_list<qint64> ids)
{
    return QList<qint64>(ids);
}

// The ASSERT leaves only this helper, not the calling test, but it keeps the loop from indexing
// past a shorter vector.
void expectNearReference(const QList<float>& actual, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ(size_t(actual.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[qsizetype(i)], expected[i], tolerance) << "component " << i;
}

LocalEmbeddingModelDescriptor tinyDescriptor(const QString& folder, qint64 dimension = 32)
{
    LocalEmbeddingModelDescriptor descriptor
        = LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15);
    descriptor.storageDirectoryOverride = folder;
    descriptor.embeddingDimension = dimension;
    return descriptor;
}

// The mask holds a one for each id, so this input brings no padding of its own; an empty id list
// gives an empty mask.
LocalEmbeddingTokenizedInput encoderInput(QList<qint64> ids)
{
    return {"", "", ids, QList<qint64>(ids.size(), 1), false};
}

} // namespace

TEST(BertEncoderTest, MatchesAPlainDoublePrecisionForwardPass)
{
    // The cases vary weight precision, tensor name prefix and pooling; the last one pools by the
    // first token.
    const struct {
        bool half;
        QString prefix;
        bool meanPooling;
    } cases[] = {{false, "", true}, {true, "bert.", true}, {false, "", false}};
    for (const auto& c : cases) {
        test::TempDir dir;
        const test::TinyEmbeddingModel model(7, c.meanPooling);
        model.writeTo(dir.path(), c.half, c.prefix);
        const std::unique_ptr<BertEncoder> encoder = BertEncoder::load(dir.path());
        EXPECT_TRUE(encoder->normalizesInFolder());
        const QList<qint64> ids = encoderIds({2, 12, 13, 14, 15, 3});
        const QList<QList<float>> vectors = encoder->encode({ids}, {QList<qint64>(ids.size(), 1)}, true);
        ASSERT_EQ(vectors.size(), 1);
        // The reference gets the same half flag as the written weights, so both sides start from
        // the same precision.
        expectNearReference(vectors[0], model.reference(ids, c.half), 1e-4);
    }
}

// Every input of a batch is encoded as it would be alone, to the same bits: a padded one after another input (so
// not at the batch's start) pools its own rows, by the mean or by its first token, and no input attends to
// another's.
TEST(BertEncoderTest, AnInputAloneEqualsTheSameInputInAPaddedBatch)
{
    for (const bool meanPooling : {true, false}) {
        SCOPED_TRACE(meanPooling ? "mean pooling" : "first-token pooling");
        test::TempDir dir;
        const test::TinyEmbeddingModel model(7, meanPooling);
        model.writeTo(dir.path());
        const std::unique_ptr<BertEncoder> encoder = BertEncoder::load(dir.path());
        const QList<qint64> shortIds = encoderIds({2, 28, 29, 3});
        const QList<qint64> longIds = encoderIds({2, 12, 13, 14, 15, 16, 17, 18, 3});
        const QList<qint64> otherIds = encoderIds({2, 20, 21, 22, 23, 24, 25, 3});
        const QList<float> alone = encoder->encode({shortIds}, {QList<qint64>(4, 1)}, true)[0];
        // Four ids grow to nine: five zeros are appended to the ids and five to the mask, which
        // reads 1,1,1,1,0,0,0,0,0.
        QList<qint64> padded = shortIds;
        padded.resize(longIds.size(), 0);
        QList<qint64> mask(4, 1);
        mask.resize(longIds.size(), 0);
        // The third input is passed with its eight ids while the others have nine, so the encoder
        // also has to take rows of unequal length.
        const QList<QList<float>> batch = encoder->encode({longIds, padded, otherIds},
            {QList<qint64>(longIds.size(), 1), mask, QList<qint64>(otherIds.size(), 1)}, true);
        ASSERT_EQ(batch.size(), 3);
        EXPECT_EQ(batch[1], alone);
        expectNearReference(batch[0], model.reference(longIds), 1e-4);
        expectNearReference(batch[2], model.reference(otherIds), 1e-4);
    }
}

// An empty folder fails first; then a complete one is written and only its weights are replaced,
// so the second failure comes from the weights alone.
TEST(BertEncoderTest, MalformedFoldersFailWithAReason)
{
    test::TempDir dir;
    EXPECT_THROW(BertEncoder::load(dir.path()), LocalEmbeddingEncoderError);
    const test::TinyEmbeddingModel model;
    model.writeTo(dir.path());
    QFile weights(dir.filePath("model.safetensors"));
    ASSERT_TRUE(weights.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A safetensors file starts with its header's length as eight little-endian bytes. Here that
    // is 2^63 - 1, with only the two bytes of {} behind it.
    weights.write(QByteArray("\xff\xff\xff\xff\xff\xff\xff\x7f{}", 10));
    // Closing flushes the buffered bytes, so the load below reads the damaged file.
    weights.close();
    EXPECT_THROW(BertEncoder::load(dir.path()), LocalEmbeddingEncoderError);
}

TEST(LocalEmbeddingEncoderInferencerTest, PadsTheBatchLoadsOnceAndReloadsAfterRelease)
{
    test::TempDir dir;
    const test::TinyEmbeddingModel model;
    model.writeTo(dir.path());
    AsyncSemaphore gate(1);
    LocalEmbeddingEncoderInferencer inferencer(gate);

    // No inputs give no vectors, even for a missing folder; the same folder with one input is an
    // error.
    EXPECT_TRUE(test::awaitWithin(inferencer.embed({}, tinyDescriptor(dir.filePath("missing")))).isEmpty());
    try {
        test::awaitWithin(inferencer.embed({encoderInput({2, 3})}, tinyDescriptor(dir.filePath("missing"))));
        ADD_FAILURE() << "a missing folder was accepted";
    } catch (const LocalEmbeddingInferenceError& error) {
        EXPECT_EQ(error.kind, LocalEmbeddingInferenceError::Kind::missingModelDirectory);
    }

    const QList<qint64> first = encoderIds({2, 28, 3});
    const QList<qint64> second = encoderIds({2, 12, 13, 14, 15, 3});
    const LocalEmbeddingInferencing::Vectors vectors = test::awaitWithin(
        inferencer.embed({encoderInput(first), encoderInput(second)}, tinyDescriptor(dir.path(), 16)));
    ASSERT_EQ(vectors.size(), 2);
    EXPECT_EQ(vectors[0].size(), 16); // cut to the descriptor's dimension
    const std::vector<double> firstReference = model.reference(first);
    // The cut vector is compared with the reference's first 16 components as they are, so it must
    // not be rescaled after the cut.
    expectNearReference(vectors[0], std::vector<double>(firstReference.begin(), firstReference.begin() + 16), 1e-4);

    // One empty input fails the whole request, and the message names its zero-based position.
    try {
        test::awaitWithin(inferencer.embed({encoderInput(first), encoderInput({})}, tinyDescriptor(dir.path())));
        ADD_FAILURE() << "an input without tokens was accepted";
    } catch (const LocalEmbeddingInferenceError& error) {
        EXPECT_EQ(error.kind, LocalEmbeddingInferenceError::Kind::emptyTokenization);
        EXPECT_EQ(error.errorDescription(), "Embedding input at index 1 produced no tokens.");
    }
    // Still one load: neither the missing folder nor the failed request counted, and asking for
    // another dimension from the same folder did not load again.
    EXPECT_EQ(inferencer.loadCount(), 1);
    test::awaitWithin(inferencer.releaseResources());
    const LocalEmbeddingInferencing::Vectors again = test::awaitWithin(
        inferencer.embed({encoderInput(first), encoderInput(second)}, tinyDescriptor(dir.path(), 16)));
    EXPECT_EQ(inferencer.loadCount(), 2);
    EXPECT_EQ(again, vectors);
    // The single permit is back, also after the requests that threw.
    EXPECT_EQ(gate.availablePermits(), 1);

    // Requests that arrive together, before the model is loaded, load it once.
    test::awaitWithin(inferencer.releaseResources());
    // QCoro tasks start when they are called, so both requests are under way before either is
    // awaited.
    QCoro::Task<LocalEmbeddingInferencing::Vectors> one
        = inferencer.embed({encoderInput(first)}, tinyDescriptor(dir.path(), 16));
    QCoro::Task<LocalEmbeddingInferencing::Vectors> other
        = inferencer.embed({encoderInput(second)}, tinyDescriptor(dir.path(), 16));
    // Each input now travels in its own request, yet must equal exactly what it gave in the shared
    // batch.
    EXPECT_EQ(test::awaitWithin(std::move(one)).value(0), vectors[0]);
    EXPECT_EQ(test::awaitWithin(std::move(other)).value(0), vectors[1]);
    // Two loads came before, so 3 means the pair shared one; a load for each would give 4.
    EXPECT_EQ(inferencer.loadCount(), 3);
    EXPECT_EQ(gate.availablePermits(), 1);
}
