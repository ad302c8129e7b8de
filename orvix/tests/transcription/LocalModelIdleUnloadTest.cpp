#include "FakePlatform.h"
#include "dictation/DelayScheduler.h"
#include "routing/ScriptedPostProcessingLLM.h"
#include "settings/SettingsKeys.h"
#include "tests/FakeProviderKeys.h"
#include "transcription/TranscriptionServices.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <semaphore>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::waitUntil;

namespace {

// The transcription's assembly over the fakes, its idle unload timed by hand, the built-in English model
// installed and chosen as the default.
struct IdleUnloadFixture {
    test::FakePlatform fakes;
    test::FakeProviderKeys keys;
    test::ScriptedPostProcessingLLM router;
    ManualDelayScheduler scheduler;
    std::unique_ptr<TranscriptionServices> transcription;
    const LocalTranscriptionModelId english = LocalTranscriptionModelId::pocketSphinxEnglish;

    IdleUnloadFixture()
    {
        fakes.localModels.update({english, QStringLiteral("PocketSphinx"), LocalModelInstallState::installed(),
            std::nullopt, QDateTime::currentDateTimeUtc()});
        fakes.settings.setValue(SettingsKeys::defaultSTTModelConfig,
            std::optional<ModelConfig>(ModelConfig(
                LocalTranscriptionModelId(english).rawValue(), QStringLiteral("local"), ModelAccessType::local)));
        transcription = std::make_unique<TranscriptionServices>(
            fakes.platform(), keys, router, scheduler, [](const QString&, const QString&) {}, QString());
    }
    OnDeviceTranscriptionService& recognizer() { return transcription->batchRecognizer; }
    bool loaded() { return !recognizer().loadedModels().isEmpty(); }
    // What the application does at launch and when a dictation starts, up to the warm-up's end.
    void warm(const QString& reason)
    {
        transcription->service.prewarmLocalModelIfNeeded(nullptr, reason);
        ASSERT_TRUE(waitUntil([&] { return !transcription->service.isLocalPrewarmRunning(); }));
    }
    // Whether the last models loaded are gone, once the event loop has deleted what it was left to delete (the
    // watchers of finished background work, which hold its result).
    bool modelsReleased()
    {
        return waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return fakes.speechEngines.lastLoaded.expired();
        });
    }
    void recognizeSecond()
    {
        test::awaitWithin(recognizer().transcribe(QList<float>(16000, 0.0f), 16000, english, false));
    }
};

} // namespace

TEST(LocalModelIdleUnloadTest, ModelsLeaveMemoryAfterTheIdleTimeAndTheDictationsStartLoadsThemAgain)
{
    IdleUnloadFixture f;
    ASSERT_EQ(f.fakes.settings.value(SettingsKeys::localModelIdleUnloadMinutes), 15) << "the default";
    ASSERT_NO_FATAL_FAILURE(f.warm(QStringLiteral("app-launch")));
    ASSERT_EQ(f.fakes.speechEngines.loads, 1);
    ASSERT_TRUE(f.loaded());

    // Each recognition starts the wait again.
    f.scheduler.advance(14min);
    EXPECT_TRUE(f.loaded());
    f.recognizeSecond();
    f.scheduler.advance(14min);
    EXPECT_TRUE(f.loaded()) << "28 minutes after the load, 14 after the recognition";
    f.scheduler.advance(1min);
    EXPECT_FALSE(f.loaded());
    // The thread pool lets go of its last copy once its work is deleted.
    EXPECT_TRUE(f.modelsReleased()) << "nothing holds the models any more";

    // Pressing the shortcut warms the model the dictation will use: loaded again, however recently it was warmed.
    ASSERT_NO_FATAL_FAILURE(f.warm(QStringLiteral("dictation-start")));
    EXPECT_EQ(f.fakes.speechEngines.loads, 2);
    EXPECT_TRUE(f.loaded());
    f.recognizeSecond();
    EXPECT_EQ(f.fakes.speechEngines.loads, 2) << "the recognition after the release finds it loaded";

    // A recognition still running when the time is up keeps the models; its end starts the wait again.
    std::binary_semaphore release(0);
    std::atomic<bool> entered = false;
    f.fakes.speechEngines.recognizeHook = [&] {
        entered = true;
        release.acquire();
    };
    QCoro::Task<DirectTranscriptionResult> running
        = f.recognizer().transcribe(QList<float>(16000, 0.0f), 16000, f.english, false);
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    f.scheduler.advance(15min);
    EXPECT_TRUE(f.loaded()) << "in use";
    release.release();
    test::awaitWithin(std::move(running));
    f.fakes.speechEngines.recognizeHook = {};
    f.scheduler.advance(14min);
    EXPECT_TRUE(f.loaded());
    f.scheduler.advance(1min);
    EXPECT_FALSE(f.loaded());
    EXPECT_TRUE(f.modelsReleased());
}

TEST(LocalModelIdleUnloadTest, NeverKeepsTheModelsAndANewChoiceCountsFromWhenItIsMade)
{
    IdleUnloadFixture f;
    f.fakes.settings.setValue(SettingsKeys::localModelIdleUnloadMinutes, qint64(0));
    ASSERT_NO_FATAL_FAILURE(f.warm(QStringLiteral("app-launch")));
    f.scheduler.advance(24h);
    EXPECT_TRUE(f.loaded()) << "never";

    f.scheduler.advance(3min);
    f.fakes.settings.setValue(SettingsKeys::localModelIdleUnloadMinutes, qint64(5));
    f.scheduler.advance(4min);
    EXPECT_TRUE(f.loaded());
    f.scheduler.advance(1min);
    EXPECT_FALSE(f.loaded());

    // Nothing loaded: a new choice has nothing to unload, and the next load counts with it.
    f.fakes.settings.setValue(SettingsKeys::localModelIdleUnloadMinutes, qint64(30));
    EXPECT_EQ(f.scheduler.pendingCount(), 0);
    ASSERT_NO_FATAL_FAILURE(f.warm(QStringLiteral("dictation-start")));
    f.scheduler.advance(29min);
    EXPECT_TRUE(f.loaded());
    f.scheduler.advance(1min);
    EXPECT_FALSE(f.loaded());
}

// A dictation recognised while it is recorded uses its model from the start: a recording longer than the idle
// time neither loses the model under it nor loads a second copy at its end; one dropped unfinished lets the models
// go a wait later.
TEST(LocalModelIdleUnloadTest, AnEarlyRecognitionKeepsItsModelLoadedUntilItEnds)
{
    IdleUnloadFixture f;
    ASSERT_NO_FATAL_FAILURE(f.warm(QStringLiteral("dictation-start")));
    ASSERT_EQ(f.fakes.speechEngines.loads, 1);
    f.fakes.speechEngines.setRecognition(QStringLiteral("dictation.wav"), {QStringLiteral("heard"), 0.9f, 1, 0, {}});

    std::shared_ptr<EarlyOnDeviceRecognition> early = f.recognizer().beginEarlyRecognition(f.english);
    ASSERT_TRUE(early);
    EXPECT_TRUE(f.recognizer().isInUse());
    f.scheduler.advance(40min);
    EXPECT_TRUE(f.loaded()) << "unloaded under a recording";
    const DirectTranscriptionResult result = test::awaitWithin(f.recognizer().transcribeHeard(
        QStringLiteral("/recordings/dictation.wav"), f.english, std::exchange(early, nullptr)));
    EXPECT_EQ(result.text, QStringLiteral("heard"));
    EXPECT_EQ(f.fakes.speechEngines.loads, 1) << "a second copy loaded at the release";
    ASSERT_TRUE(waitUntil([&] { return !f.recognizer().isInUse(); }));
    f.scheduler.advance(15min);
    EXPECT_FALSE(f.loaded());

    ASSERT_NO_FATAL_FAILURE(f.warm(QStringLiteral("dictation-start")));
    early = f.recognizer().beginEarlyRecognition(f.english);
    ASSERT_TRUE(early);
    f.scheduler.advance(15min);
    EXPECT_TRUE(f.loaded());
    early->cancel(QStringLiteral("the dictation was cancelled"));
    early.reset();
    ASSERT_TRUE(waitUntil([&] { return !f.recognizer().isInUse(); }));
    f.scheduler.advance(15min);
    EXPECT_FALSE(f.loaded()) << "a wait after the recognition was dropped";
    EXPECT_TRUE(f.modelsReleased());
}
