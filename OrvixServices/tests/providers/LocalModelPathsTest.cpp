/*
 * Checks how the application's folders are derived from an environment of two optional values, the
 * data root and the text naming the kind of build. The first picks the root, with the temporary
 * folder as the fallback, and the second picks the application folder below it; every other folder
 * hangs under that one. The plain functions are compared as text, while the "ensure" functions are
 * run against a real temporary folder because they create what they return. The processor check at
 * the end stands apart from the folders.
 */
#include "providers/LocalModelPaths.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <gtest/gtest.h>

using namespace orvix;

// The build text counts as development when it contains that word anywhere, in any case:
// "local-Development-2" matches, "develop" is too short. No text at all means the ordinary folder.
TEST(LocalModelPathsTest, DevelopmentBuildsUseTheirOwnFolder)
{
    const struct {
        std::optional<QString> value;
        bool development;
    } cases[] = {
        {std::nullopt, false},
        {QStringLiteral("production"), false},
        {QStringLiteral("development"), true},
        {QStringLiteral("DEVELOPMENT"), true},
        {QStringLiteral("local-Development-2"), true},
        {QStringLiteral("develop"), false},
    };
    for (const auto& c : cases) {
        LocalModelPaths::Environment environment{QStringLiteral("/data"), c.value};
        EXPECT_EQ(LocalModelPaths::recordingsDirectory(environment),
            c.development ? QStringLiteral("/data/Orvix (Dev)/Recordings") : QStringLiteral("/data/Orvix/Recordings"))
            << c.value.value_or(QStringLiteral("<none>")).toStdString();
    }
}

TEST(LocalModelPathsTest, FoldersLieUnderTheDataFolderOrTheTemporaryFolder)
{
    // With both values absent the root becomes the system's temporary folder, and the application
    // folder keeps its ordinary name.
    const LocalModelPaths::Environment noSupport{std::nullopt, std::nullopt};
    const QString base = QDir(QDir::tempPath()).filePath(QStringLiteral("Orvix"));
    EXPECT_EQ(LocalModelPaths::dataDirectory(noSupport), base);
    EXPECT_EQ(LocalModelPaths::transcriptionsDirectory(noSupport), base + QStringLiteral("/Transcriptions"));
    EXPECT_EQ(LocalModelPaths::modelsDirectory(noSupport), base + QStringLiteral("/Models"));
    EXPECT_EQ(LocalModelPaths::searchIndexDirectory(noSupport), base + QStringLiteral("/SearchIndex"));
    // Embedding models lie inside the models folder, not beside it.
    EXPECT_EQ(LocalModelPaths::embeddingModelsDirectory(noSupport), base + QStringLiteral("/Models/Embeddings"));
}

TEST(LocalModelPathsTest, EnsureCreatesFoldersAndReturnsTheLocationEvenOnFailure)
{
    test::TempDir dir;
    const LocalModelPaths::Environment environment{dir.path(), std::nullopt};
    // None of the parent folders exists yet, so creation has to make the whole chain, not just the
    // last folder.
    const QString embeddings = LocalModelPaths::ensureEmbeddingModelsDirectory(environment);
    EXPECT_TRUE(QFileInfo(embeddings).isDir());
    EXPECT_TRUE(QFileInfo(LocalModelPaths::ensureSearchIndexDirectory(environment)).isDir());

    // A plain file where the data folder should be makes creation fail.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    QDir().mkpath(blocked);
    // The unnamed file object closes at the end of the statement and leaves an empty file behind.
    // Its folder must exist first, hence the step above.
    QFile(QDir(blocked).filePath(QStringLiteral("Orvix"))).open(QIODevice::WriteOnly);
    const LocalModelPaths::Environment broken{blocked, std::nullopt};
    // The failure is expected, so its log category is silenced. Filter rules hold for the whole
    // process and must be cleared again below, or later tests would lose these messages.
    QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.LocalModelPaths=false"));
    EXPECT_EQ(LocalModelPaths::ensureModelsDirectory(broken), blocked + QStringLiteral("/Orvix/Models"));
    QLoggingCategory::setFilterRules(QString());
    EXPECT_FALSE(QFileInfo(blocked + QStringLiteral("/Orvix/Models")).exists());
}

TEST(LocalModelPathsTest, OnDeviceModelsNeedA64BitX86OrArmProcessor)
{
    EXPECT_TRUE(PlatformHardware::canRunOnDeviceModels(QStringLiteral("x86_64")));
    EXPECT_TRUE(PlatformHardware::canRunOnDeviceModels(QStringLiteral("aarch64")));
    EXPECT_FALSE(PlatformHardware::canRunOnDeviceModels(QStringLiteral("i686")));
    EXPECT_FALSE(PlatformHardware::canRunOnDeviceModels(QStringLiteral("armv7l")));
    // The answer depends on the machine running the test, so the two functions are compared with
    // each other and not with a fixed value.
    EXPECT_EQ(PlatformHardware::supportsOnDeviceSpeechModels(), PlatformHardware::isAppleSiliconMac());
}
