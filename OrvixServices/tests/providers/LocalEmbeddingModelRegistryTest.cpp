/*
 * Checks how an embedding model is found by id or raw text, how a stored choice becomes a usable
 * model, and what the two built-in descriptors contain. A registry is either default-built with
 * the built-in list or given its own list, and both lookup and resolution work on that list.
 * Resolution always ends in an id and adds a notice when it had to fall back, while plain lookup
 * answers with nothing. From a descriptor the tests then follow the artifact paths to their pins
 * and to the storage folder. Paths are only compared as text, and the tests share no state.
 */
#include "providers/LocalEmbeddingModelRegistry.h"
#include "providers/LocalModelPaths.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvix;

TEST(LocalEmbeddingModelRegistryTest, LooksUpByExactRawValueAndHonoursAnEmptyOverride)
{
    const LocalEmbeddingModelRegistry builtIn;
    ASSERT_EQ(builtIn.descriptors().size(), 2);
    // Lookup takes either raw text, as here, or an id, as at the end of this test; both forms
    // return an optional.
    EXPECT_EQ(builtIn.descriptor(QString("BAAI/bge-small-en-v1.5"))->embeddingDimension, 384);
    // The known name in lower case, then with a space at each end, then no text: a match needs the
    // same characters, with no case folding or trimming beforehand.
    for (const QString raw : {"baai/bge-small-en-v1.5", " BAAI/bge-small-en-v1.5 ", ""})
        EXPECT_EQ(builtIn.descriptor(raw), std::nullopt) << raw.toStdString();

    // The spelled-out list type passes an empty list on purpose. It is kept as given rather than
    // replaced by the built-in models, so even a known id finds nothing.
    const LocalEmbeddingModelRegistry empty(QList<LocalEmbeddingModelDescriptor>{});
    EXPECT_TRUE(empty.descriptors().isEmpty());
    EXPECT_EQ(empty.descriptor(LocalEmbeddingModelId::bgeSmallEnV15), std::nullopt);
}

// A stored choice keeps its model when the registry knows it; any other text gives the default, with a word.
TEST(LocalEmbeddingModelRegistryTest, AStoredChoiceResolvesToItsModelOrToTheDefaultWithANotice)
{
    const LocalEmbeddingModelRegistry builtIn;
    // The expected fallback is read from the registry, then held to one fixed id, so a change of
    // default fails here first and not only in the rows below.
    const LocalEmbeddingModelId fallback = LocalEmbeddingModelRegistry::defaultDescriptor().id;
    EXPECT_EQ(fallback, LocalEmbeddingModelId::multiQaMiniLmL6CosV1);
    // One row per stored text. An empty text counts as unknown, like a retired name, and so gets a
    // notice too.
    const struct {
        QString stored;
        LocalEmbeddingModelId expected;
        bool notice;
    } cases[] = {
        {"BAAI/bge-small-en-v1.5", LocalEmbeddingModelId::bgeSmallEnV15, false},
        {"sentence-transformers/multi-qa-MiniLM-L6-cos-v1", LocalEmbeddingModelId::multiQaMiniLmL6CosV1, false},
        {"someone/retired-model", fallback, true},
        {"", fallback, true},
    };
    for (const auto& c : cases) {
        const LocalEmbeddingModelRegistry::Resolution resolved = builtIn.resolve(c.stored);
        EXPECT_EQ(resolved.id, c.expected) << c.stored.toStdString();
        EXPECT_EQ(resolved.notice.has_value(), c.notice) << c.stored.toStdString();
    }
    // The whole wording is compared: it quotes the stored text and names the default by its
    // repository id. A new default model therefore changes this sentence as well.
    EXPECT_EQ(builtIn.resolve("someone/retired-model").notice,
        "The embedding model \"someone/retired-model\" is not one Orvix knows; semantic search uses "
        "sentence-transformers/multi-qa-MiniLM-L6-cos-v1 instead.");
    // A registry without the default model still resolves to it: the caller reports what is missing.
    EXPECT_EQ(LocalEmbeddingModelRegistry(QList<LocalEmbeddingModelDescriptor>{}).resolve("BAAI/bge-small-en-v1.5").id,
        fallback);
}

TEST(LocalEmbeddingModelRegistryTest, TheDefaultIsTheQuestionAnsweringMiniLMPinnedFileByFile)
{
    const LocalEmbeddingModelDescriptor descriptor = LocalEmbeddingModelRegistry::defaultDescriptor();
    EXPECT_EQ(descriptor.repositoryID, "sentence-transformers/multi-qa-MiniLM-L6-cos-v1");
    // Absent, not an empty string: this model has no instruction to put before a query.
    EXPECT_EQ(descriptor.retrievalQueryInstruction, std::nullopt);
    EXPECT_EQ(descriptor.licenseIdentifier, "apache-2.0");
    EXPECT_EQ(descriptor.embeddingDimension, 384);
    EXPECT_EQ(descriptor.maxSequenceLength, 512);
    // Adds up the pinned sizes, to be compared with the download estimate after the loop.
    qint64 pinned = 0;
    for (const LocalEmbeddingArtifact& artifact : descriptor.artifacts) {
        // A path missing from the map yields a default-built pin with neither size nor digest. The
        // assertion below catches that before either is dereferenced.
        const LocalEmbeddingArtifactPin pin = descriptor.artifactPins.value(artifact.relativePath);
        ASSERT_TRUE(pin.size && pin.sha256) << artifact.relativePath.toStdString();
        // A SHA-256 digest is 256 bits, and at four bits per hexadecimal digit that is 64
        // characters.
        EXPECT_EQ(pin.sha256->size(), 64);
        pinned += *pin.size;
    }
    // Digest and size belong to the same bytes, so a different weights file means changing both,
    // and the estimate with them.
    EXPECT_EQ(descriptor.artifactPins.value("model.safetensors"),
        (LocalEmbeddingArtifactPin{"7bec4fd9eba43073d5c5dcf1b79b0a3397608fa063e6f626d6f8fd70a81f2d8c", 90868376}));
    // The estimate must be the exact sum of the pins, not a rounded figure. Adding an artifact or
    // changing one size without adjusting it fails here.
    EXPECT_EQ(descriptor.estimatedDownloadSizeBytes, pinned);
    // The hub has not been seen to serve BGE here: its files stay unpinned, checked by the lengths the hub sends.
    EXPECT_TRUE(LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15).artifactPins.isEmpty());
}

TEST(LocalEmbeddingModelRegistryTest, TheStorageFolderKeepsOnlyNonEmptyRepositoryComponents)
{
    LocalEmbeddingModelDescriptor descriptor = LocalEmbeddingModelRegistry::defaultDescriptor();
    // Split at the slashes this gives "owner", "", "name" and "". The two empty parts are dropped,
    // leaving two nested folders.
    descriptor.repositoryID = "owner//name/";
    EXPECT_EQ(descriptor.storageDirectory(), QDir(LocalModelPaths::embeddingModelsDirectory()).filePath("owner/name"));

    // An override replaces the whole path, models folder and repository parts alike, and the
    // weights path is then built below it. It also takes part in equality, so two descriptors of
    // one model in different folders are not equal.
    LocalEmbeddingModelDescriptor overridden = descriptor;
    overridden.storageDirectoryOverride = "/somewhere/else";
    EXPECT_EQ(overridden.storageDirectory(), "/somewhere/else");
    EXPECT_EQ(overridden.runtimeModelURL(), "/somewhere/else/model.safetensors");
    EXPECT_NE(overridden, descriptor);
}

TEST(LocalEmbeddingModelRegistryTest, TheBuiltInDescriptorDescribesBgeSmallEnglish)
{
    const LocalEmbeddingModelDescriptor descriptor
        = LocalEmbeddingModelDescriptor::builtIn(LocalEmbeddingModelId::bgeSmallEnV15);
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
    // Paths are gathered in descriptor order and the lists are compared element by element, so a
    // changed order fails just as a missing file does.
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
    // With no pins there is no sum to check against, so this estimate is a figure of its own.
    EXPECT_EQ(descriptor.estimatedDownloadSizeBytes, 134000000);
    // The slash in the repository id makes a nested folder, not one folder with a slash in its
    // name.
    EXPECT_EQ(descriptor.storageDirectory(),
        QDir(LocalModelPaths::embeddingModelsDirectory()).filePath("BAAI/bge-small-en-v1.5"));
}
