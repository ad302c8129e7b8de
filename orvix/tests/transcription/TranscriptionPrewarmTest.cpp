/*
 * Checks which on-device model the TranscriptionService warms up, when a warm-up is skipped, which
 * preparation it shows, and how audio is made ready for a direct upload. The tests work on a
 * TranscriptionServiceFixture whose clock, f.now, moves only when a test sets it, so ages such as
 * 299 and 300 seconds are exact. Warm-ups are either counted by the fixture or held open by
 * HeldWarmUps, which lets a test look at the service while one is running. The audio tests write
 * real files and point TMPDIR at an empty folder where leftovers would show.
 */
#include "transcription/TranscriptionServiceFixture.h"

#include "AwaitWithin.h"
#include "settings/SettingsKeys.h"

#include <QCoroFuture>
#include <QDir>
#include <QProcess>
#include <QPromise>

#include <gtest/gtest.h>

using namespace orvix;
using test::TranscriptionServiceFixture;

namespace {

// A batch engine whose warm-ups wait until the test finishes them, with an outcome each.
struct HeldWarmUps {
    // One promise for each warm-up that has begun and not been let go, so its size tells how many
    // the service has started since the last finishAll.
    QList<std::shared_ptr<QPromise<void>>> pending;
    // Taken from the front, one for each warm-up that ends. While the list is empty, warm-ups
    // succeed.
    QList<std::exception_ptr> failures;

    // A QCoro task runs at once up to its first wait, so the promise is already in the list when
    // the service's call returns. That is why the tests can check the size of pending without
    // waiting.
    QCoro::Task<void> warmUp()
    {
        // Shared between the list and this coroutine, so it survives the list being cleared while
        // the coroutine has yet to go on.
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        pending.append(gate);
        QFuture<void> done = gate->future();
        co_await done;
        if (!failures.isEmpty())
            std::rethrow_exception(failures.takeFirst());
    }
    void finishAll()
    {
        // The list is read as const so that the loop does not detach it. The coroutines may go on
        // only once the event loop runs, so the tests wait for the service after calling this.
        for (const auto& gate : std::as_const(pending))
            gate->finish();
        pending.clear();
    }
};

// A configuration for the built-in English engine, set as the default model where a test wants a
// mode without a local model of its own to end up with one.
ModelConfig prewarmLocalConfig()
{
    ModelConfig config;
    config.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
    config.providerId = QStringLiteral("local");
    config.accessTypeRaw = QStringLiteral("local");
    return config;
}

} // namespace

// Follows one question, which model to warm, through its answers: none without an installed model,
// the mode's own, the default's for a mode that names no local model, and none again when the
// mode's own is missing.
TEST(TranscriptionPrewarmTest, TheModeOrTheDefaultNamesTheModelAndOnlyAnInstalledOneIsWarmed)
{
    TranscriptionServiceFixture f;
    EXPECT_FALSE(f.service->localModelIdForPrewarm(nullptr));
    EXPECT_FALSE(f.service->localModelIdForPrewarm(f.localMode())) << "not installed";
    f.installEnglishModel();
    EXPECT_EQ(f.service->localModelIdForPrewarm(f.localMode()), LocalTranscriptionModelId::pocketSphinxEnglish);

    // The English model is installed by now, yet this mode gets none: being installed is not
    // enough, a mode or the default has to lead to it. Setting the default on the next lines
    // changes the answer for the same mode.
    const std::shared_ptr<TranscriptionMode> direct = f.mode(QStringLiteral("direct"));
    EXPECT_FALSE(f.service->localModelIdForPrewarm(direct));
    f.settings.setValue(SettingsKeys::defaultSTTModelConfig, std::optional<ModelConfig>(prewarmLocalConfig()));
    EXPECT_EQ(f.service->localModelIdForPrewarm(direct), LocalTranscriptionModelId::pocketSphinxEnglish);

    // A mode naming a model that is not installed is never replaced by the default.
    const std::shared_ptr<TranscriptionMode> multilingual = f.mode(QStringLiteral("local"),
        LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBase).rawValue(), QStringLiteral("local"));
    EXPECT_FALSE(f.service->localModelIdForPrewarm(multilingual));
}

// Without a backend the default mode is served by the best on-device model installed: the default for the
// user's language, then another Whisper model, the built-in engine last.
TEST(TranscriptionPrewarmTest, WithoutABackendTheBestInstalledOnDeviceModelServesTheDefaultMode)
{
    using Id = LocalTranscriptionModelId;
    const struct {
        const char* name;
        QList<Id::Value> installed;
        // Where no language is set and detection is off, the English models are the ones
        // preferred, as the cases with an empty language show.
        std::optional<QString> language;
        bool autoDetect;
        // Empty when there is no model to serve the mode, which is so only with nothing installed.
        std::optional<Id::Value> expected;
    } cases[] = {
        {"nothing installed", {}, std::nullopt, false, std::nullopt},
        {"the built-in engine only", {Id::pocketSphinxEnglish}, std::nullopt, false, Id::pocketSphinxEnglish},
        {"English default over the built-in engine", {Id::pocketSphinxEnglish, Id::whisperBaseEnglish}, std::nullopt,
            false, Id::whisperBaseEnglish},
        {"English default over the multilingual one", {Id::whisperBase, Id::whisperBaseEnglish}, QStringLiteral("en"),
            false, Id::whisperBaseEnglish},
        {"German asks for the multilingual one", {Id::whisperBase, Id::whisperBaseEnglish}, QStringLiteral("de"), false,
            Id::whisperBase},
        {"detection asks for the multilingual one", {Id::whisperBaseEnglish, Id::whisperTiny}, std::nullopt, true,
            Id::whisperTiny},
        {"an English-only model still serves German", {Id::pocketSphinxEnglish, Id::whisperTinyEnglish},
            QStringLiteral("de"), false, Id::whisperTinyEnglish},
        {"any fetched Whisper model over the built-in engine", {Id::pocketSphinxEnglish, Id::whisperSmall},
            std::nullopt, false, Id::whisperSmall},
    };
    // A new fixture for each case, so models installed for one case do not count in the next.
    for (const auto& c : cases) {
        TranscriptionServiceFixture f;
        // The models are only recorded as installed; no files are needed because nothing is
        // transcribed here.
        for (const Id::Value id : c.installed)
            f.localModels.update({id, Id(id).displayName(), LocalModelInstallState::installed(), std::nullopt, f.now});
        f.settings.setValue(SettingsKeys::transcriptionLanguage, c.language);
        f.settings.setValue(SettingsKeys::autoDetectLanguage, c.autoDetect);
        // No mode is passed, so the service has to answer for the default. For German with only
        // PocketSphinx and the English Whisper Tiny it gives the latter: no model fits the
        // language, and a Whisper model still goes before the built-in engine.
        const std::optional<Id> chosen = f.service->localModelIdForPrewarm(nullptr);
        EXPECT_EQ(chosen, c.expected ? std::optional<Id>(*c.expected) : std::nullopt) << c.name;
    }
}

// Walks one model through a running, a fresh, an expired and a failed warm-up. The general request
// and the batch request are mixed on purpose, as both have to respect the same date.
TEST(TranscriptionPrewarmTest, AWarmModelIsSkippedForLessThanFiveMinutesAndARunningWarmUpIsNotRepeated)
{
    TranscriptionServiceFixture f;
    HeldWarmUps engine;
    // The fixture's service is destroyed before its successor is built. With the assignment alone,
    // the new one would be constructed while the old one still used the same settings and context.
    f.service.reset();
    // Differs from the fixture in its warm-ups: the batch one is held by the engine above and
    // there is none for streaming. The clock reads f.now at each call, so changing that value is
    // enough to let time pass.
    f.service = std::make_unique<TranscriptionService>(TranscriptionService::Collaborators{
        .settings = f.settings,
        .context = f.context,
        .vocabulary = f.vocabulary,
        .directTranscription = f.direct,
        .postProcessing = f.postProcessing,
        .localEngine = f.engine,
        .localModels = f.localModels,
        .batchPrewarm = [&engine](LocalTranscriptionModelId) { return engine.warmUp(); },
        .streamingPrewarm = {},
        .showError = {},
        .apiBaseURL = {},
        .clock = [&f] { return f.now; },
        .hardware = {true, false},
    });
    f.installEnglishModel();
    const std::shared_ptr<TranscriptionMode> mode = f.localMode();

    f.service->prewarmLocalModelIfNeeded(mode, QStringLiteral("app-launch"));
    ASSERT_EQ(engine.pending.size(), 1);
    ASSERT_TRUE(f.service->localModelRuntimeState());
    EXPECT_EQ(f.service->localModelRuntimeState()->phase, LocalModelRuntimePhase::batchPrewarm);
    EXPECT_EQ(f.service->localModelRuntimeState()->reason, "app-launch");
    // Time passes while the first warm-up is still held, so it is the running task and not a
    // recent date that stops the second request.
    f.now = f.now.addSecs(10);
    f.service->prewarmLocalModelIfNeeded(mode, QStringLiteral("app-active"));
    EXPECT_EQ(engine.pending.size(), 1) << "one warm-up at a time";

    engine.finishAll();
    ASSERT_TRUE(test::waitUntil([&] { return !f.service->isLocalPrewarmRunning(); }));
    EXPECT_FALSE(f.service->localModelRuntimeState());
    // The clock has not moved since the warm-up ended, so this is the moment from which its age is
    // counted.
    const QDateTime warmedAt = f.now;

    // One second short of five minutes the model still counts as warm; at exactly 300 seconds,
    // below, it is warmed again.
    f.now = warmedAt.addSecs(299);
    f.service->prewarmLocalBatchModelIfNeeded(mode, QStringLiteral("dictation-start-local-streaming-batch"));
    EXPECT_TRUE(engine.pending.isEmpty()) << "still warm";

    f.now = warmedAt.addSecs(300);
    // Queued before the warm-up is let go, since the engine looks for a failure only when it
    // resumes.
    engine.failures.append(std::make_exception_ptr(TranscriptionError::timeout()));
    f.service->prewarmLocalBatchModelIfNeeded(mode, QStringLiteral("dictation-start"));
    ASSERT_EQ(engine.pending.size(), 1);
    f.service->prewarmLocalBatchModelIfNeeded(mode, QStringLiteral("dictation-start"));
    EXPECT_EQ(engine.pending.size(), 1);
    engine.finishAll();
    ASSERT_TRUE(test::waitUntil([&] { return !f.service->isLocalBatchPrewarmRunning(); }));
    // A failure clears the shown state just as a success does, so no preparation stays on display.
    EXPECT_FALSE(f.service->localModelRuntimeState());

    // The failed warm-up wrote no date, so the next request tries again.
    f.service->prewarmLocalBatchModelIfNeeded(mode, QStringLiteral("dictation-start"));
    EXPECT_EQ(engine.pending.size(), 1);
    // The last warm-up is let go too. The engine is destroyed before the fixture, and no coroutine
    // may still be waiting on it then.
    engine.finishAll();
    ASSERT_TRUE(test::waitUntil([&] { return !f.service->isLocalBatchPrewarmRunning(); }));
}

// The live engine is a second recogniser: a mode that does not stream never reads it, so only a streaming mode's
// warm-up loads it, and a warm-up for another mode before leaves it to that one.
TEST(TranscriptionPrewarmTest, OnlyAModeThatStreamsWarmsTheLiveEngine)
{
    TranscriptionServiceFixture f;
    f.installEnglishModel();
    // Starts a warm-up and waits until the service has none running, so the counts read afterwards
    // are final. It gives false when the wait runs out.
    const auto warmed = [&f](const std::shared_ptr<TranscriptionMode>& mode, const char* reason) {
        f.service->prewarmLocalModelIfNeeded(mode, QString::fromLatin1(reason));
        return test::waitUntil([&f] { return !f.service->isLocalPrewarmRunning(); });
    };
    const std::shared_ptr<TranscriptionMode> dictation = f.localMode();
    ASSERT_TRUE(warmed(dictation, "app-launch"));
    EXPECT_EQ(f.batchWarmups.size(), 1);
    EXPECT_TRUE(f.streamingWarmups.isEmpty()) << "a dictation that does not stream";
    ASSERT_TRUE(warmed(nullptr, "app-active"));
    EXPECT_TRUE(f.streamingWarmups.isEmpty()) << "no mode: the default's, which does not stream";

    const std::shared_ptr<TranscriptionMode> live = f.localMode();
    live->setEnableStreaming(true);
    // The clock has not moved since the first warm-up, so the batch model is skipped while the
    // live engine, which has not been warmed yet, is loaded. The two are therefore dated
    // separately.
    ASSERT_TRUE(warmed(live, "mode-change"));
    EXPECT_EQ(f.streamingWarmups, QList<LocalTranscriptionModelId>{LocalTranscriptionModelId::pocketSphinxEnglish});
    EXPECT_EQ(f.batchWarmups.size(), 1) << "the batch model is still warm";
    f.now = f.now.addSecs(10);
    ASSERT_TRUE(warmed(live, "app-active"));
    EXPECT_EQ(f.streamingWarmups.size(), 1) << "both still warm";
}

// Each begin call returns an id by which the preparation is later updated, failed or finished. The
// service shows one of them at a time, and the test follows which one as they come and go.
TEST(TranscriptionPrewarmTest, AStartingLiveSessionOutranksWarmUpsAndOtherwiseTheOldestShows)
{
    TranscriptionServiceFixture f;
    const QUuid warmUp = f.service->beginLocalModelRuntimePreparation(LocalTranscriptionModelId::pocketSphinxEnglish,
        LocalModelRuntimePhase::batchPrewarm, QStringLiteral("app-launch"));
    // A second between the starts gives each preparation its own time, so that "the oldest" has
    // one answer.
    f.now = f.now.addSecs(1);
    const QUuid later = f.service->beginLocalModelRuntimePreparation(
        LocalTranscriptionModelId::whisperBase, LocalModelRuntimePhase::streamingPrewarm, QStringLiteral("x"));
    EXPECT_EQ(f.service->localModelRuntimeState()->id, warmUp);
    f.now = f.now.addSecs(1);
    const QUuid live = f.service->beginLocalModelRuntimePreparation(LocalTranscriptionModelId::pocketSphinxEnglish,
        LocalModelRuntimePhase::streamingStartup, QStringLiteral("recording-start"));
    // The newest of the three is shown, because a streaming startup goes before warm-ups whatever
    // their age.
    EXPECT_EQ(f.service->localModelRuntimeState()->id, live);

    f.service->failLocalModelRuntimePreparation(live, QStringLiteral("no engine"));
    EXPECT_EQ(f.service->localModelRuntimeState()->id, warmUp);
    f.service->finishLocalModelRuntimePreparation(live); // already gone: nothing happens
    // The rank follows the present phase and not the one a preparation began with: moved to
    // streaming startup, the younger one overtakes the older warm-up.
    f.service->updateLocalModelRuntimePreparation(later, LocalModelRuntimePhase::streamingStartup);
    EXPECT_EQ(f.service->localModelRuntimeState()->id, later);
    f.service->finishLocalModelRuntimePreparation(later);
    f.service->finishLocalModelRuntimePreparation(warmUp);
    EXPECT_FALSE(f.service->localModelRuntimeState());
}

TEST(TranscriptionAudioPreparationTest, OnlyOpenAIUploadsOverTwentyFiveMebibytesAreCompressed)
{
    TranscriptionServiceFixture f;
    // 25 × 1024 × 1024 bytes. A file of exactly this size still goes up unchanged; one byte more
    // is too much.
    const qint64 limit = 26214400;
    // Resizing gives a file of the exact length without writing any sound, which is enough where
    // only the size is looked at and also serves as input that cannot be encoded.
    const auto fileOf = [&f](const QString& name, qint64 size) {
        QFile file(f.dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.resize(size);
        return file.fileName();
    };
    const QString atLimit = fileOf("limit.wav", limit);
    const QString overLimit = fileOf("over.wav", limit + 1);
    // Compressed copies go to the temporary folder; this test's folder stands in for it.
    const QByteArray previousTemp = qgetenv("TMPDIR");
    test::TempDir temporary;
    qputenv("TMPDIR", temporary.path().toUtf8());

    using Prepared = TranscriptionService::PreparedDirectAudioInput;
    // The original path with no cleanup path means that nothing was made and there is nothing to
    // delete afterwards.
    EXPECT_EQ(
        test::awaitWithin(f.service->prepareAudioForDirectTranscription(atLimit, AIProvider::Configurable::openai)),
        (Prepared{atLimit, std::nullopt}));
    for (const AIProvider::Configurable other :
        {AIProvider::Configurable::deepgram, AIProvider::Configurable::elevenlabs, AIProvider::Configurable::groq})
        EXPECT_EQ(test::awaitWithin(f.service->prepareAudioForDirectTranscription(overLimit, other)),
            (Prepared{overLimit, std::nullopt}));
    // Bytes that are no audio cannot be compressed: the original goes, and nothing is left behind.
    EXPECT_EQ(
        test::awaitWithin(f.service->prepareAudioForDirectTranscription(overLimit, AIProvider::Configurable::openai)),
        (Prepared{overLimit, std::nullopt}));
    EXPECT_TRUE(QDir(temporary.path()).isEmpty());

    const QString speech = f.dir.filePath("long.wav");
    QFile long_(speech);
    ASSERT_TRUE(long_.open(QIODevice::WriteOnly));
    // At two bytes a sample this comes to 26214600 bytes of sound, 200 over the limit before the
    // header is counted, so compression is just needed.
    long_.write(test::generatedWav(int(limit / 2) + 100));
    // Closing writes out what is still buffered, so the encoder reads the whole file.
    long_.close();
    const Prepared compressed
        = test::awaitWithin(f.service->prepareAudioForDirectTranscription(speech, AIProvider::Configurable::openai),
            std::chrono::minutes(2));
    qputenv("TMPDIR", previousTemp);
    // A cleanup path is set only when a copy was made. It has to be the same file as the one to
    // upload, so that the caller's cleanUp removes the copy and not the user's recording.
    ASSERT_TRUE(compressed.cleanupPath);
    EXPECT_EQ(compressed.audioPath, *compressed.cleanupPath);
    EXPECT_TRUE(compressed.audioPath.startsWith(temporary.path()));
    EXPECT_TRUE(compressed.audioPath.endsWith(".m4a"));
    // A quarter of the limit, 6553600 bytes, shows that the sound was really encoded and not just
    // put in another container.
    EXPECT_LT(QFileInfo(compressed.audioPath).size(), limit / 4);
    TranscriptionService::cleanUp(compressed);
    EXPECT_TRUE(QDir(temporary.path()).isEmpty());
}

// Calls the encoder step directly, because the preparation above falls back to the original file
// when compression fails and would hide the error.
TEST(TranscriptionAudioPreparationTest, AFileWithoutAudioIsRefusedByTheEncoder)
{
    test::TempDir dir;
    const QString silentVideo = dir.filePath("picture.mp4");
    QProcess encoder;
    // ffmpeg draws one second of black picture by itself, so the file is a valid video that has no
    // sound track.
    encoder.start(QStringLiteral("ffmpeg"),
        {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=16x16:d=1", "-c:v", "mpeg4",
            silentVideo});
    // The wait gives false when the program did not start or took too long; the exit code is
    // looked at only after that.
    ASSERT_TRUE(encoder.waitForFinished(int(test::hangGuard.count())) && encoder.exitCode() == 0);
    try {
        test::awaitWithin(TranscriptionService::transcodeAudioToM4A(silentVideo));
        ADD_FAILURE() << "a video without sound was compressed";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.text(), "Audio file contains no audio tracks");
    }
}
