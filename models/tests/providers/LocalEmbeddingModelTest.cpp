/*
 * Pins the fixed facts about the two local embedding models, such as identifiers, sizes, query
 * instruction and file list, and the JSON form of one artifact entry. The values are compared
 * literally, so a change to the descriptor table has to be made here too.
 */
#include "providers/LocalEmbeddingModel.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(LocalEmbeddingModel, Descriptor)
{
    // The comparison is between lists, so the order of the cases counts as well as their presence.
    EXPECT_EQ(LocalEmbeddingModelId::allCases(),
        (QList<LocalEmbeddingModelId>{
            LocalEmbeddingModelId::bgeSmallEnV15, LocalEmbeddingModelId::multiQaMiniLmL6CosV1}));
    const LocalEmbeddingModelId model = LocalEmbeddingModelId::bgeSmallEnV15;
    EXPECT_EQ(model.repositoryID(), "BAAI/bge-small-en-v1.5");
    // Raw values are matched with exact case: the same repository in lower case gives no model.
    EXPECT_FALSE(LocalEmbeddingModelId::fromRawValue(u"baai/bge-small-en-v1.5"));
    EXPECT_EQ(model.embeddingDimension(), 384);
    EXPECT_EQ(model.maxSequenceLength(), 512);
    EXPECT_EQ(model.estimatedDownloadSizeBytes(), 134000000);
    EXPECT_EQ(model.supportedLanguages(), QList<QString>{"en"});
    // The instruction ends with the one blank that separates it from the query.
    EXPECT_EQ(*model.retrievalQueryInstruction() + "meeting notes",
        "Represent this sentence for searching relevant passages: meeting notes");
    const auto files = model.artifacts();
    // Stops the test on a wrong count, because files[8] and last() below need the entries to
    // exist. The runtime model file is expected at the end of the list.
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files[8], (LocalEmbeddingArtifact{"1_Pooling/config.json", true}));
    EXPECT_EQ(files.last().relativePath, model.runtimeModelRelativePath());

    // Trained on questions against passages as they are: no instruction in front of a query.
    const LocalEmbeddingModelId questions = LocalEmbeddingModelId::multiQaMiniLmL6CosV1;
    EXPECT_EQ(LocalEmbeddingModelId::fromRawValue(u"sentence-transformers/multi-qa-MiniLM-L6-cos-v1"), questions);
    EXPECT_EQ(questions.retrievalQueryInstruction(), std::nullopt);
    EXPECT_EQ(questions.artifacts(), files);
    EXPECT_EQ(questions.embeddingDimension(), 384);

    // The spelling is exact here as well; upper-case text is turned down, not folded.
    EXPECT_FALSE(LocalEmbeddingPoolingStrategy::fromRawValue(u"CLS"));
    EXPECT_FALSE(LocalEmbeddingRuntimeFormat::fromRawValue(u"MLX"));
    EXPECT_EQ(
        LocalEmbeddingPoolingStrategy::fromRawValue(u"modelDefined"), LocalEmbeddingPoolingStrategy::modelDefined);
}

TEST(LocalEmbeddingModel, ArtifactJson)
{
    // The key size is not part of an artifact and is ignored.
    EXPECT_EQ(decodeJson<LocalEmbeddingArtifact>(R"({"relativePath":"a/b.json","required":false,"size":3})"),
        (LocalEmbeddingArtifact{"a/b.json", false}));
    // The required flag has no default, so leaving it out throws, and the next line shows that the
    // text "yes" is not converted to a bool.
    EXPECT_THROW(decodeJson<LocalEmbeddingArtifact>(R"({"relativePath":"a"})"), DecodingError);
    EXPECT_THROW(decodeJson<LocalEmbeddingArtifact>(R"({"relativePath":"a","required":"yes"})"), DecodingError);
    // QJsonObject keeps its keys sorted, so the encoded text is stable enough to compare as a
    // whole.
    EXPECT_EQ(encodeJson(LocalEmbeddingArtifact{"x", true}), R"({"relativePath":"x","required":true})");
}
