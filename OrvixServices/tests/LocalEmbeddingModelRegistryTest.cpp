/*
 * Checks how a registry finds embedding model descriptors by raw id, and how a descriptor turns
 * its repository id or an override into the folder its files live in.
 */
#include "LocalEmbeddingModelRegistry.h"
#include "LocalModelPaths.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvix;

TEST(LocalEmbeddingModelRegistryTest, LooksUpByExactRawValueAndHonoursAnEmptyOverride)
{
    const LocalEmbeddingModelRegistry builtIn;
    ASSERT_EQ(builtIn.descriptors().size(), 1);
    EXPECT_EQ(builtIn.descriptor(QString("BAAI/bge-small-en-v1.5"))->embeddingDimension, 384);
    // The lookup neither trims nor folds case, so a lower-cased id, one with spaces around it and
    // an empty one each find nothing.
    for (const QString raw : {"baai/bge-small-en-v1.5", " BAAI/bge-small-en-v1.5 ", ""})
        EXPECT_EQ(builtIn.descriptor(raw), std::nullopt) << raw.toStdString();

    // An explicit list replaces the built-in one even when it is empty, while the static default
    // descriptor stays reachable.
    const LocalEmbeddingModelRegistry empty(QList<LocalEmbeddingModelDescriptor>{});
    EXPECT_TRUE(empty.descriptors().isEmpty());
    EXPECT_EQ(empty.descriptor(LocalEmbeddingModelId::bgeSmallEnV15), std::nullopt);
    EXPECT_EQ(LocalEmbeddingModelRegistry::defaultDescriptor().retrievalQueryInstruction,
        QString("Represent this sentence for searching relevant passages: "));
}

TEST(LocalEmbeddingModelRegistryTest, TheStorageFolderKeepsOnlyNonEmptyRepositoryComponents)
{
    LocalEmbeddingModelDescriptor descriptor = LocalEmbeddingModelRegistry::defaultDescriptor();
    // Empty parts between the slashes are dropped, so the folder ends in owner/name.
    descriptor.repositoryID = "owner//name/";
    EXPECT_EQ(descriptor.storageDirectory(), QDir(LocalModelPaths::embeddingModelsDirectory()).filePath("owner/name"));

    LocalEmbeddingModelDescriptor overridden = descriptor;
    overridden.storageDirectoryOverride = "/somewhere/else";
    EXPECT_EQ(overridden.storageDirectory(), "/somewhere/else");
    EXPECT_EQ(overridden.runtimeModelURL(), "/somewhere/else/model.safetensors");
    EXPECT_NE(overridden, descriptor);
}
