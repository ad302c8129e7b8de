// The Advanced settings page in the running application, driven by the pointer, the keys, the clipboard and the
// accessibility bus: a key pasted into OpenAI's field is checked against a loopback provider and stored only once
// it passed; a custom OpenAI-compatible endpoint is added with its token, tested, and deleted with it; an
// on-device model is fetched from a loopback model hub, cancelled, fetched again and deleted from its row, and
// imported from a folder (refused when its weights are cut short, shown on its row while it is imported); a
// language model is fetched, cancelled, fetched again, chosen and deleted from its row, and a checkpoint of
// another architecture is refused at its import; the AI, voice and chat model rows read the model each job runs on,
// or say that there is none and what to do. Runs in a desktop session of its own
// (AdvancedSettingsDesktopTest.InAPrivateDesktop).
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LaidOutFrame.h"
#include "LoopbackHttpServer.h"
#include "ModelPickerReading.h"
#include "SchemeScreenshots.h"
#include "SecretServiceStore.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "app/PacedWhisperHub.h"
#include "library/ErrorChannel.h"
#include "library/LibraryServices.h"
#include "llama/LlamaOnDeviceLanguageModel.h"
#include "llama/TinyLlamaCheckpoint.h"
#include "local/LocalLanguageModelInstallation.h"
#include "local/LocalLanguageModelManager.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "local/WhisperCheckpointFiles.h"
#include "providers/APIKeyManager.h"
#include "providers/CustomAIModel.h"
#include "providers/OnDeviceLanguageModelSupport.h"
#include "providers/ProviderEndpointOverrides.h"
#include "settings/AdvancedSettingsModel.h"
#include "settings/CustomModelStore.h"
#include "settings/LocalModelInstaller.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "whisper/WhisperSpeechModels.h"
#include "windows/MainViewModel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <future>
#include <memory>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

bool advancedPress(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

// OpenAI's stand-in, one server for the whole process: the providers' clients built once for the process (their
// shared()) take its address the first time they are asked, so that a later test's server at another port would go
// unheard ("Connection refused") wherever the page asks through them. Each test gives it its handler; between tests
// it answers 404. Never destroyed: those clients live until the process ends.
LoopbackHttpServer& openAIStandIn()
{
    static auto* server = new LoopbackHttpServer;
    return *server;
}

void silenceOpenAIStandIn()
{
    openAIStandIn().setHandler([](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{404}; });
}

// OpenAI's addresses on the stand-in, for whatever resolves them while a test runs.
ProviderEndpointOverrides openAIOnTheStandIn()
{
    QProcessEnvironment environment;
    environment.insert(
        ProviderEndpointOverrides::variableName(AIProvider::Configurable::openai), openAIStandIn().url().toString());
    return ProviderEndpointOverrides::fromEnvironment(environment);
}

// The application on its Advanced page, its providers' addresses on a loopback server.
struct AdvancedDesktopFixture {
    LoopbackHttpServer& server = openAIStandIn();
    // The requests of earlier tests in this process come before these.
    const qsizetype earlierRequests = server.requests().size();
    ProviderEndpointOverrides::Scoped providers{openAIOnTheStandIn()};
    test::FakePlatform fakes;
    // What collectReports() gathers; it outlives the application that reports.
    QList<std::pair<QString, QString>> reported;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;

    // The application goes before the handler that answered it, which may name the test's own values.
    ~AdvancedDesktopFixture()
    {
        app.reset();
        silenceOpenAIStandIn();
    }
    QList<LoopbackHttpServer::Request> requests() const { return server.requests().mid(earlierRequests); }

    std::function<void()> beforeStart = [] {};
    // What a test puts in place of the fakes before the application is made.
    std::function<void(Platform&)> platformChanges = [](Platform&) {};

    void start()
    {
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        platformChanges(platform);
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        beforeStart();
        app->start();
        ASSERT_TRUE(waitUntil([&] { return app->appState()->isMainWindowVisible(); }));
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
        app->mainViewModel()->selectSidebarItem(NavigationItem::settings);
        app->settingsWindow()->selectSection(QStringLiteral("Advanced"));
        ASSERT_TRUE(
            waitUntil([&] { return test::visibleQuickItemNamed(window->contentItem(), "advancedSettingsPage"); }));
    }

    // Scrolls the page so that the item stands in the window, and waits for the frame that shows it.
    void reveal(QQuickItem* item)
    {
        QQuickItem* content = test::visibleQuickItemNamed(window->contentItem(), "settingsContent");
        ASSERT_NE(content, nullptr);
        QObject* flickable = content->property("contentItem").value<QObject*>();
        ASSERT_NE(flickable, nullptr);
        auto* flick = qobject_cast<QQuickItem*>(flickable);
        const QPointF at = item->mapToItem(flick->childItems().value(0), QPointF(0, 0));
        flickable->setProperty("contentY", std::max(0.0, at.y() - 120));
        ASSERT_TRUE(test::waitForLaidOutFrame(window));
    }

    // How far the page is scrolled.
    double scrolledTo()
    {
        QQuickItem* content = test::visibleQuickItemNamed(window->contentItem(), "settingsContent");
        QObject* flickable = content ? content->property("contentItem").value<QObject*>() : nullptr;
        return flickable ? flickable->property("contentY").toDouble() : -1;
    }

    // Scrolls the On-Device Models rows into view.
    void revealOnDeviceRows()
    {
        onDeviceRows = test::visibleQuickItemNamed(window->contentItem(), "onDeviceModels");
        ASSERT_NE(onDeviceRows, nullptr);
        ASSERT_NO_FATAL_FAILURE(reveal(onDeviceRows));
    }
    QQuickItem* onDeviceRows = nullptr;

    void clickItem(QQuickItem* item)
    {
        const QPoint at = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        ASSERT_TRUE(x11MovePointer(at.x(), at.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
    }

    // The failures the screens report on the error channel from now on, title and message.
    QList<std::pair<QString, QString>>& collectReports()
    {
        QObject::connect(
            &app->library().errors, &ErrorChannel::reported, [this](const QString& title, const QString& message) {
                reported.append({title, message});
            });
        return reported;
    }

    void screenshot(const QString& name) { test::saveSchemeScreenshots(app->settings(), window, name); }

    // The screenshots at the smallest screen the page is laid out for and at a larger one, `item` in view.
    void screenshots(const QString& name, QQuickItem* item)
    {
        test::saveSizedSchemeScreenshots(app->settings(), window, name, [&] { reveal(item); });
    }
};

// The provider's model list answers the key "sk-good-key" alone, and refuses any other.
void acceptOnlyTheGoodKey(LoopbackHttpServer& server)
{
    server.setHandler([](const LoopbackHttpServer::Request& request) {
        const bool accepted = request.headers.value("authorization") == "Bearer sk-good-key";
        return LoopbackHttpServer::Response{.status = accepted ? 200 : 401, .body = R"({"data":[]})"};
    });
}

// The application's rows as a screen reader meets them, over the accessibility bus.
struct AdvancedRowsReader {
    test::AtSpiTestClient client{QCoreApplication::applicationPid()};

    bool shown(const char* role, const QString& accessibleName)
    {
        return !client.matching(role, accessibleName).isEmpty();
    }
    // What the row says under the model's name.
    QString rowText(const QString& model)
    {
        const QList<test::AccessibleNode> found = client.matching("list item", model);
        return found.isEmpty() ? QStringLiteral("<no row>") : found.first().description;
    }
};

// Presses a model row's Delete, which asks before it deletes, and answers the question.
void advancedConfirmDeletion(
    AdvancedRowsReader& reader, const QString& model, bool confirmed, const std::function<void()>& whileAsked = [] {})
{
    ASSERT_TRUE(reader.client.act("push button", "Delete " + model));
    ASSERT_TRUE(reader.client.find("dialog", "Delete Model")) << reader.client.tree().toStdString();
    whileAsked();
    QString question;
    for (const test::AccessibleNode& node : reader.client.inside("dialog", "Delete Model"))
        question += node.name + u'\n' + node.text + u'\n';
    EXPECT_TRUE(question.contains("Delete " + model + " from this computer?")) << question.toStdString();
    // Escape keeps the model (the recording panel has a Cancel button of its own on the bus).
    if (confirmed)
        ASSERT_TRUE(reader.client.act("push button", "Delete"));
    else
        ASSERT_TRUE(advancedPress("Escape"));
    ASSERT_TRUE(waitUntil([&] { return reader.client.matching("dialog", "Delete Model").isEmpty(); }))
        << reader.client.tree().toStdString();
}

// Deletes a model from its row with the pointer, as a sighted user does: a switch at the page's top clicked first
// (it keeps the keyboard), then the page scrolled down to the row by `reveal`. Once the question is answered and the
// model gone, the page stays where it was: the keyboard coming back to the switch when the question closes is no
// move of the user's.
void advancedDeleteWithThePointer(
    AdvancedDesktopFixture& f, AdvancedRowsReader& reader, const QString& model, const std::function<void()>& reveal)
{
    const bool clipboardContext = f.app->aiSettings()->useClipboardContext();
    QQuickItem* toggle = test::visibleQuickItemNamed(f.window->contentItem(), "settingsToggleSwitch");
    ASSERT_NE(toggle, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(toggle));
    ASSERT_TRUE(reader.client.click("check box", "Use clipboard text"));
    ASSERT_TRUE(waitUntil([&] { return f.app->aiSettings()->useClipboardContext() != clipboardContext; }));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* focused = f.window->activeFocusItem();
        return focused && focused->objectName() == QLatin1String("settingsToggleSwitch");
    })) << "the switch took the keyboard";
    ASSERT_NO_FATAL_FAILURE(reveal());
    const double scrolled = f.scrolledTo();
    ASSERT_GT(scrolled, 0) << "the row lies below the page's first screen";
    ASSERT_TRUE(reader.client.click("push button", "Delete " + model));
    ASSERT_TRUE(reader.client.find("dialog", "Delete Model")) << reader.client.tree().toStdString();
    ASSERT_TRUE(reader.client.click("push button", "Delete"));
    ASSERT_TRUE(waitUntil([&] { return reader.client.matching("dialog", "Delete Model").isEmpty(); }));
    ASSERT_TRUE(reader.client.find("push button", "Download " + model)) << reader.client.tree().toStdString();
    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
    EXPECT_EQ(f.scrolledTo(), scrolled) << "the page moved after the deletion";
}

// A tiny SmolLM2 checkpoint's files by name, as a model hub serves them.
QMap<QString, QByteArray> advancedTinyLanguageCheckpoint()
{
    test::TinyLlamaCheckpoint tiny;
    tiny.layers = 12;
    tiny.config = tiny.defaultConfig();
    test::TempDir written;
    tiny.write(written.path());
    QMap<QString, QByteArray> checkpoint;
    for (const QString& file : QDir(written.path()).entryList(QDir::Files)) {
        QFile in(QDir(written.path()).filePath(file));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        checkpoint.insert(file, in.readAll());
    }
    return checkpoint;
}

bool advancedDesktopSession()
{
    return orvix::test::inItsOwnDesktop("ORVIX_ADVANCED_SETTINGS_DESKTOP");
}

} // namespace

TEST(AdvancedSettingsDesktopTest, APastedKeyIsStoredOnlyOnceTheProviderAcceptedIt)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsDesktopTest.InAPrivateDesktop)";
    AdvancedDesktopFixture f;
    acceptOnlyTheGoodKey(f.server);
    ASSERT_NO_FATAL_FAILURE(f.start());
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    QQuickItem* field = test::visibleQuickItemNamed(f.window->contentItem(), "apiKeyField llm");
    ASSERT_NE(field, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(field));
    const auto paste = [&](const QString& key) {
        QGuiApplication::clipboard()->setText(key);
        f.clickItem(field);
        ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); })) << "the key field did not take the keys";
        ASSERT_TRUE(x11SetKeyDown("Control_L", true));
        ASSERT_TRUE(advancedPress("a") && advancedPress("v"));
        ASSERT_TRUE(x11SetKeyDown("Control_L", false));
    };

    // A refused key: the row says so and nothing is stored.
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("sk-wrong-key")));
    ASSERT_TRUE(client.find("label", "Invalid")) << client.tree().toStdString();
    EXPECT_FALSE(f.app->apiKeys().hasAPIKey(AIProvider::Configurable::openai));
    EXPECT_EQ(f.fakes.keychain.itemCount(), 0);

    // The right key, pasted over it: checked at once with that key alone, then stored.
    ASSERT_NO_FATAL_FAILURE(paste(QStringLiteral("sk-good-key")));
    ASSERT_TRUE(client.find("label", "Valid")) << client.tree().toStdString();
    EXPECT_EQ(f.app->apiKeys().getAPIKey(AIProvider::Configurable::openai), "sk-good-key");
    EXPECT_EQ(f.fakes.keychain.item(APIKeyManager::keychainAccount(AIProvider::Configurable::openai),
                  QString(APIKeyManager::apiKeyService), true),
        "sk-good-key");
    for (const auto& request : f.requests())
        EXPECT_TRUE(request.target.endsWith("/v1/models")) << request.target.toStdString();
    f.screenshot(QStringLiteral("settings-advanced-keys"));
    QQuickItem* page = test::visibleQuickItemNamed(f.window->contentItem(), "advancedSettingsPage");
    ASSERT_NO_FATAL_FAILURE(f.reveal(page));

    // The voice model's drop-down: the entry under the pointer gets its card beside it.
    const QVariantList voices = f.app->aiSettings()->transcriptionModels();
    ASSERT_FALSE(voices.isEmpty()) << "the on-device models are offered";
    ASSERT_TRUE(client.click("combo box", "Voice model")) << client.tree().toStdString();
    QQuickItem* entry = nullptr;
    const QString label = voices.first().toMap().value("label").toString();
    ASSERT_TRUE(waitUntil([&] {
        entry = test::visibleQuickItemNamed(f.window->contentItem(), "modelPickerEntry " + label);
        return entry && entry->width() > 0;
    }));
    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
    const QPoint over = entry->mapToGlobal(QPointF(entry->width() / 2, entry->height() / 2)).toPoint();
    ASSERT_TRUE(x11MovePointer(over.x(), over.y()));
    ASSERT_TRUE(waitUntil([&] {
        return test::visibleQuickItemNamed(f.window->contentItem(), "modelDetailsCardBackground");
    })) << "no card beside the entry";
    f.screenshot(QStringLiteral("settings-advanced-card"));
    ASSERT_TRUE(advancedPress("Escape"));
}

TEST(AdvancedSettingsKeyRowsDesktopTest, EachBlocksKeyFieldIsItsOwnAndAClearTheKeyringRefusesSaysWhy)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsKeyRowsDesktopTest.InAPrivateDesktop)";
    AdvancedDesktopFixture f;
    acceptOnlyTheGoodKey(f.server);
    ASSERT_NO_FATAL_FAILURE(f.start());
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    QQuickItem* aiField = test::visibleQuickItemNamed(f.window->contentItem(), "apiKeyField llm");
    QQuickItem* voiceField = test::visibleQuickItemNamed(f.window->contentItem(), "apiKeyField transcription");
    ASSERT_NE(aiField, nullptr);
    ASSERT_NE(voiceField, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(aiField));

    // OpenAI is both blocks' provider; a key typed into the AI field stays there.
    f.clickItem(aiField);
    ASSERT_TRUE(waitUntil([&] { return aiField->hasActiveFocus(); })) << "the key field did not take the keys";
    for (const char* key : {"s", "k", "minus", "x"})
        ASSERT_TRUE(advancedPress(QString::fromLatin1(key)));
    ASSERT_TRUE(waitUntil([&] { return aiField->property("text").toString() == "sk-x"; }));
    {
        QSignalSpy drawn(f.window, &QQuickWindow::frameSwapped);
        f.window->update();
        test::waitForSignal(drawn);
    }
    EXPECT_EQ(voiceField->property("text").toString(), "") << "the voice block's field is its own";

    // A key the provider accepted, then a keyring that refuses to delete it: Clear changes nothing and says why.
    QGuiApplication::clipboard()->setText(QStringLiteral("sk-good-key"));
    ASSERT_TRUE(x11SetKeyDown("Control_L", true));
    ASSERT_TRUE(advancedPress("a") && advancedPress("v"));
    ASSERT_TRUE(x11SetKeyDown("Control_L", false));
    ASSERT_TRUE(waitUntil([&] { return f.app->apiKeys().hasAPIKey(AIProvider::Configurable::openai); }));
    f.fakes.keychain.failDeletes = true;
    QQuickItem* clear = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        clear = test::visibleQuickItemNamed(f.window->contentItem(), "apiKeyClear llm");
        return clear && clear->width() > 0;
    }));
    // Pressed as a screen reader presses it: both blocks show OpenAI, and either row's Clear removes its key.
    ASSERT_TRUE(client.act("push button", "Clear")) << client.tree().toStdString();
    const char* refused = "Not cleared: the keyring refused to remove the key, so it is still stored.";
    ASSERT_TRUE(client.find("label", refused)) << client.tree().toStdString();
    EXPECT_EQ(f.app->apiKeys().getAPIKey(AIProvider::Configurable::openai), "sk-good-key");
    EXPECT_TRUE(f.app->aiSettings()->llmKeyRow().value("hasStoredKey").toBool()) << "the row still holds it";
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-advanced-key-clear-refused"), clear));

    // The keyring lets go: the row empties.
    f.fakes.keychain.failDeletes = false;
    ASSERT_TRUE(client.act("push button", "Clear"));
    ASSERT_TRUE(waitUntil([&] { return !f.app->apiKeys().hasAPIKey(AIProvider::Configurable::openai); }));
    EXPECT_TRUE(waitUntil([&] { return client.matching("label", refused).isEmpty(); }));
}

TEST(AdvancedSettingsDesktopTest, ACustomEndpointIsAddedTestedAndDeletedWithItsToken)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsDesktopTest.InAPrivateDesktop)";
    AdvancedDesktopFixture f;
    f.server.setHandler([](const LoopbackHttpServer::Request& request) {
        const bool authorised = request.headers.value("authorization") == "Bearer tok";
        return LoopbackHttpServer::Response{.status = authorised ? 200 : 401,
            .body = R"({"id":"c","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
                    R"("content":"hi"},"finish_reason":"stop"}]})"};
    });
    f.fakes.settings.setValue(SettingsKeys::selectedLLMProvider, QStringLiteral("openai-compatible"));
    ASSERT_NO_FATAL_FAILURE(f.start());
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    QQuickItem* add = test::visibleQuickItemNamed(f.window->contentItem(), "addCustomModel");
    ASSERT_NE(add, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(add));
    ASSERT_TRUE(client.act("push button", "Add Custom Model"));
    ASSERT_TRUE(client.find("heading", "Add OpenAI-Compatible Model")) << client.tree().toStdString();
    ASSERT_TRUE(client.setText("text", "Model ID", "llama"));
    ASSERT_TRUE(client.setText("text", "Base URL", f.server.url().toString() + "/v1"));
    // The token's field shows no text on the bus: it is typed, key by key.
    QQuickItem* token = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (token = test::visibleQuickItemNamed(f.window->contentItem(), "customModelField apiKey")); }));
    f.clickItem(token);
    ASSERT_TRUE(waitUntil([&] { return token->hasActiveFocus(); }));
    for (const char* key : {"t", "o", "k"})
        ASSERT_TRUE(advancedPress(key));
    ASSERT_TRUE(waitUntil([&] { return f.app->aiSettings()->form().value("apiKey") == "tok"; }));

    ASSERT_TRUE(client.act("push button", "Test"));
    ASSERT_TRUE(client.find("label", "Connection successful")) << client.tree().toStdString();
    EXPECT_TRUE(f.fakes.modelContainer.mainContext().fetch<CustomAIModel>().isEmpty()) << "a test stores nothing";
    f.screenshot(QStringLiteral("custom-model-sheet"));

    ASSERT_TRUE(client.act("push button", "Save"));
    ASSERT_TRUE(waitUntil([&] { return !f.fakes.modelContainer.mainContext().fetch<CustomAIModel>().isEmpty(); }));
    const auto record = f.fakes.modelContainer.mainContext().fetch<CustomAIModel>().first();
    const QString name = record->name();
    const QString account = record->apiKeyKeychainKey().value_or(QString());
    EXPECT_EQ(f.fakes.keychain.item(account, QString(CustomModelStore::keychainService), true), "tok");
    ASSERT_TRUE(client.find("label", name)) << "the list shows it";

    // Edited: the record takes the new name and address; its token stays under the same account.
    ASSERT_TRUE(client.act("push button", "Edit " + name));
    ASSERT_TRUE(client.find("heading", "Edit OpenAI-Compatible Model")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.app->aiSettings()->form().value("modelId") == "llama"; }));
    ASSERT_TRUE(client.setText("text", "Display Name", "Renamed endpoint"));
    ASSERT_TRUE(client.setText("text", "Base URL", f.server.url().toString() + "/v2"));
    ASSERT_TRUE(waitUntil([&] { return f.app->aiSettings()->form().value("name") == "Renamed endpoint"; }));
    ASSERT_TRUE(client.act("push button", "Save"));
    ASSERT_TRUE(waitUntil([&] { return record->name() == "Renamed endpoint"; }));
    EXPECT_EQ(record->customEndpointBaseURL(), f.server.url().toString() + "/v2");
    EXPECT_EQ(f.fakes.modelContainer.mainContext().fetch<CustomAIModel>().size(), 1) << "edited, not added";
    EXPECT_EQ(record->apiKeyKeychainKey().value_or(QString()), account);
    EXPECT_EQ(f.fakes.keychain.item(account, QString(CustomModelStore::keychainService), true), "tok");
    ASSERT_TRUE(client.find("label", "Renamed endpoint")) << client.tree().toStdString();
    const QString renamed = record->name();

    ASSERT_TRUE(client.act("push button", "Delete " + renamed));
    ASSERT_TRUE(client.act("push button", "Delete"));
    ASSERT_TRUE(waitUntil([&] { return f.fakes.modelContainer.mainContext().fetch<CustomAIModel>().isEmpty(); }));
    EXPECT_EQ(f.fakes.keychain.itemCount(), 0) << "the token went with its endpoint";
    EXPECT_TRUE(f.app->settings().value(SettingsKeys::customOpenAIKeychainModelIds).isEmpty());
}

// The application's own model manager and engines, fetching from a model hub on loopback: the row shows the
// download's progress and stops it, a second download installs the model (from where the first stopped), and
// the installed model is deleted from its row.
TEST(AdvancedSettingsDesktopTest, AnOnDeviceModelIsDownloadedCancelledAndDeletedFromItsRow)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsDesktopTest.InAPrivateDesktop)";
    const LocalTranscriptionModelId tinyEnglish = LocalTranscriptionModelId::whisperTinyEnglish;
    const QString name = tinyEnglish.displayName();
    // The first fetch of the weights goes out as the test releases it; later ones at once.
    test::PacedWhisperHub served(tinyEnglish, test::whisperTestConfig(384, 4, 51864), true);
    test::LoopbackWhisperHub& hub = served.hub;
    LocalSpeechModelManager& manager = served.manager;
    PocketSphinxToolkit& engines = served.engines;
    const QByteArray& weights = served.weights;
    const auto& paced = served.paced;
    AdvancedDesktopFixture f;
    f.platformChanges = [&](Platform& platform) {
        platform.localModels = manager;
        platform.speechEngines = engines;
    };
    ASSERT_NO_FATAL_FAILURE(f.start());
    AdvancedRowsReader reader;
    ASSERT_NO_FATAL_FAILURE(f.revealOnDeviceRows());
    ASSERT_TRUE(reader.client.find("list item", "PocketSphinx (English, built in)"))
        << reader.client.tree().toStdString();
    EXPECT_TRUE(
        reader.rowText("PocketSphinx (English, built in)").contains("Installed with the pocketsphinx-en-us package"));
    EXPECT_FALSE(reader.shown("push button", "Download PocketSphinx (English, built in)")) << "nothing to fetch";
    EXPECT_FALSE(reader.shown("push button", "Delete PocketSphinx (English, built in)")) << "the system's own";
    EXPECT_TRUE(reader.rowText(name).contains("English · 154 MB download")) << reader.rowText(name).toStdString();
    EXPECT_TRUE(reader.rowText(LocalTranscriptionModelId(LocalTranscriptionModelId::whisperSmall).displayName())
                    .contains("99 languages · 970 MB download"));
    EXPECT_FALSE(reader.shown("push button", "Cancel the download of " + name));
    EXPECT_FALSE(reader.shown("push button", "Delete " + name));

    // Under way: the row counts up and offers to stop it.
    paced->send(weights.left(512 * 1024));
    ASSERT_TRUE(reader.client.act("push button", "Download " + name)) << reader.client.tree().toStdString();
    // Half the weights are out: the row reads what the manager reports, once both have settled there.
    ASSERT_TRUE(waitUntil([&] {
        const int percent = int(std::floor(manager.state(tinyEnglish).progress * 100));
        return percent >= 40 && reader.rowText(name).contains(QStringLiteral("Downloading… %1%").arg(percent));
    })) << manager.state(tinyEnglish).message.toStdString()
        << " " << reader.rowText(name).toStdString();
    ASSERT_TRUE(reader.client.find("push button", "Cancel the download of " + name));
    EXPECT_FALSE(reader.shown("push button", "Import " + name + " from a folder…")) << "not while it downloads";
    f.screenshot(QStringLiteral("settings-advanced-models"));

    ASSERT_TRUE(reader.client.act("push button", "Cancel the download of " + name));
    ASSERT_TRUE(waitUntil([&] { return !paced->isConnected(); })) << "the transfer goes on";
    ASSERT_TRUE(waitUntil([&] { return !reader.shown("push button", "Cancel the download of " + name); }));
    EXPECT_EQ(manager.state(tinyEnglish), LocalModelInstallState::notInstalled());
    EXPECT_TRUE(reader.shown("push button", "Import " + name + " from a folder…"));
    const QString files = manager.modelFilesDirectory(tinyEnglish);
    EXPECT_FALSE(QFileInfo::exists(QDir(files).filePath("model.safetensors")));

    // Again: it goes on from the bytes the first one kept, is checked and installed.
    const qint64 kept = QFileInfo(QDir(files).filePath("model.safetensors.part")).size();
    ASSERT_GT(kept, 0);
    ASSERT_TRUE(reader.client.act("push button", "Download " + name));
    ASSERT_TRUE(reader.client.find("push button", "Delete " + name)) << reader.client.tree().toStdString();
    EXPECT_TRUE(manager.isInstalled(tinyEnglish));
    EXPECT_TRUE(isWhisperCheckpointFolder(files));
    EXPECT_EQ(hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_FALSE(reader.shown("push button", "Download " + name));

    // Delete asks first: cancelled, the model stays; confirmed, it goes.
    ASSERT_NO_FATAL_FAILURE(advancedConfirmDeletion(reader, name, false, [&] {
        f.screenshot(QStringLiteral("settings-advanced-delete-model"));
        f.screenshots(QStringLiteral("settings-advanced-delete-model"), f.onDeviceRows);
    }));
    EXPECT_TRUE(manager.isInstalled(tinyEnglish));
    ASSERT_NO_FATAL_FAILURE(advancedDeleteWithThePointer(f, reader, name, [&] { f.revealOnDeviceRows(); }));
    EXPECT_FALSE(manager.isInstalled(tinyEnglish));
    EXPECT_FALSE(QFileInfo::exists(files));
}

namespace {

// The application's engines, whose import of a folder waits for the test's word before it starts.
struct HeldImportEngines : PocketSphinxToolkit {
    std::shared_future<void> start;
    void importModelFiles(
        LocalTranscriptionModelId modelId, const QString& sourceFolder, const QString& filesDirectory) override
    {
        start.wait();
        PocketSphinxToolkit::importModelFiles(modelId, sourceFolder, filesDirectory);
    }
};

std::shared_future<void> importStartsAtOnce()
{
    std::promise<void> started;
    started.set_value();
    return started.get_future().share();
}

} // namespace

// A folder fetched by hand, imported from the model's row with the application's own manager and engines: weights
// cut short are refused with the reason, and a good folder shows on the row while it is imported, with nothing
// offered that would touch the model's folder meanwhile, until it is installed.
TEST(AdvancedSettingsDesktopTest, AnImportShowsOnItsRowAndWeightsCutShortAreRefusedWithTheReason)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsDesktopTest.InAPrivateDesktop)";
    const LocalTranscriptionModelId tinyEnglish = LocalTranscriptionModelId::whisperTinyEnglish;
    const QString name = tinyEnglish.displayName();
    test::TempDir models;
    test::TempDir byHand;
    HeldImportEngines engines;
    engines.start = importStartsAtOnce();
    LocalSpeechModelManager manager(
        engines, [dir = models.path()] { return dir; }, LocalSpeechModelManager::WarmUp(),
        OnDeviceHardware{true, false});
    const QMap<QString, QByteArray> checkpoint = test::whisperTestCheckpoint(test::whisperTestConfig(384, 4, 51864));
    const auto writeFolder = [&](const QString& folderName, const QByteArray& weights) {
        const QDir folder(byHand.filePath(folderName));
        EXPECT_TRUE(QDir().mkpath(folder.path()));
        for (auto file = checkpoint.begin(); file != checkpoint.end(); ++file) {
            QFile out(folder.filePath(file.key()));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(file.key() == "model.safetensors" ? weights : file.value());
        }
        return folder.path();
    };
    const QByteArray weights = checkpoint.value("model.safetensors");
    const QString cutShort = writeFolder("cut-short", weights.left(weights.size() / 2));
    const QString whole = writeFolder("whisper-tiny.en", weights);

    AdvancedDesktopFixture f;
    f.platformChanges = [&](Platform& platform) {
        platform.localModels = manager;
        platform.speechEngines = engines;
    };
    ASSERT_NO_FATAL_FAILURE(f.start());
    QList<std::pair<QString, QString>>& reported = f.collectReports();
    AdvancedRowsReader reader;
    ASSERT_NO_FATAL_FAILURE(f.revealOnDeviceRows());

    // Weights cut short pass for a checkpoint by their names; the import reads them and says why not.
    f.fakes.fileDialogs.folder = cutShort;
    ASSERT_TRUE(reader.client.act("push button", "Import " + name + " from a folder…"))
        << reader.client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported[0].first, "The Model Could Not Be Imported");
    EXPECT_TRUE(reported[0].second.contains("The model's weights file is cut short"))
        << reported[0].second.toStdString();
    EXPECT_EQ(manager.state(tinyEnglish), LocalModelInstallState::notInstalled());
    EXPECT_TRUE(reader.shown("push button", "Download " + name));

    // A whole folder, held before its copy starts: the row says what is under way and offers nothing else.
    std::promise<void> letItStart;
    engines.start = letItStart.get_future().share();
    f.fakes.fileDialogs.folder = whole;
    ASSERT_TRUE(reader.client.act("push button", "Import " + name + " from a folder…"));
    ASSERT_TRUE(waitUntil([&] {
        return reader.rowText(name).contains("Importing from the folder, checking its files…");
    })) << reader.rowText(name).toStdString();
    EXPECT_EQ(manager.state(tinyEnglish), LocalModelInstallState::importing());
    EXPECT_FALSE(reader.shown("push button", "Download " + name));
    EXPECT_FALSE(reader.shown("push button", "Import " + name + " from a folder…"));
    EXPECT_FALSE(reader.shown("push button", "Delete " + name));
    // Asked elsewhere (a picker's entry), a download is refused with the reason.
    f.app->localModelInstaller()->download(tinyEnglish.rawValue());
    ASSERT_EQ(reported.size(), 2);
    EXPECT_TRUE(reported[1].second.contains(name + " is being imported from a folder"));
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-advanced-models-importing"), f.onDeviceRows));

    letItStart.set_value();
    ASSERT_TRUE(reader.client.find("push button", "Delete " + name)) << reader.client.tree().toStdString();
    EXPECT_EQ(manager.state(tinyEnglish), LocalModelInstallState::installed());
    EXPECT_TRUE(reader.rowText(name).contains("Installed")) << reader.rowText(name).toStdString();
    EXPECT_TRUE(isWhisperCheckpointFolder(manager.modelFilesDirectory(tinyEnglish)));
    EXPECT_EQ(reported.size(), 2);
}

TEST(AdvancedSettingsDesktopTest, ALanguageModelIsDownloadedChosenAndDeletedFromItsRow)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsDesktopTest.InAPrivateDesktop)";
    const LocalLanguageModelId small(LocalLanguageModelId::smolLM2_135M);
    const QString name = small.displayName();
    // A tiny checkpoint in SmolLM2 135M's repository; the first fetch of its weights goes out as the test
    // releases it.
    const QMap<QString, QByteArray> checkpoint = advancedTinyLanguageCheckpoint();
    const QByteArray weights = checkpoint.value("model.safetensors");
    test::LoopbackWhisperHub hub(small.hubRepository(), checkpoint);
    auto paced = std::make_shared<LoopbackHttpServer::PacedBody>();
    bool pacedOnce = false;
    hub.override
        = [&](const LoopbackHttpServer::Request&, const QString& path) -> std::optional<LoopbackHttpServer::Response> {
        if (!path.endsWith("model.safetensors") || pacedOnce)
            return std::nullopt;
        pacedOnce = true;
        LoopbackHttpServer::Response response{200, {}, {{"ETag", test::whisperTestEtag(weights)}}};
        response.pacedBody = paced;
        return response;
    };
    test::TempDir models;
    test::TempDir byHand;
    AdvancedDesktopFixture f;
    LocalLanguageModelManager manager(
        f.fakes.settings, [dir = models.path()] { return dir; },
        HuggingFaceSource{.hubBase = hub.url(), .requireHttps = false, .transferTimeout = std::chrono::seconds(30)},
        test::computerWithTheDefaultsMemory);
    f.platformChanges = [&](Platform& platform) { platform.languageModels = &manager; };
    // The model the application runs, as its pickers see it.
    LlamaOnDeviceLanguageModel languageModel{{.installation = [&] { return chosenLanguageModelInstallation(manager); },
        .availableMemory = test::freeMemoryOfTheDefaultsComputer}};
    OnDeviceLanguageModelSupport::installStatusSource(
        [&](OnDeviceLanguageModelUseCase useCase) { return languageModel.supportStatus(useCase); });
    const auto sourceGone = qScopeGuard([] { OnDeviceLanguageModelSupport::installStatusSource(nullptr); });
    ASSERT_NO_FATAL_FAILURE(f.start());
    QList<std::pair<QString, QString>>& reported = f.collectReports();
    AdvancedRowsReader reader;
    QQuickItem* group = test::visibleQuickItemNamed(f.window->contentItem(), "languageModels");
    ASSERT_NE(group, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(group));
    // Nothing downloaded, no row reads in use (the default is only the choice); each row says its download,
    // memory and what it is best for.
    ASSERT_TRUE(reader.client.find("list item", "SmolLM2 360M")) << reader.client.tree().toStdString();
    for (const QString& listed :
        {QStringLiteral("SmolLM2 135M"), QStringLiteral("SmolLM2 360M"), QStringLiteral("SmolLM2 1.7B")})
        EXPECT_TRUE(reader.client.matching("list item", listed + ", in use").isEmpty())
            << listed.toStdString() << " reads in use before it is downloaded";
    QQuickItem* badge = test::visibleQuickItemNamed(group, "languageModelInUse");
    EXPECT_EQ(badge, nullptr) << "an In use badge shows with no model downloaded";
    // The computer's default is said in its row, to the eye and to a screen reader, before anything is chosen; no
    // other row says it.
    const QString byDefault = manager.computersDefault().displayName();
    EXPECT_TRUE(reader.client.find("list item", byDefault + ", the default")) << reader.client.tree().toStdString();
    EXPECT_NE(test::visibleQuickItemNamed(group, "languageModelDefault"), nullptr);
    for (const QString& listed :
        {QStringLiteral("SmolLM2 135M"), QStringLiteral("SmolLM2 360M"), QStringLiteral("SmolLM2 1.7B")})
        if (listed != byDefault)
            EXPECT_TRUE(reader.client.matching("list item", listed + ", the default").isEmpty())
                << listed.toStdString();
    EXPECT_TRUE(reader.rowText("SmolLM2 360M").contains("726 MB download · about 638 MB of memory"))
        << reader.rowText("SmolLM2 360M").toStdString();
    EXPECT_TRUE(reader.rowText(name).contains(small.bestFor())) << reader.rowText(name).toStdString();
    EXPECT_TRUE(reader.rowText("SmolLM2 1.7B").contains("3.4 GB download · about 3.1 GB of memory"));
    EXPECT_TRUE(reader.shown("push button", "Import a language model from a folder…"));
    EXPECT_FALSE(reader.shown("push button", "Use " + name)) << "not before it is downloaded";

    // Under way: the row counts up and offers to stop it.
    paced->send(weights.left(weights.size() / 2));
    ASSERT_TRUE(reader.client.act("push button", "Download " + name)) << reader.client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const int percent = int(manager.state(small).progress * 100);
        return percent >= 30 && reader.rowText(name).contains(QStringLiteral("Downloading… %1%").arg(percent));
    })) << reader.rowText(name).toStdString();
    ASSERT_TRUE(reader.client.find("push button", "Cancel the download of " + name));
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-advanced-language-models"), group));

    ASSERT_TRUE(reader.client.act("push button", "Cancel the download of " + name));
    ASSERT_TRUE(waitUntil([&] { return !paced->isConnected(); })) << "the transfer goes on";
    ASSERT_TRUE(waitUntil([&] { return !reader.shown("push button", "Cancel the download of " + name); }));
    EXPECT_EQ(manager.state(small), LocalModelInstallState::notInstalled());

    // Again: it goes on from the bytes kept, is checked against the listing and, with nothing chosen, is in use at
    // once in place of the default that is not there.
    const QString files = manager.modelFilesDirectory(small);
    const qint64 kept = QFileInfo(QDir(files).filePath("model.safetensors.part")).size();
    ASSERT_GT(kept, 0);
    ASSERT_TRUE(reader.client.act("push button", "Download " + name));
    ASSERT_TRUE(reader.client.find("list item", name + ", in use")) << reader.client.tree().toStdString();
    EXPECT_EQ(hub.server.requests().last().headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_TRUE(manager.isInstalled(small));
    EXPECT_FALSE(reader.shown("push button", "Use " + name));
    EXPECT_EQ(f.app->settings().value(SettingsKeys::localLanguageModelId), QString()) << "nothing chosen yet";
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-advanced-language-models-installed"), group));
    // In use, it is offered as the AI model at once.
    QQuickItem* modelRow = test::visibleQuickItemNamed(f.window->contentItem(), "modelPicker AI model");
    ASSERT_NE(modelRow, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        return modelRow->property("count").toInt() >= 1
            && f.app->aiSettings()->llmModels().value(0).toMap().value("label").toString().startsWith(name);
    })) << "the AI model row offers "
        << modelRow->property("count").toInt() << " models";
    // A checkpoint of another architecture is refused at its import, with the reason.
    test::TinyLlamaCheckpoint mistral;
    mistral.config.insert("architectures", QJsonArray{"MistralForCausalLM"});
    mistral.config.insert("model_type", "mistral");
    mistral.write(byHand.filePath("mistral"));
    f.fakes.fileDialogs.folder = byHand.filePath("mistral");
    ASSERT_TRUE(reader.client.act("push button", "Import a language model from a folder…"));
    ASSERT_TRUE(waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_EQ(reported[0].first, "The Model Could Not Be Imported");
    EXPECT_TRUE(reported[0].second.contains("is not a LlamaForCausalLM or SmolLM3ForCausalLM checkpoint"))
        << reported[0].second.toStdString();

    ASSERT_NO_FATAL_FAILURE(advancedConfirmDeletion(reader, name, false));
    EXPECT_TRUE(QFileInfo::exists(files));
    ASSERT_NO_FATAL_FAILURE(advancedDeleteWithThePointer(f, reader, name, [&] { f.reveal(group); }));
    EXPECT_FALSE(QFileInfo::exists(files));
    EXPECT_EQ(reported.size(), 1);
}

TEST(AdvancedSettingsDesktopTest, TheIdleUnloadTimeIsChosenBesideTheOnDeviceModels)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsDesktopTest.InAPrivateDesktop)";
    AdvancedDesktopFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start());
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    QQuickItem* row = test::visibleQuickItemNamed(f.window->contentItem(), "idleUnloadRow");
    ASSERT_NE(row, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(row));
    // The choices, as a screen reader finds them, the default among them.
    for (const char* choice : {"5 min", "15 min", "30 min", "1 hour", "Never"})
        EXPECT_TRUE(client.find("push button", choice)) << choice << "\n" << client.tree().toStdString();
    EXPECT_EQ(f.app->settings().value(SettingsKeys::localModelIdleUnloadMinutes), 15);
    EXPECT_EQ(f.app->aiSettings()->idleUnloadSelection(), "15");

    // By the pointer, then through the bus.
    ASSERT_TRUE(client.click("push button", "1 hour"));
    ASSERT_TRUE(waitUntil([&] { return f.app->settings().value(SettingsKeys::localModelIdleUnloadMinutes) == 60; }));
    ASSERT_TRUE(client.act("push button", "Never"));
    ASSERT_TRUE(waitUntil([&] { return f.app->settings().value(SettingsKeys::localModelIdleUnloadMinutes) == 0; }));
    EXPECT_EQ(
        test::visibleQuickItemNamed(f.window->contentItem(), "idleUnload")->property("selection").toString(), "0");
    // A value no choice offers is not stored.
    f.app->aiSettings()->setIdleUnload(QStringLiteral("7"));
    EXPECT_EQ(f.app->settings().value(SettingsKeys::localModelIdleUnloadMinutes), 0);
    // It says that it covers the language model too.
    QQuickItem* explanation = test::visibleQuickItemNamed(f.window->contentItem(), "idleUnloadText");
    ASSERT_NE(explanation, nullptr);
    EXPECT_TRUE(explanation->property("text").toString().startsWith(
        "Frees the memory of the speech and language models after this long without use."));
    f.screenshot(QStringLiteral("settings-advanced-idle-unload"));
}

TEST(AdvancedSettingsPickerDesktopTest, TwoModelsTickedAroundASearchAreBothAddedOnConfirm)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsPickerDesktopTest.InAPrivateDesktop)";
    AdvancedDesktopFixture f;
    f.server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{.status = 200,
            .body = R"({"object":"list","data":[{"id":"gpt-4o","object":"model","created":1,"owned_by":"openai"},)"
                    R"({"id":"gpt-4o-mini","object":"model","created":1,"owned_by":"openai"},)"
                    R"({"id":"gpt-4.1","object":"model","created":1,"owned_by":"openai"}]})"};
    });
    f.beforeStart
        = [&] { f.app->apiKeys().storeAPIKey(QStringLiteral("sk-good-key"), AIProvider::Configurable::openai); };
    ASSERT_NO_FATAL_FAILURE(f.start());
    test::AtSpiTestClient client(QCoreApplication::applicationPid());

    QQuickItem* add = test::visibleQuickItemNamed(f.window->contentItem(), "addLLMModel");
    ASSERT_NE(add, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(add));
    ASSERT_TRUE(client.act("push button", "Add AI Model"));
    AdvancedSettingsModel* model = f.app->aiSettings();
    ASSERT_TRUE(waitUntil([&] { return model->pickerPhase() == "ready" && model->pickerRows().size() == 3; }))
        << model->pickerPhase().toStdString() << " " << model->pickerMessage().toStdString();
    const QString first = model->pickerRows()[0].toMap().value("name").toString();
    ASSERT_TRUE(client.click("check box", first)) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return model->pickerTickedCount() == 1; }));

    // The search hides the first; the second is ticked among what it shows.
    ASSERT_TRUE(client.setText("text", "Search models", "mini"));
    ASSERT_TRUE(waitUntil([&] { return model->pickerRows().size() == 1; }));
    const QString second = model->pickerRows()[0].toMap().value("name").toString();
    ASSERT_NE(first, second);
    ASSERT_TRUE(client.click("check box", second));
    ASSERT_TRUE(waitUntil([&] { return model->pickerTickedCount() == 2; }));
    f.screenshot(QStringLiteral("model-picker-sheet"));
    ASSERT_TRUE(client.act("push button", "Confirm"));

    ASSERT_TRUE(waitUntil([&] { return f.fakes.modelContainer.mainContext().fetch<CustomAIModel>().size() == 2; }));
    QStringList names;
    for (const auto& record : f.fakes.modelContainer.mainContext().fetch<CustomAIModel>())
        names << record->name();
    names.sort();
    QStringList expected{first, second};
    expected.sort();
    EXPECT_EQ(names, expected);
    ASSERT_TRUE(client.find("label", second)) << "the configured list shows it";
}

// A fresh install without a backend, with Whisper Base on the computer: the rows read what each job really runs on,
// from no language model at all to the on-device one downloaded from its row, then a model of a provider's key
// chosen for the chat.
TEST(AdvancedSettingsModelRowsDesktopTest, EachModelRowReadsTheModelInUseOrSaysThereIsNone)
{
    if (!advancedDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (AdvancedSettingsModelRowsDesktopTest.InAPrivateDesktop)";
    const LocalTranscriptionModelId whisper = LocalTranscriptionModelId::englishDefault;
    test::PacedWhisperHub speech(whisper, test::whisperTestConfig(512, 6, 51864), true);
    speech.pacedOnce = true;
    ASSERT_EQ(test::await(speech.manager.download(whisper)).kind, LocalModelInstallState::Kind::installed);

    const LocalLanguageModelId language(LocalLanguageModelId::defaultModel);
    test::LoopbackWhisperHub languageHub(language.hubRepository(), advancedTinyLanguageCheckpoint());
    test::TempDir languageFolder;
    AdvancedDesktopFixture f;
    LocalLanguageModelManager languageModels(
        f.fakes.settings, [dir = languageFolder.path()] { return dir; },
        HuggingFaceSource{
            .hubBase = languageHub.url(), .requireHttps = false, .transferTimeout = std::chrono::seconds(30)},
        test::computerWithTheDefaultsMemory);
    LlamaOnDeviceLanguageModel onDevice{
        {.installation = [&] { return chosenLanguageModelInstallation(languageModels); },
            .availableMemory = test::freeMemoryOfTheDefaultsComputer}};
    OnDeviceLanguageModelSupport::installStatusSource(
        [&](OnDeviceLanguageModelUseCase useCase) { return onDevice.supportStatus(useCase); });
    const auto sourceGone = qScopeGuard([] { OnDeviceLanguageModelSupport::installStatusSource(nullptr); });
    f.server.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{.status = 200,
            .body = R"({"object":"list","data":[{"id":"gpt-4.1","object":"model","created":1,"owned_by":"openai"}]})"};
    });
    f.platformChanges = [&](Platform& platform) {
        platform.localModels = speech.manager;
        platform.speechEngines = speech.engines;
        platform.languageModels = &languageModels;
        // The model the router asks whether it can stand in for the backend's.
        platform.languageModel = onDevice;
    };
    ASSERT_NO_FATAL_FAILURE(f.start());
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    const auto row
        = [&](const char* title) { return test::readModelPicker(f.window, client, QString::fromLatin1(title)); };
    // The Models card: its first row at the top of the page's view shows all three.
    QQuickItem* card = test::visibleQuickItemNamed(f.window->contentItem(), "modelPicker AI model");
    ASSERT_NE(card, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(card));

    // No language model anywhere: the AI and chat rows say so and what to do; speech runs on Whisper Base.
    const QString whisperName = whisper.displayName();
    EXPECT_TRUE(waitUntil([&] { return row("Voice model").shown.startsWith(whisperName); }))
        << row("Voice model").shown.toStdString();
    EXPECT_TRUE(waitUntil([&] { return row("AI model").shown == "No AI model set up"; }))
        << row("AI model").shown.toStdString();
    EXPECT_TRUE(row("AI model").note.contains("Download a language model under On-Device Models"))
        << row("AI model").note.toStdString();
    EXPECT_TRUE(waitUntil([&] { return row("Chat model").shown == "No chat model set up"; }))
        << row("Chat model").shown.toStdString();
    EXPECT_TRUE(row("Chat model").note.contains("Add a provider key below")) << row("Chat model").note.toStdString();
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-advanced-model-rows-none"), card));

    // The on-device model downloaded from its row: it refines the transcripts and answers about the transcript
    // open, and the chat row says what it cannot do.
    ASSERT_TRUE(client.act("push button", "Download " + language.displayName())) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return languageModels.isInstalled(language); }));
    const QString onDeviceName = language.displayName() + ", on this computer";
    EXPECT_TRUE(waitUntil([&] { return row("AI model").shown.startsWith(onDeviceName); }))
        << row("AI model").shown.toStdString();
    EXPECT_EQ(row("AI model").note.toStdString(), "");
    EXPECT_TRUE(waitUntil([&] { return row("Chat model").shown == onDeviceName; }))
        << row("Chat model").shown.toStdString();
    const QString toolsNote = row("Chat model").note;
    EXPECT_TRUE(toolsNote.contains("Answers about the transcript or meeting you have open")) << toolsNote.toStdString();
    EXPECT_TRUE(toolsNote.contains("needs a model that calls tools")) << toolsNote.toStdString();
    EXPECT_TRUE(toolsNote.contains("add a provider key below")) << toolsNote.toStdString();
    EXPECT_TRUE(row("Voice model").shown.startsWith(whisperName)) << row("Voice model").shown.toStdString();
    ASSERT_NO_FATAL_FAILURE(f.reveal(card));
    EXPECT_EQ(test::pickersCutShortAtEachSize(f.window,
                  {QStringLiteral("modelPicker AI model"), QStringLiteral("modelPicker Voice model"),
                      QStringLiteral("modelPicker Chat model")},
                  [&] { f.reveal(card); })
                  .join(u'\n')
                  .toStdString(),
        "");
    ASSERT_NO_FATAL_FAILURE(f.reveal(card));
    ASSERT_NO_FATAL_FAILURE(f.screenshots(QStringLiteral("settings-advanced-model-rows-on-device"), card));

    // A provider's key and one of its models added: the chat row offers it until it is chosen, then reads it.
    ASSERT_TRUE(f.app->apiKeys().storeAPIKey(QStringLiteral("sk-good-key"), AIProvider::Configurable::openai));
    f.app->aiSettings()->appear();
    QQuickItem* add = test::visibleQuickItemNamed(f.window->contentItem(), "addLLMModel");
    ASSERT_NE(add, nullptr);
    ASSERT_NO_FATAL_FAILURE(f.reveal(add));
    ASSERT_TRUE(client.act("push button", "Add AI Model")) << client.tree().toStdString();
    AdvancedSettingsModel* page = f.app->aiSettings();
    ASSERT_TRUE(waitUntil([&] { return page->pickerPhase() == "ready" && page->pickerRows().size() == 1; }))
        << page->pickerPhase().toStdString() << " " << page->pickerMessage().toStdString();
    const QString keyModel = page->pickerRows()[0].toMap().value("name").toString();
    ASSERT_TRUE(client.click("check box", keyModel)) << client.tree().toStdString();
    ASSERT_TRUE(client.act("push button", "Confirm"));
    ASSERT_TRUE(waitUntil([&] { return page->chatModels().size() == 1; })) << "the key's model calls tools";
    ASSERT_NO_FATAL_FAILURE(f.reveal(card));
    EXPECT_TRUE(waitUntil([&] { return row("Chat model").note.contains("choose one of these models"); }))
        << row("Chat model").note.toStdString();
    EXPECT_EQ(row("Chat model").shown.toStdString(), onDeviceName.toStdString())
        << "nothing chosen: the on-device model still answers";
    EXPECT_TRUE(row("AI model").shown.startsWith(onDeviceName)) << "a key changes nothing for the default";
    ASSERT_TRUE(client.click("combo box", "Chat model")) << client.tree().toStdString();
    const QString entryLabel = page->chatModels()[0].toMap().value("label").toString();
    QQuickItem* entry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        entry = test::visibleQuickItemNamed(f.window->contentItem(), "modelPickerEntry " + entryLabel);
        return entry && entry->width() > 0;
    }));
    ASSERT_TRUE(test::waitForLaidOutFrame(f.window));
    f.clickItem(entry);
    ASSERT_TRUE(waitUntil([&] { return f.app->settings().value(SettingsKeys::aiChatLLMModelConfig).has_value(); }));
    EXPECT_EQ(f.app->settings().value(SettingsKeys::aiChatLLMModelConfig)->providerId, "openai");
    EXPECT_TRUE(waitUntil([&] { return row("Chat model").shown == entryLabel; }))
        << row("Chat model").shown.toStdString();
    EXPECT_EQ(row("Chat model").note.toStdString(), "");
}

// Runs on a private session bus whose Secret Service holds a new keyring of its own
// (AdvancedSettingsKeyringTest.UnderASessionBus): never the user's keyring.
TEST(AdvancedSettingsKeyringTest, AKeyThatPassedIsReadBackFromTheKeyringAfterARestart)
{
    if (!qEnvironmentVariableIsSet("ORVIX_KEYRING_SESSION"))
        GTEST_SKIP()
            << "runs on a session bus with a keyring of its own (AdvancedSettingsKeyringTest.UnderASessionBus)";
    openAIStandIn().setHandler([](const LoopbackHttpServer::Request& request) {
        const bool accepted = request.headers.value("authorization") == "Bearer sk-kept-key";
        return LoopbackHttpServer::Response{.status = accepted ? 200 : 401, .body = R"({"data":[]})"};
    });
    const auto silenced = qScopeGuard(silenceOpenAIStandIn);
    const ProviderEndpointOverrides::Scoped providers(openAIOnTheStandIn());
    const QString group = QStringLiteral("orvix-keyring-restart-test");
    const QString account = APIKeyManager::keychainAccount(AIProvider::Configurable::openai);
    test::FakePlatform fakes; // its settings stand for the settings file both runs share

    {
        SecretServiceStore keyring(group);
        ASSERT_TRUE(keyring.isPersistent()) << "no Secret Service answered on this bus";
        Platform platform = fakes.platform();
        platform.keychain = keyring;
        OrvixApp app(platform);
        AdvancedSettingsModel* model = app.aiSettings();
        model->appear();
        model->editKey(QStringLiteral("llm"), QStringLiteral("sk-kept-key"), true);
        ASSERT_TRUE(waitUntil([&] { return model->llmKeyRow().value("hasStoredKey").toBool(); }))
            << model->llmKeyRow().value("status").toString().toStdString();
        EXPECT_TRUE(model->llmKeyRow().value("note").toString().isEmpty()) << "kept in the keyring, not the session";
        model->disappear();
    }

    // The next run: a new connection to the keyring, and the key comes back from it.
    SecretServiceStore keyring(group);
    EXPECT_EQ(keyring.lookup(account, QString(APIKeyManager::apiKeyService), true).value, "sk-kept-key");
    Platform platform = fakes.platform();
    platform.keychain = keyring;
    OrvixApp app(platform);
    // What the page's appearance reads first. (Its provider lists are not loaded here: the providers' shared
    // clients keep the key store of the first application object a process made.)
    test::await(app.apiKeys().loadAPIKeysFromKeychainAsync());
    EXPECT_EQ(app.apiKeys().getAPIKey(AIProvider::Configurable::openai), "sk-kept-key");
    EXPECT_TRUE(app.aiSettings()->llmKeyRow().value("hasStoredKey").toBool());
    EXPECT_TRUE(app.aiSettings()->llmKeyRow().value("note").toString().isEmpty());

    // Cleared from the page, it is gone from the keyring too.
    app.aiSettings()->clearKey(QStringLiteral("llm"));
    EXPECT_TRUE(waitUntil(
        [&] { return !SecretServiceStore(group).lookup(account, QString(APIKeyManager::apiKeyService), true).value; }));
}
