#include "local/EarlyOnDeviceRecognition.h"
#include "local/OnDeviceTranscriptionService.h"
#include "local/PocketSphinxToolkit.h"

#include "FakeSpeechToolkit.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <semaphore>
#include <thread>

using namespace orvix;

namespace {

// Two spoken sentences over a faint fixed-seed noise floor, as 16 kHz samples.
QList<float> earlySpokenSamples(const test::TempDir& dir)
{
    const QString speech = dir.filePath("speech.wav");
    const QString noise = dir.filePath("noise.wav");
    const QString mixed = dir.filePath("mixed.wav");
    const QString text
        = test::spokenFixtureSentences().at(0) + QStringLiteral(". ") + test::spokenFixtureSentences().at(1);
    if (!test::runSpeechTool("espeak-ng", {"-v", "en-us", "-s", "140", "-w", speech, text})
        || !test::runSpeechTool(
            "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", noise, "synth", "8", "pinknoise", "vol", "0.01"})
        || !test::runSpeechTool("sox", {"-R", "-m", speech, noise, mixed, "trim", "0", "8"}))
        return {};
    return readAudioFileAs16kMono(mixed);
}

// The recogniser's word posteriors are not bit for bit the same from one recognition to the next within one
// process, even of the same samples on the same decoder along the same code (batch against batch included):
// they were seen to move in the fifth or sixth digit (2e-6 to 5e-5). Text and times are exact; confidences are
// compared to a ten-thousandth, which no change in what was decoded would stay within.
constexpr double earlyPosteriorDrift = 1e-4;

void expectSameRecognition(const OnDeviceRecognition& actual, const OnDeviceRecognition& expected)
{
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_NEAR(actual.confidence, expected.confidence, earlyPosteriorDrift);
    EXPECT_EQ(actual.duration, expected.duration);
    ASSERT_EQ(actual.tokenTimings.has_value(), expected.tokenTimings.has_value());
    if (!actual.tokenTimings)
        return;
    ASSERT_EQ(actual.tokenTimings->size(), expected.tokenTimings->size());
    for (qsizetype i = 0; i < actual.tokenTimings->size(); ++i) {
        const LocalStreamingTokenTiming& a = actual.tokenTimings->at(i);
        const LocalStreamingTokenTiming& e = expected.tokenTimings->at(i);
        EXPECT_EQ(a.token, e.token);
        EXPECT_EQ(a.startTime, e.startTime);
        EXPECT_EQ(a.endTime, e.endTime);
        EXPECT_NEAR(a.confidence, e.confidence, earlyPosteriorDrift);
    }
}

// Runs `work` on a thread of its own and says whether it ended within the hang guard; a decoder that never
// came back would leave it waiting.
bool endsWithinHangGuard(std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return ended.wait_for(test::hangGuard) == std::future_status::ready;
}

QByteArray earlyPcm(const QList<qint16>& samples)
{
    QByteArray bytes;
    for (const qint16 value : samples) {
        bytes.append(char(value & 0xff));
        bytes.append(char((value >> 8) & 0xff));
    }
    return bytes;
}

// Recognitions of either kind, told apart by their text; the incremental one keeps what it was fed.
struct EarlyFakeLog {
    std::mutex mutex;
    qsizetype appended = 0;
    int finished = 0;
    int cancelled = 0;
    QList<OnDeviceRecognitionOptions> begun;
    QList<OnDeviceRecognitionOptions> decoded; // the files'
};

class EarlyFakeRecognition : public OnDeviceIncrementalRecognition {
public:
    explicit EarlyFakeRecognition(std::shared_ptr<EarlyFakeLog> log) : m_log(std::move(log)) { }
    void append(const float*, qsizetype count) override
    {
        std::lock_guard lock(m_log->mutex);
        m_log->appended += count;
    }
    OnDeviceRecognition finish() override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->finished;
        return {QStringLiteral("heard early"), 0.9f, double(m_log->appended) / 16000, 0, std::nullopt};
    }
    void cancel() override
    {
        std::lock_guard lock(m_log->mutex);
        ++m_log->cancelled;
    }

private:
    std::shared_ptr<EarlyFakeLog> m_log;
};

class EarlyFakeToolkit : public test::FakeSpeechToolkit {
public:
    struct Models : OnDeviceSpeechModels {
        std::shared_ptr<EarlyFakeLog> log;
        OnDeviceRecognition recognize(
            const QList<float>& samples, const OnDeviceRecognitionOptions& options = {}) override
        {
            {
                std::lock_guard lock(log->mutex);
                log->decoded.append(options);
            }
            return {QStringLiteral("decoded file"), 0.8f, double(samples.size()) / 16000, 0, std::nullopt};
        }
        std::unique_ptr<OnDeviceIncrementalRecognition> beginRecognition(
            const OnDeviceRecognitionOptions& options = {}) override
        {
            {
                std::lock_guard lock(log->mutex);
                log->begun.append(options);
            }
            return std::make_unique<EarlyFakeRecognition>(log);
        }
    };
    std::shared_ptr<EarlyFakeLog> log = std::make_shared<EarlyFakeLog>();
    std::shared_ptr<OnDeviceSpeechModels> loadModels(LocalTranscriptionModelId, const QString&) override
    {
        auto models = std::make_shared<Models>();
        models->log = log;
        return models;
    }
    QList<float> readAudio(const QString& path) const override { return readAudioFileAs16kMono(path); }
};

} // namespace

TEST(EarlyOnDeviceRecognitionTest, RecognitionFedInChunksIsTheBatchRecognitionOfTheSameSamples)
{
    test::TempDir dir;
    const QList<float> samples = earlySpokenSamples(dir);
    ASSERT_FALSE(samples.isEmpty()) << "espeak-ng or sox failed";
    PocketSphinxToolkit toolkit;
    ASSERT_TRUE(toolkit.hasModelFiles(LocalTranscriptionModelId::pocketSphinxEnglish, dir.path()));
    const std::shared_ptr<OnDeviceSpeechModels> models
        = toolkit.loadModels(LocalTranscriptionModelId::pocketSphinxEnglish, dir.path());

    const OnDeviceRecognition batch = models->recognize(samples);
    ASSERT_FALSE(batch.text.isEmpty());
    // Pieces smaller than, equal to and larger than the decoder's tenth of a second, never aligned with it.
    const qsizetype pieces[] = {1, 1600, 777, 4003, 160, 1599};
    std::unique_ptr<OnDeviceIncrementalRecognition> incremental = models->beginRecognition();
    ASSERT_TRUE(incremental);
    qsizetype at = 0;
    for (int i = 0; at < samples.size(); ++i) {
        const qsizetype count = std::min(pieces[i % std::size(pieces)], samples.size() - at);
        incremental->append(samples.constData() + at, count);
        at += count;
    }
    expectSameRecognition(incremental->finish(), batch);
    // The decoder came back in a state that recognises the same audio the same way again.
    expectSameRecognition(models->recognize(samples), batch);
}

TEST(EarlyOnDeviceRecognitionTest, CancelledAndAbandonedRecognitionsGiveTheirDecodersBack)
{
    test::TempDir dir;
    PocketSphinxToolkit toolkit;
    const std::shared_ptr<OnDeviceSpeechModels> models
        = toolkit.loadModels(LocalTranscriptionModelId::pocketSphinxEnglish, dir.path());
    const QList<float> second(16000, 0.0f);
    const QByteArray silence = earlyPcm(QList<qint16>(1600, 0));

    const bool ended = endsWithinHangGuard([&] {
        std::unique_ptr<OnDeviceIncrementalRecognition> cancelled = models->beginRecognition();
        cancelled->append(second.constData(), 800);
        cancelled->cancel();
        std::unique_ptr<OnDeviceIncrementalRecognition> abandoned = models->beginRecognition();
        abandoned->append(second.constData(), second.size());
        abandoned.reset();
        {
            // An early recognition dropped while it is fed, and one cancelled before its end.
            EarlyOnDeviceRecognition dropped([&] { return models->beginRecognition(); });
            dropped.append(silence, 16000);
        }
        {
            EarlyOnDeviceRecognition early([&] { return models->beginRecognition(); });
            early.append(silence, 16000);
            early.cancel(QStringLiteral("the dictation was cancelled"));
            EXPECT_FALSE(early.finishIfHeard(second).recognition);
        }
        // The pool of two serves one recognition held open and a third recognition beside it.
        std::unique_ptr<OnDeviceIncrementalRecognition> held = models->beginRecognition();
        held->append(second.constData(), second.size());
        models->recognize(second);
        held->finish();
    });
    EXPECT_TRUE(ended) << "a decoder was not given back";
}

// The saved file decides: only the very samples it heard let the early recognition's result stand.
TEST(EarlyOnDeviceRecognitionTest, TheEarlyResultIsAdoptedOnlyWhenItHeardExactlyTheSavedSamples)
{
    enum class Heard { same, oneMore, oneDifferent, cancelled };
    struct Case {
        Heard heard;
        QString text;
        // The frames' end taken at once, as the stop does, before the feed's wake-up: nothing lost or heard twice.
        bool takenAtOnce = false;
    };
    const Case cases[]
        = {{Heard::same, QStringLiteral("heard early")}, {Heard::oneMore, QStringLiteral("decoded file")},
            {Heard::oneDifferent, QStringLiteral("decoded file")}, {Heard::cancelled, QStringLiteral("decoded file")},
            {Heard::same, QStringLiteral("heard early"), true}, {Heard::oneMore, QStringLiteral("decoded file"), true}};
    const OnDeviceRecognitionOptions told{{QStringLiteral("Thorlakson")}, QStringLiteral("en"), {}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.heard) + (c.takenAtOnce ? 10 : 0));
        test::TempDir dir;
        const QString file = dir.filePath("dictation.wav");
        ASSERT_TRUE(test::runSpeechTool("sox",
            {"-R", "-n", "-r", "16000", "-c", "1", "-b", "16", file, "synth", "1.5", "pinknoise", "vol", "0.3"}));
        QList<qint16> saved;
        for (const float sample : readAudioFileAs16kMono(file))
            saved.append(qint16(std::lround(sample * 32768.0f)));
        ASSERT_EQ(saved.size(), 24000);
        QList<qint16> heard = saved;
        if (c.heard == Heard::oneMore)
            heard.append(0);
        if (c.heard == Heard::oneDifferent)
            heard[12345] = qint16(heard[12345] ^ 1);

        EarlyFakeToolkit toolkit;
        OnDeviceTranscriptionService service(
            toolkit, std::make_shared<LocalTranscriptTextProcessor>(), [path = dir.path()] { return path; },
            OnDeviceTranscriptionService::Hardware{true, false});
        test::await(service.prewarm(LocalTranscriptionModelId::pocketSphinxEnglish));
        std::shared_ptr<EarlyOnDeviceRecognition> early
            = service.beginEarlyRecognition(LocalTranscriptionModelId::pocketSphinxEnglish, told);
        ASSERT_TRUE(early);

        auto [stream, continuation] = AudioRecordingFrameStream::makeStream();
        auto frames = std::make_shared<AudioRecordingFrameStream>(std::move(stream));
        QCoro::Task<void> feeding = EarlyOnDeviceRecognition::feed(frames, early);
        for (qsizetype at = 0; at < heard.size(); at += 1000)
            continuation.yield({AudioRecordingFrameSource::microphone, earlyPcm(heard.mid(at, 1000)), 16000});
        if (c.heard == Heard::cancelled)
            early->cancel(QStringLiteral("the dictation was cancelled"));
        if (c.takenAtOnce)
            EXPECT_FALSE(early->takeEndedFrames(*frames)) << "the frames have not ended";
        continuation.finish();
        if (c.takenAtOnce)
            EXPECT_TRUE(early->takeEndedFrames(*frames));
        test::await(std::move(feeding));

        const DirectTranscriptionResult result = test::await(
            service.transcribeHeard(file, LocalTranscriptionModelId::pocketSphinxEnglish, std::move(early), told));
        EXPECT_EQ(result.text, c.text);
        std::lock_guard lock(toolkit.log->mutex);
        // It finishes as the audio ends, before the file's samples are known; a cancel before then ends it so.
        EXPECT_EQ(toolkit.log->finished, c.heard == Heard::cancelled ? 0 : 1);
        // Whatever became of it, its recognition ended exactly once.
        EXPECT_EQ(toolkit.log->finished + toolkit.log->cancelled, 1);
        // The early recognition and the file's alike were told the Vocabulary and the language.
        EXPECT_EQ(toolkit.log->begun, QList<OnDeviceRecognitionOptions>{told});
        ASSERT_FALSE(toolkit.log->decoded.isEmpty());
        EXPECT_EQ(toolkit.log->decoded.last(), c.heard == Heard::same ? OnDeviceRecognitionOptions{} : told)
            << "the prewarm's, or the file's";
    }
}

namespace {

// A decoder that holds each piece it is fed until it is let go.
class EarlyBlockingRecognition : public OnDeviceIncrementalRecognition {
public:
    EarlyBlockingRecognition(std::shared_ptr<std::binary_semaphore> entered, std::shared_ptr<std::binary_semaphore> go)
        : m_entered(std::move(entered))
        , m_go(std::move(go))
    {
    }
    void append(const float*, qsizetype) override
    {
        m_entered->release();
        m_go->acquire();
    }
    OnDeviceRecognition finish() override { return {}; }
    void cancel() override { }

private:
    std::shared_ptr<std::binary_semaphore> m_entered;
    std::shared_ptr<std::binary_semaphore> m_go;
};

} // namespace

// A recognition dropped in the middle of a decoding goes at once, but its thread decodes on: the quit waits for it,
// within its bound.
TEST(EarlyOnDeviceRecognitionTest, TheQuitWaitsForTheThreadOfARecognitionDroppedWhileItDecodes)
{
    auto entered = std::make_shared<std::binary_semaphore>(0);
    auto go = std::make_shared<std::binary_semaphore>(0);
    ASSERT_TRUE(EarlyOnDeviceRecognition::waitForThreads(test::hangGuard)) << "another test's thread never ended";
    {
        EarlyOnDeviceRecognition early(
            [entered, go] { return std::make_unique<EarlyBlockingRecognition>(entered, go); });
        early.append(earlyPcm(QList<qint16>(160, 0)), 16000);
        ASSERT_TRUE(entered->try_acquire_for(test::hangGuard));
    }
    EXPECT_FALSE(EarlyOnDeviceRecognition::waitForThreads(std::chrono::milliseconds(0))) << "still decoding";
    go->release();
    EXPECT_TRUE(EarlyOnDeviceRecognition::waitForThreads(test::hangGuard));
}

namespace {

// A decoder that decodes each piece it is fed step by step until it is interrupted, or until the test lets it
// go: without the interruption, its thread would decode on.
class EarlySteppingRecognition : public OnDeviceIncrementalRecognition {
public:
    struct Shared {
        std::binary_semaphore entered{0};
        // 0 while it decodes; then interruptedEvent or letGoEvent, whichever came first.
        std::atomic<int> event = 0;
        std::atomic<int> stoppedDecodings = 0;
    };
    explicit EarlySteppingRecognition(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { }
    void append(const float*, qsizetype) override
    {
        m_shared->entered.release();
        m_shared->event.wait(0);
        if (m_shared->event == interruptedEvent) {
            ++m_shared->stoppedDecodings;
            throw OnDeviceRecognitionCancelled();
        }
    }
    OnDeviceRecognition finish() override { return {}; }
    void cancel() override { }
    void interrupt() override { end(*m_shared, interruptedEvent); }
    static constexpr int interruptedEvent = 1;
    static constexpr int letGoEvent = 2;
    static void end(Shared& shared, int event)
    {
        int none = 0;
        shared.event.compare_exchange_strong(none, event);
        shared.event.notify_all();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace

// Dropping a recognition in the middle of a decoding, or the quit's cancelling every one, stops the decoding at
// once: the thread ends without the decoding running to its end.
TEST(EarlyOnDeviceRecognitionTest, ADecodingInProgressIsStoppedWhenItsRecognitionIsDroppedOrTheApplicationQuits)
{
    ASSERT_TRUE(EarlyOnDeviceRecognition::waitForThreads(test::hangGuard)) << "another test's thread never ended";
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "the quit" : "dropped");
        auto shared = std::make_shared<EarlySteppingRecognition::Shared>();
        auto early = std::make_shared<EarlyOnDeviceRecognition>(
            [shared] { return std::make_unique<EarlySteppingRecognition>(shared); });
        early->append(earlyPcm(QList<qint16>(160, 0)), 16000);
        ASSERT_TRUE(shared->entered.try_acquire_for(test::hangGuard));
        if (quit)
            EarlyOnDeviceRecognition::cancelAll(QStringLiteral("the application quit"));
        else
            early.reset();
        EXPECT_TRUE(EarlyOnDeviceRecognition::waitForThreads(test::hangGuard)) << "the decoding ran on";
        EXPECT_EQ(shared->stoppedDecodings, 1);
        if (early) {
            const EarlyOnDeviceRecognition::Outcome outcome = early->finishIfHeard(QList<float>(160, 0.0f));
            EXPECT_FALSE(outcome.recognition);
            EXPECT_EQ(outcome.reason, QStringLiteral("the application quit"));
        }
        EarlySteppingRecognition::end(*shared, EarlySteppingRecognition::letGoEvent);
        ASSERT_TRUE(EarlyOnDeviceRecognition::waitForThreads(test::hangGuard));
    }
}

namespace {

// A decoder whose work on a piece only prepares its finish (as a Whisper draft does) and goes on until it is told
// the finish is coming.
class EarlyDraftingRecognition : public OnDeviceIncrementalRecognition {
public:
    struct Shared {
        std::binary_semaphore entered{0};
        std::binary_semaphore told{0};
        std::atomic<bool> toldBeforeFinish{false};
        std::atomic<bool> heldUp{false}; // its work ran to the hang guard
        std::binary_semaphore finished{0};
    };
    explicit EarlyDraftingRecognition(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) { }
    void append(const float*, qsizetype) override
    {
        m_shared->entered.release();
        if (!m_shared->told.try_acquire_for(test::hangGuard))
            m_shared->heldUp = true;
    }
    OnDeviceRecognition finish() override
    {
        m_shared->finished.release();
        return {QStringLiteral("drafted"), 0.9f, 0.01, 0, std::nullopt};
    }
    void cancel() override { }
    void finishing() override
    {
        m_shared->toldBeforeFinish = true;
        m_shared->told.release();
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace

// The key let go while the decoder prepares its finish: it is told at once, so the finish does not wait behind
// that work, and the result is the finish's.
TEST(EarlyOnDeviceRecognitionTest, TheFinishIsAnnouncedSoThatWorkOnlyPreparingItStops)
{
    const auto shared = std::make_shared<EarlyDraftingRecognition::Shared>();
    EarlyOnDeviceRecognition early([shared] { return std::make_unique<EarlyDraftingRecognition>(shared); });
    early.append(earlyPcm(QList<qint16>(160, 0)), 16000);
    ASSERT_TRUE(shared->entered.try_acquire_for(test::hangGuard));
    early.endAudio();
    const EarlyOnDeviceRecognition::Outcome outcome = early.finishIfHeard(QList<float>(160, 0.0f));
    EXPECT_TRUE(shared->toldBeforeFinish);
    EXPECT_FALSE(shared->heldUp) << "the finish waited for the work to run its course";
    ASSERT_TRUE(outcome.recognition) << qPrintable(outcome.reason);
    EXPECT_EQ(outcome.recognition->text, QStringLiteral("drafted"));
}

// The recording is still being saved and read when the audio ends: the finish begins then, not once the file's
// samples arrive, and its result stands only when they are the samples it heard.
TEST(EarlyOnDeviceRecognitionTest, TheFinishBeginsAsTheAudioEndsAndStandsOnlyForTheSamplesHeard)
{
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same ? "the same samples saved" : "other samples saved");
        const auto shared = std::make_shared<EarlyDraftingRecognition::Shared>();
        EarlyOnDeviceRecognition early([shared] { return std::make_unique<EarlyDraftingRecognition>(shared); });
        early.append(earlyPcm(QList<qint16>(160, 0)), 16000);
        ASSERT_TRUE(shared->entered.try_acquire_for(test::hangGuard));
        early.endAudio();
        ASSERT_TRUE(shared->finished.try_acquire_for(test::hangGuard)) << "the finish waited for the saved samples";
        EXPECT_FALSE(shared->heldUp) << "the draft's work was not stopped at the audio's end";
        const EarlyOnDeviceRecognition::Outcome outcome = early.finishIfHeard(QList<float>(160, same ? 0.0f : 0.25f));
        if (same) {
            ASSERT_TRUE(outcome.recognition) << qPrintable(outcome.reason);
            EXPECT_EQ(outcome.recognition->text, QStringLiteral("drafted"));
        } else {
            EXPECT_FALSE(outcome.recognition);
            EXPECT_EQ(outcome.reason, QStringLiteral("the samples it heard differ from the file's"));
        }
    }
}
