/*
 * Runs whole dictations through DictationOrchestrator over in-memory fakes, from the key press to
 * the paste, the stored transcript and the notices. SessionFixture owns the fakes; make() wires
 * them up, recording() starts a dictation and stop() runs its end. SessionRecorder yields an
 * AudioRecording, SessionTranscriber or the streaming finalizer turns it into a Transcript, and
 * the orchestrator pastes it, types it or offers it in a panel. A SessionGate holds the recorder
 * or transcriber midway so that a test can act while work is in flight. Delays run on the manual
 * scheduler and timestamps on the fixture's clock; neither moves by itself.
 */
#include "AsyncStream.h"
#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "LanguageModelOffers.h"
#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "capture/AudioRecorder.h"
#include "common/UserCriticalWork.h"
#include "dictation/ClipboardChangeTrackingService.h"
#include "dictation/ContextGathererService.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationConstants.h"
#include "dictation/DictationOrchestrator.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationStreamingRouter.h"
#include "dictation/KeyboardSimulatorService.h"
#include "dictation/SharedDictationState.h"
#include "files/SnippetExpanderService.h"
#include "modes/TranscriptionMode.h"
#include "notifications/NotificationManager.h"
#include "notifications/PanelNotificationManager.h"
#include "realtime/DictationStreaming.h"
#include "routing/TranscriptPostProcessingService.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shortcuts/GlobalKeyEvent.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "store/ModelContext.h"
#include "tests/DirectOpenAIRouting.h"
#include "tests/FakeProviderKeys.h"
#include "tools/ToolDefinition.h"
#include "transcription/TranscriptionError.h"
#include "transcription/TranscriptionModeContextService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "writing/TextReplacement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using Outcome = DictationOrchestrator::AutoPasteVerificationOutcome;

namespace {

const QDateTime sessionEpoch = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);

// A gate a fake holds its work at until the test opens it.
struct SessionGate {
    // The gate is a stream of ints whose values mean nothing: wait() suspends on the next element
    // and open() supplies one. One open() therefore releases one wait().
    SessionGate()
    {
        auto [s, c] = AsyncStream<int>::makeStream();
        stream = std::make_unique<AsyncStream<int>>(std::move(s));
        continuation = std::make_unique<AsyncStream<int>::Continuation>(std::move(c));
    }
    void open() { continuation->yield(1); }
    QCoro::Task<void> wait()
    {
        // Any element, or the end of the stream, lets the waiter go on; the result is not looked
        // at.
        QCoro::Task<std::optional<int>> next = stream->next();
        co_await std::move(next);
    }
    std::unique_ptr<AsyncStream<int>> stream;
    std::unique_ptr<AsyncStream<int>::Continuation> continuation;
};

// A recorder that answers at once (or when its gate opens) and keeps what it was asked.
class SessionRecorder final : public AudioRecorder {
public:
    // Seconds reported for the recording. The default lies above the one-second minimum under
    // which a stop cancels the dictation, so tests that do not care about length get a
    // transcription.
    double duration = 2.0;
    bool producesRecording = true;
    std::exception_ptr startError;
    std::exception_ptr resumeError;
    std::unique_ptr<SessionGate> startGate;
    // One entry for each start asked of the recorder, holding whether system audio was wanted.
    // Tests use its size to show that a start was refused before it reached the recorder.
    QList<bool> starts;
    int stops = 0, cancels = 0, pauses = 0, resumes = 0;
    std::shared_ptr<AudioRecording> lastRecording;
    // The recorder ends every frame stream when it stops.
    std::function<void()> endFrameStreams = [] {};

    AudioRecorderState state() const override { return m_state; }
    void setState(AudioRecorderState state) override { m_state = state; }
    double currentRecordingDuration() const override { return duration; }
    QVariantMap recordingDiagnosticsSnapshot() const override { return {{"inputDevice", "Test microphone"}}; }
    QCoro::Task<void> startRecording(bool captureSystemAudio, std::optional<QString>) override
    {
        // Noted before the gate and before any failure, so a test can see that the recorder was
        // asked while its answer is still held back.
        starts.append(captureSystemAudio);
        if (startGate) {
            // Set only while the gate holds the start. pauseRecording() reads it, so a pause sent
            // too early leaves the pauses count at 0 instead of looking as if it had worked.
            starting = true;
            QCoro::Task<void> waiting = startGate->wait();
            co_await std::move(waiting);
            starting = false;
        }
        // Thrown after the gate, so a start can fail after it has been in flight for a while. As
        // this is a coroutine, the caller meets the exception when it awaits the task and not at
        // the call.
        if (startError)
            std::rethrow_exception(startError);
    }
    std::shared_ptr<AudioRecording> stopRecording() override
    {
        ++stops;
        // Ends the frame streams before anything is returned, so their readers come to an end
        // whether or not there is a recording to hand back.
        endFrameStreams();
        if (!producesRecording)
            return nullptr;
        lastRecording = AudioRecording::make({.filename = QStringLiteral("Recording_2026-03-01_09-00-00.wav"),
            .filePath = QStringLiteral("/nonexistent/Recording_2026-03-01_09-00-00.wav"),
            .duration = duration,
            .audioFormat = QStringLiteral("wav")});
        return lastRecording;
    }
    // As the real recorder, a pause before the capture runs does nothing.
    void pauseRecording() override { pauses += !starting; }
    void resumeRecording() override
    {
        // Counted before it can fail. This is a plain function, so the error comes straight out of
        // the call, unlike the one from startRecording().
        ++resumes;
        if (resumeError)
            std::rethrow_exception(resumeError);
    }
    void cancelRecording() override { ++cancels; }

private:
    AudioRecorderState m_state = AudioRecorderState::idle;
    bool starting = false;
};

// A transcriber that saves a transcript of a fixed text, or fails, at once or when its gate opens.
class SessionTranscriber final : public Transcriber {
public:
    SessionTranscriber(store::ModelContext& context, Settings& settings) : m_context(context), m_settings(settings) { }
    // The misspelt "teh" is deliberate test data: tests that insert a replacement for it see "the"
    // in the result, and in the others it shows that the text came through untouched.
    QString text = QStringLiteral("teh meeting starts now");
    std::optional<QString> processedText;
    std::optional<QString> processingError;
    QString language = QStringLiteral("en");
    std::optional<QString> unsureOutsideLanguage;
    // 1 is a new dictation. With a higher number the transcript counts as another version of an
    // older one, and the orchestrator does not paste it.
    qint64 version = 1;
    std::exception_ptr error;
    std::unique_ptr<SessionGate> gate;
    QList<std::optional<TranscriptionContext>> contexts;
    QMap<QString, QString> diagnostics;
    // Where set, the mode's tools run through it, as the transcription service runs them.
    TranscriptPostProcessingService* postProcessing = nullptr;

    TranscriberState state() const override { return TranscriberState::ready(); }
    void setState(TranscriberState) override { }
    Result transcribeAudio(Recording recording, Mode mode, std::optional<TranscriptionContext> context) override
    {
        return transcribe(recording, mode, context, {});
    }
    Result retranscribeAudio(Recording, Mode) override { return transcribe({}, {}, {}, {}); }
    Result transcribeAudio(
        Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler progress) override
    {
        return transcribe(recording, mode, context, progress);
    }
    QMap<QString, QString> takeDirectFailureDiagnostics(const QUuid&) override
    {
        // Hands the entries out and leaves the map empty, so a second call gets none of the first
        // failure's details.
        return std::exchange(diagnostics, {});
    }
    QStringList prewarms;
    void prewarmLocalModelIfNeeded(const std::shared_ptr<TranscriptionMode>&, const QString& reason) override
    {
        prewarms << reason;
    }
    // As on a machine that tells speakers apart: a mode that wants its speakers has them told apart.
    bool usesOnDeviceDiarization(const std::shared_ptr<TranscriptionMode>& mode) const override
    {
        // A missing mode counts as one that wants no speakers.
        return mode && mode->identifySpeakers();
    }
    std::optional<TranscriptionContext> contextResolvingApplicationName(
        std::optional<TranscriptionContext> context) const override
    {
        // Fills in the name for the one application the fixture puts in front. Contexts passed to
        // a transcription are stored before this step, so a context that carries the name must
        // have come through here.
        if (context && context->bundleIdentifier == "com.apple.TextEdit")
            context->applicationName = QStringLiteral("TextEdit");
        return context;
    }
    // The silent re-runs asked for: the transcript (and its text then), the recording, the model, the context.
    struct Rerun {
        std::shared_ptr<Transcript> transcript;
        QString text;
        Recording recording;
        LocalTranscriptionModelId model;
        std::optional<TranscriptionContext> context;
    };
    QList<Rerun> reruns;
    QCoro::Task<void> performSilentLocalBatchDiarizedReplacement(std::shared_ptr<Transcript> transcript,
        Recording recording, Mode, LocalTranscriptionModelId model,
        std::optional<TranscriptionContext> context) override
    {
        // The text is copied along with the shared transcript. The object can change after this
        // call, while the copy keeps what the transcript said at the moment the re-run was asked
        // for.
        reruns.append({transcript, transcript->text(), recording, model, context});
        co_return;
    }

private:
    Result transcribe(
        Recording recording, Mode mode, std::optional<TranscriptionContext> context, ProgressHandler progress)
    {
        // Both public transcriptions and the retranscription end here. The context is noted first,
        // so the length of contexts tells how often the file path was used, even for a
        // transcription that fails later.
        contexts.append(context);
        // Reported before the gate, so while a test holds the transcription the orchestrator
        // already shows the post-processing state.
        if (progress)
            progress(TranscriberState::postProcessing({}));
        if (gate) {
            QCoro::Task<void> waiting = gate->wait();
            co_await std::move(waiting);
        }
        // Comes after the gate for the same reason as in the recorder: a test can cancel first and
        // let the transcription fail afterwards.
        if (error)
            std::rethrow_exception(error);
        auto transcript = Transcript::make(
            {.audioRecording = recording, .transcriptionMode = mode, .text = text, .processedText = processedText},
            m_settings);
        transcript->setVersion(version);
        transcript->setProcessingErrorMessage(processingError);
        transcript->setLanguage(language);
        transcript->setUnsureOutsideLanguage(unsureOutsideLanguage);
        // Stored and saved before it is returned, with the text as heard. Whatever the
        // orchestrator then changes or deletes is an update to a stored transcript, which tests
        // rely on to tell the two saves apart.
        m_context.insert(transcript);
        m_context.save();
        // Runs the mode's tools for tests that set a service. The result is saved a second time,
        // as the transcript was already stored without its processed text.
        if (postProcessing && mode) {
            QCoro::Task<TranscriptPostProcessingResult> processing
                = postProcessing->process(transcript, text, mode->toolDefinitions(), std::nullopt);
            const TranscriptPostProcessingResult result = co_await std::move(processing);
            transcript->setProcessedText(result.processedText);
            m_context.save();
        }
        co_return transcript;
    }
    store::ModelContext& m_context;
    Settings& m_settings;
};

// The panels the user would see, by title.
class SessionPanels final : public PanelNotificationPresenter {
public:
    QStringList titles;
    QStringList messages;
    double prepare(PanelNotificationPanelModel&, double) override { return 0; }
    void present(PanelNotificationPanelModel& panel, QPointF, QSizeF) override
    {
        // Titles and messages grow together, one entry each for a panel, so the position of a
        // title is also the position of its message.
        titles << panel.notification().title;
        messages << panel.notification().message;
    }
    void dismiss(const QUuid&) override { }
};

// A streaming session that keeps the audio it is given and answers its stop with a chosen result.
class SessionStreaming final : public DictationStreamingSession {
public:
    QList<AudioRecordingFrameSource> chunks;
    QList<QString> calls;
    std::optional<DictationStreamingFinalizationResult> result;
    bool startResult = true;

    bool start() override
    {
        calls << "start";
        return startResult;
    }
    QCoro::Task<void> appendPCM16AudioChunk(QByteArray, qint64, AudioRecordingFrameSource source) override
    {
        // Keeps the source and drops the samples: tests care how many chunks came and from where.
        // The session's stop() writes the number into its log, which is how they see that no frame
        // was left behind.
        chunks << source;
        co_return;
    }
    void pause() override { calls << "pause"; }
    void resume() override { calls << "resume"; }
    void cancel() override
    {
        // Drops both callbacks as well, so an event raised after a cancel has nowhere to go.
        calls << "cancel";
        onStreamingEvent = nullptr;
        onStreamingTerminated = nullptr;
    }
    QCoro::Task<std::optional<DictationStreamingFinalizationResult>> stop(std::optional<QDateTime>) override
    {
        calls << QStringLiteral("stop after %1 chunks").arg(chunks.size());
        co_return result;
    }
};

class SessionAdapter final : public DictationStreamingAdapter {
public:
    // makeSession() hands out this same object for each request. A test can therefore set its
    // result before the stop and read its log after the orchestrator has let go of it.
    std::shared_ptr<SessionStreaming> session = std::make_shared<SessionStreaming>();
    bool supports(const ModelConfig&) const override { return true; }
    std::shared_ptr<DictationStreamingSession> makeSession(
        const ModelConfig&, std::optional<QString>, bool) const override
    {
        return session;
    }
};

// An orchestrator over fakes: the recorder and transcriber above, a text editor ("com.apple.TextEdit",
// process 100) whose focused field the test edits, a clipboard in memory, a clock moved by hand.
struct SessionFixture {
    // The order of these members matters: later ones are built from references to earlier ones,
    // and destruction runs the other way round. The orchestrator comes after the services it
    // points to and so goes before them.
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    TranscriptionModeContextService modes{fakes.defaults};
    SnippetExpanderService snippets{fakes.modelContainer};
    // Time here passes only when a test calls advance(). A task that waits for a delay of the
    // paste stays suspended until then.
    ManualDelayScheduler scheduler;
    ClipboardChangeTrackingService clipboardTracking{fakes.pasteboard, fakes.settings, scheduler};
    KeyboardSimulatorService keyboard{fakes.pasteboard, fakes.keys, &clipboardTracking, scheduler};
    // The focused application takes the text from the clipboard as it handles the paste key, as on X11.
    bool targetFetchesPastes = true;
    // Installs the hook while the fixture is being built; the value itself carries nothing. The
    // hook reads targetFetchesPastes at each key, so a test can switch the target's behaviour
    // between two dictations.
    bool targetInstalled = [this] {
        fakes.keys.onSend = [this](KeySynthesizer::Combination combination) {
            if (targetFetchesPastes && combination == KeySynthesizer::Combination::paste)
                fakes.pasteboard.fetchLastWrite();
        };
        return true;
    }();
    ContextGathererService gatherer{fakes.accessibility, fakes.applications, fakes.pasteboard};
    UserCriticalWorkCounter criticalWork;
    std::shared_ptr<SessionAdapter> adapter = std::make_shared<SessionAdapter>();
    DictationStreamingRouter router{fakes.settings, {adapter}};
    int previewShows = 0;
    DictationPreviewWindowManager preview = DictationPreviewWindowManager(DictationPreviewWindowManager::Options{});
    SessionPanels panels;
    PanelNotificationManager panelManager{
        {.configuration = [this] { return PanelNotificationConfiguration(fakes.defaults); },
            .display =
                [] {
                    return std::optional(
                        DisplayInfo{.id = 1, .name = QStringLiteral("test"), .frame = QRectF(0, 0, 1000, 800)});
                }}};
    NotificationManager notifications{fakes.defaults, panelManager};
    AppState appState;
    SessionRecorder recorder;
    SessionTranscriber transcriber{context, fakes.settings};
    std::shared_ptr<FakeAccessibleElement> field = std::make_shared<FakeAccessibleElement>();
    std::shared_ptr<AudioRecordingFrameStreamHub> microphone
        = std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::microphone);
    std::shared_ptr<AudioRecordingFrameStreamHub> mixed
        = std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::mixed);
    QStringList posted;
    QStringList events;
    QList<TranscriptionPasteFallback> fallbacks;
    QList<std::pair<qint64, double>> stats;
    // Empty unless a test sets it, and calling an empty std::function throws. A test whose
    // streaming session returns usable text has to provide one before the stop.
    std::function<QCoro::Task<std::shared_ptr<Transcript>>(std::shared_ptr<AudioRecording>, DictationOrchestrator::Mode,
        DirectTranscriptionResult, std::optional<TranscriptionContext>, qint64, Transcriber::ProgressHandler)>
        finalizer;
    QDateTime clock = sessionEpoch;
    LanguageModelDownloadOfferSource languageModelOffer;
    struct OfferPanel {
        QString title;
        QString message;
        LanguageModelDownloadOffer offer;
    };
    // Notices that carry a download offer arrive here through their own callback and not through
    // panels, so a test can check that just one of the two was used.
    QList<OfferPanel> offerPanels;
    std::unique_ptr<DictationOrchestrator> orchestrator;

    SessionFixture()
    {
        panelManager.setPresenter(&panels);
        fakes.accessibility.trusted = true;
        fakes.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        fakes.applications.byPid.insert(100, {100, "com.apple.TextEdit", "TextEdit"});
        fakes.applications.frontmost = fakes.applications.byPid.value(100);
        field->roleValue = "AXTextArea";
        field->text = "Dear Bob,";
        // "Dear Bob," has nine characters, so this is a caret after the comma with nothing
        // selected. Text pasted there is fitted to the field, which is where the leading space and
        // the full stop in the expected pastes come from.
        field->selection = TextRange{9, 0};
        field->pid = 100;
        fakes.accessibility.focusedElementHandle = field;
        fakes.accessibility.frontmostPid = 100;
        // A known text that no dictation produces. Finding it again after a paste shows that the
        // clipboard was given back, and finding it throughout shows that nothing was pasted.
        fakes.pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "user clipboard"}}}});
        recorder.endFrameStreams = [this] {
            microphone->finishAll();
            mixed->finishAll();
        };
    }
    // The manager lets go of the presenter while both still exist, before the members are
    // destroyed.
    ~SessionFixture() { panelManager.setPresenter(nullptr); }

    DictationOrchestrator& make()
    {
        // Mode settings can be changed between this call and recording(), which reuses the
        // orchestrator made here. The callbacks hold the fixture's address, so the fixture has to
        // stay where it is.
        orchestrator = std::make_unique<DictationOrchestrator>(DictationOrchestrator::Services{
            .audioRecordingService = &recorder,
            .transcriptionService = &transcriber,
            .contextService = modes,
            .modelContext = context,
            .crashReporter = fakes.crashReporter,
            .sharedUserDefaults = fakes.defaults,
            .settings = fakes.settings,
            .keyboardSimulator = &keyboard,
            .contextGatherer = &gatherer,
            .clipboardTracking = &clipboardTracking,
            .accessibility = &fakes.accessibility,
            .applications = &fakes.applications,
            .scheduler = &scheduler,
            .userCriticalWork = &criticalWork,
            .previewDisplay = &preview,
            .streamingRouter = &router,
            .snippetExpander = &snippets,
            .frameStreams =
                [this](AudioRecordingFrameSource source) {
                    // A source other than mixed gets the microphone's hub. The buffer is
                    // unbounded, so frames published in a burst all wait for their reader and a
                    // test can count them exactly.
                    auto& hub = source == AudioRecordingFrameSource::mixed ? mixed : microphone;
                    return hub->makeStream(AudioRecordingFrameStream::BufferingPolicy::unbounded());
                },
            .delivery = {.notifications = &notifications,
                .appState = &appState,
                .showPasteFallback = [this](const TranscriptionPasteFallback& f) { fallbacks << f; },
                .postNotification =
                    [this](const QString& name) {
                        // Notes the orchestrator's state at the moment of posting, which lets a
                        // test tell a notification sent before the return to idle from one sent
                        // after it.
                        events << QStringLiteral("posted, state %1").arg(orchestrator->state().rawValue());
                        posted << name;
                    },
                .updateTranscriptionStats =
                    [this](qint64 words, double seconds) {
                        stats.append({words, seconds});
                    },
                .saveTranscriptionFiles = [this](std::shared_ptr<Transcript>) -> QCoro::Task<std::optional<QString>> {
                    // hasChanges() is false once everything is stored, so "saved yes" in the log
                    // means that the files were written from a transcript already on disk or in
                    // the store.
                    events << QStringLiteral("files, saved %1").arg(context.hasChanges() ? "no" : "yes");
                    co_return std::optional<QString>(QStringLiteral("/tmp/transcript.md"));
                },
                .runCompletionCommand = [this](const auto&, const auto&) { events << "command"; },
                .languageModelOffer = [this] { return languageModelOffer ? languageModelOffer() : std::nullopt; },
                .showLanguageModelOffer =
                    [this](const QString& title, const QString& message, const LanguageModelDownloadOffer& offer) {
                        offerPanels.append({title, message, offer});
                    }},
            .finalizeAuthoritativeStreamingTranscript = [this](auto... args) { return finalizer(args...); },
            .frontmostApplicationProvider = [] { return std::optional<QString>("com.apple.TextEdit"); },
            .now = [this] { return clock; },
        });
        return *orchestrator;
    }
    // Needs an orchestrator, so make() or recording() has to come first.
    std::shared_ptr<TranscriptionMode> activeMode() { return orchestrator->activeTranscriptionMode(); }
    // From now on, the last text other than the user's own that was put on the clipboard, that is, the paste.
    const QString& watchPastedText()
    {
        // Reading the clipboard after a stop can be too late, as the user's text may be back by
        // then. This keeps the last foreign text instead; the returned reference is to a member,
        // so it shows pastes that happen after the call.
        QObject::connect(&fakes.pasteboard, &Pasteboard::changed, &fakes.pasteboard, [this] {
            if (fakes.pasteboard.plainText() != "user clipboard")
                lastPaste = fakes.pasteboard.plainText().value_or(QString());
        });
        return lastPaste;
    }
    QString lastPaste;
    // A started dictation whose recorder answered and whose captures ran.
    DictationOrchestrator& recording()
    {
        // Builds the orchestrator with default settings if the test has not done so. Called again
        // after a stop, it starts another dictation on the same one, so what the orchestrator
        // remembers carries over.
        auto& o = orchestrator ? *orchestrator : make();
        o.startDictation(DictationInitiator::shortcut);
        test::handlePostedEvents(3);
        // The context of the application in front is read off the main thread: let it arrive.
        EXPECT_TRUE(test::waitUntil([&] { return gatherer.readsInFlight() == 0; }));
        return o;
    }
    // Runs a stop to its end, moving the clock for the waits of the paste and its check.
    void stop(DictationOrchestrator& o)
    {
        bool done = false;
        QCoro::Task<void> stopping = stopMarking(o, done);
        // The paste and its check wait on the manual scheduler, so simply awaiting the stop would
        // never end. Each poll moves that clock by 50 ms until the coroutine has set the flag.
        ASSERT_TRUE(test::waitUntil([&] {
            scheduler.advance(50ms);
            return done;
        }));
        // Panels are shown on the next turn of the event loop.
        test::handlePostedEvents(2);
    }
    static QCoro::Task<void> stopMarking(DictationOrchestrator& o, bool& done)
    {
        // The task starts running as soon as it is created. A stop that is refused therefore sets
        // done before this call returns, which one test uses to prove that the refusal did not
        // wait.
        QCoro::Task<void> stopping = o.stopDictation(DictationInitiator::shortcut);
        co_await std::move(stopping);
        done = true;
    }
    int reportsOfStage(const QString& stage) const
    {
        // Counts reports by their stage tag. Tests check for exactly one, which also catches a
        // failure reported twice on its way up.
        int count = 0;
        for (const CrashReportEvent& event : fakes.crashReporter.events)
            count += event.tags.value("client_error_stage") == stage;
        return count;
    }
    QHash<QString, QString> reportOf(const QString& stage) const
    {
        for (const CrashReportEvent& event : fakes.crashReporter.events) {
            // Takes the context of the first report of that stage, stored under the stage's name
            // with "_failure" added. An unknown stage gives an empty map, so a missing report
            // shows as empty values.
            if (event.tags.value("client_error_stage") == stage)
                return event.contexts.value(stage + "_failure");
        }
        return {};
    }
    QList<std::shared_ptr<Transcript>> transcripts() { return context.fetch(store::FetchDescriptor<Transcript>{}); }
};

} // namespace

TEST(DictationSessionTest, StartsRecordAtOnceAndRefuseWhileBusy)
{
    SessionFixture f;
    auto& o = f.make();
    // Everything checked before the event loop next turns has happened inside this call: the
    // state, the request to the recorder, the hold on critical work and the warming of the engine.
    o.startDictation(DictationInitiator::shortcut);
    EXPECT_EQ(o.state(), DictationState::recording) << "shown before the recorder answers";
    EXPECT_EQ(f.recorder.starts, QList<bool>{false});
    EXPECT_EQ(f.criticalWork.depth(), 1);
    EXPECT_EQ(f.transcriber.prewarms, QStringList{QStringLiteral("dictation-start")})
        << "the engine warms while the user speaks";
    test::handlePostedEvents(3);
    EXPECT_FALSE(o.isRecordingTransitionInFlight());
    // The focused field is read off the main thread: wait for its text to arrive, however long the thread takes.
    ASSERT_TRUE(test::waitUntil([&] { return o.currentFocusedInputText().has_value(); }));
    EXPECT_EQ(o.currentFocusedInputText(), "Dear Bob,") << "the default settings capture the focused field";
    EXPECT_EQ(o.currentFocusedInputTextBeforeCursor(), "Dear Bob,");
    // Both belong to the coming paste. The baseline is what the field held before it, against
    // which the check afterwards compares.
    EXPECT_TRUE(o.autoPasteVerificationBaseline());
    EXPECT_TRUE(o.hasPendingAutoPastePreparation());

    for (DictationState busy : {DictationState::recording, DictationState::paused}) {
        // The state is set directly to reach both busy states without a recorder behind them. The
        // refusal must leave the state as it was and not ask the recorder again.
        o.setState(busy);
        o.startDictation(DictationInitiator::app);
        EXPECT_EQ(o.state(), busy);
        EXPECT_EQ(f.recorder.starts.size(), 1);
    }
    o.cancelDictation(DictationInitiator::app);
    EXPECT_EQ(f.recorder.cancels, 1);
    EXPECT_EQ(o.state(), DictationState::idle);
    EXPECT_FALSE(o.currentFocusedInputText());
    // The count went to 1 at the start. A cancel has to give it back just as a finished dictation
    // does, or the application would go on counting as busy.
    EXPECT_EQ(f.criticalWork.depth(), 0);

    // From an error the start passes through idle and clears the message.
    o.setErrorMessage(QStringLiteral("earlier failure"));
    o.setState(DictationState::error);
    o.startDictation(DictationInitiator::app);
    EXPECT_EQ(o.state(), DictationState::recording);
    EXPECT_FALSE(o.errorMessage());
}

TEST(DictationSessionTest, AStartOvertakenByACancelStaysCancelled)
{
    SessionFixture f;
    f.recorder.startGate = std::make_unique<SessionGate>();
    auto& o = f.make();
    o.startDictation(DictationInitiator::shortcut);
    // From the request until the recorder's answer the transition is in flight. While it is, a
    // stop is refused, and so is a second start, even after the state has gone back to idle.
    EXPECT_TRUE(o.isRecordingTransitionInFlight());
    bool stopReturned = false;
    QCoro::Task<void> stopping = SessionFixture::stopMarking(o, stopReturned);
    EXPECT_TRUE(stopReturned) << "a stop waits for the recorder: refused at once";
    EXPECT_EQ(f.recorder.stops, 0);

    o.cancelDictation(DictationInitiator::shortcut);
    EXPECT_EQ(o.state(), DictationState::idle);
    o.startDictation(DictationInitiator::shortcut);
    EXPECT_EQ(f.recorder.starts.size(), 1) << "the transition is still in flight";

    // The recorder now answers a start that no longer counts. Its continuation must notice that
    // and leave the state idle instead of bringing the cancelled recording back.
    f.recorder.startGate->open();
    ASSERT_TRUE(test::waitUntil([&] { return !o.isRecordingTransitionInFlight(); }));
    test::handlePostedEvents(3);
    EXPECT_EQ(o.state(), DictationState::idle);
    EXPECT_FALSE(o.currentFocusedInputText()) << "no context capture for a stale start";
    EXPECT_FALSE(o.autoPasteVerificationBaseline());
}

// The first-run dictation key (Right Control, 62) or a mode's own key (F6, 97) held past half a second and let
// go while the recorder is still starting: the recording ends with the key once the start has completed, unless
// the start ended otherwise.
TEST(DictationSessionTest, AHoldLetGoWhileTheRecorderStartsStopsOnceItHasStarted)
{
    // What happens between the release of the key and the recorder's answer. The stops column also
    // gives the number of transcripts expected, since each completed stop here yields one.
    enum class Then { started, failed, cancelled };
    const struct {
        const char* name;
        quint16 key;
        Then then;
        DictationState state;
        int stops;
    } cases[] = {
        {"the start completes: the dictation is stopped and delivered", 62, Then::started, DictationState::idle, 1},
        {"the same with a mode's key", 97, Then::started, DictationState::idle, 1},
        {"the start fails: its error stays", 62, Then::failed, DictationState::error, 0},
        {"the dictation is cancelled first: nothing more", 62, Then::cancelled, DictationState::idle, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.recorder.startGate = std::make_unique<SessionGate>();
        if (c.then == Then::failed)
            f.recorder.startError = std::make_exception_ptr(
                AudioRecordingServiceError(AudioRecordingServiceError::Kind::noInputDeviceAvailable));
        auto& o = f.make();
        FakeGlobalInputEvents input;
        // The shortcut manager shares the fixture's scheduler and clock, so advancing the one
        // scheduler ages the held key and later runs the delays of the paste.
        GlobalShortcutManager shortcuts({.settings = f.fakes.settings,
            .input = input,
            .scheduler = f.scheduler,
            .modelContext = f.context,
            .now = [&f] { return f.clock; }});
        shortcuts.setDictationCommands(&o);
        shortcuts.setModeSelection(o.modeSelection());
        shortcuts.start();
        auto email = TranscriptionMode::make({.name = QStringLiteral("Email")});
        f.context.insert(email);
        f.context.save();
        // Gives the second key its own mode, so the table covers a release that belongs to a
        // mode's shortcut as well as one of the general dictation key.
        shortcuts.setTranscriptionModeShortcut(GlobalShortcut{97, "F6", 0}, email->id());
        GlobalKeyEventBuilder keys;
        shortcuts.handleKeyEvent(keys.build(c.key, true));
        test::handlePostedEvents(3);
        ASSERT_EQ(f.recorder.starts.size(), 1);
        // Past the half second that separates a hold from a tap. A shorter press would not make
        // the release mean the end of the recording.
        f.scheduler.advance(600ms);
        shortcuts.handleKeyEvent(keys.build(c.key, false));
        test::handlePostedEvents(3);
        EXPECT_EQ(o.state(), DictationState::recording) << "the recorder has not answered yet";
        if (c.then == Then::cancelled)
            o.cancelDictation(DictationInitiator::shortcut);

        f.recorder.startGate->open();
        // Both conditions are needed: after the cancel the state is idle at once, so only the
        // transition flag shows that the late answer of the recorder has been dealt with.
        EXPECT_TRUE(test::waitUntil([&] {
            f.scheduler.advance(50ms);
            return !o.isRecordingTransitionInFlight() && o.state() == c.state;
        }));
        test::handlePostedEvents(3);
        EXPECT_EQ(o.state(), c.state);
        EXPECT_EQ(f.recorder.stops, c.stops);
        EXPECT_EQ(f.transcripts().size(), c.stops);
        EXPECT_EQ(f.recorder.starts.size(), 1);
    }
}

TEST(DictationSessionTest, AFailedRecorderStartEndsInErrorWithAPanelAndAReport)
{
    SessionFixture f;
    f.recorder.startError = std::make_exception_ptr(
        AudioRecordingServiceError(AudioRecordingServiceError::Kind::microphonePermissionDenied));
    auto& o = f.make();
    // The start itself still returns normally. The recorder's error surfaces when its task is
    // awaited, so the checks follow after the event loop has turned.
    o.startDictation(DictationInitiator::shortcut);
    test::handlePostedEvents(3);
    EXPECT_EQ(o.state(), DictationState::error);
    ASSERT_TRUE(o.errorMessage());
    EXPECT_TRUE(o.errorMessage()->startsWith("Microphone access is required"));
    EXPECT_EQ(f.panels.titles, QStringList{"Recording Failed"});
    // Checked as an assertion that ends the test, so the lookups below read a report that exists.
    ASSERT_EQ(f.reportsOfStage("recording_start"), 1);
    const auto context = f.reportOf("recording_start");
    EXPECT_EQ(context.value("initiatedBy"), "shortcut");
    EXPECT_EQ(context.value("transcriptionMode"), "Dictation");
    EXPECT_EQ(f.criticalWork.depth(), 0);
    EXPECT_FALSE(o.isRecordingTransitionInFlight());
}

TEST(DictationSessionTest, DeferredFeedbackIsSignalledOnceAndASilentCancelLeavesNothing)
{
    SessionFixture f;
    auto& o = f.make();
    QSignalSpy due(&o, &DictationCommands::deferredFeedbackDue);
    f.activeMode()->setEnableStreaming(true);
    // Only what the user sees is held back. The recorder and the streaming session start with the
    // key press, so words spoken before the feedback appears are not lost.
    o.startDictationWithDeferredFeedback(DictationInitiator::shortcut);
    test::handlePostedEvents(3);
    EXPECT_TRUE(o.isFeedbackDeferred());
    EXPECT_EQ(o.state(), DictationState::recording) << "recording from the press";
    EXPECT_TRUE(o.activeStreamingSession()) << "streaming from the press";
    EXPECT_FALSE(f.preview.isSessionActive()) << "the preview waits for the feedback, as the pill does";
    // Called twice on purpose: the first call signals and ends the deferral, and the second finds
    // nothing deferred and must not signal again.
    o.showDeferredFeedback();
    o.showDeferredFeedback();
    EXPECT_EQ(due.count(), 1);
    EXPECT_FALSE(o.isFeedbackDeferred());
    EXPECT_TRUE(f.preview.isSessionActive());

    o.cancelDictation(DictationInitiator::shortcut);
    o.startDictationWithDeferredFeedback(DictationInitiator::shortcut);
    test::handlePostedEvents(3);
    // The second cancel of the recorder, after the ordinary one above. As the feedback of this
    // dictation was never shown, the signal count stays at 1 and no panel explains that anything
    // ended.
    o.cancelDictationSilently(DictationInitiator::shortcut);
    EXPECT_EQ(o.state(), DictationState::idle);
    EXPECT_EQ(f.recorder.cancels, 2);
    EXPECT_EQ(f.recorder.stops, 0);
    EXPECT_TRUE(f.panels.titles.isEmpty());
    EXPECT_TRUE(f.transcripts().isEmpty());
    EXPECT_EQ(due.count(), 1);
}

TEST(DictationSessionTest, TooShortRecordingsAreCancelledAndLongEnoughOnesTranscribed)
{
    const struct {
        double duration;
        // The limit counts as long enough: 0.99 s is discarded and 1.0 s is transcribed. A short
        // recording goes through cancelRecording() and not stopRecording(), so no AudioRecording
        // is made for it.
        bool transcribed;
    } cases[] = {{0.99, false}, {1.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        SessionFixture f;
        f.recorder.duration = c.duration;
        auto& o = f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        EXPECT_EQ(f.recorder.cancels, c.transcribed ? 0 : 1);
        EXPECT_EQ(f.recorder.stops, c.transcribed ? 1 : 0);
        EXPECT_EQ(f.transcripts().size(), c.transcribed ? 1 : 0);
        EXPECT_EQ(f.panels.titles.contains("Recording Too Short"), !c.transcribed);
        EXPECT_FALSE(o.isRecordingTransitionInFlight());
        EXPECT_EQ(f.criticalWork.depth(), 0);
    }
}

TEST(DictationSessionTest, AFinalizeOrTranscriptionFailureEndsInErrorAndKeepsTheRecording)
{
    {
        SCOPED_TRACE("the recorder kept no recording");
        SessionFixture f;
        // stopRecording() then returns null, as when nothing was captured. The user gets the
        // message about an empty recording, and no transcription is attempted.
        f.recorder.producesRecording = false;
        auto& o = f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::error);
        EXPECT_TRUE(o.errorMessage()->startsWith("That recording appears to be empty"));
        EXPECT_EQ(f.panels.titles, QStringList{"Recording Failed"});
        ASSERT_EQ(f.reportsOfStage("recording_finalize"), 1);
        EXPECT_EQ(f.reportOf("recording_finalize").value("inputDevice"), "Test microphone");
        EXPECT_FALSE(o.isRecordingTransitionInFlight());
    }
    {
        SCOPED_TRACE("the transcription failed");
        SessionFixture f;
        f.transcriber.error = std::make_exception_ptr(TranscriptionError::apiError("Provider is down", "503"));
        // Extra details kept by the transcriber for a direct provider. The orchestrator collects
        // them after the failure and puts them into the same report as its own fields, hence
        // "directStatus" beside "inputDevice" below.
        f.transcriber.diagnostics = {{"directStatus", "503"}};
        auto& o = f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::error);
        EXPECT_EQ(o.errorMessage(), "Transcription failed: Provider is down");
        EXPECT_TRUE(f.panels.titles.contains("Transcription Failed"));
        ASSERT_EQ(f.reportsOfStage("transcription"), 1);
        const auto report = f.reportOf("transcription");
        EXPECT_EQ(report.value("provider"), "unknown") << "the Dictation mode has no model of its own";
        EXPECT_EQ(report.value("model"), "unknown");
        EXPECT_EQ(report.value("directStatus"), "503");
        EXPECT_EQ(report.value("inputDevice"), "Test microphone");
        EXPECT_EQ(f.context.fetch(store::FetchDescriptor<AudioRecording>{}).size(), 1) << "the recording stays";
        EXPECT_FALSE(f.context.hasChanges());
        EXPECT_TRUE(f.fallbacks.isEmpty());
        EXPECT_EQ(f.fakes.keys.sent.size(), 0);
        EXPECT_FALSE(o.isRecordingTransitionInFlight());
        EXPECT_EQ(f.criticalWork.depth(), 0);
    }
}

TEST(DictationSessionTest, ACompletedDictationIsSavedAndPastedBeforeItIsPublishedAndFollowedUp)
{
    SessionFixture f;
    f.context.insert(TextReplacement::make("teh", "the", true, 0));
    f.context.save();
    f.transcriber.processingError = QStringLiteral("  The model refused  ");
    // A kill during the paste must find the transcript stored already.
    const auto fetchPaste = f.fakes.keys.onSend;
    // Wraps the fixture's hook and does not replace it: the line is logged first, then the earlier
    // hook fetches the text. Without that call the paste would look as if its target had never
    // read it.
    f.fakes.keys.onSend = [&](KeySynthesizer::Combination combination) {
        if (combination == KeySynthesizer::Combination::paste)
            f.events << QStringLiteral("paste, saved %1").arg(f.context.hasChanges() ? "no" : "yes");
        fetchPaste(combination);
    };
    // What shows the transcripts (the home's list, the library) hears of the delivered one (its text replaced, the
    // transcriber's own save had it unreplaced) once the paste has gone: its redrawing must not hold up the paste and
    // the field's fetch of the text.
    bool toldOfTranscript = false;
    // The transcriber's own save inserts the transcript and is passed over here, since only
    // updated entries count. The first save that updates it is the orchestrator's, and the flag
    // keeps later ones out of the log.
    QObject::connect(&f.context, &store::ModelContext::didSave, &f.context, [&](const store::ModelChanges& changes) {
        const bool transcriptUpdated = std::any_of(changes.updated.begin(), changes.updated.end(),
            [](const store::PersistentIdentifier& id) { return id.entityName == QLatin1String("Transcript"); });
        if (transcriptUpdated && !std::exchange(toldOfTranscript, true))
            f.events << QStringLiteral("told of the transcript");
    });
    auto& o = f.recording();
    // The target takes the paste: its field shows the text by the time it is checked.
    QObject::connect(&f.fakes.pasteboard, &Pasteboard::changed, &f.fakes.pasteboard, [&] {
        // Appends each foreign clipboard text to the field. The exclusion matters: when the user's
        // clipboard is written back, that text must not end up in the field as well.
        if (f.fakes.pasteboard.plainText() != "user clipboard")
            f.field->text = *f.field->text + *f.fakes.pasteboard.plainText();
    });
    f.stop(o);

    EXPECT_EQ(o.state(), DictationState::idle);
    EXPECT_EQ(f.fakes.keys.sent, QList<KeySynthesizer::Combination>{KeySynthesizer::Combination::paste});
    // The space and the full stop exist in the paste alone. The stored transcript and the shared
    // state below keep "the meeting starts now".
    EXPECT_EQ(f.field->text->toStdString(), "Dear Bob, the meeting starts now.") << "replaced, then fitted";
    EXPECT_TRUE(f.fallbacks.isEmpty());
    ASSERT_EQ(f.transcripts().size(), 1);
    const auto transcript = f.transcripts().first();
    EXPECT_EQ(transcript->text(), "the meeting starts now");
    EXPECT_EQ(o.currentTranscription(), transcript);
    EXPECT_EQ(o.currentRecordingFilename(), "Recording_2026-03-01_09-00-00.wav");
    EXPECT_EQ(f.posted, QStringList{QString(DictationConstants::Notifications::sharedStateChanged)});
    // A second store on the same defaults, as another reader of the shared state would open it. It
    // shows that the text was written out and not just held by the orchestrator.
    SharedDictationStateStore shared(f.fakes.defaults, [] { return sessionEpoch; });
    EXPECT_EQ(shared.currentState().latestCompletedTranscriptionText, "the meeting starts now");
    // Saved and pasted while still transcribing, the views told of it, then published, idle, files written, then the
    // mode's command.
    EXPECT_EQ(f.events,
        (QStringList{"paste, saved yes", "told of the transcript", "posted, state postProcessing", "files, saved yes",
            "command"}));
    EXPECT_TRUE(f.panels.titles.contains("AI Post-Processing Failed"));
    // The error was set with spaces around it. They are trimmed before it is joined to the
    // sentence about the paste.
    EXPECT_EQ(f.panels.messages.last(), "The transcript was pasted as spoken, without the rewrite. The model refused");
    // Four words, counted on the text after the replacement, and the recorder's 2.0 seconds.
    EXPECT_EQ(f.stats, (QList<std::pair<qint64, double>>{{4, 2.0}}));
    EXPECT_EQ(f.criticalWork.depth(), 0);
    EXPECT_FALSE(o.isRecordingTransitionInFlight());
    EXPECT_FALSE(o.currentFocusedInputText());
    EXPECT_FALSE(f.context.hasChanges());
    // The user's clipboard comes back after the target read the paste.
    f.fakes.pasteboard.fetchLastWrite();
    f.scheduler.advance(600ms);
    test::handlePostedEvents();
    EXPECT_EQ(f.fakes.pasteboard.plainText(), "user clipboard");
}

TEST(DictationSessionTest, ARetranscribedVersionAndAModeWithoutPasteAreNotPasted)
{
    for (const bool retranscribed : {true, false}) {
        SCOPED_TRACE(retranscribed ? "version 2" : "auto-paste off");
        SessionFixture f;
        auto& o = f.make();
        // Two separate reasons not to paste: the transcript is a later version of an older one, or
        // the mode has pasting switched off. Both still publish the transcript once and leave the
        // clipboard alone.
        if (retranscribed)
            f.transcriber.version = 2;
        else
            f.activeMode()->setAutoPasteTranscribedText(false);
        f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
        EXPECT_EQ(f.fakes.pasteboard.plainText(), "user clipboard");
        EXPECT_EQ(f.posted.size(), 1);
        EXPECT_EQ(f.criticalWork.depth(), 0);
        if (retranscribed) {
            EXPECT_TRUE(f.fallbacks.isEmpty()) << "a version of an older dictation is nobody's new text";
        } else {
            // The text is offered where the user can copy it, rather than nowhere.
            ASSERT_EQ(f.fallbacks.size(), 1);
            // Offered as it was heard, without the space and full stop of a paste: with pasting
            // off the text is not fitted to a field.
            EXPECT_EQ(f.fallbacks.first().text, "teh meeting starts now");
        }
    }
}

TEST(DictationSessionTest, ARewriteThatFailedLeavesTheTranscriptAsSpokenAndSaysSoOnce)
{
    // The post-processing's own words when the mode's model goes to a backend this computer does not have.
    const QString noModel
        = QStringLiteral("No language model is set up on this computer. Add a provider API key in Settings.");
    const QString refused = QStringLiteral("Invalid API key.");
    const QString failed = QStringLiteral("AI Post-Processing Failed");
    const QString notSetUp = QStringLiteral("No Language Model Set Up");
    const QString where = QStringLiteral("add a provider API key in Settings → Advanced → Custom Models.");
    // The error text alone decides between the two titles. The first part of the message then
    // depends on what became of the words: pasted, kept for copying, saved as a meeting, or
    // rewritten before a later tool failed.
    const struct {
        const char* name;
        QString error;
        bool meeting;
        bool autoPaste;
        std::optional<QString> processedText;
        QString title;
        QString message;
        bool pasted;
    } cases[] = {
        // A provider that is set up and errs has failed, and says why.
        {"a provider refused, pasted as spoken", refused, false, true, std::nullopt, failed,
            "The transcript was pasted as spoken, without the rewrite. " + refused, true},
        {"a provider refused, offered as spoken", refused, false, false, std::nullopt, failed,
            "The transcript was kept as spoken, without the rewrite. " + refused, false},
        // A later tool failed after the text was rewritten: the reason alone, the rewrite pasted.
        {"rewritten, a later tool refused", refused, false, true, QStringLiteral("The meeting starts at nine"), failed,
            refused, true},
        // Nothing was set up to fail: no failure, and where a model is set up.
        {"no model, pasted as spoken", noModel, false, true, std::nullopt, notSetUp,
            "The transcript was pasted as spoken. For its rewrite, " + where, true},
        {"no model, offered as spoken", noModel, false, false, std::nullopt, notSetUp,
            "The transcript was kept as spoken. For its rewrite, " + where, false},
        {"no model, a meeting", noModel, true, false, std::nullopt, notSetUp,
            "The meeting was saved as spoken. For its notes, " + where, false},
        {"no model for a later tool", noModel, false, true, QStringLiteral("The meeting starts at nine"), notSetUp,
            "Some of this mode's AI steps need a language model: " + where, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        // The fake only hands over the error and, in two rows, a rewrite. No tool runs here, so
        // the title and the wording are the orchestrator's own work.
        f.transcriber.processingError = c.error;
        f.transcriber.processedText = c.processedText;
        auto& o = f.make();
        if (c.meeting) {
            // The meeting row needs the built-in meeting mode, since its notice speaks of notes
            // and it must not open the panel for copying.
            auto meeting = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, f.context);
            ASSERT_TRUE(meeting);
            o.setActiveTranscriptionMode(meeting, true);
        }
        f.activeMode()->setAutoPasteTranscribedText(c.autoPaste);
        const QString& pastedText = f.watchPastedText();
        f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        // One notice, of the one kind.
        EXPECT_EQ(f.panels.titles.count(failed) + f.panels.titles.count(notSetUp), 1)
            << f.panels.titles.join(", ").toStdString();
        EXPECT_EQ(f.panels.titles.count(c.title), 1);
        // Looked up by the position of its title, as other panels may have been shown in the same
        // dictation.
        EXPECT_EQ(f.panels.messages.value(f.panels.titles.indexOf(c.title)), c.message);
        ASSERT_EQ(f.transcripts().size(), 1) << "the transcript is kept";
        // A rewrite, where there is one, is the final text; without one the words as heard stand
        // in for it, so a failed tool never leaves the transcript empty.
        EXPECT_EQ(f.transcripts().first()->finalText(), c.processedText.value_or("teh meeting starts now"));
        const QString expected = c.processedText.value_or(QStringLiteral("teh meeting starts now"));
        if (c.pasted) {
            EXPECT_EQ(f.fakes.keys.sent, QList<KeySynthesizer::Combination>{KeySynthesizer::Combination::paste});
            // The paste is fitted to the text around the caret: its words are the transcript's.
            EXPECT_TRUE(pastedText.contains(c.processedText ? "meeting starts at nine" : "teh meeting starts now"))
                << pastedText.toStdString();
            EXPECT_TRUE(f.fallbacks.isEmpty());
        } else if (c.meeting) {
            // A meeting waits among the meetings: no Copy panel.
            EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
            EXPECT_TRUE(f.fallbacks.isEmpty());
        } else {
            EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
            ASSERT_EQ(f.fallbacks.size(), 1);
            EXPECT_EQ(f.fallbacks.first().text, expected);
        }
    }
}

// A rewrite is pasted only where it stands for what was said: one that answers the dictated question, replies as an
// assistant or copies the field's email back gives way to the words as heard (with the user's replacements), and the
// notice says so and why. The transcript keeps those words; a good rewrite is pasted as before, and a user's own
// mode may change the words (a translation) where a built-in one may not.
TEST(DictationSessionTest, ARewriteThatDoesNotStandForWhatWasSaidIsSetAsideAndTheWordsAsHeardPasted)
{
    const QString fieldEmail = QStringLiteral(
        "Hi Sam,\n\nThanks for sending over the quarterly figures. I went through the spreadsheet this morning and the "
        "totals for March look right to me.\n\nBest,\nDana");
    const QString setAside = QStringLiteral("Rewrite Set Aside");
    // The pasted column leaves out the start of the text, because the first word is adjusted to
    // what stands before the caret. In the first row "what is the capital of France" is looked for
    // as "is the capital of France".
    const struct {
        const char* name;
        QString heard;
        QString rewrite;
        bool ownMode;
        bool autoPaste;
        QString pasted; // the words of the paste; empty: none
        QString notice; // empty: none
        QString kept; // the transcript's text: as heard, with the replacements where the rewrite was set aside
    } cases[] = {
        {"a question answered", "what is teh capital of France", "The capital of France is Paris.", false, true,
            "is the capital of France",
            "The rewrite answered what you said instead of writing it down. Your words were pasted as you said them.",
            "what is the capital of France"},
        {"a chatbot reply, kept for the Copy panel", "send teh slides to Tom",
            "I'm ready to help. What's the text you'd like me to process?", false, false, QString(),
            "The language model replied to you instead of rewriting your words. Your words were kept as you said "
            "them.",
            "send the slides to Tom"},
        {"the field's email copied back", "can we move teh review to Friday",
            "Hi Sam,\n\nThanks for sending over the quarterly figures. I went through the spreadsheet this morning.",
            false, true, "we move the review to Friday",
            "The rewrite copied text that was already in the field. Your words were pasted as you said them.",
            "can we move the review to Friday"},
        {"a good rewrite", "um so teh review moves to Friday no wait Thursday",
            "Hi Sam,\n\nThe review moves to Thursday.\n\nBest,\nDana", false, true, "review moves to Thursday",
            QString(), "um so teh review moves to Friday no wait Thursday"},
        {"a user's own mode translates", "teh invoice is paid", "La facture est payée.", true, true,
            "facture est payée", QString(), "teh invoice is paid"},
        {"a user's own mode replies as a chatbot", "teh invoice is paid", "As an AI, I cannot translate invoices.",
            true, true, "invoice is paid",
            "The language model replied to you instead of rewriting your words. Your words were pasted as you said "
            "them.",
            "the invoice is paid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.context.insert(TextReplacement::make("teh", "the", true, 0));
        f.context.save();
        f.field->text = fieldEmail;
        // The caret goes to the end of the email, so the field holds text that a rewrite could
        // copy and the paste is fitted to what precedes it.
        f.field->selection = TextRange{int(fieldEmail.size()), 0};
        f.transcriber.text = c.heard;
        // The rewrite is handed over ready-made and no tool runs. What is tested is the judgement
        // the orchestrator makes between the words heard and this text, with the field's content
        // and the kind of mode taken into account.
        f.transcriber.processedText = c.rewrite;
        auto& o = f.make();
        std::shared_ptr<TranscriptionMode> mode;
        if (c.ownMode) {
            mode = TranscriptionMode::make({.name = "Into French"});
            // A mode that is not built in, whose tool may change every word. The French row shares
            // hardly a word with what was heard and is still accepted, while a chatbot's reply is
            // refused in this mode too.
            mode->setToolDefinitions({ToolDefinition::make({.name = "Translate", .prompt = "Translate into French."})});
            f.context.insert(mode);
            f.context.save();
        } else {
            mode = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::email, f.context);
        }
        ASSERT_TRUE(mode);
        o.setActiveTranscriptionMode(mode, true);
        f.activeMode()->setAutoPasteTranscribedText(c.autoPaste);
        const QString& pastedText = f.watchPastedText();
        f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        if (c.pasted.isEmpty()) {
            EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
            ASSERT_EQ(f.fallbacks.size(), 1);
            EXPECT_EQ(f.fallbacks.first().text, c.kept) << "the Copy panel offers the words as heard";
        } else {
            EXPECT_TRUE(pastedText.contains(c.pasted)) << pastedText.toStdString();
        }
        if (c.notice.isEmpty()) {
            EXPECT_FALSE(f.panels.titles.contains(setAside)) << f.panels.titles.join(", ").toStdString();
        } else {
            // Exactly one panel: a rewrite set aside must not be announced as a failed
            // post-processing as well.
            ASSERT_EQ(f.panels.titles, QStringList{setAside}) << "one notice";
            EXPECT_EQ(f.panels.messages.value(0), c.notice);
        }
        ASSERT_EQ(f.transcripts().size(), 1) << "nothing said is lost";
        const auto transcript = f.transcripts().first();
        // When the rewrite stands, the text keeps "teh", since the rewrite is what gets delivered.
        // When it is set aside, these words are delivered and so have had the replacement applied.
        EXPECT_EQ(transcript->text(), c.kept);
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(transcript->processedText()) << "the rewrite that stands is kept";
            EXPECT_FALSE(transcript->processingErrorMessage());
        } else {
            // Were the refused rewrite left here, it would still be the transcript's final text
            // wherever that is shown later. The reason is kept in the error message instead.
            EXPECT_FALSE(transcript->processedText()) << "a rewrite set aside is not kept as the transcript's text";
            EXPECT_TRUE(
                transcript->processingErrorMessage().value_or(QString()).startsWith("The rewrite was set aside."));
        }
        EXPECT_FALSE(f.context.hasChanges());
    }
}

// The same through the router, its on-device model the orchestrator's fake: an answer to the question is not pasted.
TEST(DictationSessionTest, AnOnDeviceRewriteThatAnswersIsNotPasted)
{
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "writes the question down");
        QNetworkAccessManager session;
        test::LoopbackHttpServer server;
        test::FakeProviderKeys keys;
        // The provider's address is a local server and no key has been put into keys. The empty
        // request list at the end shows that the text stayed on the computer.
        OpenAIService openai(server.url().toString() + QStringLiteral("/v1"), AIProvider::Configurable::openai, keys,
            session, OpenAIService::Configuration{});
        test::DirectOpenAIRouting routing{keys, openai, session};
        // Marks the on-device model as available for each use, so that the router has something to
        // fall back on for the tool below.
        for (const OnDeviceLanguageModelUseCase useCase : OnDeviceLanguageModelUseCase::allCases())
            routing.onDevice.statuses.insert(useCase, OnDeviceLanguageModelAvailability::available());
        routing.onDevice.answer = [answers](const auto&) {
            return answers ? QStringLiteral("The capital of France is Paris.")
                           : QStringLiteral("What is the capital of France?");
        };
        SessionFixture f;
        TranscriptPostProcessingService postProcessing(routing.router, f.fakes.settings);
        f.transcriber.postProcessing = &postProcessing;
        f.transcriber.text = QStringLiteral("what is the capital of France");
        auto& o = f.make();
        o.setActiveTranscriptionMode(
            TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::email, f.context), true);
        // The tool names a model reached through a backend that is not there, which is what makes
        // the router turn to the on-device model.
        f.activeMode()->setToolDefinitions({ToolDefinition::make({.name = "Email",
            .prompt = "Format this text as an email.",
            .modelConfig = ModelConfig("openrouter/gpt", "openrouter", ModelAccessType::serverMediated)})});
        const QString& pastedText = f.watchPastedText();
        f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        EXPECT_FALSE(pastedText.contains("Paris")) << pastedText.toStdString();
        // The paste's first letter is fitted to the text before the caret.
        EXPECT_TRUE(pastedText.contains(answers ? "hat is the capital of France" : "hat is the capital of France?"))
            << pastedText.toStdString();
        // The two runs differ in the model's answer alone. Writing the question down with a
        // capital and a question mark is a proper rewrite and is pasted; answering it is not.
        EXPECT_EQ(f.panels.titles.contains("Rewrite Set Aside"), answers) << f.panels.titles.join(", ").toStdString();
        ASSERT_EQ(f.transcripts().size(), 1);
        EXPECT_EQ(f.transcripts().first()->text(), "what is the capital of France");
        EXPECT_TRUE(server.requests().isEmpty());
    }
}

// Where no language model is set up, the notice offers the on-device one to download, with its size, beside the
// key; its button starts the download. Without an offer (one is downloading, or none runs here) the texts are as
// they were, and a mode that chose the on-device model is told where it is downloaded.
TEST(DictationSessionTest, ANoticeOfNoLanguageModelOffersTheOnDeviceDownloadBesideTheKey)
{
    // Taken from the routing error itself and not typed out again, because the orchestrator tells
    // these two cases from other failures by their message.
    const QString noModel = LLMRoutingError::noLanguageModelMessage();
    const QString notDownloaded = LLMRoutingError::onDeviceModelNotDownloadedMessage();
    const QString key = QStringLiteral("add a provider API key in Settings → Advanced → Custom Models.");
    const QString download = QStringLiteral("download SmolLM2 360M (720 MB), which runs on this computer, or ") + key;
    const struct {
        const char* name;
        QString error;
        bool offered;
        bool meeting;
        QString message;
    } cases[] = {
        {"no backend, offered", noModel, true, false,
            "The transcript was pasted as spoken. For its rewrite, " + download},
        {"no backend, a meeting, offered", noModel, true, true,
            "The meeting was saved as spoken. For its notes, " + download},
        {"on-device chosen, offered", notDownloaded, true, false,
            "The transcript was pasted as spoken. For its rewrite, " + download},
        {"no backend, nothing to offer", noModel, false, false,
            "The transcript was pasted as spoken. For its rewrite, " + key},
        {"on-device chosen, nothing to offer", notDownloaded, false, false,
            "The transcript was pasted as spoken. For its rewrite, download a language model in Settings › Advanced › "
            "On-Device Models, or "
                + key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.transcriber.processingError = c.error;
        int downloads = 0;
        // The helper returns an offer while c.offered is true and adds to downloads when one is
        // started, so the last check can tell that the button does its work once.
        f.languageModelOffer = test::smolLM2OfferWhile(c.offered, downloads);
        auto& o = f.make();
        if (c.meeting)
            o.setActiveTranscriptionMode(
                TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, f.context), true);
        f.activeMode()->setAutoPasteTranscribedText(!c.meeting);
        f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        // An offer takes the place of the ordinary panel under the same title. Showing both would
        // tell the user the same thing twice.
        if (c.offered) {
            ASSERT_EQ(f.offerPanels.size(), 1);
            EXPECT_TRUE(f.panels.titles.isEmpty()) << "one notice: " << f.panels.titles.join(", ").toStdString();
            EXPECT_EQ(f.offerPanels[0].title, "No Language Model Set Up");
            EXPECT_EQ(f.offerPanels[0].message, c.message);
            EXPECT_EQ(f.offerPanels[0].offer.actionTitle(), "Download SmolLM2 360M (720 MB)");
            // Calls what the panel's button would call. Nothing may have started the download
            // before this.
            f.offerPanels[0].offer.startDownload();
            EXPECT_EQ(downloads, 1);
        } else {
            EXPECT_TRUE(f.offerPanels.isEmpty());
            ASSERT_EQ(f.panels.titles, QStringList{"No Language Model Set Up"});
            EXPECT_EQ(f.panels.messages.value(0), c.message);
        }
    }
}

// The same notices with the mode's tool run for real, through the router: to a backend this computer does not
// have, and to OpenAI on a loopback server with the user's key, answering or refusing it.
TEST(DictationSessionTest, TheNoticeOfARewriteFollowsWhatTheRouterAndTheProviderAnswered)
{
    const ModelConfig backendModel("openrouter/gpt", "openrouter", ModelAccessType::serverMediated);
    const ModelConfig directModel("gpt-5", "openai", ModelAccessType::direct);
    const struct {
        const char* name;
        ModelConfig model;
        int status;
        QString title;
        QString pasted;
        bool onDeviceModel = false;
    } cases[] = {
        {"no backend, no key", backendModel, 200, "No Language Model Set Up", "teh meeting starts now"},
        // The on-device model stands in for the backend this computer does not have.
        {"no backend, no key, a language model downloaded", backendModel, 200, QString(), "meeting starts on device.",
            true},
        {"the provider refuses the key", directModel, 401, "AI Post-Processing Failed", "teh meeting starts now"},
        {"the provider answers", directModel, 200, QString(), "meeting starts now."},
    };
    // The refused request is expected, so this category's log lines are switched off for the test.
    // The scope guard puts the rules back even when an assertion leaves early.
    QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.OpenAIService=false"));
    const auto rules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QNetworkAccessManager session;
        test::LoopbackHttpServer server;
        // A status other than 200 is sent for any request. Otherwise the list of models is empty
        // and each other request gets a chat completion whose content is the rewrite.
        server.setHandler([status = c.status](const test::LoopbackHttpServer::Request& request) {
            if (status != 200)
                return test::LoopbackHttpServer::Response{
                    status, R"({"error": {"message": "Incorrect API key provided", "type": "invalid_request_error"}})"};
            if (request.target.endsWith("/models"))
                return test::LoopbackHttpServer::Response{200, R"({"object":"list","data":[]})"};
            const QJsonObject answer{{"id", "x"}, {"object", "chat.completion"}, {"created", 1}, {"model", "gpt-5"},
                {"choices",
                    QJsonArray{QJsonObject{{"index", 0},
                        {"message", QJsonObject{{"role", "assistant"}, {"content", "The meeting starts now."}}}}}}};
            return test::LoopbackHttpServer::Response{200, QJsonDocument(answer).toJson()};
        });
        test::FakeProviderKeys keys;
        keys.keys.insert(AIProvider::Configurable::openai, QStringLiteral("sk-test"));
        OpenAIService openai(server.url().toString() + QStringLiteral("/v1"), AIProvider::Configurable::openai, keys,
            session, OpenAIService::Configuration{});
        test::DirectOpenAIRouting routing{keys, openai, session};
        if (c.onDeviceModel) {
            // Only the second row has an on-device model. In the first the same backend model
            // finds nothing to stand in for it, which leads to the notice that no language model
            // is set up.
            for (const OnDeviceLanguageModelUseCase useCase : OnDeviceLanguageModelUseCase::allCases())
                routing.onDevice.statuses.insert(useCase, OnDeviceLanguageModelAvailability::available());
            routing.onDevice.answer = [](const auto&) { return QStringLiteral("The meeting starts on device."); };
        }

        SessionFixture f;
        TranscriptPostProcessingService postProcessing(routing.router, f.fakes.settings);
        f.transcriber.postProcessing = &postProcessing;
        auto& o = f.make();
        f.activeMode()->setToolDefinitions(
            {ToolDefinition::make({.name = "Clean", .prompt = "Fix it.", .modelConfig = c.model})});
        const QString& pastedText = f.watchPastedText();
        f.recording();
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        // The two counts are added, so a run that showed one notice of each kind would fail as
        // well.
        EXPECT_EQ(
            f.panels.titles.count("AI Post-Processing Failed") + f.panels.titles.count("No Language Model Set Up"),
            c.title.isEmpty() ? 0 : 1)
            << f.panels.titles.join(", ").toStdString();
        if (!c.title.isEmpty()) {
            EXPECT_TRUE(f.panels.titles.contains(c.title)) << f.panels.titles.join(", ").toStdString();
        }
        if (c.status == 401) {
            EXPECT_TRUE(f.panels.messages.value(f.panels.titles.indexOf(c.title)).endsWith("Invalid API key."));
        }
        EXPECT_TRUE(pastedText.contains(c.pasted)) << pastedText.toStdString();
        // The server sees a request exactly when the mode names the direct model. A backend model
        // that cannot be reached must not be sent to a different provider instead.
        EXPECT_EQ(server.requests().isEmpty(), c.model == backendModel) << "only a provider that is set up is asked";
    }
}

// A dictation is pasted whatever its language. The user is told only of a text written in a language outside
// theirs, with where to add it, and of each such language once while the application runs: a text in one of their
// languages gets no notice, even where the recogniser heard another (an older recogniser's mark), and neither does
// a second dictation in a language already said.
TEST(DictationSessionTest, ATextWrittenOutsideTheUsersLanguagesIsSaidOnceALanguage)
{
    // The outside column is the recogniser's mark and the written column the language of the text.
    // A notice needs both to agree: "en" marked "es" or "und" says nothing, while the first "es"
    // marked "es" does.
    const struct Dictation {
        QString written;
        std::optional<QString> outside;
        QString says; // the language named in a new notice; empty for none
    } spanishTwiceThenFrench[] = {{"es", "es", "Spanish"}, {"es", "es", {}}, {"en", {}, {}}, {"fr", "fr", "French"},
        {"fr", "fr", {}}, {"es", "es", {}}},
      writtenInTheUsers[] = {{"en", "es", {}}, {"en", "und", {}}, {"en", {}, {}}, {"de", {}, {}}};
    const struct {
        const char* name;
        QList<Dictation> dictations;
    } cases[] = {
        {"Spanish twice, then French", {std::begin(spanishTwiceThenFrench), std::end(spanishTwiceThenFrench)}},
        {"written in the user's", {std::begin(writtenInTheUsers), std::end(writtenInTheUsers)}},
    };
    const QString title = QStringLiteral("Language Not Among Yours");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves the whole sequence, because the languages already named have to be
        // remembered from one dictation to the next.
        SessionFixture f;
        qsizetype notices = 0;
        for (const Dictation& d : c.dictations) {
            SCOPED_TRACE(qPrintable(d.written + u' ' + d.outside.value_or(QStringLiteral("none"))));
            f.transcriber.language = d.written;
            f.transcriber.unsureOutsideLanguage = d.outside;
            f.fakes.keys.sent.clear();
            // The panels of the dictation before have left the screen, as after their time there: a panel still
            // shown would hide a second one of the same title.
            for (const PanelNotificationData& shown : f.panelManager.activeNotifications())
                f.panelManager.dismissNotification(shown.id);
            test::handlePostedEvents(2);
            auto& o = f.recording();
            f.stop(o);
            EXPECT_EQ(o.state(), DictationState::idle);
            EXPECT_EQ(f.fakes.keys.sent, QList<KeySynthesizer::Combination>{KeySynthesizer::Combination::paste});
            const qsizetype now = f.panels.titles.count(title);
            // Compares with the count before this dictation, so a notice repeated for Spanish at
            // the end fails here even though the title has been seen before.
            ASSERT_EQ(now - notices, d.says.isEmpty() ? 0 : 1) << f.panels.titles.join(", ").toStdString();
            notices = now;
            if (d.says.isEmpty())
                continue;
            // The last panel of that title: the French notice comes after a Spanish one with the
            // same title.
            const QString message = f.panels.messages.value(f.panels.titles.lastIndexOf(title));
            for (const QString& words :
                {QStringLiteral("written in ") + d.says, QStringLiteral("If you speak ") + d.says,
                    QStringLiteral("“Languages you speak” in Settings › General")})
                EXPECT_TRUE(message.contains(words)) << message.toStdString();
        }
    }
}

TEST(DictationSessionTest, ABlankTranscriptIsNotPastedTheClipboardStaysTheUsersAndTheUserIsTold)
{
    // Silence transcribed on the device gives no words: there is nothing to insert, and a paste of nothing
    // would leave the clipboard empty, as no restore follows a blank paste. Nothing of it is kept either: no
    // row in the library, no file in the export folder, whether or not the mode pastes.
    const struct {
        QString text;
        bool autoPaste;
    } cases[] = {{QString(), true}, {QStringLiteral("  \n"), true}, {QStringLiteral(" "), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (c.autoPaste ? ", pasting" : ", not pasting"));
        SessionFixture f;
        f.transcriber.text = c.text;
        auto& o = f.make();
        f.activeMode()->setAutoPasteTranscribedText(c.autoPaste);
        f.recording();
        f.stop(o);
        // Fetches the clipboard and lets three seconds pass, so anything still scheduled, such as
        // a late paste or a restore, would have shown itself before the checks.
        f.fakes.pasteboard.fetchLastWrite();
        f.scheduler.advance(3000ms);
        test::handlePostedEvents();
        EXPECT_EQ(o.state(), DictationState::idle);
        EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
        EXPECT_EQ(f.fakes.pasteboard.plainText(), "user clipboard");
        EXPECT_TRUE(f.fallbacks.isEmpty()) << "no empty text offered in the fallback panel";
        EXPECT_EQ(f.panels.titles, QStringList{"No speech detected"}) << "the user is told why nothing arrived";
        // The fake transcriber had stored and saved this transcript itself, so an empty library
        // means that the orchestrator removed it and saved the removal.
        EXPECT_TRUE(f.transcripts().isEmpty()) << "no empty row in the library";
        EXPECT_FALSE(f.events.contains(QStringLiteral("files, saved yes"))) << "no empty file in the export folder";
        // Nothing is posted, as a blank text must not take the place of the latest dictation that
        // other readers of the shared state see.
        EXPECT_TRUE(f.posted.isEmpty()) << "the latest transcript stays the one before";
        EXPECT_EQ(f.context.fetch(store::FetchDescriptor<AudioRecording>{}).size(), 1) << "the recording stays";
        EXPECT_FALSE(f.context.hasChanges());
        EXPECT_FALSE(o.errorMessage());
        EXPECT_EQ(f.criticalWork.depth(), 0);
        EXPECT_FALSE(o.isRecordingTransitionInFlight());
    }
}

TEST(DictationSessionTest, ACancelDuringTranscriptionKeepsTheTranscriptAndDeliversNothing)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the transcription then fails" : "the transcription then succeeds");
        SessionFixture f;
        f.transcriber.gate = std::make_unique<SessionGate>();
        if (fails)
            f.transcriber.error = std::make_exception_ptr(TranscriptionError::timeout());
        auto& o = f.recording();
        bool done = false;
        QCoro::Task<void> stopping = SessionFixture::stopMarking(o, done);
        test::handlePostedEvents(3);
        // The fake reports its phase before it waits at the gate, so this state is seen while the
        // transcription is still running.
        EXPECT_EQ(o.state(), DictationState::postProcessing) << "the service's phase shows";
        o.cancelDictation(DictationInitiator::shortcut);
        EXPECT_EQ(o.state(), DictationState::idle);
        // The state says idle, but the stop is still awaiting the transcriber and its transition
        // is in flight. A new recording now would run into the end of the old one.
        o.startDictation(DictationInitiator::shortcut);
        EXPECT_EQ(f.recorder.starts.size(), 1) << "no start until the stop has ended";

        f.transcriber.gate->open();
        ASSERT_TRUE(test::waitUntil([&] {
            f.scheduler.advance(50ms);
            return done;
        }));
        EXPECT_EQ(o.state(), DictationState::idle);
        EXPECT_FALSE(o.errorMessage());
        EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
        EXPECT_TRUE(f.posted.isEmpty());
        EXPECT_TRUE(f.panels.titles.isEmpty());
        // The failure belongs to a dictation the user has given up, so it is neither reported nor
        // shown, and the state does not turn to error after the cancel.
        EXPECT_EQ(f.reportsOfStage("transcription"), 0);
        EXPECT_FALSE(f.events.contains("command"));
        EXPECT_TRUE(f.stats.isEmpty());
        // A successful transcription is kept although nothing of it is delivered: the transcriber
        // had stored it, and the cancel ends the delivery and not the record.
        EXPECT_EQ(f.transcripts().size(), fails ? 0 : 1);
        EXPECT_EQ(f.context.fetch(store::FetchDescriptor<AudioRecording>{}).size(), 1);
        EXPECT_FALSE(f.context.hasChanges());
        EXPECT_FALSE(o.isRecordingTransitionInFlight());
        EXPECT_EQ(f.criticalWork.depth(), 0);
    }
}

TEST(DictationSessionTest, PauseAndResumeCountOnlyRecordedTime)
{
    SessionFixture f;
    auto& o = f.make();
    // Both calls are made in idle first, where they must do nothing.
    for (auto call : {&DictationOrchestrator::pauseDictation, &DictationOrchestrator::resumeDictation}) {
        (o.*call)();
        EXPECT_EQ(o.state(), DictationState::idle);
    }
    f.recording();
    f.recorder.duration = 12.5;
    o.pauseDictation();
    EXPECT_EQ(o.state(), DictationState::paused);
    EXPECT_EQ(f.recorder.pauses, 1);
    // Thirty seconds pass on the clock during the pause while the recorder stays at 12.5 s. On
    // resuming, the start time is set to the clock minus 12.5 s, so a display that counts from it
    // does not include the pause.
    f.clock = f.clock.addSecs(30);
    o.resumeDictation();
    EXPECT_EQ(o.state(), DictationState::recording);
    EXPECT_EQ(o.currentRecordingStartedAt()->msecsTo(f.clock), 12500);

    o.pauseDictation();
    f.recorder.resumeError
        = std::make_exception_ptr(AudioRecordingServiceError(AudioRecordingServiceError::Kind::noInputDeviceAvailable));
    // Unlike a failed start, this leaves a recording behind. The recorder is stopped and what it
    // had is stored, so the words spoken before the pause are not lost.
    o.resumeDictation();
    test::handlePostedEvents(2);
    EXPECT_EQ(o.state(), DictationState::error);
    EXPECT_EQ(o.errorMessage(), "No microphone is available. Check your audio input settings and try again.");
    EXPECT_EQ(f.panels.titles, QStringList{"Recording Failed"});
    EXPECT_EQ(f.reportsOfStage("recording_resume"), 1);
    EXPECT_EQ(f.recorder.stops, 1) << "the paused recorder is not left open";
    EXPECT_EQ(f.context.fetch(store::FetchDescriptor<AudioRecording>{}).size(), 1);
    EXPECT_EQ(f.criticalWork.depth(), 0);
}

TEST(DictationSessionTest, APauseWhileTheRecorderStartsIsRefusedAndOneAfterItHolds)
{
    SessionFixture f;
    f.recorder.startGate = std::make_unique<SessionGate>();
    auto& o = f.make();
    f.activeMode()->setEnableStreaming(true);
    o.startDictation(DictationInitiator::shortcut);
    // Refused by the orchestrator. Had it shown the paused state here, the recorder would have
    // gone on to record, since it ignores a pause before its capture runs.
    o.pauseDictation();
    EXPECT_EQ(o.state(), DictationState::recording) << "the recorder does not record yet: nothing to pause";

    f.recorder.startGate->open();
    ASSERT_TRUE(test::waitUntil([&] { return !o.isRecordingTransitionInFlight(); }));
    test::handlePostedEvents(3);
    EXPECT_EQ(o.state(), DictationState::recording);
    ASSERT_TRUE(test::waitUntil([&] { return o.currentFocusedInputText().has_value(); }))
        << "the start captures the context as any other";
    EXPECT_EQ(o.currentFocusedInputText(), "Dear Bob,");
    EXPECT_TRUE(o.activeStreamingSession());
    o.pauseDictation();
    EXPECT_EQ(o.state(), DictationState::paused);
    EXPECT_EQ(f.recorder.pauses, 1);
    // A pause has to reach the streaming session too, so that it and the recorder agree on when
    // audio is expected.
    EXPECT_TRUE(f.adapter->session->calls.contains("pause"));
}

TEST(DictationSessionTest, VerdictsOfAPaste)
{
    SessionFixture f;
    auto& o = f.make();
    // Builds what a check would have read: the application and its focused field. Leaving out the
    // selection means that it is unknown.
    const auto state = [](QString text, std::optional<TextRange> selection = {},
                           QString bundle = "com.apple.TextEdit") {
        return DictationOrchestrator::AutoPasteVerificationState{bundle, FocusedInputSnapshot{text, selection, bundle}};
    };
    // Success needs proof that the text was added. "thanks thanks" holds it once more than "thanks
    // " did, whereas "thanks, Bob" holds it as often as before. With {6, 5} over "there" the kept
    // part is "Hello ", so "world" must be new; with "world" itself selected the field looks the
    // same either way. An unchanged field is a failure only where a baseline shows what was there.
    const struct {
        const char* name;
        QString inserted;
        std::optional<DictationOrchestrator::AutoPasteVerificationState> after, baseline;
        Outcome outcome;
        bool applicationChanged;
    } cases[] = {
        {"inserted text found", "thanks", state("Dear Bob,thanks"), state("Dear Bob,"), Outcome::confirmedSuccess,
            false},
        {"unchanged field", "thanks", state("Dear Bob,"), state("Dear Bob,"), Outcome::confirmedFailure, false},
        {"line ends differ", "a\nb", state("x a\r\nb"), state("x "), Outcome::confirmedSuccess, false},
        {"repeated phrase already there, one more", "thanks", state("thanks thanks"), state("thanks "),
            Outcome::confirmedSuccess, false},
        {"repeated phrase already there, no more", "thanks", state("thanks, Bob"), state("thanks Bob"),
            Outcome::inconclusive, false},
        {"selection replaced by other text", "world", state("Hello world"), state("Hello there", TextRange{6, 5}),
            Outcome::confirmedSuccess, false},
        {"selection replaced by the same text", "world", state("Hello world"), state("Hello world", TextRange{6, 5}),
            Outcome::inconclusive, false},
        {"another application", "thanks", state("thanks", {}, "org.gnome.Terminal"), state("Dear Bob,"),
            Outcome::inconclusive, true},
        {"no field after the paste", "thanks", std::nullopt, state("Dear Bob,"), Outcome::inconclusive, false},
        {"no baseline, text found", "thanks", state("thanks"), std::nullopt, Outcome::confirmedSuccess, false},
        {"no baseline, text missing", "thanks", state("nothing"), std::nullopt, Outcome::inconclusive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verdict = o.judgeAutoPaste(c.inserted, c.after, c.baseline);
        EXPECT_EQ(verdict.outcome, c.outcome);
        EXPECT_EQ(verdict.applicationChanged, c.applicationChanged);
    }
    // Focus on a button is firm evidence that the text went nowhere, but only in the application
    // the paste was meant for. Once another one is in front, the probe says nothing about the
    // paste.
    FocusedTextTargetProbe button;
    button.bundleIdentifier = "com.apple.TextEdit";
    button.role = "AXButton";
    button.hasFocusedElement = true;
    button.classification = FocusedTextTargetProbe::Classification::notTextTargetLike;
    EXPECT_EQ(o.evaluateFocusedTextTargetProbe(button, state("x")).outcome, Outcome::confirmedFailure);
    button.bundleIdentifier = "org.gnome.Terminal";
    const auto elsewhere = o.evaluateFocusedTextTargetProbe(button, state("x"));
    EXPECT_EQ(elsewhere.outcome, Outcome::inconclusive);
    EXPECT_TRUE(elsewhere.applicationChanged);
}

TEST(DictationSessionTest, SubmitFollowsOnlyAPasteThatWasNotRefusedAndStayedInTheApplication)
{
    const struct {
        const char* name;
        // Changes the fake field between the paste and its check, in place of what the target
        // application would have done.
        std::function<void(SessionFixture&)> afterPaste;
        bool submitted;
        bool fallback;
    } cases[] = {
        {"the text arrived", [](SessionFixture& f) { f.field->text = "Dear Bob,thanks"; }, true, false},
        {"the field is unchanged", [](SessionFixture&) {}, false, true},
        {"the focus moved to another application",
            [](SessionFixture& f) {
                f.field->pid = 200;
                f.field->text = "something else";
            },
            false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.fakes.applications.byPid.insert(200, {200, "org.gnome.Terminal", "Terminal"});
        auto& o = f.make();
        f.recording();
        test::handlePostedEvents(3);
        // Calls the two steps of a paste directly, the capture of the field first and then the
        // paste itself, whose last argument asks for the submit key.
        const auto preparation = o.prepareAutoPaste();
        QCoro::Task<void> pasting = o.performAutoPaste("thanks", preparation, true);
        // Runs what is due right away, so the paste key goes out before the field is changed. In
        // the other order the check would find a field that had changed before the paste.
        f.scheduler.advance(0ms);
        test::handlePostedEvents();
        c.afterPaste(f);
        // Three ways out: the submit key was sent, the text was offered, or two seconds passed.
        // The last is for the change of application, where neither of the others may happen.
        ASSERT_TRUE(test::waitUntil([&] {
            f.scheduler.advance(50ms);
            return f.fakes.keys.sent.size() > 1 || !f.fallbacks.isEmpty() || f.scheduler.now() > 2000ms;
        }));
        test::await(std::move(pasting));
        EXPECT_EQ(f.fakes.keys.sent.contains(KeySynthesizer::Combination::submit), c.submitted);
        EXPECT_EQ(!f.fallbacks.isEmpty(), c.fallback);
        if (c.fallback) {
            // The same fallback is kept in the application's state as well as passed to the
            // callback.
            EXPECT_EQ(f.appState.transcriptionPasteFallback()->text, "thanks");
        }
    }
}

namespace {

// These live outside the test because a Qt message handler is a plain function pointer and cannot
// carry a capture.
QStringList uncheckedPasteLines;
QtMessageHandler uncheckedPastePreviousHandler = nullptr;

void countUncheckedPasteLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("Accessibility is off")))
        uncheckedPasteLines << message;
    // Passes each line on to the handler that was there before, so the rest of the log still
    // appears.
    if (uncheckedPastePreviousHandler)
        uncheckedPastePreviousHandler(type, context, message);
}

} // namespace

// Ctrl+V needs synthetic keys only: with the desktop's accessibility off the paste goes, unchecked and trusted
// (the field below never changes, which a check would take for a failure), the user's clipboard comes back,
// the transcript stays the latest, and the missing check is said once, not on every dictation.
TEST(DictationSessionTest, WithoutAccessibilityThePasteIsTrustedAndTheClipboardGivenBack)
{
    SessionFixture f;
    f.fakes.accessibility.trusted = false;
    uncheckedPasteLines.clear();
    // Switches the application's log categories on, as a category that is off would never call the
    // handler and the count below would be 0.
    QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*=true"));
    uncheckedPastePreviousHandler = qInstallMessageHandler(countUncheckedPasteLines);
    auto& o = f.recording();
    // Set after the recording has begun: the mode's paste settings are read at the stop.
    f.activeMode()->setAutoSubmitAfterPaste(true);
    for (int dictation = 1; dictation <= 2; ++dictation) {
        SCOPED_TRACE(dictation);
        if (dictation == 2)
            f.recording();
        f.fakes.keys.sent.clear();
        f.stop(o);
        // Both keys go out although nothing confirmed the paste. With no way to look at the field,
        // an unchecked paste counts as arrived.
        EXPECT_EQ(f.fakes.keys.sent,
            (QList<KeySynthesizer::Combination>{
                KeySynthesizer::Combination::paste, KeySynthesizer::Combination::submit}));
        EXPECT_TRUE(f.fallbacks.isEmpty()) << "no fallback panel";
        EXPECT_FALSE(f.appState.transcriptionPasteFallback());
        ASSERT_TRUE(o.currentTranscription());
        EXPECT_EQ(o.currentTranscription()->finalText(), "teh meeting starts now");
        EXPECT_EQ(f.fakes.pasteboard.plainText(), " teh meeting starts now.") << "fitted to the field";
        f.fakes.pasteboard.fetchLastWrite();
        f.scheduler.advance(500ms);
        test::handlePostedEvents();
        EXPECT_EQ(f.fakes.pasteboard.plainText(), "user clipboard");
        EXPECT_EQ(o.state(), DictationState::idle);
    }
    qInstallMessageHandler(uncheckedPastePreviousHandler);
    QLoggingCategory::setFilterRules(QString());
    // One line for two dictations.
    EXPECT_EQ(uncheckedPasteLines.size(), 1) << uncheckedPasteLines.join('\n').toStdString();
}

// A paste key that could not be sent (a keyboard map without the key) is a failed paste, and so is one whose
// text the focused application never fetched (on X11 it cannot have pasted it): the text is offered, and
// nothing is submitted after it.
TEST(DictationSessionTest, APasteKeyThatCouldNotBeSentOrWhoseTextWasNeverFetchedOffersTheText)
{
    for (const bool keyMapped : {false, true}) {
        for (const bool accessibility : {true, false}) {
            SCOPED_TRACE(keyMapped ? "the text never fetched" : "no paste key in the map");
            SCOPED_TRACE(accessibility ? "accessibility on" : "accessibility off");
            SessionFixture f;
            f.fakes.accessibility.trusted = accessibility;
            f.fakes.keys.keysInKeymap = keyMapped;
            // Leaves the written text unread on the clipboard. With a mapped key this is the only
            // sign that the paste failed when accessibility is off.
            f.targetFetchesPastes = false;
            auto& o = f.recording();
            f.activeMode()->setAutoSubmitAfterPaste(true);
            f.stop(o);
            // Auto-submit is on, yet no submit key appears in any of the four runs. Submitting
            // would send off a message without the dictated text.
            EXPECT_EQ(f.fakes.keys.sent,
                keyMapped ? QList<KeySynthesizer::Combination>{KeySynthesizer::Combination::paste}
                          : QList<KeySynthesizer::Combination>{});
            ASSERT_EQ(f.fallbacks.size(), 1);
            EXPECT_EQ(f.fallbacks.first().text.toStdString(), " teh meeting starts now.") << "fitted to the field";
            EXPECT_EQ(o.state(), DictationState::idle);
        }
    }
}

// Where the keys type text (no clipboard of ours reaches other applications), the dictation is typed and the
// clipboard left alone; keys the desktop does not let through (its consent refused, or its session ended) offer
// the text in the panel instead.
TEST(DictationSessionTest, KeysThatTypeTextTypeTheDictationAndOfferItWhenTheDesktopRefusesThem)
{
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        SessionFixture f;
        f.fakes.accessibility.trusted = false;
        f.fakes.keys.typing = true;
        f.fakes.keys.available = allowed;
        // Read before the recording and compared after the stop, since typing must not go by way
        // of the clipboard even for a moment that lasts.
        const std::optional<QString> clipboard = f.fakes.pasteboard.plainText();
        auto& o = f.recording();
        f.stop(o);
        EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
        EXPECT_EQ(f.fakes.pasteboard.plainText(), clipboard);
        if (allowed) {
            EXPECT_EQ(f.fakes.keys.typed, QStringList{QStringLiteral(" teh meeting starts now.")});
            EXPECT_TRUE(f.fallbacks.isEmpty());
        } else {
            // The refusal is known before anything is typed, so the panel offers the whole text,
            // with the same fitting as the typed one.
            EXPECT_TRUE(f.fakes.keys.typed.isEmpty());
            ASSERT_EQ(f.fallbacks.size(), 1);
            EXPECT_EQ(f.fallbacks.first().text, QStringLiteral(" teh meeting starts now."));
        }
        EXPECT_EQ(o.state(), DictationState::idle);
    }
}

TEST(DictationSessionTest, StreamingForwardsEveryFrameBeforeTheSessionStops)
{
    SessionFixture f;
    auto& o = f.make();
    f.activeMode()->setEnableStreaming(true);
    f.recording();
    EXPECT_EQ(o.activeStreamingSession(), f.adapter->session);
    EXPECT_EQ(o.activeStreamingAudioTaskCount(), 1);
    EXPECT_TRUE(f.preview.isSessionActive());
    for (int i = 0; i < 3; ++i)
        f.microphone->publish({AudioRecordingFrameSource::microphone, QByteArray(320, '\1'), 16000});
    o.pauseDictation();
    o.resumeDictation();
    // Calls the callback the orchestrator put on the session, as a provider's update would. The
    // preview joins the confirmed and the pending part with a space.
    f.adapter->session->onStreamingEvent(
        DictationStreamingEvent::transcriptUpdated({"the meeting", "starts", false, {}}));
    ASSERT_TRUE(test::waitUntil([&] { return f.preview.previewText() == "the meeting starts"; }));
    f.adapter->session->result = DictationStreamingFinalizationResult{
        sessionEpoch, 250, std::nullopt, QStringLiteral("the meeting starts now")};
    std::optional<qint64> passedDuration;
    QString passedText;
    // Stands in for the service that makes a transcript of a streamed result. It inserts without
    // saving and does not set the duration, so the 250 ms found on the transcript later were put
    // there by the orchestrator.
    f.finalizer = [&](std::shared_ptr<AudioRecording> recording, DictationOrchestrator::Mode mode,
                      DirectTranscriptionResult result, std::optional<TranscriptionContext>, qint64 durationMs,
                      Transcriber::ProgressHandler) -> QCoro::Task<std::shared_ptr<Transcript>> {
        passedDuration = durationMs;
        passedText = result.text;
        auto transcript = Transcript::make(
            {.audioRecording = recording, .transcriptionMode = mode, .text = result.text}, f.fakes.settings);
        f.context.insert(transcript);
        co_return transcript;
    };
    f.stop(o);
    EXPECT_EQ(f.adapter->session->chunks.size(), 3);
    // The stop has to come last and with all three chunks in. Had the session been stopped before
    // the forwarding had ended, its final text would lack the last words.
    EXPECT_EQ(f.adapter->session->calls, (QStringList{"start", "pause", "resume", "stop after 3 chunks"}));
    EXPECT_EQ(passedText, "the meeting starts now") << "the streaming result, not a second transcription";
    EXPECT_EQ(passedDuration, 250);
    // No context reached the file transcriber, so the audio was recognised once.
    EXPECT_TRUE(f.transcriber.contexts.isEmpty());
    EXPECT_EQ(f.transcripts().first()->transcriptionDurationMs(), 250);
    EXPECT_FALSE(o.activeStreamingSession());
    EXPECT_FALSE(f.preview.isSessionActive());
}

TEST(DictationSessionTest, StreamingResultsThatCannotServeFallBackOrFail)
{
    {
        SCOPED_TRACE("no authoritative text: the file is transcribed");
        SessionFixture f;
        auto& o = f.make();
        f.activeMode()->setEnableStreaming(true);
        f.recording();
        // A result without any text. The recording still exists as a file, so the dictation falls
        // back on the ordinary transcription and ends normally.
        f.adapter->session->result = DictationStreamingFinalizationResult{};
        f.stop(o);
        EXPECT_EQ(f.transcriber.contexts.size(), 1);
        EXPECT_EQ(o.state(), DictationState::idle);
    }
    {
        SCOPED_TRACE("blank authoritative text");
        SessionFixture f;
        auto& o = f.make();
        f.activeMode()->setEnableStreaming(true);
        f.activeMode()->setIdentifySpeakers(true);
        f.activeMode()->setRecordDeviceOutput(true);
        f.recording();
        EXPECT_EQ(f.recorder.starts, QList<bool>{true});
        EXPECT_EQ(o.activeStreamingAudioTaskCount(), 1) << "one mixed source for a cloud model";
        f.mixed->publish({AudioRecordingFrameSource::mixed, QByteArray(320, '\1'), 16000});
        // Text is present but blank, which is an answer and not a lack of one. It must lead
        // neither to the file transcription nor to the finalizer.
        f.adapter->session->result = DictationStreamingFinalizationResult{sessionEpoch, 5, std::nullopt, "  \n"};
        int finalized = 0;
        // Counts its calls and returns no transcript; the count is expected to stay at 0.
        f.finalizer = [&](auto...) -> QCoro::Task<std::shared_ptr<Transcript>> {
            ++finalized;
            co_return std::shared_ptr<Transcript>();
        };
        f.stop(o);
        EXPECT_EQ(f.adapter->session->chunks, QList<AudioRecordingFrameSource>{AudioRecordingFrameSource::mixed});
        // Silence is no failure: the dictation ends quietly, nothing of it is made or kept.
        EXPECT_FALSE(o.errorMessage());
        EXPECT_EQ(o.state(), DictationState::idle);
        EXPECT_EQ(finalized, 0);
        EXPECT_TRUE(f.transcriber.contexts.isEmpty()) << "the file is not transcribed again";
        EXPECT_TRUE(f.transcripts().isEmpty());
        EXPECT_EQ(f.panels.titles, QStringList{"No speech detected"});
        EXPECT_EQ(f.reportsOfStage("transcription"), 0);
        EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
        EXPECT_EQ(f.criticalWork.depth(), 0);
    }
    {
        SCOPED_TRACE("a cancel abandons the session");
        SessionFixture f;
        auto& o = f.make();
        f.activeMode()->setEnableStreaming(true);
        f.recording();
        o.cancelDictation(DictationInitiator::app);
        // The session hears a cancel and no stop, so it does not finish a transcript that nobody
        // wants. The forwarding of audio and the preview end with it.
        EXPECT_EQ(f.adapter->session->calls.last(), "cancel");
        EXPECT_EQ(o.activeStreamingAudioTaskCount(), 0);
        EXPECT_FALSE(f.preview.isSessionActive());
    }
}

TEST(DictationSessionTest, OnlyALabelledDictationStreamedOnTheDeviceIsRecognisedAgainSilently)
{
    const ModelConfig parakeet(LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue(),
        QStringLiteral("orvix"), ModelAccessType::local);
    const ModelConfig unknownLocal(QStringLiteral("whisper-tiny"), QStringLiteral("orvix"), ModelAccessType::local);
    const ModelConfig cloud(QStringLiteral("gpt-4o-transcribe"), QStringLiteral("openai"), ModelAccessType::direct);
    // What the streaming session returns at the stop: a full result, the same marked as made from
    // the file, bare text, or nothing usable.
    enum class Result { streamed, streamedFromTheFile, streamedTextOnly, none };
    // A silent second recognition needs all of this at once: speakers wanted, an on-device model
    // that the engine knows, and text that came from the stream. Each of the other rows takes away
    // one of these.
    const struct {
        const char* name;
        ModelConfig model;
        bool identifySpeakers;
        Result result;
        bool rerun;
    } cases[] = {
        {"labelled, streamed on the device", parakeet, true, Result::streamed, true},
        {"the streamed text alone", parakeet, true, Result::streamedTextOnly, true},
        {"the file already recognised in one batch at the stop", parakeet, true, Result::streamedFromTheFile, false},
        {"no speakers wanted", parakeet, false, Result::streamed, false},
        {"a cloud model", cloud, true, Result::streamed, false},
        {"an on-device model the engine does not know", unknownLocal, true, Result::streamed, false},
        {"transcribed from the file", parakeet, true, Result::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        f.context.insert(TextReplacement::make("teh", "the", true, 0));
        f.context.save();
        auto& o = f.make();
        f.activeMode()->setEnableStreaming(true);
        f.activeMode()->setIdentifySpeakers(c.identifySpeakers);
        f.activeMode()->setSttModelConfig(c.model);
        f.recording();
        DictationStreamingFinalizationResult result{sessionEpoch, 250, std::nullopt, std::nullopt};
        if (c.result == Result::streamedTextOnly) {
            result.authoritativeTranscript = QStringLiteral("teh meeting starts now");
        } else if (c.result != Result::none) {
            DirectTranscriptionResult direct;
            direct.text = QStringLiteral("teh meeting starts now");
            // Marks that the stop already recognised the whole file in one batch. A second pass
            // over the same file would bring nothing new.
            if (c.result == Result::streamedFromTheFile)
                direct.metadata = QJsonObject{{QStringLiteral("localStreamingFinalizationUsedFileBatch"), true}};
            result.authoritativeResult = direct;
        }
        f.adapter->session->result = result;
        f.finalizer = [&](std::shared_ptr<AudioRecording> recording, DictationOrchestrator::Mode mode,
                          DirectTranscriptionResult direct, std::optional<TranscriptionContext>, qint64,
                          Transcriber::ProgressHandler) -> QCoro::Task<std::shared_ptr<Transcript>> {
            auto transcript = Transcript::make(
                {.audioRecording = recording, .transcriptionMode = mode, .text = direct.text}, f.fakes.settings);
            f.context.insert(transcript);
            co_return transcript;
        };
        f.stop(o);
        test::handlePostedEvents();
        EXPECT_EQ(o.state(), DictationState::idle);
        ASSERT_EQ(f.transcriber.reruns.size(), c.rerun ? 1 : 0);
        if (!c.rerun)
            continue;
        const SessionTranscriber::Rerun& rerun = f.transcriber.reruns.first();
        // Compares the pointers: the re-run is to improve the transcript the user has, and not to
        // make another beside it.
        EXPECT_EQ(rerun.transcript, o.currentTranscription()) << "the delivered transcript itself";
        // The replacement of "teh" had been applied when the re-run was asked for, so that request
        // follows the delivery's changes to the text.
        EXPECT_EQ(rerun.text, "the meeting starts now") << "it starts from the text as delivered";
        EXPECT_EQ(rerun.recording, f.recorder.lastRecording);
        EXPECT_EQ(rerun.model, LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish));
        ASSERT_TRUE(rerun.context);
        EXPECT_EQ(rerun.context->applicationName, "TextEdit") << "the context with its application named";
        EXPECT_EQ(rerun.context->focusedInputAreaText, "Dear Bob,");
    }
}

TEST(DictationSessionTest, AnAutomaticMeetingRecordsInTheMeetingModeThenRestoresTheModeBefore)
{
    for (const bool fromError : {false, true}) {
        SCOPED_TRACE(fromError ? "from the error state" : "from idle");
        SessionFixture f;
        auto& o = f.make();
        auto email = TranscriptionMode::make({.name = "Email"});
        f.context.insert(email);
        o.setActiveTranscriptionMode(email, false);
        // An error left over from an earlier dictation must not keep a detected meeting from being
        // recorded.
        if (fromError)
            o.setState(DictationState::error);
        o.startAutomaticMeetingDetectionSession();
        test::handlePostedEvents(3);
        EXPECT_EQ(o.state(), DictationState::recording);
        EXPECT_EQ(o.activeTranscriptionMode()->name(), "Meeting");
        EXPECT_EQ(o.currentDictationMode()->name(), "Meeting");
        EXPECT_TRUE(o.automaticMeetingDetectionSession());
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        // The same mode object as before the meeting, although the recording switched to another.
        EXPECT_EQ(o.activeTranscriptionMode(), email);
        EXPECT_FALSE(o.automaticMeetingDetectionSession());
    }
    SessionFixture f;
    auto& o = f.recording();
    // Refused as a whole: neither the mode nor the marker of a detected session may change under a
    // running dictation.
    o.startAutomaticMeetingDetectionSession();
    EXPECT_FALSE(o.automaticMeetingDetectionSession()) << "a running dictation is never interrupted";
    EXPECT_EQ(o.activeTranscriptionMode()->name(), "Dictation");
}

TEST(DictationSessionTest, AModeLentForOneRecordingGivesTheUsersModeBack)
{
    // The meetings screen records in the meeting mode; the next dictation is in the mode the user chose.
    enum class During { nothing, userChoosesAMode, fails, secondLoan };
    const struct {
        const char* name;
        During during;
        const char* after;
    } cases[] = {
        {"the recording ends", During::nothing, "Email"},
        {"the user chose a mode while it recorded", During::userChoosesAMode, "Notes"},
        {"the transcription failed", During::fails, "Email"},
        {"lent twice before it started", During::secondLoan, "Email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        auto& o = f.make();
        auto email = TranscriptionMode::make({.name = "Email"});
        auto notes = TranscriptionMode::make({.name = "Notes"});
        f.context.insert(email);
        f.context.insert(notes);
        o.setActiveTranscriptionMode(email, true);
        const std::optional<QDateTime> emailUsed = email->lastUsed();
        // Moves the clock on, so that a last-used time written again when the mode is given back
        // would differ from the one read above.
        f.clock = f.clock.addSecs(120);
        auto meeting = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, f.context);
        ASSERT_TRUE(meeting);
        if (c.during == During::secondLoan) {
            // The first of two loans. The mode to give back is the user's Email; taking the
            // current mode at the second loan would give back Notes.
            ASSERT_TRUE(o.lendTranscriptionModeForNextDictation(notes));
        }
        ASSERT_TRUE(o.lendTranscriptionModeForNextDictation(meeting));
        if (c.during == During::fails)
            f.transcriber.error = std::make_exception_ptr(TranscriptionError::timeout());
        f.recording();
        EXPECT_EQ(o.state(), DictationState::recording);
        EXPECT_EQ(o.currentDictationMode(), meeting) << "recorded in the meeting mode";
        EXPECT_EQ(f.recorder.starts, QList<bool>{meeting->recordDeviceOutput()}) << "with the meeting's sources";
        // A choice made while the recording runs is the user's own and outweighs the loan: the
        // mode is not put back over it at the stop.
        if (c.during == During::userChoosesAMode)
            o.setActiveTranscriptionMode(notes, true);
        f.stop(o);
        EXPECT_EQ(o.activeTranscriptionMode()->name(), c.after);
        // A loan leaves no trace in what is remembered about use, neither on the meeting mode nor
        // in the mapping for the application in front.
        EXPECT_FALSE(meeting->lastUsed()) << "the meeting mode is not the last used one at the next launch";
        EXPECT_EQ(f.modes.getLastUsedMode("com.apple.TextEdit"),
            std::optional<QUuid>(c.during == During::userChoosesAMode ? notes->id() : email->id()))
            << "the application's mapping stays the user's";
        EXPECT_EQ(email->lastUsed(), emailUsed);
    }
    SessionFixture f;
    auto& o = f.recording();
    auto meeting = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, f.context);
    EXPECT_FALSE(o.lendTranscriptionModeForNextDictation(meeting)) << "never while a dictation records";
    EXPECT_EQ(o.activeTranscriptionMode()->name(), "Dictation");
    f.stop(o);
    // Sets the flag by hand to reproduce the moment when the state is already idle while a stop
    // has not finished.
    o.setIsRecordingTransitionInFlight(true);
    EXPECT_FALSE(o.lendTranscriptionModeForNextDictation(meeting)) << "nor while a stop still finishes";
    EXPECT_FALSE(o.automaticMeetingDetectionSession());
    EXPECT_EQ(o.activeTranscriptionMode()->name(), "Dictation");
    o.setIsRecordingTransitionInFlight(false);
}

namespace {

// At file scope for the same reason as the other log handler here: Qt takes a plain function and
// not a capturing lambda.
QStringList meetingModeLogLines;
QtMessageHandler meetingModeLogPreviousHandler = nullptr;

// Keeps the lines that speak of a transcription mode and passes nothing on, so the log is quiet
// while this handler is installed.
void keepMeetingModeLogLines(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("transcription mode")))
        meetingModeLogLines << message;
}

} // namespace

// A meeting ends in one of three ways for the mode: one that automatic detection switched to gives the user's mode
// back and says so; the Meetings screen's Start lends its mode to that recording alone and says nothing of a
// detection; a meeting in the meeting mode the user chose keeps it. However it started, no meeting goes to the Copy
// panel: no field asked for its text, and it waits among the meetings.
TEST(DictationSessionTest, OnlyAMeetingThatDetectionStartedRestoresTheModeAsSuchAndNoneIsOffered)
{
    // The last two values start in a meeting mode the user has chosen. There the mode before and
    // the mode of the recording are the same, so nothing is given back and nothing logged.
    enum class Start { detection, meetingsScreen, chosenThenShortcut, chosenThenMeetingsScreen };
    const struct {
        const char* name;
        Start start;
        const char* after;
        QStringList logged;
    } cases[] = {
        {"automatic detection", Start::detection, "Email",
            {"Restoring transcription mode after automatic meeting detection to Email"}},
        {"the Meetings screen's Start", Start::meetingsScreen, "Email",
            {"Giving back the transcription mode lent to one recording: Email"}},
        {"the meeting mode chosen, then the shortcut", Start::chosenThenShortcut, "Meeting", {}},
        {"the meeting mode chosen, then the Meetings screen", Start::chosenThenMeetingsScreen, "Meeting", {}},
    };
    QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*=true"));
    meetingModeLogPreviousHandler = qInstallMessageHandler(keepMeetingModeLogLines);
    // Puts the handler and the filter rules back however the test is left, including by an
    // assertion in the loop.
    const auto restoreHandler = qScopeGuard([] {
        qInstallMessageHandler(meetingModeLogPreviousHandler);
        QLoggingCategory::setFilterRules(QString());
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture f;
        auto& o = f.make();
        auto email = TranscriptionMode::make({.name = "Email"});
        f.context.insert(email);
        o.setActiveTranscriptionMode(email, true);
        auto meeting = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, f.context);
        ASSERT_TRUE(meeting);
        ASSERT_FALSE(meeting->autoPasteTranscribedText()) << "a meeting pastes nothing";
        if (c.start == Start::chosenThenShortcut || c.start == Start::chosenThenMeetingsScreen)
            o.setActiveTranscriptionMode(meeting, true);
        // Choosing modes during the setup may write such lines too, so the collection starts
        // afresh here.
        meetingModeLogLines.clear();
        switch (c.start) {
        case Start::detection:
            o.startAutomaticMeetingDetectionSession();
            test::handlePostedEvents(3);
            break;
        case Start::meetingsScreen:
        case Start::chosenThenMeetingsScreen:
            // In the fourth row the mode lent is the one already active. The loan succeeds and the
            // recording runs in it, but afterwards there is no other mode to return to.
            ASSERT_TRUE(o.lendTranscriptionModeForNextDictation(meeting));
            f.recording();
            break;
        case Start::chosenThenShortcut:
            f.recording();
            break;
        }
        ASSERT_EQ(o.state(), DictationState::recording);
        EXPECT_EQ(o.currentDictationMode(), meeting);
        f.stop(o);
        EXPECT_EQ(o.state(), DictationState::idle);
        EXPECT_EQ(o.activeTranscriptionMode()->name(), c.after);
        QStringList restored;
        for (const QString& line : std::as_const(meetingModeLogLines))
            for (const char* said : {"Restoring transcription mode", "Giving back the transcription mode"})
                if (line.contains(QLatin1String(said)))
                    restored << line.mid(line.indexOf(QLatin1String(said)));
        EXPECT_EQ(restored, c.logged);
        ASSERT_EQ(f.transcripts().size(), 1) << "the meeting is kept";
        // The mode does not paste, which for an ordinary mode would open the panel for copying.
        // Meetings are the exception.
        EXPECT_TRUE(f.fallbacks.isEmpty());
        EXPECT_TRUE(f.fakes.keys.sent.isEmpty());
        EXPECT_FALSE(o.automaticMeetingDetectionSession());
    }
}

TEST(DictationSessionTest, TextAroundTheCaret)
{
    const struct {
        std::optional<TextRange> selection;
        QString before, after;
    } cases[] = {
        {TextRange{5, 0}, "Hello", " world"},
        {TextRange{6, 5}, "Hello ", ""},
        {std::nullopt, "Hello world", ""},
        {TextRange{6, 50}, "Hello ", ""},
    };
    for (const auto& c : cases) {
        // Splits "Hello world" at the selection and leaves the selected text out of both parts:
        // {6, 5} gives "Hello " and nothing. With no selection everything counts as before the
        // caret, and a length past the end, as in {6, 50}, is cut off at the end.
        const auto [before, after] = DictationOrchestrator::splitTextAroundSelection("Hello world", c.selection);
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(after, c.after);
    }
}

TEST(DictationSessionTest, TheContextReachesTheTranscriptionOnlyWhenSomethingWasCaptured)
{
    {
        SCOPED_TRACE("the focused field");
        SessionFixture f;
        auto& o = f.recording();
        f.stop(o);
        ASSERT_EQ(f.transcriber.contexts.size(), 1);
        ASSERT_TRUE(f.transcriber.contexts.first());
        // The field's text as it stood when the recording started, passed on with the application
        // it was read from.
        EXPECT_EQ(f.transcriber.contexts.first()->focusedInputAreaText, "Dear Bob,");
        EXPECT_EQ(f.transcriber.contexts.first()->bundleIdentifier, "com.apple.TextEdit");
    }
    {
        SCOPED_TRACE("every capture off");
        SessionFixture f;
        // The other captures are off by default, so with this one switched off nothing is left to
        // pass on.
        f.fakes.settings.setValue(SettingsKeys::captureFocusedInputContext, false);
        auto& o = f.recording();
        f.stop(o);
        ASSERT_EQ(f.transcriber.contexts.size(), 1);
        EXPECT_FALSE(f.transcriber.contexts.first()) << "no context at all, not an empty one";
    }
}

// Dictations in a row, one step each: into which application and window, how long after the previous step,
// whether its field can be read (and what it holds), and the text that goes to the clipboard for the paste. A
// field that cannot be read leaves only Orvix's own previous paste to go by: into the same window, a moment
// before, the dictation is joined to it with a space. A field that can be read is fitted to, in any application
// but a terminal, whose screen text is no sentence to fit to.
TEST(DictationSessionTest, DictationsInARowIntoOneWindowAreSeparatedByASpace)
{
    // The steps build on one another. Twenty seconds after a paste into the same window a space is
    // put in front; another window or a pause of 240 s breaks the link. The readable field brings
    // a space and a full stop from its own text. The terminal is readable but not fitted to: its
    // first paste is bare, and its second has just the space that joins it to the one before.
    const struct {
        const char* name;
        const char* application;
        quint64 window;
        std::chrono::seconds after;
        std::optional<QString> field;
        const char* pasted;
    } steps[] = {
        {"first, accessibility off", "zenity", 7, 0s, std::nullopt, "teh meeting starts now"},
        {"same window", "zenity", 7, 20s, std::nullopt, " teh meeting starts now"},
        {"another window of the same application", "zenity", 9, 20s, std::nullopt, "teh meeting starts now"},
        {"after a long pause", "zenity", 9, 240s, std::nullopt, "teh meeting starts now"},
        {"a readable field in an unlisted application", "zenity", 9, 10s, QString("Dear Bob,"),
            " teh meeting starts now."},
        {"a terminal's screen", "org.gnome.Terminal", 11, 5s, QString("user@host:~$ "), "teh meeting starts now"},
        {"a terminal again", "org.gnome.Terminal", 11, 5s, QString("user@host:~$ teh meeting starts now"),
            " teh meeting starts now"},
    };
    SessionFixture f;
    auto& o = f.make();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Registers process 100 under the step's application, so that the same fake process plays
        // each of them in turn.
        f.fakes.applications.byPid.insert(100, {100, step.application, step.application});
        f.fakes.applications.frontWindow = step.window;
        f.fakes.applications.activate(f.fakes.applications.byPid.value(100));
        // A step without a field stands for a desktop whose accessibility is off: the permission
        // goes and so does the focused element.
        f.fakes.accessibility.trusted = step.field.has_value();
        f.fakes.accessibility.focusedElementHandle = step.field ? f.field : nullptr;
        if (step.field) {
            f.field->text = *step.field;
            f.field->selection = TextRange{step.field->size(), 0};
        }
        f.clock = f.clock.addSecs(step.after.count());
        f.recording();
        // Cleared before the stop, so the first key found afterwards belongs to this dictation and
        // not to the one before.
        f.fakes.keys.sent.clear();
        f.stop(o);
        EXPECT_EQ(f.fakes.keys.sent.value(0), KeySynthesizer::Combination::paste);
        EXPECT_EQ(f.fakes.pasteboard.plainText().value_or("-").toStdString(), step.pasted);
        // The field takes the paste, and the user's clipboard comes back.
        if (step.field)
            f.field->text = *f.field->text + *f.fakes.pasteboard.plainText();
        // The clipboard has to be given back before the next step, or the next paste would take
        // the dictation for the user's own text.
        f.fakes.pasteboard.fetchLastWrite();
        f.scheduler.advance(500ms);
        test::handlePostedEvents();
        EXPECT_TRUE(f.fallbacks.isEmpty());
        EXPECT_EQ(f.fakes.pasteboard.plainText(), "user clipboard");
    }
}

// A paste that did not arrive is no text to join to: the next dictation into the window starts afresh.
TEST(DictationSessionTest, AfterAPasteThatFailedTheNextDictationIsNotJoined)
{
    SessionFixture f;
    auto& o = f.make();
    f.fakes.applications.byPid.insert(100, {100, "zenity", "zenity"});
    f.fakes.applications.frontmost = f.fakes.applications.byPid.value(100);
    f.fakes.applications.frontWindow = 7;
    f.fakes.accessibility.trusted = false;
    f.fakes.accessibility.focusedElementHandle = nullptr;
    // The paste key will be sent, but its text is never read from the clipboard.
    f.targetFetchesPastes = false;
    f.recording();
    f.stop(o);
    ASSERT_TRUE(test::waitUntil([&] {
        f.scheduler.advance(100ms);
        return !f.fallbacks.isEmpty();
    })) << "the text that never arrived is offered";
    f.targetFetchesPastes = true;
    // Ten seconds in the same window is well within the time in which the steps above were joined,
    // so the missing space can only come from the failed paste.
    f.clock = f.clock.addSecs(10);
    f.recording();
    f.stop(o);
    EXPECT_EQ(f.fakes.pasteboard.plainText(), "teh meeting starts now");
}
