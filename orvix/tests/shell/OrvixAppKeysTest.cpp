#include "shell/OrvixApp.h"

#include "AwaitWithin.h"
#include "FakePlatform.h"
#include "OrvixAPIClientAPI.h"
#include "TestSupport.h"
#include "notifications/PanelNotificationManager.h"
#include "routing/LLMRoutingService.h"
#include "settings/SettingsKeys.h"
#include "tools/ToolDefinition.h"
#include "transcription/TranscriptionServices.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

bool showsPanelTitled(OrvixApp& app, const QString& title)
{
    for (const PanelNotificationData& notification : app.panelNotifications().activeNotifications()) {
        if (notification.title == title)
            return true;
    }
    return false;
}

} // namespace

TEST(OrvixAppKeysTest, StartLoadsTheStoredKeysAndAKeyWithoutAKeyringIsAnnounced)
{
    test::FakePlatform fakes;
    fakes.settings.setValue(SettingsKeys::hasDeepgramAPIKey, true);
    fakes.keychain.put(
        QStringLiteral("dg-key"), QStringLiteral("deepgram-api-key"), QStringLiteral("Orvix-API-Keys"), true);
    OrvixApp app(fakes.platform());
    EXPECT_EQ(&APIKeyManager::shared(), &app.apiKeys());

    app.start();
    ASSERT_TRUE(test::waitUntil([&] { return app.apiKeys().hasAPIKey(AIProvider::Configurable::deepgram); }));
    EXPECT_EQ(app.apiKeys().getAPIKey(AIProvider::Configurable::deepgram), QStringLiteral("dg-key"));
    EXPECT_FALSE(showsPanelTitled(app, APIKeyManager::sessionOnlyWarningTitle()));

    fakes.keychain.persistent = false;
    ASSERT_TRUE(app.apiKeys().storeAPIKey(QStringLiteral("sk-session"), AIProvider::Configurable::openai));
    EXPECT_TRUE(test::waitUntil([&] { return showsPanelTitled(app, APIKeyManager::sessionOnlyWarningTitle()); }));
    EXPECT_FALSE(fakes.settings.value(SettingsKeys::hasOpenAIAPIKey));
}

TEST(OrvixAppKeysTest, TheDirectLanguageModelsAnswerFromTheApplicationsKeysWhileItLives)
{
    test::FakePlatform fakes;
    {
        OrvixApp app(fakes.platform());
        EXPECT_FALSE(DirectLLMService::shared().isProviderAvailable(AIProvider::Configurable::groq));
        ASSERT_TRUE(app.apiKeys().storeAPIKey(QStringLiteral("gsk-1"), AIProvider::Configurable::groq));
        EXPECT_EQ(DirectLLMService::shared().getAvailableProviders(),
            QList<AIProvider::Configurable>{AIProvider::Configurable::groq});
        EXPECT_EQ(DirectLLMService::shared().getLLMProvider(AIProvider::Configurable::openaiCompatible),
            &CustomOpenAIService::shared());
    }
    EXPECT_FALSE(SharedInstance<DirectLLMService>::isInstalled());
    EXPECT_FALSE(SharedInstance<CustomOpenAIService>::isInstalled());
}

TEST(OrvixAppKeysTest, PostProcessingRewritesThroughTheApplicationsRouter)
{
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    LLMRoutingService& router = app.llmRouting();
    // Post-processing asks the router through the assembly's model, which tests may point elsewhere.
    PostProcessingLLM& model = app.transcription().postProcessingModel;
    EXPECT_EQ(&app.transcription().postProcessing.llmProcessor(),
        static_cast<TranscriptPostProcessingLLMProcessing*>(&model));
    EXPECT_EQ(&router.directLLMService(), &DirectLLMService::shared());
    // The custom endpoints were read from the store once at start-up.
    EXPECT_EQ(router.modelContext(), &fakes.modelContainer.mainContext());
    EXPECT_TRUE(router.lastCustomOpenAIConfigsHash());

    // A build with a backend configured would send; the default build has none.
    if (OrvixAPIClientAPI::shared().basePath().isEmpty()) {
        const auto tool = ToolDefinition::make({.name = "Clean",
            .prompt = "Fix it.",
            .modelConfig = ModelConfig("openrouter/x", "openrouter", ModelAccessType::serverMediated)});
        try {
            test::awaitWithin(model.processText("hello", tool, std::nullopt));
            ADD_FAILURE() << "a server-mediated tool without a backend was answered";
        } catch (const LLMRoutingError& error) {
            EXPECT_TRUE(error.isNoLanguageModelSetUp());
        }
    }
}
