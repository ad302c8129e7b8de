/*
 * Checks how LocalTranscriptionRoute takes a request from its first checks, through a limiter with
 * one permit, to the recogniser and back as an outcome or a Failure. The fake engine records each
 * call and can hold its answer until the test releases it, which lets two requests overlap in a
 * known order. The fixture adds a clock that only the test moves and a list of the panels shown.
 * With the engine holding, finishNext may be called only once a call has reached it.
 */
#include "local/LocalTranscriptionRoute.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QCoroFuture>
#include <QFile>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// An engine whose recognitions finish when the test says so, or fail with the error it was given.
class RouteFakeEngine : public LocalBatchTranscribing {
public:
    // The system path is empty for a plain transcription, which is how the tests tell the two
    // entry points apart.
    struct Call {
        QString path;
        QString systemPath;
        LocalTranscriptionModelId modelId;
        bool diarize = false;
        OnDeviceRecognitionOptions options{};
    };
    QList<Call> calls;
    // Read after the hold ends, so a test can set it while a recognition is waiting and make that
    // one fail.
    std::exception_ptr failure;
    bool holds = false;
    // Oldest first. Shared pointers, because a QPromise can only be moved and a QList needs items
    // it can copy.
    QList<std::shared_ptr<QPromise<bool>>> held;

    QCoro::Task<DirectTranscriptionResult> transcribe(
        QString path, LocalTranscriptionModelId modelId, bool diarize, OnDeviceRecognitionOptions options = {}) override
    {
        // Recorded before the answer's coroutine starts, so a held call is already visible in the
        // list.
        calls.append({path, {}, modelId, diarize, options});
        return answer(path);
    }
    QCoro::Task<DirectTranscriptionResult> transcribeMeetingRecording(QString microphone, QString system,
        LocalTranscriptionModelId modelId, bool diarize, OnDeviceRecognitionOptions options = {}) override
    {
        calls.append({microphone, system, modelId, diarize, options});
        return answer(microphone);
    }
    // Lets the oldest held recognition go on. The list must not be empty, as takeFirst requires an
    // item.
    void finishNext()
    {
        std::shared_ptr<QPromise<bool>> next = held.takeFirst();
        next->addResult(true);
        next->finish();
    }

private:
    // Takes the text by value, because the coroutine outlives the call that started it while it is
    // held.
    QCoro::Task<DirectTranscriptionResult> answer(QString text)
    {
        if (holds) {
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            held.append(promise);
            QFuture<bool> released = promise->future();
            co_await released;
        }
        if (failure)
            std::rethrow_exception(failure);
        // The recording's path serves as the transcript, so a test can tell which request a result
        // belongs to.
        co_return DirectTranscriptionResult::make(
            text, 1.0, 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
};

struct RouteFixture {
    test::TempDir dir;
    RouteFakeEngine engine;
    // A single permit: a second request waits here until the first gives it back.
    AsyncSemaphore limiter{1};
    QList<QPair<QString, QString>> panels;
    // Stands still unless a test moves it, so durations can be compared exactly.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    // Declared last, so it is destroyed before the engine and limiter it was given.
    std::unique_ptr<LocalTranscriptionRoute> route;

    explicit RouteFixture(OnDeviceHardware hardware = {true, true})
    {
        route = std::make_unique<LocalTranscriptionRoute>(
            engine, limiter,
            [this](const QString& title, const QString& text) {
                panels.append({title, text});
            },
            hardware, [this] { return now; });
    }
    // Creates an empty file, which is enough for the route's check that the recording exists; the
    // contents never matter to the fake engine.
    QString file(const QString& name)
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        return f.fileName();
    }
    LocalTranscriptionRoute::Request request(const QString& path,
        QString model = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue())
    {
        LocalTranscriptionRoute::Request r;
        r.recordingPath = path;
        r.modelId = std::move(model);
        return r;
    }
};

// Returns the Failure the route threw. Another kind of exception passes through, and a success
// throws here, so either one fails the test.
LocalTranscriptionRoute::Failure routeFailure(QCoro::Task<LocalTranscriptionRoute::Outcome>&& task)
{
    try {
        test::awaitWithin(std::move(task));
    } catch (const LocalTranscriptionRoute::Failure& failure) {
        return failure;
    }
    throw std::runtime_error("the route did not fail");
}

} // namespace

TEST(LocalTranscriptionRouteTest, OneRecognitionRunsAtATimeAndTheWaitCounts)
{
    RouteFixture f;
    f.engine.holds = true;
    QCoro::Task<LocalTranscriptionRoute::Outcome> first = f.route->transcribe(f.request(f.file("a.wav")));
    QCoro::Task<LocalTranscriptionRoute::Outcome> second = f.route->transcribe(f.request(f.file("b.wav")));
    // The first request is held in the engine with the permit, so the second is in the limiter's
    // queue and has not reached the engine.
    ASSERT_EQ(f.engine.calls.size(), 1);
    EXPECT_EQ(f.limiter.waiterCount(), 1);

    f.now = f.now.addMSecs(1500);
    f.engine.finishNext();
    const LocalTranscriptionRoute::Outcome a = test::awaitWithin(std::move(first));
    // The permit has to pass to the second request first; without this wait finishNext could find
    // nothing held.
    ASSERT_TRUE(test::waitUntil([&] { return f.engine.calls.size() == 2; }));
    f.now = f.now.addMSecs(500);
    f.engine.finishNext();
    const LocalTranscriptionRoute::Outcome b = test::awaitWithin(std::move(second));
    EXPECT_TRUE(a.result.text.endsWith("a.wav"));
    EXPECT_EQ(a.transcriptionDurationMs, 1500);
    // Counted from the request, not from the engine's start: 1500 ms waiting for the permit plus
    // 500 ms of recognition.
    EXPECT_EQ(b.transcriptionDurationMs, 2000);
    EXPECT_EQ(f.limiter.availablePermits(), 1);
}

TEST(LocalTranscriptionRouteTest, AWaiterCancelledReleasesNothingAndAFailedRecognitionReleasesItsPermit)
{
    RouteFixture f;
    f.engine.holds = true;
    QCoro::Task<LocalTranscriptionRoute::Outcome> first = f.route->transcribe(f.request(f.file("a.wav")));
    LocalTranscriptionRoute::Request waiting = f.request(f.file("b.wav"));
    waiting.callerScope = true;
    waiting.cancellation = CancellationToken();
    // A copy of the token still cancels the request that holds the other one.
    CancellationToken cancel = waiting.cancellation;
    QCoro::Task<LocalTranscriptionRoute::Outcome> second = f.route->transcribe(waiting);
    cancel.cancel();
    const LocalTranscriptionRoute::Failure cancelled = routeFailure(std::move(second));
    EXPECT_EQ(cancelled.message, "The operation was cancelled.");
    EXPECT_EQ(cancelled.error.kind(), TranscriptionError::Kind::apiError);
    EXPECT_EQ(cancelled.persistenceLogContext(), "local transcription failure");

    // Set while the first recognition is held, so it fails with a timeout as soon as it is
    // released.
    f.engine.failure = std::make_exception_ptr(TranscriptionError::timeout());
    f.engine.finishNext();
    EXPECT_EQ(routeFailure(std::move(first)).error.kind(), TranscriptionError::Kind::timeout);
    EXPECT_EQ(f.engine.calls.size(), 1);
    // One permit, not two: the failed recognition gave its permit back, and the cancelled waiter,
    // which never had one, gave back nothing.
    EXPECT_EQ(f.limiter.availablePermits(), 1);
    EXPECT_EQ(f.limiter.waiterCount(), 0);
}

TEST(LocalTranscriptionRouteTest, AMissingModelShowsThePanelAndFailsTheTranscript)
{
    RouteFixture f;
    f.engine.failure
        = std::make_exception_ptr(LocalModelLoadError::modelNotDownloaded(LocalTranscriptionModelId::whisperBase));
    const LocalTranscriptionRoute::Failure failure = routeFailure(f.route->transcribe(
        f.request(f.file("a.wav"), LocalTranscriptionModelId(LocalTranscriptionModelId::whisperBase).rawValue())));
    const QString text = "Local model 'Whisper Base (Multilingual) — OpenAI' is not downloaded.";
    EXPECT_EQ(failure.message, text);
    EXPECT_EQ(failure.error.kind(), TranscriptionError::Kind::invalidConfiguration);
    EXPECT_EQ(failure.error.text(), text);
    EXPECT_EQ(failure.persistenceLogContext(), "local model load failure");
    // Runs the posted events before the panels are read, so a panel shown through the event loop
    // is counted.
    test::handlePostedEvents();
    ASSERT_EQ(f.panels.size(), 1);
    EXPECT_EQ(f.panels[0], qMakePair(QString("Local Model Unavailable"), text));
}

TEST(LocalTranscriptionRouteTest, ChecksFailBeforeTheRecogniserIsReached)
{
    RouteFixture f;
    const LocalTranscriptionRoute::Failure missing
        = routeFailure(f.route->transcribe(f.request(f.dir.filePath("gone.wav"))));
    EXPECT_EQ(missing.error.kind(), TranscriptionError::Kind::fileNotFound);
    EXPECT_EQ(missing.message, missing.error.errorDescription());

    const LocalTranscriptionRoute::Failure unknown
        = routeFailure(f.route->transcribe(f.request(f.file("a.wav"), "whisper-large")));
    EXPECT_EQ(unknown.error.text(), "Unsupported local model: whisper-large");
    const LocalTranscriptionRoute::Failure caseDiffers
        = routeFailure(f.route->transcribe(f.request(f.file("a.wav"), "fluidinference/parakeet-tdt-0.6b-v2-coreml")));
    EXPECT_EQ(caseDiffers.error.kind(), TranscriptionError::Kind::invalidConfiguration);

    // A second fixture, since the hardware is fixed when the route is built.
    RouteFixture unsupported({false, false});
    const LocalTranscriptionRoute::Failure hardware
        = routeFailure(unsupported.route->transcribe(unsupported.request(unsupported.file("a.wav"))));
    EXPECT_EQ(hardware.error.text(), "Local transcription is not supported on this computer's processor.");
    EXPECT_TRUE(f.engine.calls.isEmpty());
    EXPECT_TRUE(unsupported.engine.calls.isEmpty());
    EXPECT_TRUE(f.panels.isEmpty());
}

// Whichever way the recording goes, the engine is told the user's Vocabulary and languages.
TEST(LocalTranscriptionRouteTest, MeetingStemsAreTranscribedTogetherOnlyWithSpeakers)
{
    const OnDeviceRecognitionOptions options{{QStringLiteral("Quenby")}, std::nullopt, {"de", "en"}};
    const LocalTranscriptionRoute::MeetingStems stems{"/stems/mic.wav", "/stems/system.wav"};
    // The first three columns are the input, the last three what is expected. Stems are looked up
    // only when speakers are wanted and the computer can separate them. If the lookup finds none,
    // the whole recording is still diarized.
    const struct {
        OnDeviceHardware hardware;
        bool identifySpeakers;
        std::optional<LocalTranscriptionRoute::MeetingStems> found;
        bool meeting;
        bool diarize;
        bool stemsAsked;
    } cases[] = {
        {{true, true}, true, stems, true, true, true},
        {{true, true}, true, std::nullopt, false, true, true}, // one stem missing: the whole recording
        {{true, true}, false, stems, false, false, false},
        {{true, false}, true, stems, false, false, false}, // no diarizer on this computer
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case, so the engine's single call belongs to that case.
        RouteFixture f(c.hardware);
        LocalTranscriptionRoute::Request request = f.request(f.file("meeting.wav"));
        request.identifySpeakers = c.identifySpeakers;
        request.recognitionOptions = options;
        bool asked = false;
        // A callback rather than a value, which lets the test see whether the route looked for the
        // stems at all.
        request.meetingStems = [&] {
            asked = true;
            return c.found;
        };
        bool accepted = false;
        request.onAccepted = [&] { accepted = true; };
        test::awaitWithin(f.route->transcribe(request));
        ASSERT_EQ(f.engine.calls.size(), 1);
        // A system path means that the meeting entry point was used.
        EXPECT_EQ(!f.engine.calls[0].systemPath.isEmpty(), c.meeting);
        EXPECT_EQ(f.engine.calls[0].diarize, c.diarize);
        EXPECT_EQ(f.engine.calls[0].options, options);
        EXPECT_EQ(asked, c.stemsAsked);
        EXPECT_TRUE(accepted);
    }
}
