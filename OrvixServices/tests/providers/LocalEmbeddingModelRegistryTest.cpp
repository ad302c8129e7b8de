#include "providers/LocalEmbeddingModelRegistry.h"
#include "providers/LocalModelPaths.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvix;

TEST(LocalEmbeddingModelRegistryTest, LooksUpByExactRawValueAndHonoursAnEmptyOverride)
{
    const LocalEmbeddingModelRegistry builtIn;
    ASSERT_EQ(builtIn.descriptors().size(), 1);
    EXPECT_EQ(builtIn.descriptor(QString("BAAI/bge-small-en-v1.5"))->embeddingDimension, 384);
    for (const QString raw : {"baai/bge-small-en-v1.5", " BAAI/bge-small-en-v1.5 ", ""})
        EXPECT_EQ(builtIn.descriptor(raw), std::nullopt) << raw.toStdString();

    const LocalEmbeddingModelRegistry empty(QList<LocalEmbeddingModelDescriptor>{});
    EXPECT_TRUE(empty.descriptors().isEmpty());
    EXPECT_EQ(empty.descriptor(LocalEmbeddingModelId::bgeSmallEnV15), std::nullopt);
    EXPECT_EQ(LocalEmbeddingModelRegistry::defaultDescriptor().retrievalQueryInstruction,
        QString("Represent this sentence for searching relevant passages: "));
}

TEST(LocalEmbeddingModelRegistryTest, TheStorageFolderKeepsOnlyNonEmptyRepositoryComponents)
{
    LocalEmbeddingModelDescriptor descriptor = LocalEmbeddingModelRegistry::defaultDescriptor();
    descriptor.repositoryID = "owner//name/";
    EXPECT_EQ(descriptor.storageDirectory(), QDir(LocalModelPaths::embeddingModelsDirectory()).filePath("owner/name"));

    LocalEmbeddingModelDescriptor overridden = descriptor;
    overridden.storageDirectoryOverride = "/somewhere/else";
    EXPECT_EQ(overridden.storageDirectory(), "/somewhere/else");
    EXPECT_EQ(overridden.runtimeModelURL(), "/somewhere/else/model.safetensors");
    EXPECT_NE(overridden, descriptor);
}

TEST(LocalEmbeddingModelRegistryTest, TheBuiltInDescriptorDescribesBgeSmallEnglish)
{
    const LocalEmbeddingModelDescriptor descriptor = LocalEmbeddingModelRegistry::defaultDescriptor();
    EXPECT_EQ(descriptor.id.rawValue(), "BAAI/bge-small-en-v1.5");
    EXPECT_EQ(descriptor.displayName, "BGE Small English v1.5");
    EXPECT_EQ(descriptor.description, "Compact English embedding model for on-device semantic retrieval with MLX.");
    EXPECT_EQ(descriptor.revision, std::nullopt);
    EXPECT_EQ(descriptor.supportedLanguages, QList<QString>{"en"});
    EXPECT_EQ(descriptor.embeddingDimension, 384);
    EXPECT_EQ(descriptor.maxSequenceLength, 512);
    EXPECT_EQ(descriptor.poolingStrategy, LocalEmbeddingPoolingStrategy::modelDefined);
    EXPECT_TRUE(descriptor.normalizesEmbeddings);
    EXPECT_EQ(descriptor.licenseIdentifier, "mit");
    QList<QString> paths;
    for (const LocalEmbeddingArtifact& artifact : descriptor.artifacts) {
        paths.append(artifact.relativePath);
        EXPECT_TRUE(artifact.required) << artifact.relativePath.toStdString();
    }
    EXPECT_EQ(paths,
        (QList<QString>{"config.json", "config_sentence_transformers.json", "tokenizer.json", "tokenizer_config.json",
            "special_tokens_map.json", "vocab.txt", "modules.json", "sentence_bert_config.json",
            "1_Pooling/config.json", "model.safetensors"}));
    EXPECT_EQ(descriptor.runtimeModelRelativePath, "model.safetensors");
    EXPECT_EQ(descriptor.estimatedDownloadSizeBytes, 134000000);
    EXPECT_EQ(descriptor.storageDirectory(),
        QDir(LocalModelPaths::embeddingModelsDirectory()).filePath("BAAI/bge-small-en-v1.5"));
}
