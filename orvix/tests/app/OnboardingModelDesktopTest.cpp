// The first run's offers of the default on-device models in the real main window. The speech model's, on the
// welcome step: Download, reached with the keys, fetches the model from a loopback model hub while the user goes on
// to the next step, which follows its progress; its arrival is told once, and a later launch offers nothing. "Not
// now", pressed as a screen reader presses it, takes the offer away. The language model's, on the test step, with
// its size and memory: a failed download says why and is tried again, the user goes back a step while it runs, and
// its arrival is told once; "Not now" takes it away. Runs in a desktop session of its own
// (OnboardingModelDesktopTest.InAPrivateDesktop), whose screen is 1366×768 unless ORVIX_SCREEN_SIZE says otherwise;
// with ORVIX_SCREENSHOT_DIR it draws the offer's states.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11ScreenProvider.h"
#include "X11TestKeys.h"
#include "app/PacedWhisperHub.h"
#include "app/QuickWindowWalk.h"
#include "llama/TinyLlamaCheckpoint.h"
#include "local/LocalLanguageModelManager.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "notifications/PanelNotificationManager.h"
#include "onboarding/OnboardingServices.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "whisper/WhisperSpeechModels.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>

using namespace orvix;
using orvix::test::LoopbackHttpServer;
using orvix::test::waitUntil;

namespace {

bool modelOfferDesktopSession()
{
    return orvix::test::inItsOwnDesktop("ORVIX_ONBOARDING_MODEL_DESKTOP");
}

// A fresh profile's application over a model manager the test gives, on the session's real screen.
struct ModelOfferDesktopFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;

    void start(OnDeviceSpeechModelManager& models, OnDeviceSpeechToolkit* engines = nullptr,
        LocalLanguageModelManager* languageModels = nullptr)
    {
        Platform platform = fakes.platform();
        platform.screens = std::make_shared<X11ScreenProvider>();
        platform.localModels = models;
        platform.languageModels = languageModels;
        if (engines)
            platform.speechEngines = *engines;
        fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
        app = std::make_unique<OrvixApp>(platform);
        app->start();
        ASSERT_TRUE(waitUntil([&] { return app->appState()->isMainWindowVisible(); }));
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        ASSERT_NE(window, nullptr);
    }
    QQuickItem* item(const QString& name) const { return test::visibleQuickItemNamed(window->contentItem(), name); }
    OnboardingModelOffer& offer() const { return app->onboardingServices().modelOffer; }
    OnboardingLanguageModelOffer& languageOffer() const { return app->onboardingServices().languageModelOffer; }
    // The panel notifications on screen with this title.
    QList<QUuid> shown(const QString& title) const
    {
        QList<QUuid> ids;
        for (const PanelNotificationData& notification : app->panelNotifications().activeNotifications()) {
            if (notification.title == title)
                ids << notification.id;
        }
        return ids;
    }

    // The window in both schemes, named after the screen's size, once the step's slide and fade are over.
    void screenshot(const QString& name) { test::screenshotInBothSchemes(*app, window, name, 600); }
};

bool modelOfferPress(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

} // namespace

TEST(OnboardingModelDesktopTest, TheOfferedModelDownloadsWhileTheUserGoesOnAndItsArrivalIsToldOnce)
{
    if (!modelOfferDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (OnboardingModelDesktopTest.InAPrivateDesktop)";
    const LocalTranscriptionModelId whisper = LocalTranscriptionModelId::englishDefault;
    // The weights go out as the test releases them.
    test::PacedWhisperHub served(whisper, test::whisperTestConfig(512, 6, 51864), false);
    LocalSpeechModelManager& manager = served.manager;
    PocketSphinxToolkit& engines = served.engines;
    const QByteArray& weights = served.weights;
    const auto& paced = served.paced;
    ASSERT_FALSE(manager.isInstalled(whisper));
    const QString name = QStringLiteral("Whisper Base (English)");
    const QString arrival = name + QStringLiteral(" is ready");
    {
        ModelOfferDesktopFixture f;
        ASSERT_NO_FATAL_FAILURE(f.start(manager, &engines));
        test::AtSpiTestClient client(QCoreApplication::applicationPid());
        // The offer on the welcome step, as a screen reader reads it.
        const std::optional<test::AccessibleNode> card = client.find("panel", "On-device model: " + name);
        ASSERT_TRUE(card) << client.tree().toStdString();
        EXPECT_TRUE(card->description.contains("capitals and punctuation")) << card->description.toStdString();
        ASSERT_TRUE(client.find("push button", "Not now"));
        ASSERT_TRUE(client.find("push button", "Download"));
        f.screenshot(QStringLiteral("onboarding-model-offer"));

        // The keys: the pointer over the window gives it the keyboard, Tab reaches Download, Return presses it.
        QQuickItem* download = f.item("modelOfferDownload");
        ASSERT_NE(download, nullptr);
        const QPoint over = f.item("modelOfferText")->mapToGlobal(QPointF(4, 4)).toPoint();
        ASSERT_TRUE(x11MovePointer(over.x(), over.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
        ASSERT_TRUE(waitUntil([&] { return f.window->isActive(); }));
        for (int presses = 0; presses < 12 && !download->hasActiveFocus(); ++presses) {
            ASSERT_TRUE(modelOfferPress("Tab"));
            test::handlePostedEvents();
        }
        ASSERT_TRUE(download->hasActiveFocus()) << "Tab reaches Download";
        f.screenshot(QStringLiteral("onboarding-model-offer-focused"));
        paced->send(weights.left(512 * 1024));
        ASSERT_TRUE(modelOfferPress("Return"));

        // Under way: the card counts up as the manager reports.
        ASSERT_TRUE(waitUntil([&] {
            const int percent = int(std::floor(manager.state(whisper).progress * 100));
            return percent >= 40
                && f.offer().statusText() == QStringLiteral("Downloading %1… %2%").arg(name).arg(percent);
        })) << manager.state(whisper).message.toStdString();
        ASSERT_TRUE(client.find("progress bar", "Download of " + name));
        EXPECT_TRUE(client.matching("push button", "Download").isEmpty()) << "nothing to press while it runs";
        f.screenshot(QStringLiteral("onboarding-model-downloading"));

        // The user goes on: the next step follows the download on a line under its header.
        // (On a 768-pixel screen the window scrolls, and the button stands below its fold: pressed through the bus.)
        ASSERT_TRUE(client.act("push button", "Start writing with your voice"));
        ASSERT_TRUE(waitUntil([&] { return f.app->onboarding()->currentStep() == OnboardingStep::permissions; }));
        ASSERT_TRUE(client.find("label", f.offer().statusText())) << client.tree().toStdString();
        EXPECT_TRUE(f.offer().statusText().startsWith("Downloading " + name));
        f.screenshot(QStringLiteral("onboarding-model-permissions-downloading"));

        // The rest arrives: checked, installed, told once.
        paced->send(weights.mid(512 * 1024));
        paced->finish();
        ASSERT_TRUE(waitUntil([&] { return manager.isInstalled(whisper); }))
            << int(manager.state(whisper).kind) << " " << manager.state(whisper).progress << " "
            << manager.state(whisper).message.toStdString();
        ASSERT_TRUE(waitUntil([&] { return f.shown(arrival).size() == 1; })) << "told in a panel";
        const QUuid told = f.shown(arrival).first();
        ASSERT_TRUE(client.find("label", name + " is ready on this computer."));
        f.app->onboarding()->next();
        ASSERT_TRUE(waitUntil([&] { return f.item("demoEngineNote"); }));
        EXPECT_EQ(f.item("demoEngineNote")->property("text").toString(),
            "This dictation runs on " + name + ", on this computer.");
        f.screenshot(QStringLiteral("onboarding-model-demo-ready"));
        emit manager.snapshotsChanged();
        test::handlePostedEvents();
        for (const QUuid& id : f.shown(arrival))
            EXPECT_EQ(id, told) << "once";
    }

    // The next launch finds the model installed: no offer, nothing told.
    {
        ModelOfferDesktopFixture relaunched;
        ASSERT_NO_FATAL_FAILURE(relaunched.start(manager, &engines));
        ASSERT_TRUE(waitUntil([&] { return relaunched.item("welcomeContinue"); }));
        EXPECT_EQ(relaunched.item("modelOffer"), nullptr);
        EXPECT_EQ(relaunched.offer().phase(), "hidden");
        EXPECT_TRUE(relaunched.shown(arrival).isEmpty());
    }
    // The applications' warm-ups may still be loading a model with these engines on the thread pool.
    QThreadPool::globalInstance()->waitForDone();
}

TEST(OnboardingModelDesktopTest, NotNowTakesTheOfferAwayAndTheDemoSaysTheBuiltInEngineRuns)
{
    if (!modelOfferDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (OnboardingModelDesktopTest.InAPrivateDesktop)";
    StaticOnDeviceSpeechModelManager models;
    ModelOfferDesktopFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start(models));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.act("push button", "Not now")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !f.item("modelOffer"); }));
    EXPECT_TRUE(client.matching("push button", "Download").isEmpty());
    EXPECT_TRUE(models.downloadRequests.isEmpty());
    f.screenshot(QStringLiteral("onboarding-model-declined"));

    f.app->onboarding()->next();
    EXPECT_EQ(f.item("modelStatusLine"), nullptr) << "no line for a model not asked for";
    f.app->onboarding()->next();
    ASSERT_TRUE(waitUntil([&] { return f.item("demoEngineNote"); }));
    EXPECT_TRUE(f.item("demoEngineNote")->property("text").toString().contains("built-in engine"));
    f.screenshot(QStringLiteral("onboarding-model-demo-built-in"));
}

namespace {

// A model hub on loopback serving a tiny Llama checkpoint in the default language model's repository (its
// embedding wide enough that the weights take several progress steps), the weights going out as the test releases
// them, and a language model manager fetching from it into a folder of the test's.
struct PacedLanguageModelHub {
    PacedLanguageModelHub()
    {
        hub.override = [this](const LoopbackHttpServer::Request&,
                           const QString& path) -> std::optional<LoopbackHttpServer::Response> {
            if (path.startsWith("/api/") && listingRefusals > 0) {
                --listingRefusals;
                return LoopbackHttpServer::Response{503, "Service Unavailable"};
            }
            if (!path.endsWith("model.safetensors"))
                return std::nullopt;
            LoopbackHttpServer::Response response{200, {}, {{"ETag", test::whisperTestEtag(weights())}}};
            response.pacedBody = paced;
            return response;
        };
    }
    static QMap<QString, QByteArray> checkpoint()
    {
        test::TinyLlamaCheckpoint tiny;
        tiny.vocabulary = 8000;
        tiny.config = tiny.defaultConfig();
        test::TempDir written;
        tiny.write(written.path());
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(written.path()).entryList(QDir::Files)) {
            QFile file(QDir(written.path()).filePath(name));
            if (file.open(QIODevice::ReadOnly))
                files.insert(name, file.readAll());
        }
        return files;
    }
    QByteArray weights() const { return hub.files.value("model.safetensors"); }

    const LocalLanguageModelId model{LocalLanguageModelId::defaultModel};
    int listingRefusals = 0;
    test::TempDir models;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    test::LoopbackWhisperHub hub{model.hubRepository(), checkpoint()};
    const std::shared_ptr<LoopbackHttpServer::PacedBody> paced = std::make_shared<LoopbackHttpServer::PacedBody>();
    LocalLanguageModelManager manager{settings, [dir = models.path()] { return dir; },
        HuggingFaceSource{.hubBase = hub.url(), .requireHttps = false}, test::computerWithTheDefaultsMemory};
};

} // namespace

TEST(OnboardingModelDesktopTest, TheLanguageModelIsOfferedOnTheTestStepWithItsSizeAndMemoryAndTriedAgainAfterAFailure)
{
    if (!modelOfferDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (OnboardingModelDesktopTest.InAPrivateDesktop)";
    PacedLanguageModelHub served;
    served.listingRefusals = 1;
    const QByteArray weights = served.weights();
    ASSERT_GT(weights.size(), 4 * HuggingFaceFileDownloader::progressStepBytes);
    const QString name = served.model.displayName();
    const QString arrival = name + QStringLiteral(" is ready");
    StaticOnDeviceSpeechModelManager speech;
    ModelOfferDesktopFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start(speech, nullptr, &served.manager));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    // Not on the welcome step, which offers the speech model.
    ASSERT_TRUE(waitUntil([&] { return f.item("welcomeContinue"); }));
    EXPECT_FALSE(client.find("panel", "On-device language model: " + name));
    f.app->onboarding()->next();
    f.app->onboarding()->next();
    ASSERT_TRUE(waitUntil([&] { return f.item("languageModelOffer"); }));

    // On the test step, as a screen reader reads it: its name, its size and the memory it takes, and why.
    const std::optional<test::AccessibleNode> card = client.find("panel", "On-device language model: " + name);
    ASSERT_TRUE(card) << client.tree().toStdString();
    EXPECT_TRUE(card->description.startsWith(f.languageOffer().sizeText())) << card->description.toStdString();
    EXPECT_TRUE(card->description.contains("modes such as Email")) << card->description.toStdString();
    EXPECT_TRUE(f.languageOffer().sizeText().contains(" MB, takes ")) << f.languageOffer().sizeText().toStdString();
    f.screenshot(QStringLiteral("onboarding-language-model-offer"));

    // The keys: Tab from the test's field reaches Download, Return presses it; the hub refuses the first listing.
    QQuickItem* download = f.item("languageModelOfferDownload");
    ASSERT_NE(download, nullptr);
    const QPoint over = f.item("languageModelOfferText")->mapToGlobal(QPointF(4, 4)).toPoint();
    ASSERT_TRUE(x11MovePointer(over.x(), over.y()) && x11SetButtonDown(1, true) && x11SetButtonDown(1, false));
    ASSERT_TRUE(waitUntil([&] { return f.window->isActive(); }));
    QStringList visited;
    for (int presses = 0; presses < 24 && !download->hasActiveFocus(); ++presses) {
        ASSERT_TRUE(modelOfferPress("Tab"));
        test::handlePostedEvents();
        const QQuickItem* focused = f.window->activeFocusItem();
        visited << (focused ? focused->objectName() + "/" + focused->metaObject()->className() : "none");
    }
    ASSERT_TRUE(download->hasActiveFocus()) << "Tab reaches Download: " << visited.join(", ").toStdString();
    f.screenshot(QStringLiteral("onboarding-language-model-offer-focused"));
    ASSERT_TRUE(modelOfferPress("Return"));
    ASSERT_TRUE(waitUntil([&] { return f.languageOffer().phase() == "failed"; }));
    EXPECT_TRUE(f.languageOffer().failureMessage().contains("status 503"))
        << f.languageOffer().failureMessage().toStdString();
    // The card says why, and offers to try again.
    const auto cardSays = [&](const QString& text) {
        const std::optional<test::AccessibleNode> shown = client.find("panel", "On-device language model: " + name);
        return shown && shown->description == text;
    };
    ASSERT_TRUE(cardSays(f.languageOffer().statusText())) << client.tree().toStdString();
    // and shows all of it, however many lines the reason takes.
    EXPECT_FALSE(f.item("languageModelOfferText")->property("truncated").toBool());
    // The keyboard stayed on the card, whose buttons went and came back.
    const auto cardItem = [&f] {
        QQuickItem* loader = f.item("languageModelOffer");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    };
    ASSERT_NE(cardItem(), nullptr);
    EXPECT_TRUE(cardItem()->hasActiveFocus())
        << (f.window->activeFocusItem() ? f.window->activeFocusItem()->metaObject()->className() : "nothing focused");
    EXPECT_TRUE(f.languageOffer().statusText().startsWith(name + " could not be downloaded: "));
    f.screenshot(QStringLiteral("onboarding-language-model-failed"));

    // Tried again: under way, the card counts up as the manager reports.
    served.paced->send(weights.left(weights.size() / 2));
    ASSERT_TRUE(client.act("push button", "Try again")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const int percent = int(std::floor(served.manager.state(served.model).progress * 100));
        return percent >= 30
            && f.languageOffer().statusText() == QStringLiteral("Downloading %1… %2%").arg(name).arg(percent);
    })) << served.manager.state(served.model).message.toStdString();
    ASSERT_TRUE(client.find("progress bar", "Download of " + name));
    EXPECT_TRUE(client.matching("push button", "Download").isEmpty()) << "nothing to press while it runs";
    f.screenshot(QStringLiteral("onboarding-language-model-downloading"));

    // Back a step: a line under the header follows it there.
    f.app->onboarding()->goBack();
    ASSERT_TRUE(waitUntil([&] { return f.item("languageModelStatusText"); }));
    EXPECT_TRUE(f.item("languageModelStatusText")->property("text").toString().startsWith("Downloading " + name));
    f.app->onboarding()->next();
    ASSERT_TRUE(waitUntil([&] { return f.item("languageModelOffer"); }));
    EXPECT_EQ(f.item("languageModelStatusLine"), nullptr) << "the test step's card follows it";

    // The rest arrives: checked, installed, told once.
    served.paced->send(weights.mid(weights.size() / 2));
    served.paced->finish();
    ASSERT_TRUE(waitUntil([&] { return served.manager.isInstalled(served.model); }))
        << served.manager.state(served.model).message.toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.shown(arrival).size() == 1; })) << "told in a panel";
    const QUuid told = f.shown(arrival).first();
    ASSERT_TRUE(waitUntil([&] { return cardSays(name + " is ready on this computer."); }))
        << client.tree().toStdString();
    f.screenshot(QStringLiteral("onboarding-language-model-ready"));
    emit served.manager.changed();
    test::handlePostedEvents();
    for (const QUuid& id : f.shown(arrival))
        EXPECT_EQ(id, told) << "once";
}

TEST(OnboardingModelDesktopTest, NotNowTakesTheLanguageModelOfferAway)
{
    if (!modelOfferDesktopSession())
        GTEST_SKIP() << "runs in a desktop session of its own (OnboardingModelDesktopTest.InAPrivateDesktop)";
    PacedLanguageModelHub served;
    StaticOnDeviceSpeechModelManager speech;
    ModelOfferDesktopFixture f;
    ASSERT_NO_FATAL_FAILURE(f.start(speech, nullptr, &served.manager));
    f.app->onboarding()->next();
    f.app->onboarding()->next();
    ASSERT_TRUE(waitUntil([&] { return f.item("languageModelOffer"); }));
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(client.act("push button", "Not now")) << client.tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !f.item("languageModelOffer"); }));
    EXPECT_TRUE(client.matching("push button", "Download").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return f.item("demoField") && f.item("demoField")->hasActiveFocus(); }))
        << "the keyboard back on the test's field";
    EXPECT_EQ(f.languageOffer().phase(), "declined");
    EXPECT_EQ(served.manager.state(served.model), LocalModelInstallState::notInstalled());
    EXPECT_TRUE(served.hub.server.requests().isEmpty()) << "nothing asked of the hub";
}
