/*
 * Drives whole transcription jobs through the service and checks the route they take, the states
 * they report, what reaches the fakes and what is left in the store. Most tests build a fixture,
 * run one or more jobs to their end and inspect the transcript or the error; the last two call
 * single operations of the service directly. Jobs are coroutines, so a test that holds back the
 * language model's answer can look at a job while it waits. Each test has fixtures of its own, so
 * no state passes between tests.
 */
#include "transcription/TranscriptionServiceFixture.h"

#include "AwaitWithin.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "writing/VocabularyWord.h"
#include "writing/WritingToolInvocation.h"

#include <gtest/gtest.h>

using namespace orvix;
using test::LoopbackHttpServer;
using test::TranscriptionServiceFixture;

namespace {

// The route a job took, or the text of the error it failed with.
QString transcriptionOutcome(TranscriptionServiceFixture& f, const std::shared_ptr<AudioRecording>& recording,
    const std::shared_ptr<TranscriptionMode>& mode)
{
    // Counts are taken before the job and compared after it, so one fixture can serve many jobs
    // and each reports only its own route.
    const int localCalls = f.engine.calls.size();
    const int providerCalls = f.provider.requests().size();
    try {
        test::awaitWithin(f.service->transcribeAudio(recording, mode, std::nullopt));
    } catch (const Error& error) {
        // An error hides the route: a job that fails after reaching a provider also comes back as
        // its text.
        return error.errorDescription();
    }
    if (f.engine.calls.size() > localCalls)
        return QStringLiteral("local");
    if (f.provider.requests().size() > providerCalls)
        return QStringLiteral("direct");
    return QStringLiteral("?");
}

// The access type here belongs to the tool's own model. It settles which side runs the tool, not
// where the speech goes.
std::shared_ptr<ToolDefinition> transcriptionTool(const QString& prompt, const QString& accessTypeRaw = "direct")
{
    ModelConfig model;
    model.modelId = QStringLiteral("gpt-4.1-mini");
    model.providerId = QStringLiteral("openai");
    model.accessTypeRaw = accessTypeRaw;
    return ToolDefinition::make({.name = QStringLiteral("Polish"), .prompt = prompt, .modelConfig = model});
}

} // namespace

// Each case sends the same four kinds of recording through one access type. The local route has no
// length check, so even a file without frames reaches the recogniser, and only a missing file
// stops it. The remote routes refuse missing, empty and short audio, with a message for each.
TEST(TranscriptionServiceTest, TheAccessTypeChoosesTheRouteAfterTheAudioCheckOfTheRemoteRoutes)
{
    TranscriptionServiceFixture f(QStringLiteral("https://backend.example"));
    f.provider.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, R"({"text": "remote words"})"};
    });
    // The backend route is reached; without a session it sends nothing.
    const QString server = QStringLiteral("Could not refresh authentication automatically. Please try again.");
    const QString missing
        = QStringLiteral("Invalid configuration: Audio file could not be found. Please record again.");
    const QString empty
        = QStringLiteral("Invalid configuration: Audio file is empty or unreadable. Please record again.");
    // Made with an empty path yet equal to what a real job reports, so the text must not contain
    // the path.
    const QString notFound = TranscriptionError::fileNotFound(QString()).errorDescription();
    const QString tooShort = QStringLiteral(
        "Invalid configuration: Recording was too short to transcribe. Try again and speak a little longer.");
    // Raw values are matched exactly: "Local" with a capital and the empty string are not known
    // types, and both take the backend route.
    const struct {
        const char* accessType;
        QString missingFile, noFrames, almostOneSecond, oneSecond;
    } cases[] = {
        {"local", notFound, "local", "local", "local"},
        {"direct", missing, empty, tooShort, "direct"},
        {"server_mediated", missing, empty, tooShort, server},
        {"Local", missing, empty, tooShort, server},
        {"", missing, empty, tooShort, server},
    };
    // Runs on across the cases, from r1.wav to r20.wav, so a recording meant to have no file never
    // finds one written earlier.
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accessType);
        // The comparison is by content, through QLatin1String. A local mode needs the on-device
        // model's id and provider, where the plain helper would put OpenAI's.
        const std::shared_ptr<TranscriptionMode> mode
            = c.accessType == QLatin1String("local") ? f.localMode() : f.mode(QString::fromLatin1(c.accessType));
        const auto name = [&file] { return QStringLiteral("r%1.wav").arg(++file); };
        EXPECT_EQ(transcriptionOutcome(f, f.recording(std::nullopt, name()), mode), c.missingFile);
        EXPECT_EQ(transcriptionOutcome(f, f.recording(test::generatedWav(0), name()), mode), c.noFrames);
        // 15984 frames are 0.999 seconds at 16000 a second, so this line and the next pin the
        // limit from both sides.
        EXPECT_EQ(transcriptionOutcome(f, f.recording(test::generatedWav(15984), name()), mode), c.almostOneSecond);
        EXPECT_EQ(transcriptionOutcome(f, f.recording(test::generatedWav(16000), name()), mode), c.oneSecond);
    }
}

// One mode is run three times: with nothing installed, with the English model installed, and with
// that model marked as unable to run. The outcomes are an error, a transcript and an error again.
TEST(TranscriptionServiceTest, WithoutABackendAServerModeUsesTheInstalledEnglishModelOrSaysNothingIsSetUp)
{
    TranscriptionServiceFixture f;
    // The provider and model named here play no part in the fallback: the scripted recogniser
    // answers in their place.
    const std::shared_ptr<TranscriptionMode> mode
        = f.mode(QStringLiteral("server_mediated"), QStringLiteral("cerebras/whisper"), QStringLiteral("cerebras"));
    try {
        test::awaitWithin(f.service->transcribeAudio(f.secondOfAudio("a.wav"), mode, std::nullopt));
        ADD_FAILURE() << "transcribed without any service";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::invalidConfiguration);
        EXPECT_EQ(error.text(),
            "No transcription service is set up on this computer. Add a provider API key in Settings, or choose the "
            "on-device model.");
    }
    // The refusal comes before a job exists, so the recogniser was not asked and the state is
    // still ready rather than error.
    EXPECT_TRUE(f.engine.calls.isEmpty());
    EXPECT_EQ(f.service->state(), TranscriberState::ready()) << "no job was announced";

    // Installed models are looked up for each job, so the service built earlier finds this one
    // without being rebuilt.
    f.installEnglishModel();
    const std::shared_ptr<Transcript> transcript
        = test::awaitWithin(f.service->transcribeAudio(f.secondOfAudio("b.wav"), mode, std::nullopt));
    EXPECT_EQ(f.engine.calls, QStringList{f.dir.filePath("b.wav")});
    EXPECT_EQ(transcript->text(), "local words");
    EXPECT_TRUE(transcript->isCompleted());

    // A model that cannot run on this computer is no fallback, installed or not.
    f.localModels.unrunnable.append(LocalTranscriptionModelId::pocketSphinxEnglish);
    EXPECT_THROW(test::awaitWithin(f.service->transcribeAudio(f.secondOfAudio("c.wav"), mode, std::nullopt)),
        TranscriptionError);
}

// A dictation runs first and reports through its handler; then two service jobs overlap and finish
// in reverse order. The scripted language model holds each call open until the test answers it.
// Calls are numbered over the whole test: 0 is the dictation, 1 is job a and 2 is job b.
TEST(TranscriptionServiceTest, ACallerJobOnlyTellsItsHandlerWhileServiceJobsPublishTheirStatesEndingOutOfOrder)
{
    TranscriptionServiceFixture f;
    const std::shared_ptr<TranscriptionMode> mode = f.localMode();
    // The tool gives each job a second stage; without it there would be no open model call to hold
    // a job at.
    mode->setToolDefinitions({transcriptionTool(QStringLiteral("Polish it."))});
    const auto calls = [&f] { return f.postProcessingModel.calls().size(); };
    int stateChanges = 0;
    QObject::connect(f.service.get(), &TranscriptionService::stateChanged, [&] { ++stateChanges; });

    int activityChanges = 0;
    QObject::connect(f.service.get(), &TranscriptionService::processingActivityChanged, [&] { ++activityChanges; });

    QList<TranscriberState> dictationStates;
    // Kept in a variable rather than awaited, because it cannot finish until call 0 is answered
    // below.
    QCoro::Task<std::shared_ptr<Transcript>> dictation = f.service->transcribeDictationAudio(f.secondOfAudio("d.wav"),
        mode, std::nullopt, [&dictationStates](const TranscriberState& state) { dictationStates.append(state); });
    ASSERT_TRUE(test::waitUntil([&] { return calls() == 1; }));
    // Outside the job table, the caller's job still tells its row what the model is doing.
    EXPECT_EQ(activityChanges, 1);
    f.postProcessingModel.calls()[0]->answer(QStringLiteral("Polished."));
    const std::shared_ptr<Transcript> dictated = test::awaitWithin(std::move(dictation));
    // A transcript's id is also its job's id, so it can be used to ask for the activity.
    EXPECT_EQ(f.service->processingActivity(dictated->id()), QString()) << "a finished job says no step";
    // One change when the step was set and one when it was cleared.
    EXPECT_EQ(activityChanges, 2);
    // The language model's stage begins, then says its step.
    ASSERT_EQ(dictationStates.size(), 4);
    EXPECT_TRUE(std::holds_alternative<TranscriberState::Transcribing>(dictationStates[0].value));
    const auto* stage = std::get_if<TranscriberState::PostProcessing>(&dictationStates[1].value);
    ASSERT_TRUE(stage);
    EXPECT_EQ(stage->activity, QString());
    const auto* step = std::get_if<TranscriberState::PostProcessing>(&dictationStates[2].value);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->activity, QStringLiteral("Rewriting\u2026"));
    EXPECT_EQ(dictationStates[3], TranscriberState::ready());
    // The service's own state, job table and last job are untouched by the dictation.
    EXPECT_EQ(stateChanges, 0);
    EXPECT_TRUE(f.service->activeJobs().isEmpty());
    EXPECT_FALSE(f.service->lastUpdatedJobId());

    QCoro::Task<std::shared_ptr<Transcript>> a
        = f.service->transcribeAudio(f.secondOfAudio("a.wav"), mode, std::nullopt, {});
    // Job a has to reach the model before b starts; this fixes which call belongs to which job.
    ASSERT_TRUE(test::waitUntil([&] { return calls() == 2; }));
    QCoro::Task<std::shared_ptr<Transcript>> b
        = f.service->transcribeAudio(f.secondOfAudio("b.wav"), mode, std::nullopt, {});
    ASSERT_TRUE(test::waitUntil([&] { return calls() == 3; }));
    EXPECT_EQ(f.service->activeJobs().size(), 2);
    // The last update is b's, as a has been waiting since before b began.
    const QUuid bId = *f.service->lastUpdatedJobId();
    EXPECT_EQ(f.service->processingActivity(bId), QStringLiteral("Rewriting\u2026"))
        << "a service job's step is published";

    // Call 2 is b's, so b finishes while a still waits.
    f.postProcessingModel.calls()[2]->answer(QStringLiteral("B."));
    const std::shared_ptr<Transcript> bTranscript = test::awaitWithin(std::move(b));
    EXPECT_EQ(bTranscript->id(), bId);
    EXPECT_EQ(f.service->lastUpdatedJobId(), bId) << "finishing never moves the last job";
    ASSERT_EQ(f.service->activeJobs().size(), 1);
    EXPECT_TRUE(std::holds_alternative<TranscriberState::PostProcessing>(f.service->state().value))
        << "the state is the running job's";

    f.postProcessingModel.calls()[1]->answer(QStringLiteral("A."));
    test::awaitWithin(std::move(a));
    EXPECT_TRUE(f.service->activeJobs().isEmpty());
    EXPECT_EQ(f.service->state(), TranscriberState::ready());
}

// One recording is transcribed twice with the same mode and context. The first run checks what is
// sent and stored; the second shows what differs once a finished transcript exists.
TEST(TranscriptionServiceTest, TheDirectRouteSendsTheVocabularyAndAFinishedRecordingGetsANewVersion)
{
    TranscriptionServiceFixture f;
    for (const char* word : {"Orvix", " Qt ", "disabled"}) {
        // The second argument is the enabled flag, false for the word "disabled" alone. Qt is
        // stored with its blanks, which matters for the keyword list below.
        auto entry = VocabularyWord::make(QString::fromLatin1(word), QLatin1String(word) != QLatin1String("disabled"));
        f.context.insert(entry);
    }
    f.provider.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, R"({"text": "hello from the provider"})"};
    });
    const std::shared_ptr<TranscriptionMode> mode = f.mode(QStringLiteral("direct"));
    mode->setToolDefinitions({transcriptionTool(QStringLiteral("Polish it."))});
    // Answers each call as it arrives. The reply reports the model gpt-4.1-mini-2025, while the
    // transcript is expected to keep the configured gpt-4.1-mini.
    f.postProcessingModel.answering = [](const test::ScriptedPostProcessingLLM::Call& call) {
        return LLMProcessingResult{QStringLiteral("Hello from the provider."), 300, call.toolDefinition->prompt(),
            QStringLiteral("gpt-4.1-mini-2025"), LLMProcessingResult::ProcessingMethod::direct};
    };
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    const TranscriptionContext context = TranscriptionContext::make(QStringLiteral("  "), std::nullopt, std::nullopt,
        QStringLiteral(" org.gnome.Gedit "), QStringLiteral("Text Editor"), QStringLiteral("copied"));

    const std::shared_ptr<Transcript> first = test::awaitWithin(f.service->transcribeAudio(recording, mode, context));
    ASSERT_EQ(f.provider.requests().size(), 1);
    const QByteArray body = f.provider.requests()[0].body;
    // The store keeps no order of its own: the words are compared as a set.
    const QByteArray promptField = "name=\"prompt\"\r\n\r\n";
    // The body is a multipart form: a field's value starts after the blank line below its header
    // and runs to the next line break. Splitting at commas and trimming makes the check
    // independent of blanks around the words.
    const qsizetype promptAt = body.indexOf(promptField) + promptField.size();
    QStringList prompted = QString::fromUtf8(body.mid(promptAt, body.indexOf("\r\n", promptAt) - promptAt)).split(',');
    for (QString& word : prompted)
        word = word.trimmed();
    prompted.sort();
    EXPECT_EQ(prompted, (QStringList{"Orvix", "Qt"}));
    QStringList keywords = f.vocabulary.enabledKeywords();
    // A space sorts before any letter, so " Qt " comes first here, while the trimmed list above
    // begins with Orvix.
    keywords.sort();
    EXPECT_EQ(keywords, (QStringList{" Qt ", "Orvix"})) << "kept as stored";
    EXPECT_EQ(first->text(), "hello from the provider");
    EXPECT_EQ(first->processedText(), "Hello from the provider.");
    EXPECT_EQ(first->llmModelId(), "gpt-4.1-mini") << "a writing tool's configuration names the model";
    EXPECT_EQ(first->llmDurationMs(), 300);
    // Trimmed on the transcript, whereas the invocation checked below keeps the blanks around the
    // id.
    EXPECT_EQ(first->sourceAppBundleId(), "org.gnome.Gedit");
    EXPECT_FALSE(first->contextSelectedText()) << "blank context text is not kept";
    // Comes from the fixture's clock, so the time can be compared exactly.
    EXPECT_EQ(first->contextCapturedAt(), f.now);
    ASSERT_EQ(f.postProcessingModel.calls().size(), 1);
    EXPECT_EQ(f.postProcessingModel.calls()[0]->text, "hello from the provider");
    EXPECT_EQ(f.postProcessingModel.calls()[0]->context->clipboardText, "copied");
    f.context.save();

    const QList<std::shared_ptr<WritingToolInvocation>> invocations = f.context.fetch<WritingToolInvocation>();
    ASSERT_EQ(invocations.size(), 1);
    EXPECT_EQ(invocations[0]->transcriptId(), first->id());
    EXPECT_EQ(invocations[0]->outputText(), "Hello from the provider.");
    EXPECT_EQ(invocations[0]->promptText(), "Polish it.");
    EXPECT_EQ(invocations[0]->sourceAppBundleId(), " org.gnome.Gedit ");
    EXPECT_EQ(invocations[0]->durationMs(), 300);

    // The finished transcript stays; the recording gets version 2, which records no invocation.
    const std::shared_ptr<Transcript> second = test::awaitWithin(f.service->transcribeAudio(recording, mode, context));
    EXPECT_NE(second->id(), first->id());
    EXPECT_EQ(second->version(), 2);
    // Version 2 names the first as its parent and takes its place as the recording's active
    // transcript.
    EXPECT_EQ(second->parentTranscriptionId(), first->id());
    EXPECT_FALSE(second->contextClipboardText()) << "the context is dropped for a new version";
    EXPECT_EQ(f.context.fetch<WritingToolInvocation>().size(), 1);
    EXPECT_EQ(recording->activeTranscription(), second);
}

// The on-device engine hears the Vocabulary's enabled words, and the mode's language or the user's setting, for
// the recording and for its early recognition alike.
TEST(TranscriptionServiceTest, TheOnDeviceRouteTellsTheEngineTheVocabularyAndTheLanguage)
{
    TranscriptionServiceFixture f;
    for (const char* word : {"Quenby", "disabled"})
        f.context.insert(VocabularyWord::make(QString::fromLatin1(word), QLatin1String(word) != "disabled"));
    const std::shared_ptr<TranscriptionMode> mode = f.localMode();
    // In the first row the mode's language wins over the setting and is lowered from fr-CA to
    // fr-ca. Without a mode language the setting is used, and "auto" means that the engine is told
    // no language.
    const struct {
        std::optional<QString> modeLanguage;
        QString setting;
        std::optional<QString> told;
    } cases[] = {{QStringLiteral("fr-CA"), QStringLiteral("de"), QStringLiteral("fr-ca")},
        {std::nullopt, QStringLiteral("de"), QStringLiteral("de")},
        {std::nullopt, QStringLiteral("auto"), std::nullopt}};
    for (const auto& c : cases) {
        // Set in every pass, because the fixture's modes start with "en", which would hide the
        // setting.
        mode->setLanguage(c.modeLanguage);
        f.settings.setValue(SettingsKeys::transcriptionLanguage, std::optional<QString>(c.setting));
        test::awaitWithin(f.service->transcribeAudio(f.secondOfAudio(), mode, std::nullopt));
        ASSERT_FALSE(f.engine.options.isEmpty());
        EXPECT_EQ(f.engine.options.last().vocabulary, QStringList{"Quenby"});
        EXPECT_EQ(f.engine.options.last().language, c.told) << c.setting.toStdString();
        // A dictation recognised while it is recorded is told the same.
        EXPECT_FALSE(f.service->beginEarlyLocalRecognition(mode));
        // The scripted engine notes the options and returns null, which is why the call above is
        // expected to give nothing.
        ASSERT_FALSE(f.engine.earlyOptions.isEmpty());
        EXPECT_EQ(f.engine.earlyOptions.last(), f.engine.options.last());
    }
}

// Recognition and writing tools fail separately: an error from the tool costs the processed text,
// while the job still ends normally with the recognised words.
TEST(TranscriptionServiceTest, AFailingToolLeavesItsMessageOnACompletedTranscript)
{
    TranscriptionServiceFixture f;
    const std::shared_ptr<TranscriptionMode> mode = f.localMode();
    mode->setToolDefinitions({transcriptionTool(QStringLiteral("Polish it."))});
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not fit an answer.
    f.postProcessingModel.answering = [](const test::ScriptedPostProcessingLLM::Call&) -> LLMProcessingResult {
        throw LLMRoutingError::processingFailed(QStringLiteral("the model is down"));
    };
    const std::shared_ptr<Transcript> transcript
        = test::awaitWithin(f.service->transcribeAudio(f.secondOfAudio(), mode, std::nullopt));
    EXPECT_TRUE(transcript->isCompleted());
    EXPECT_EQ(transcript->text(), "local words");
    EXPECT_FALSE(transcript->processedText());
    EXPECT_TRUE(transcript->processingErrorMessage() && !transcript->processingErrorMessage()->isEmpty());
    EXPECT_TRUE(f.context.fetch<WritingToolInvocation>().isEmpty());
}

// The provider refuses a dictation and then a service job in the same way. Both fail, but only the
// dictation leaves diagnostics, kept under the recording's id until its caller takes them.
TEST(TranscriptionServiceTest, ADirectFailureIsSavedAndItsDiagnosticsAreKeptForTheDictationOnly)
{
    TranscriptionServiceFixture f;
    f.provider.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{
            401, R"({"error": {"message": "Incorrect API key provided", "type": "invalid_request_error"}})"};
    });
    // Speaker identification is on, so the request goes out under another model id than the
    // mode's, and the diagnostics name both.
    const std::shared_ptr<TranscriptionMode> mode
        = f.mode(QStringLiteral("direct"), QStringLiteral("gpt-4o-mini-transcribe"), QStringLiteral("openai"), true);
    const std::shared_ptr<AudioRecording> recording = f.secondOfAudio();
    QList<TranscriberState> states;
    try {
        test::awaitWithin(f.service->transcribeDictationAudio(
            recording, mode, std::nullopt, [&states](const TranscriberState& state) { states.append(state); }));
        ADD_FAILURE() << "the provider refused the key";
    } catch (const TranscriptionError& error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::apiError);
        // The text is the service's own, not the message in the provider's JSON.
        EXPECT_EQ(error.errorDescription(), "Invalid API key.");
    }
    ASSERT_FALSE(states.isEmpty());
    // A failed dictation ends on the error state, not on ready.
    EXPECT_EQ(states.last(), TranscriberState::error(QStringLiteral("Invalid API key.")));
    EXPECT_FALSE(f.context.hasChanges()) << "the failed transcript was saved";
    const std::shared_ptr<Transcript> failed = recording->activeTranscription();
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->isFailed());
    EXPECT_EQ(failed->errorMessage(), "Invalid API key.");

    const QMap<QString, QString> diagnostics = f.service->takeDirectFailureDiagnostics(recording->id());
    EXPECT_EQ(diagnostics.value("provider"), "openai");
    EXPECT_EQ(diagnostics.value("mode_model_id"), "gpt-4o-mini-transcribe");
    EXPECT_EQ(diagnostics.value("routed_model_id"), "gpt-4o-transcribe-diarize");
    EXPECT_EQ(diagnostics.value("enable_diarization"), "true");
    // This is the size of the whole WAV file, header included, not of the samples alone.
    EXPECT_EQ(diagnostics.value("prepared_audio_size_bytes"), QString::number(test::generatedWav(16000).size()));
    EXPECT_TRUE(diagnostics.contains("error_type"));
    EXPECT_TRUE(f.service->takeDirectFailureDiagnostics(recording->id()).isEmpty()) << "handed out once";

    // A missing file holds only what the error says; a service job keeps nothing.
    const std::shared_ptr<AudioRecording> gone = f.recording(std::nullopt, "gone.wav");
    EXPECT_THROW(test::awaitWithin(
                     f.service->performTranscription(gone, mode, std::nullopt, {}, TranscriptionStateScope::service)),
        TranscriptionError);
    EXPECT_TRUE(f.service->directFailureDiagnostics().isEmpty());
    EXPECT_THROW(test::awaitWithin(f.service->performTranscription(
                     f.secondOfAudio("b.wav"), mode, std::nullopt, {}, TranscriptionStateScope::service)),
        TranscriptionError);
    EXPECT_TRUE(f.service->directFailureDiagnostics().isEmpty());
    // After a failed service job the state stays on the error instead of going back to ready.
    EXPECT_EQ(f.service->state(), TranscriberState::error(QStringLiteral("Invalid API key.")));
}

// Two distinct labels over three segments give two speakers. The last segment ends at 2.5 seconds,
// past the stated duration of 2.0, and its word is not in the full text, yet it is kept.
TEST(TranscriptionServiceTest, ADiarizedDirectResultBecomesSpeakersAndSegments)
{
    TranscriptionServiceFixture f;
    f.provider.setHandler([](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response{200, R"({"text": "Hi there. Hello.", "duration": 2.0, "segments": [
            {"start": 0.0, "end": 1.0, "text": "Hi there.", "speaker": "SPEAKER_00"},
            {"start": 1.0, "end": 2.0, "text": "Hello.", "speaker": "SPEAKER_01"},
            {"start": 2.0, "end": 2.5, "text": "Bye.", "speaker": "SPEAKER_00"}]})"};
    });
    const std::shared_ptr<TranscriptionMode> mode
        = f.mode(QStringLiteral("direct"), QStringLiteral("gpt-4o-transcribe"), QStringLiteral("openai"), true);
    // The speaker mode's own title and speaker tools get answers they cannot use.
    f.postProcessingModel.answering = [](const test::ScriptedPostProcessingLLM::Call&) {
        return LLMProcessingResult{
            QStringLiteral("{}"), 1, std::nullopt, QStringLiteral("m"), LLMProcessingResult::ProcessingMethod::direct};
    };
    const std::shared_ptr<Transcript> transcript
        = test::awaitWithin(f.service->transcribeAudio(f.secondOfAudio(), mode, std::nullopt));
    EXPECT_TRUE(f.provider.requests()[0].body.contains("gpt-4o-transcribe-diarize"));
    const QList<std::shared_ptr<SpeakerSegment>> segments = transcript->sortedSpeakerSegments();
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(transcript->speakers().size(), 2);
    // The first and third segments carry the label SPEAKER_00 and so share one speaker.
    EXPECT_EQ(segments[0]->speaker(), segments[2]->speaker());
    EXPECT_EQ(segments[0]->text(), "Hi there.");
    EXPECT_EQ(segments[0]->wordCount(), 2);
    EXPECT_TRUE(transcript->isMeeting());
}

TEST(TranscriptionServiceTest, SpeakerLabelsBecomeNumberedSpeakers)
{
    TranscriptionServiceFixture f;
    // Gives no times and no confidence, so the order has to come from the list and the confidence
    // from a default.
    const auto segment = [](QString label, std::optional<QString> name, QString text) {
        return DirectSpeakerSegment{
            .speakerId = std::move(label), .speakerName = std::move(name), .text = std::move(text)};
    };
    // A label with a number keeps it, and one without takes the next number after those, in order
    // of first appearance. In the third case 0 and 1 are in use, so "microphone" becomes 2 and
    // "unknown" becomes 3. A speaker without a name is shown by its number, here as "Speaker 3".
    const struct {
        const char* name;
        QList<DirectSpeakerSegment> segments;
        QStringList speakerNames; // by number
        // In segment order. Repeated blanks add nothing: "hello  world" has 2 words, and an empty
        // text has 0.
        QList<qint64> wordCounts;
    } cases[] = {
        {"numbered", {segment("SPEAKER_00", {}, "a"), segment("SPEAKER_01", {}, "b"), segment("SPEAKER_00", {}, "c")},
            {"Speaker 0", "Speaker 1"}, {1, 1, 1}},
        {"plain numbers and the first name", {segment("3", "Ada", "x"), segment("speaker_3", "Bo", "y")}, {"Ada"},
            {1, 1}},
        {"no number: labels of their own after the numbered ones",
            {segment("microphone", "Me", "hello  world"), segment("0", "Speaker 1", "hi"), segment("unknown", {}, ""),
                segment("speaker_1", "Speaker 2", "yes"), segment("microphone", "Me", "again")},
            {"Speaker 1", "Speaker 2", "Me", "Speaker 3"}, {2, 1, 0, 1, 1}},
        // The other source's voice labelled with the microphone's name: one "Me", the other numbered as its own.
        {"the microphone's name on a voice of the other source",
            {segment("microphone", "Me", "hello"), segment("speaker_0", "Me", "hi"), segment("1", "Speaker 2", "yes")},
            {"Speaker 1", "Speaker 2", "Me"}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new transcript for each case, so that no speakers carry over; it needs neither a
        // recording nor a mode.
        auto transcript = Transcript::make(
            {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = QStringLiteral("t")}, f.settings);
        f.service->applyProviderSpeakerSegments(c.segments, *transcript, QStringLiteral("direct"));
        QStringList names;
        for (const std::shared_ptr<Speaker>& speaker : transcript->sortedSpeakers())
            names.append(speaker->displayName());
        // In the second case "3" and "speaker_3" are one speaker, and the first name, Ada, is kept
        // over Bo.
        EXPECT_EQ(names, c.speakerNames);
        QList<qint64> counts;
        for (const std::shared_ptr<SpeakerSegment>& s : transcript->sortedSpeakerSegments())
            counts.append(s->wordCount());
        EXPECT_EQ(counts, c.wordCounts);
        EXPECT_EQ(transcript->sortedSpeakerSegments().value(0)->avgConfidence(), 1.0) << "none given";
    }
}

TEST(TranscriptionServiceTest, SharedRouteOperations)
{
    TranscriptionServiceFixture f;
    // The diarizing model is chosen only when speakers are wanted, the provider is exactly
    // "openai" and the model is one that can be swapped. A single prefix is kept and case is
    // ignored, so azure/GPT-4o-Mini-Transcribe becomes azure/gpt-4o-transcribe-diarize. With two
    // prefixes, as in a/b/gpt-4o-transcribe, the id stays as it is.
    const struct {
        const char* provider;
        const char* model;
        bool diarize;
        const char* expected;
    } models[] = {
        {"openai", "gpt-4o-transcribe", true, "gpt-4o-transcribe-diarize"},
        {"openai", "azure/GPT-4o-Mini-Transcribe", true, "azure/gpt-4o-transcribe-diarize"},
        {"openai", "a/b/gpt-4o-transcribe", true, "a/b/gpt-4o-transcribe"},
        {"openai", "gpt-4o-transcribe", false, "gpt-4o-transcribe"},
        {"OpenAI", "gpt-4o-transcribe", true, "gpt-4o-transcribe"},
        {"openai", "whisper-1", true, "whisper-1"},
    };
    for (const auto& m : models)
        EXPECT_EQ(TranscriptionService::effectiveModelId(m.provider, m.model, m.diarize), m.expected) << m.model;

    const auto onServer = transcriptionTool("a", "server_mediated");
    const auto direct = transcriptionTool("b", "direct");
    // With a capital this is not the known type "direct", so the tool falls to the server's side.
    const auto unknown = transcriptionTool("c", "Direct");
    const auto local = transcriptionTool("d", "local");
    const auto [server, client] = f.service->splitToolDefinitionsByProcessingSide({onServer, direct, unknown, local});
    // Each list keeps the order the tools came in, and local tools count as the client's.
    EXPECT_EQ(server, (TranscriptionService::ToolList{onServer, unknown}));
    EXPECT_EQ(client, (TranscriptionService::ToolList{direct, local}));

    // The arguments change places on the way: make takes the bundle id before the application
    // name.
    const auto context = [](std::optional<QString> name, std::optional<QString> bundle) {
        return TranscriptionContext::make(std::nullopt, std::nullopt, std::nullopt, bundle, name);
    };
    EXPECT_FALSE(f.service->contextResolvingApplicationName(std::nullopt));
    // A name already in the context wins over one looked up from the bundle id.
    EXPECT_EQ(f.service->contextResolvingApplicationName(context("Mine", "org.gnome.Gedit"))->applicationName, "Mine");
    EXPECT_EQ(f.service->contextResolvingApplicationName(context({}, {}))->applicationName, std::nullopt);

    EXPECT_FALSE(f.service->usesOnDeviceDiarization(f.localMode(true))) << "no on-device diarizer here";
    // This fixture's diarization flag is on. On-device diarization needs that flag, a mode that
    // identifies speakers and a local model; the checks around this line take away one of the
    // three at a time.
    TranscriptionServiceFixture diarizing({}, {true, true});
    EXPECT_TRUE(diarizing.service->usesOnDeviceDiarization(diarizing.localMode(true)));
    EXPECT_FALSE(diarizing.service->usesOnDeviceDiarization(diarizing.localMode(false)));
    EXPECT_FALSE(
        diarizing.service->usesOnDeviceDiarization(diarizing.mode("direct", "gpt-4o-transcribe", "openai", true)));
}
