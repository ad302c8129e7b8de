/*
 * Drives a transcription service through the last stage of a dictation streamed on the device:
 * saving the streamed text, recognising the recording again from its file, and silently replacing
 * the saved text with a rerun. On-device jobs pass through the service's limiter one at a time, so
 * a test that holds the limiter's turn, or an engine that does not answer, decides exactly when a
 * run goes on. While a run is held, the test moves the fixture's clock, edits the transcript or
 * destroys the service, then lets the run end and checks what it left behind. Recognition runs end
 * with CancellationError when the service is gone, while silent reruns end without an error.
 */
#include "transcription/TranscriptionServiceFixture.h"

#include "AwaitWithin.h"
#include "WakeUp.h"
#include "settings/SettingsKeys.h"
#include "writing/VocabularyWord.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::test;

namespace {

// Carries text and none of the optional parts, so a language or metadata entry seen later was
// either set on the result by the test or added by the service.
DirectTranscriptionResult streamedResult(const QString& text)
{
    return DirectTranscriptionResult::make(
        text, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// The mode's speaker and title steps answer at once, with nothing to apply.
void answerToolsAtOnce(TranscriptionServiceFixture& f)
{
    // The lambda captures nothing, so it can stay in the fixture's model after this function has
    // returned. It dereferences the call's tool definition, so it suits only calls that carry one.
    f.postProcessingModel.answering = [](const ScriptedPostProcessingLLM::Call& call) {
        return LLMProcessingResult{QStringLiteral("[]"), 5, call.toolDefinition->prompt(), QStringLiteral("local"),
            LLMProcessingResult::ProcessingMethod::direct};
    };
}

// An on-device recogniser whose recognitions end only when the test says: each call waits on its own event.
class HeldLocalEngine : public LocalBatchTranscribing {
public:
    // Its size also tells how many calls reached the engine, which is how the tests prove that a
    // run waiting its turn never got there.
    QList<WakeUp> held; // one per call, in call order

    QCoro::Task<DirectTranscriptionResult> transcribe(
        QString, LocalTranscriptionModelId, bool, OnDeviceRecognitionOptions = {}) override
    {
        // The copy in the list and the one awaited here stand for the same event: firing the
        // list's copy resumes this coroutine.
        const WakeUp finished;
        // Appended before the wait, since the test must find the event while this call is
        // suspended on it.
        held.append(finished);
        co_await finished;
        co_return streamedResult(QStringLiteral("batch words"));
    }
    // Drops the second audio path and takes the same way as a plain call, so a meeting recording
    // is held and counted in the same list.
    QCoro::Task<DirectTranscriptionResult> transcribeMeetingRecording(QString microphoneAudioPath, QString,
        LocalTranscriptionModelId modelId, bool diarize, OnDeviceRecognitionOptions told = {}) override
    {
        return transcribe(std::move(microphoneAudioPath), modelId, diarize, std::move(told));
    }
};

// What an on-device recognition was told, readably.
std::string told(const OnDeviceRecognitionOptions& options)
{
    // Absent languages read as "none" and lists are joined by commas, for example "language none;
    // detects en,es; expects Quenby", so two recognitions can be compared as one string. The three
    // values go into a single arg call, which fills all the places in one pass and leaves a
    // percent sign inside a value alone.
    return QStringLiteral("language %1; detects %2; expects %3")
        .arg(options.language.value_or(QStringLiteral("none")), options.detectableLanguages.join(u','),
            options.vocabulary.join(u','))
        .toStdString();
}

// The two ways a dictation's recording reaches the on-device recogniser, as tasks that end with nothing.
QCoro::Task<void> fileBatchRun(TranscriptionService& service, Transcriber::Recording recording, Transcriber::Mode mode)
{
    // The service is used only to start the run and not after the co_await, so a test may destroy
    // it while this coroutine is suspended.
    QCoro::Task<std::pair<DirectTranscriptionResult, qint64>> running
        = service.localBatchFinalizationResultForStreaming(std::move(recording), std::move(mode));
    // The value is dropped so that both ways share one signature; an exception from the run still
    // passes through here to whoever awaits the task.
    co_await std::move(running);
}

QCoro::Task<void> recordingTranscription(
    TranscriptionService& service, Transcriber::Recording recording, Transcriber::Mode mode)
{
    QCoro::Task<std::shared_ptr<Transcript>> running
        = service.transcribeAudio(std::move(recording), std::move(mode), std::nullopt);
    co_await std::move(running);
}

} // namespace

// Two recordings are started and the service is destroyed while one is in the engine and the other
// waits for the limiter. The two must end at different moments: the waiting one straight away, the
// other only once its engine call returns, because a call already made is not interrupted.
TEST(LocalStreamingFinalizationTest, ARecognitionUnderWayOrWaitingItsTurnEndsCancelledWhenTheServiceGoes)
{
    using Entry = QCoro::Task<void> (*)(TranscriptionService&, Transcriber::Recording, Transcriber::Mode);
    // Both ways in are run through the same steps, so the promise about cancellation holds for
    // each of them and the trace names the one that fails.
    const struct {
        const char* name;
        Entry entry;
    } entries[] = {{"a recording's transcription", &recordingTranscription}, {"the file batch run", &fileBatchRun}};
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.name);
        TranscriptionServiceFixture f;
        f.installEnglishModel();
        // The service receives the address of this local, which is destroyed before the fixture
        // declared above it; resetting the service inside the loop body keeps the engine alive for
        // as long as the service exists.
        HeldLocalEngine engine;
        f.makeService({}, {true, false}, {}, &engine);
        const std::shared_ptr<TranscriptionMode> mode = f.localMode();
        QCoro::Task<void> recognizing = entry.entry(*f.service, f.secondOfAudio("a.wav"), mode);
        QCoro::Task<void> waiting = entry.entry(*f.service, f.secondOfAudio("b.wav"), mode);
        // Lets the events already posted run, so that the first recording is in the engine and the
        // second in the limiter's queue before either is counted.
        test::handlePostedEvents();
        ASSERT_EQ(engine.held.size(), 1);
        ASSERT_EQ(f.service->localTranscriptionLimiter().waiterCount(), 1);

        // Both tasks are still suspended at this point, and from here on they must get by without
        // the service.
        f.service.reset();
        // The one waiting for its turn hears at once, without the engine having to finish.
        EXPECT_THROW(awaitWithin(std::move(waiting)), CancellationError);
        // The one in the engine hears once the engine is done, and touches nothing of the service.
        engine.held.first().fire();
        // The engine did return "batch words", yet the result is discarded: the run looks whether
        // the service still exists before it uses what it got.
        EXPECT_THROW(awaitWithin(std::move(recognizing)), CancellationError);
        EXPECT_EQ(engine.held.size(), 1) << "the waiting recording reached the engine after all";
    }
}

// The same holds off the device: the provider answers an upload after the service that sent it is gone.
TEST(LocalStreamingFinalizationTest, AProviderUploadAnsweredAfterTheServiceWentEndsCancelled)
{
    // The answer's status and headers go out at once while its body waits for the test, which
    // keeps the upload open for as long as needed.
    TranscriptionServiceFixture f;
    const auto body = std::make_shared<LoopbackHttpServer::PacedBody>();
    f.provider.setHandler([body](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{
            .status = 200, .headers = {{"Content-Type", "application/json"}}, .pacedBody = body};
    });
    QCoro::Task<std::shared_ptr<Transcript>> uploading
        = f.service->transcribeAudio(f.secondOfAudio(), f.mode(QStringLiteral("direct")), std::nullopt);
    // Without this wait the service could be gone before the request reached the provider, and the
    // test would no longer cover an answer that comes late.
    ASSERT_TRUE(test::waitUntil([&] { return body->isConnected(); }));

    f.service.reset();
    // A complete and valid answer, so the cancellation that follows can come only from the service
    // being gone and not from a body that failed to parse.
    body->send(R"({"text": "remote words"})");
    body->finish();
    EXPECT_THROW(awaitWithin(std::move(uploading)), CancellationError);
}

// Unlike the runs above, a rerun has no caller waiting for its text, so losing the service is not
// reported as an error: both tasks must simply finish, and awaitWithin would pass on an exception
// if either threw.
TEST(LocalStreamingFinalizationTest, TheSilentRerunOfAServiceThatIsGoneEndsQuietlyAndLeavesTheStreamedText)
{
    TranscriptionServiceFixture f;
    HeldLocalEngine engine;
    f.makeService({}, {true, false}, {}, &engine);
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    const std::shared_ptr<TranscriptionMode> mode = f.localMode(true);
    answerToolsAtOnce(f);
    const std::shared_ptr<Transcript> transcript = awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
        recording, mode, streamedResult(QStringLiteral("streamed words")), std::nullopt, 5, {}));

    // One rerun in the engine, one waiting its turn behind it.
    QCoro::Task<void> running = f.service->performSilentLocalBatchDiarizedReplacement(
        transcript, recording, mode, LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt);
    QCoro::Task<void> waiting = f.service->performSilentLocalBatchDiarizedReplacement(
        transcript, recording, mode, LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt);
    // After this, one rerun has its event in the engine's list and the other is queued, which the
    // count of one below confirms.
    test::handlePostedEvents();
    ASSERT_EQ(engine.held.size(), 1);

    f.service.reset();
    awaitWithin(std::move(waiting));
    // The engine now answers "batch words" for a transcript that still exists. The text must stay
    // "streamed words", so the late answer may not be written once the service is gone.
    engine.held.first().fire();
    awaitWithin(std::move(running));
    EXPECT_EQ(transcript->text(), "streamed words");
    EXPECT_EQ(engine.held.size(), 1);
}

// The run has three duties, taken in turn here: refuse a mode that is not on the device before the
// engine is touched, wait for the limiter and count that wait in its time, and add its flag to the
// result's metadata without losing what the engine put there.
TEST(LocalStreamingFinalizationTest, TheFileBatchRunChecksTheModeWaitsItsTurnAndFlagsItsResult)
{
    TranscriptionServiceFixture f;
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    try {
        awaitWithin(f.service->localBatchFinalizationResultForStreaming(recording, f.mode(QStringLiteral("direct"))));
        ADD_FAILURE() << "a direct mode ran on the device";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.text(), "Unsupported local model: whisper-1");
    }
    EXPECT_TRUE(f.engine.calls.isEmpty());

    // Another on-device job holds the engine: the run waits, and its time counts the wait.
    f.engine.result.metadata = QJsonObject{{QStringLiteral("engine"), QStringLiteral("batch")}};
    // Takes the limiter's turn on behalf of another job. It must be released below, or the run
    // started next would never reach the engine.
    awaitWithin(f.service->localTranscriptionLimiter().acquire());
    QCoro::Task<std::pair<DirectTranscriptionResult, qint64>> running
        = f.service->localBatchFinalizationResultForStreaming(recording, f.localMode(true));
    EXPECT_TRUE(f.engine.calls.isEmpty()) << "recognised before its turn";
    // The clock moves only while the run is queued, so the 2500 ms expected below are all waiting
    // time and show that the measurement begins before the turn is granted.
    f.now = f.now.addMSecs(2500);
    f.service->localTranscriptionLimiter().release();
    const auto [batch, milliseconds] = awaitWithin(std::move(running));
    EXPECT_EQ(f.engine.calls, QStringList{recording->filePath()});
    EXPECT_EQ(milliseconds, 2500);
    ASSERT_TRUE(batch.metadata);
    EXPECT_EQ(batch.metadata->value(TranscriptionService::fileBatchFlag), QJsonValue(true));
    EXPECT_EQ(batch.metadata->value("engine"), QJsonValue("batch")) << "the engine's entries stay";

    // Without metadata the flag is the only entry; an immediate answer still takes 1 ms.
    f.engine.result.metadata.reset();
    // Nobody holds the limiter and the test does not move the clock, so the measured time would be
    // 0; it is raised to 1.
    const auto [flagged, quick]
        = awaitWithin(f.service->localBatchFinalizationResultForStreaming(recording, f.localMode()));
    EXPECT_EQ(flagged.metadata, QJsonObject({{TranscriptionService::fileBatchFlag, true}}));
    EXPECT_EQ(quick, 1);
}

// Covers three situations of one finalization: blank text, a first good result after that failure,
// and a second result for a recording already done. States go to the handler passed in, while the
// service's own state stays ready and its list of active jobs empty.
TEST(LocalStreamingFinalizationTest, TheStreamedResultIsSavedThroughTheCallersHandlerOnly)
{
    TranscriptionServiceFixture f;
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    const std::shared_ptr<TranscriptionMode> mode = f.localMode();
    QList<TranscriberState> states;
    const auto handler = [&states](const TranscriberState& state) { states.append(state); };

    // An empty result fails, and the failed transcript is saved.
    try {
        // Blanks and line breaks alone count as empty: the text is judged after trimming, so " \n
        // " fails just as an empty string would.
        awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
            recording, mode, streamedResult(QStringLiteral(" \n ")), std::nullopt, 10, handler));
        ADD_FAILURE() << "an empty transcript was saved";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.text(), "Authoritative local streaming transcript was empty");
    }
    const std::shared_ptr<Transcript> failed = recording->activeTranscription();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isFailed());
    // No pending changes means that the failure was already written, so the failed transcript does
    // not depend on a later save.
    EXPECT_FALSE(f.context.hasChanges()) << "the failed state was saved";
    ASSERT_EQ(states.size(), 2);
    // The handler is told the same message that the transcript stores, so what is shown and what
    // is kept cannot differ.
    EXPECT_EQ(states[1], TranscriberState::error(*failed->errorMessage()));

    // After a failure, a brand-new transcript.
    states.clear();
    const std::shared_ptr<Transcript> first = awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
        recording, mode, streamedResult(QStringLiteral("streamed words")), std::nullopt, 0, handler));
    EXPECT_NE(first, failed);
    // The failed transcript does not raise the number: the next attempt is a new object and still
    // version 1.
    EXPECT_EQ(first->version(), 1);
    EXPECT_TRUE(first->isCompleted());
    EXPECT_EQ(first->text(), "streamed words");
    // A duration of 0 was passed in and 1 is stored, the least a finished transcript gets; the 40
    // passed further down is stored as it is.
    EXPECT_EQ(first->transcriptionDurationMs(), 1);
    EXPECT_EQ(states.first(),
        TranscriberState::transcribing(
            TranscriberStatus{.progress = 0, .filePath = recording->filePath(), .version = 1}));
    EXPECT_EQ(states.last(), TranscriberState::ready());
    EXPECT_TRUE(f.service->activeJobs().isEmpty());
    EXPECT_EQ(f.service->state(), TranscriberState::ready());

    // A recording whose active transcript is completed gets the next version.
    const std::shared_ptr<AudioRecording> finished = f.secondOfAudio("b.wav");
    awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
        finished, mode, streamedResult(QStringLiteral("once")), std::nullopt, 40, handler));
    states.clear();
    // The first call left a completed version 1 active, so this one becomes version 2 and its
    // first state is a retranscription instead of a transcription.
    const std::shared_ptr<Transcript> second = awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
        finished, mode, streamedResult(QStringLiteral("again")), std::nullopt, 40, handler));
    EXPECT_EQ(second->version(), 2);
    EXPECT_EQ(second->transcriptionDurationMs(), 40);
    EXPECT_TRUE(std::holds_alternative<TranscriberState::Retranscribing>(states.first().value));
}

// The rerun works on the transcript it was given: same id, new text, no state change announced. It
// must give way to an edit made meanwhile, and an engine failure or a missing file must leave the
// text as it was without throwing.
TEST(LocalStreamingFinalizationTest, TheSilentRerunReplacesAnUntouchedTranscriptAndKeepsAnEditedOne)
{
    TranscriptionServiceFixture f;
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    const std::shared_ptr<TranscriptionMode> mode = f.localMode(true);
    const LocalTranscriptionModelId model = LocalTranscriptionModelId::pocketSphinxEnglish;
    answerToolsAtOnce(f);
    // Each part below starts from a transcript that was just streamed, so an edit or a replacement
    // made in one part cannot affect the next.
    const auto streamed = [&] {
        return awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
            recording, mode, streamedResult(QStringLiteral("streamed words")), std::nullopt, 5, {}));
    };

    std::shared_ptr<Transcript> transcript = streamed();
    const QUuid id = transcript->id();
    f.engine.result = streamedResult(QStringLiteral("batch words"));
    int stateChanges = 0;
    // Counts every announcement from here on; the expected 0 is what makes the rerun silent to
    // whoever watches the service.
    QObject::connect(f.service.get(), &TranscriptionService::stateChanged, [&stateChanges] { ++stateChanges; });
    awaitWithin(f.service->localTranscriptionLimiter().acquire());
    QCoro::Task<void> replacing
        = f.service->performSilentLocalBatchDiarizedReplacement(transcript, recording, mode, model, std::nullopt);
    // Three seconds pass while the rerun is still queued, hence the 3000 ms stored, in place of
    // the 5 ms of the streamed run.
    f.now = f.now.addSecs(3);
    f.service->localTranscriptionLimiter().release();
    awaitWithin(std::move(replacing));
    EXPECT_EQ(transcript->id(), id);
    EXPECT_EQ(transcript->text(), "batch words");
    EXPECT_TRUE(transcript->isCompleted());
    EXPECT_EQ(transcript->transcriptionDurationMs(), 3000) << "the wait for the engine counts";
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(f.service->activeJobs().isEmpty());

    // Edited while the engine was busy: the user's text stays.
    transcript = streamed();
    awaitWithin(f.service->localTranscriptionLimiter().acquire());
    replacing = f.service->performSilentLocalBatchDiarizedReplacement(transcript, recording, mode, model, std::nullopt);
    // The edit comes after the rerun was started and before it gets its turn. A check made only at
    // the start would miss it, so the text has to be compared again when the engine's answer is
    // about to be written.
    transcript->setText(QStringLiteral("edited by the user"));
    f.service->localTranscriptionLimiter().release();
    awaitWithin(std::move(replacing));
    EXPECT_EQ(transcript->text(), "edited by the user");

    // A failing engine or a missing file leaves the streamed result.
    transcript = streamed();
    f.engine.failure = std::make_exception_ptr(TranscriptionError::invalidConfiguration(QStringLiteral("no model")));
    awaitWithin(
        f.service->performSilentLocalBatchDiarizedReplacement(transcript, recording, mode, model, std::nullopt));
    EXPECT_EQ(transcript->text(), "streamed words");
    // Cleared so that the next rerun could succeed: only the removed file can then explain why the
    // text stays.
    f.engine.failure = nullptr;
    const int calls = f.engine.calls.size();
    QFile::remove(recording->filePath());
    awaitWithin(
        f.service->performSilentLocalBatchDiarizedReplacement(transcript, recording, mode, model, std::nullopt));
    EXPECT_EQ(transcript->text(), "streamed words");
    // An unchanged count shows that a missing file is noticed before the engine is called.
    EXPECT_EQ(f.engine.calls.size(), calls);
}

// A dictation streamed on the device, and its silent rerun with speakers, record the model that recognised it (the
// one an old stored id stands for) and the language its result names, else the mode's.
TEST(LocalStreamingFinalizationTest, TheStreamedAndTheRerunTranscriptNameTheirModelAndLanguage)
{
    TranscriptionServiceFixture f;
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    using Id = LocalTranscriptionModelId;
    // The stored id is an old one and the language is French, so both fallbacks are visible: the
    // id must be translated when it is recorded, and the language must come from here when the
    // result names none.
    auto mode = TranscriptionMode::make({.name = QStringLiteral("Custom"),
        .sttModelConfig = ModelConfig(QStringLiteral("FluidInference/parakeet-tdt-0.6b-v3-coreml"),
            QStringLiteral("nvidia"), ModelAccessType::local),
        .language = QStringLiteral("fr")});
    f.context.insert(mode);
    answerToolsAtOnce(f);
    const auto named = [](const Transcript& transcript) {
        return (transcript.sttProviderId() + u' ' + transcript.sttModelId() + u' ' + transcript.language())
            .toStdString();
    };

    const std::shared_ptr<Transcript> streamed = awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
        recording, mode, streamedResult(QStringLiteral("des mots")), std::nullopt, 5, {}));
    // The old id is recorded as openai/whisper-base, the model that did the work, while the
    // provider stays as the mode stores it.
    EXPECT_EQ(named(*streamed), "nvidia openai/whisper-base fr") << "no language in the result: the mode's";
    DirectTranscriptionResult heard = streamedResult(QStringLiteral("Wörter"));
    heard.language = QStringLiteral("de");
    const std::shared_ptr<Transcript> next
        = awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(recording, mode, heard, std::nullopt, 5, {}));
    EXPECT_EQ(named(*next), "nvidia openai/whisper-base de");

    f.engine.result = streamedResult(QStringLiteral("des mots encore"));
    f.engine.result.language = QStringLiteral("fr");
    // The rerun's model is passed explicitly and differs from the mode's, so the same transcript
    // changes from whisper-base to whisper-small and its language from de to fr.
    awaitWithin(
        f.service->performSilentLocalBatchDiarizedReplacement(next, recording, mode, Id::whisperSmall, std::nullopt));
    EXPECT_EQ(next->text(), "des mots encore");
    EXPECT_EQ(named(*next), "nvidia openai/whisper-small fr");
}

// A dictation streamed on the device is recognised again from its file, and later rerun with speakers: both are
// told the user's languages and Vocabulary as the mode's recordings are, so that speech heard unsurely outside the
// user's languages is marked on the streamed transcript as on any other, and a rerun that hears it surely clears it.
TEST(LocalStreamingFinalizationTest, TheFileBatchRunAndTheRerunAreToldTheUsersLanguagesAndVocabulary)
{
    TranscriptionServiceFixture f;
    answerToolsAtOnce(f);
    f.context.insert(VocabularyWord::make(QStringLiteral("Quenby"), true));
    // With "auto" here and no language on the mode, no single language is fixed; the spoken
    // languages become the candidates to detect, which gives "language none; detects en,es".
    f.settings.setValue(SettingsKeys::transcriptionLanguage, std::optional<QString>(QStringLiteral("auto")));
    f.settings.setValue(SettingsKeys::spokenLanguages, QStringList{"en", "es"});
    const std::shared_ptr<TranscriptionMode> mode = f.localMode(true);
    mode->setLanguage(std::nullopt);
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();

    // An ordinary recording goes first and sets the standard: what the engine was told for it is
    // compared with the two later recognitions.
    awaitWithin(f.service->transcribeAudio(f.secondOfAudio("recorded.wav"), mode, std::nullopt));
    ASSERT_EQ(f.engine.options.size(), 1);
    const std::string recorded = told(f.engine.options.last());
    ASSERT_EQ(recorded, "language none; detects en,es; expects Quenby");

    f.engine.result = streamedResult(QStringLiteral("Thank you for your help."));
    // Italian is outside the user's en and es. The mark travels in the result's metadata through
    // the file batch run and must come out on the transcript made from it.
    f.engine.result.metadata = QJsonObject{{onDeviceUnsureOutsideLanguageKey.toString(), QStringLiteral("it")}};
    // Not const, because the result is moved into the finalization below together with the time
    // measured for it.
    auto [batch, milliseconds] = awaitWithin(f.service->localBatchFinalizationResultForStreaming(recording, mode));
    ASSERT_EQ(f.engine.options.size(), 2);
    EXPECT_EQ(told(f.engine.options.last()), recorded) << "the file-batch run";
    const std::shared_ptr<Transcript> transcript = awaitWithin(f.service->finalizeAuthoritativeStreamingTranscript(
        recording, mode, std::move(batch), std::nullopt, milliseconds, {}));
    EXPECT_EQ(transcript->unsureOutsideLanguage(), "it");

    // The text is Italian but the result carries no mark, so the one on the transcript must be
    // removed: it follows the latest recognition's metadata, not the words.
    f.engine.result = streamedResult(QStringLiteral("Grazie mille per il tuo aiuto."));
    awaitWithin(f.service->performSilentLocalBatchDiarizedReplacement(
        transcript, recording, mode, LocalTranscriptionModelId::pocketSphinxEnglish, std::nullopt));
    ASSERT_EQ(f.engine.options.size(), 3);
    EXPECT_EQ(told(f.engine.options.last()), recorded) << "the rerun with speakers";
    EXPECT_EQ(transcript->text(), "Grazie mille per il tuo aiuto.");
    EXPECT_EQ(transcript->unsureOutsideLanguage(), std::nullopt) << "heard surely this time";
}
