#include "search/SearchServices.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "shell/OrvixApp.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvix;

// Semantic search gets the on-device embeddings of the default model from the application; nothing is fetched
// or loaded until a text is embedded.
TEST(SearchServicesTest, TheApplicationHandsOutTheOnDeviceEmbeddingsOfTheDefaultModel)
{
    test::TempDir dir;
    const QByteArray previousData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    {
        test::FakePlatform fakes;
        OrvixApp app(fakes.platform());
        SearchEmbeddingProvider& provider = app.embeddingProvider();
        EXPECT_EQ(&provider, &app.search().embeddingProvider);
        EXPECT_NE(dynamic_cast<LocalEmbeddingProvider*>(&provider), nullptr);

        const LocalEmbeddingModelId model = LocalEmbeddingModelRegistry::defaultDescriptor().id;
        EXPECT_FALSE(test::awaitWithin(provider.isQueryEmbeddingAvailable()));
        EXPECT_EQ(app.search().embeddingModels.state(model), LocalModelInstallState::notInstalled());
        EXPECT_TRUE(app.search().embeddingModels.modelDirectory(model).startsWith(dir.filePath("data")))
            << "the model lives with the user's data";
        EXPECT_EQ(app.search().encoder.loadCount(), 0);
    }
    qputenv("XDG_DATA_HOME", previousData);
}
