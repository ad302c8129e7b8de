// The General page's language controls in the running application, over the accessibility bus: Spanish chosen
// with an English-only default model offers the multilingual model by a button that downloads it, and with
// Auto-detect the languages the user speaks are listed, each removed by its own button. Runs in a desktop session
// of its own (GeneralLanguageDesktopTest.InAPrivateDesktop), where ORVIX_SCREENSHOT_DIR takes the page's
// screenshots at 1366×768 in both schemes.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "SchemeScreenshots.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11ScreenProvider.h"
#include "settings/GeneralSettingsModel.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "windows/MainViewModel.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// The application on its General page, PocketSphinx's English model the default speech model.
struct GeneralLanguageFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;

    void start(const QString& language)
    {
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        app = std::make_unique<OrvixApp>(platform);
        Settings& settings = app->settings();
        settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        ModelConfig english;
        english.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
        english.providerId = QStringLiteral("local");
        english.accessTypeRaw = QStringLiteral("local");
        settings.setValue(SettingsKeys::defaultSTTModelConfig, std::optional<ModelConfig>(english));
        settings.setValue(SettingsKeys::transcriptionLanguage, std::optional<QString>(language));
        app->start();
        ASSERT_TRUE(waitUntil([&] { return app->appState()->isMainWindowVisible(); }));
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        if (qEnvironmentVariableIsSet("ORVIX_SCREENSHOT_DIR")) {
            window->resize(1366, 768);
            ASSERT_TRUE(waitUntil([&] { return window->size() == QSize(1366, 768); }));
        }
        app->mainViewModel()->selectSidebarItem(NavigationItem::settings);
        app->settingsWindow()->selectSection(QStringLiteral("General"));
        ASSERT_TRUE(
            waitUntil([&] { return test::visibleQuickItemNamed(window->contentItem(), "generalSettingsPage"); }));
    }

    void screenshot(const QString& name)
    {
        test::saveSchemeScreenshots(app->settings(), window, name + QStringLiteral("-1366x768"));
    }
};

bool generalLanguageDesktopSession()
{
    return orvix::test::inItsOwnDesktop("ORVIX_GENERAL_LANGUAGE_DESKTOP");
}

} // namespace

TEST(GeneralLanguageDesktopTest, ALanguageTheModelCannotHearOffersTheMultilingualModelByAButton)
{
    if (!generalLanguageDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (GeneralLanguageDesktopTest.InAPrivateDesktop)";
    GeneralLanguageFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start(QStringLiteral("es")));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    ASSERT_TRUE(client.find("label",
        "PocketSphinx (English, built in) recognises English only; Spanish needs Whisper Base (Multilingual), a "
        "293 MB download."))
        << client.tree().toStdString();
    ASSERT_TRUE(client.find("push button", "Download Whisper Base (Multilingual)")) << client.tree().toStdString();
    f.screenshot(QStringLiteral("settings-general-language-offer"));
    ASSERT_TRUE(client.act("push button", "Download Whisper Base (Multilingual)"));
    ASSERT_TRUE(waitUntil([&] { return !f.fakes.localModels.downloadRequests.isEmpty(); }));
    EXPECT_EQ(f.fakes.localModels.downloadRequests,
        (QList<LocalTranscriptionModelId>{LocalTranscriptionModelId::whisperBase}));
    // Nothing about the languages spoken while a language is fixed: the picker is not shown.
    for (const test::AccessibleNode& picker : client.matching("combo box", "Add a language you speak"))
        EXPECT_FALSE(picker.hasState("showing"));
}

TEST(GeneralLanguageDesktopTest, WithAutoDetectTheLanguagesSpokenAreListedAndEachRemovedByItsButton)
{
    if (!generalLanguageDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (GeneralLanguageDesktopTest.InAPrivateDesktop)";
    GeneralLanguageFixture f;
    f.fakes.settings.setValue(SettingsKeys::spokenLanguages, QStringList{"es", "en"});
    ASSERT_NO_FATAL_FAILURE(f.start(QStringLiteral("auto")));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    ASSERT_TRUE(client.find("combo box", "Add a language you speak")) << client.tree().toStdString();
    ASSERT_TRUE(client.find("push button", "Remove Spanish (Español)")) << client.tree().toStdString();
    ASSERT_TRUE(client.find("push button", "Remove English"));
    f.screenshot(QStringLiteral("settings-general-spoken-languages"));

    ASSERT_TRUE(client.act("push button", "Remove Spanish (Español)"));
    ASSERT_TRUE(waitUntil([&] { return f.app->settings().value(SettingsKeys::spokenLanguages) == QStringList{"en"}; }));
    ASSERT_TRUE(waitUntil([&] { return client.matching("push button", "Remove Spanish (Español)").isEmpty(); }));
    EXPECT_FALSE(client.matching("push button", "Remove English").isEmpty());
}
