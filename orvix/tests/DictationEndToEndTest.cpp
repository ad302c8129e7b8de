// A dictation as a user has it, through the whole application: the links start and stop it, the virtual
// microphone of a private PulseAudio server hears spoken words, a provider or the on-device engine transcribes
// them, and the text arrives in another application's field, its owner's clipboard given back. Runs in a desktop
// session of its own (see the test "DictationEndToEndTest.InAPrivateDesktop"), where no other test's window can
// take the keyboard focus.
#include "AudioRecordingService.h"
#include "FakePlatform.h"
#include "LinuxDesktopAccessibility.h"
#include "LocalModelPaths.h"
#include "LoopbackHttpServer.h"
#include "Pasteboard.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioDeviceMonitor.h"
#include "PulseAudioInputDeviceSource.h"
#include "PulseAudioTestServer.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11GlobalInputEvents.h"
#include "X11KeySynthesizer.h"
#include "X11TestKeys.h"
#include "account/UserProfile.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "modes/TranscriptionMode.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "schema/AppSchema6.h"
#include "shell/OrvixApp.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcription/TranscriptionServices.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Speech played through the sound server reaches the recogniser a little differently from run to run on a busy
// machine (a word error rate of 0.47 was seen at a load average of 15, against under 0.4 when idle): the bound
// says the on-device engine heard the sentence; the recognition tests measure its accuracy on files.
constexpr double kPlayedSpeechErrorBound = 0.6;

// The noise floor alone, loud enough for the recorder's meter: what is played until the capture has begun.
bool writeNoisePrimer(const QString& primer)
{
    return test::runSoundTool(
        "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", primer, "synth", "0.3", "pinknoise", "vol", "0.3"});
}

// The language model a mode's tool reaches, as the routing service will be: here it capitalises and ends the
// sentence, so that the pasted text shows the rewrite.
class SentenceCasingProcessor : public TranscriptPostProcessingLLMProcessing {
public:
    int calls = 0;
    QCoro::Task<LLMProcessingResult> processText(
        QString text, std::shared_ptr<ToolDefinition> tool, std::optional<LLMProcessingContext>) override
    {
        ++calls;
        co_return LLMProcessingResult{rewrite(text), 1, tool->prompt(), QStringLiteral("loopback-model"),
            LLMProcessingResult::ProcessingMethod::direct};
    }
    QCoro::Task<LLMProcessingResult> processTranscriptTool(QString text, std::shared_ptr<ToolDefinition> tool,
        TranscriptPostProcessingSnapshot, std::optional<LLMProcessingContext>, OutputConstraint) override
    {
        ++calls;
        co_return LLMProcessingResult{rewrite(text), 1, tool->prompt(), QStringLiteral("loopback-model"),
            LLMProcessingResult::ProcessingMethod::direct};
    }
    static QString rewrite(const QString& text)
    {
        const QString trimmed = text.trimmed();
        return trimmed.isEmpty() ? trimmed : trimmed.left(1).toUpper() + trimmed.mid(1) + QLatin1Char('.');
    }
};

struct EndToEndFixture {
    test::TempDir dir;
    QByteArray previousData = qgetenv("XDG_DATA_HOME");
    bool dataHomeSet = [this] {
        qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
        return true;
    }();
    test::PulseAudioTestServer pulse{QStringLiteral("virtmic")};
    test::LoopbackHttpServer provider;
    test::FakePlatform fakes;
    store::ModelContainer storeFile{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite")))};
    QtPasteboard pasteboard;
    X11KeySynthesizer keys;
    LinuxDesktopAccessibility accessibility;
    X11GlobalInputEvents globalInput;
    PulseAudioCaptureUnit captureUnit{pulse.address(), int(test::hangGuard.count())};
    PulseAudioDeviceMonitor deviceMonitor{pulse.address()};
    PocketSphinxToolkit speechEngines;
    LocalSpeechModelManager localModels{speechEngines, [models = dir.filePath("models")] { return models; },
        [](LocalTranscriptionModelId) -> QCoro::Task<void> { co_return; }, OnDeviceHardware{true, false}};
    SentenceCasingProcessor processor;
    std::unique_ptr<OrvixApp> app;
    test::TextFieldFixtureProcess target;

    ~EndToEndFixture()
    {
        if (app)
            app->transcription().postProcessingModel.install(nullptr);
        app.reset();
        qputenv("XDG_DATA_HOME", previousData);
    }

    void makeApp()
    {
        fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
        Platform platform = fakes.platform();
        platform.modelContainer = storeFile;
        platform.pasteboard = pasteboard;
        platform.keys = keys;
        platform.accessibility = accessibility;
        platform.globalInput = globalInput;
        platform.captureUnit = captureUnit;
        platform.deviceMonitor = deviceMonitor;
        platform.inputDevices = std::make_shared<PulseAudioInputDeviceSource>(pulse.address());
        platform.speechEngines = speechEngines;
        platform.localModels = localModels;
        app = std::make_unique<OrvixApp>(platform, OrvixApp::Configuration{.openAIBaseURL = provider.url().toString()});
        app->permissions()->checkAllPermissions();
        app->transcription().postProcessingModel.install(&processor);
    }
    DictationOrchestrator& orchestrator() const { return app->dictation().orchestrator; }

    // Plays the noise primer until the recorder's meter has heard it, so that no word is lost to a capture that
    // starts late, then the dictation itself; true once the player is done.
    bool speak(const QString& dictation, const QString& primer)
    {
        bool heard = false;
        QObject::connect(&app->recorder(), &AudioRecordingService::frequencySpectrumChanged, &app->recorder(), [&] {
            for (float band : app->recorder().frequencySpectrum())
                heard = heard || band > 0;
        });
        const bool primed = waitUntil([&] {
            if (!heard)
                pulse.run("paplay", {"--latency-msec=20", "--device=micfeed", primer});
            test::handlePostedEvents();
            return heard;
        });
        return primed && pulse.run("paplay", {"--latency-msec=20", "--device=micfeed", dictation}) == 0;
    }

    // One dictation, begun by `start` and ended by `stop` with spoken words between, the user's clipboard set
    // beforehand: the transcript it made.
    std::shared_ptr<Transcript> dictate(const QString& dictation, const QString& primer,
        const std::function<bool()>& start, const std::function<bool()>& stop)
    {
        pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}});
        if (!start() || !waitUntil([&] {
                return orchestrator().state() == DictationState::recording
                    && !orchestrator().isRecordingTransitionInFlight();
            })) {
            ADD_FAILURE() << "the recording did not start";
            return nullptr;
        }
        if (!speak(dictation, primer)) {
            ADD_FAILURE() << "the speech could not be played";
            return nullptr;
        }
        QElapsedTimer sinceStop;
        sinceStop.start();
        if (!stop()
            || !waitUntil(
                [&] {
                    return orchestrator().state() == DictationState::idle
                        && !orchestrator().isRecordingTransitionInFlight();
                },
                std::chrono::minutes(2))) {
            ADD_FAILURE() << "the dictation did not end; state " << orchestrator().state().rawValue().toStdString()
                          << ", error " << orchestrator().errorMessage().value_or(QString()).toStdString();
            return nullptr;
        }
        const std::shared_ptr<Transcript> transcript = orchestrator().currentTranscription();
        if (transcript) {
            // Reported, not asserted: the stop to the pasted text less the engine's time, for the 50 ms the
            // dictation may add (the paste benchmark measures it without an engine).
            const qint64 ms = sinceStop.elapsed() - transcript->transcriptionDurationMs();
            std::printf("stop to paste less the engine's %lld ms: %lld ms\n",
                static_cast<long long>(transcript->transcriptionDurationMs()), static_cast<long long>(ms));
        }
        return transcript;
    }
    std::shared_ptr<Transcript> dictateByLinks(const QString& dictation, const QString& primer)
    {
        return dictate(
            dictation, primer, [this] { return openLink("orvix://dictation/start"); },
            [this] { return openLink("orvix://dictation/stop"); });
    }
    bool openLink(const QString& link)
    {
        app->handleArguments({link});
        return true;
    }

    // A mode whose speech goes to OpenAI with the user's key and whose tool rewrites it, as the active mode.
    void choosePolishedMode()
    {
        ModelConfig whisper;
        whisper.modelId = QStringLiteral("whisper-1");
        whisper.providerId = QStringLiteral("openai");
        whisper.accessTypeRaw = QStringLiteral("direct");
        ModelConfig rewriter = whisper;
        rewriter.modelId = QStringLiteral("gpt-4.1-mini");
        auto mode = TranscriptionMode::make({.name = QStringLiteral("Polished"), .sttModelConfig = whisper});
        mode->setToolDefinitions({ToolDefinition::make({.name = QStringLiteral("Polish"),
            .prompt = QStringLiteral("Polish the text."),
            .modelConfig = rewriter})});
        storeFile.mainContext().insert(mode);
        storeFile.mainContext().save();
        orchestrator().setActiveTranscriptionMode(mode, true);
    }
    // What a dictation leaves: transcripts and recordings in the store, files in the recordings folder.
    QList<qsizetype> leftovers()
    {
        return {storeFile.mainContext().fetch<Transcript>().size(),
            storeFile.mainContext().fetch<AudioRecording>().size(),
            QDir(LocalModelPaths::recordingsDirectory()).entryList(QDir::Files).size()};
    }

    // The transcript and its recording are in the store file, the recording's audio on disk.
    void expectSaved(const std::shared_ptr<Transcript>& transcript)
    {
        store::ModelContainer reopened(
            AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath(QStringLiteral("store.sqlite"))));
        bool found = false;
        for (const std::shared_ptr<Transcript>& stored : reopened.mainContext().fetch<Transcript>()) {
            if (stored->id() != transcript->id())
                continue;
            found = true;
            EXPECT_TRUE(stored->isCompleted());
            EXPECT_EQ(stored->finalText(), transcript->finalText());
            ASSERT_TRUE(stored->audioRecording());
            EXPECT_TRUE(QFile::exists(stored->audioRecording()->filePath()));
            EXPECT_GE(stored->audioRecording()->duration(), 1.0);
        }
        EXPECT_TRUE(found) << "the transcript is in the store file";
    }
};

QtMessageHandler endToEndPreviousHandler = nullptr;
int endToEndFileBatchLines = 0;

// Counts the orchestrator's word that the on-device batch run replaced the streamed transcript.
void countFileBatchLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("Using local file-batch result for streaming finalization")))
        ++endToEndFileBatchLines;
    if (endToEndPreviousHandler)
        endToEndPreviousHandler(type, context, message);
}

bool inPrivateDictationDesktop()
{
    return qEnvironmentVariableIsSet("ORVIX_DICTATION_DESKTOP") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace

TEST(DictationEndToEndTest, SpokenWordsArriveInAnotherApplicationsFieldWithTheClipboardGivenBack)
{
    if (!inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (DictationEndToEndTest.InAPrivateDesktop)";
    // Assistive access switched on, as the paste requires; the session is this test's alone.
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.keys.isAvailable()) << "XTest is missing";
    ASSERT_TRUE(f.localModels.isInstalled(LocalTranscriptionModelId::parakeetV2)) << "run scripts/setup";
    const QString sentence = QStringLiteral("the weather is nice today and we will go for a walk in the park");
    const QString dictation = test::spokenRecording(f.dir, sentence);
    const QString primer = f.dir.filePath("primer.wav");
    ASSERT_TRUE(!dictation.isEmpty() && writeNoisePrimer(primer));
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "hello from the loopback provider"})"};
    });
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    ASSERT_TRUE(f.target.start());

    // With the user's OpenAI key: the provider transcribes, the mode's tool rewrites, the rewrite is pasted.
    f.choosePolishedMode();
    {
        SCOPED_TRACE("provider");
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation, primer);
        ASSERT_TRUE(transcript);
        EXPECT_EQ(transcript->finalText(), "Hello from the loopback provider.");
        EXPECT_TRUE(f.target.waitForText("fixtureHello from the loopback provider.")) << f.target.text.toStdString();
        ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }))
            << "the clipboard is given back once the field has read it";
        EXPECT_TRUE(f.pasteboard.lastWriteFetched());
        EXPECT_EQ(f.processor.calls, 1);
        ASSERT_EQ(f.provider.requests().size(), 1);
        EXPECT_GT(f.provider.requests()[0].body.size(), 16000 * 2) << "at least a second of audio was sent";
        f.expectSaved(transcript);
    }

    // The default mode with no backend and no key of its provider: the on-device engine hears the words.
    f.orchestrator().setActiveTranscriptionMode(f.orchestrator().resolveDefaultDictationMode(), true);
    {
        SCOPED_TRACE("on the device");
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation, primer);
        ASSERT_TRUE(transcript);
        const QString pasted = transcript->finalText();
        EXPECT_LT(TranscriptAccuracy::wordErrorRate(pasted, sentence), kPlayedSpeechErrorBound) << pasted.toStdString();
        EXPECT_TRUE(f.target.waitForText("fixtureHello from the loopback provider." + pasted))
            << f.target.text.toStdString();
        ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }));
        EXPECT_EQ(f.provider.requests().size(), 1) << "no second request to the provider";
        f.expectSaved(transcript);
    }
    // Both dictations count in the user's statistics: their words over their recordings' seconds.
    const UserProfile profile = f.app->users().userProfile();
    EXPECT_GE(profile.transcriptionWordCount, 5 + 10);
    EXPECT_GT(profile.totalTranscriptionTime, 2 * 6.0);

    // Streamed on the device: the preview shows the words while they are spoken, and the whole recording
    // recognised again by the batch engine is what is pasted.
    ModelConfig parakeet;
    parakeet.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::parakeetV2).rawValue();
    parakeet.providerId = QStringLiteral("orvix");
    parakeet.accessTypeRaw = QStringLiteral("local");
    auto live = TranscriptionMode::make(
        {.name = QStringLiteral("Live"), .sttModelConfig = parakeet, .enableStreaming = true});
    f.storeFile.mainContext().insert(live);
    f.storeFile.mainContext().save();
    f.orchestrator().setActiveTranscriptionMode(live, true);
    QString liveText;
    QObject::connect(f.app->previewDisplay(), &DictationPreviewWindowManager::previewChanged, f.app.get(), [&] {
        if (f.app->previewDisplay()->previewText().size() > liveText.size())
            liveText = f.app->previewDisplay()->previewText();
    });
    {
        SCOPED_TRACE("streamed on the device");
        const QString before = f.target.text;
        endToEndPreviousHandler = qInstallMessageHandler(countFileBatchLines);
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation, primer);
        ASSERT_TRUE(transcript);
        EXPECT_FALSE(liveText.isEmpty()) << "the preview showed live text";
        const QString pasted = transcript->finalText();
        qInstallMessageHandler(endToEndPreviousHandler);
        EXPECT_LT(TranscriptAccuracy::wordErrorRate(pasted, sentence), kPlayedSpeechErrorBound) << pasted.toStdString();
        EXPECT_EQ(endToEndFileBatchLines, 1) << "the file-batch run's transcript";
        EXPECT_TRUE(f.target.waitForText(before + pasted)) << f.target.text.toStdString();
        EXPECT_FALSE(f.app->previewDisplay()->isSessionActive());
        EXPECT_EQ(f.provider.requests().size(), 1) << "no request to the provider";
    }
}

TEST(DictationEndToEndTest, RightControlHeldOrTappedTwiceDictatesAndWithAnotherKeyLeavesNothingBehind)
{
    if (!inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (DictationEndToEndTest.InAPrivateDesktop)";
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
    EndToEndFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.keys.isAvailable() && f.globalInput.isAvailable()) << "XTest or XInput2 is missing";
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("please send the report by friday"));
    const QString primer = f.dir.filePath("primer.wav");
    ASSERT_TRUE(!dictation.isEmpty() && writeNoisePrimer(primer));
    f.provider.setHandler([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response{200, R"({"text": "please send the report"})"};
    });
    f.makeApp();
    f.app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
    f.app->shortcuts().start();
    ASSERT_TRUE(f.target.start());
    f.choosePolishedMode();

    const auto press = [] { return x11SetKeyDown("Control_R", true); };
    const auto release = [] { return x11SetKeyDown("Control_R", false); };
    const auto tap = [] { return x11SetKeyDown("Control_R", true) && x11SetKeyDown("Control_R", false); };
    QString field = QStringLiteral("fixture");
    const struct {
        const char* name;
        std::function<bool()> start, stop;
    } ways[] = {{"held", press, release}, {"tapped twice", tap, tap}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::shared_ptr<Transcript> transcript = f.dictate(dictation, primer, way.start, way.stop);
        ASSERT_TRUE(transcript);
        field += QStringLiteral("Please send the report.");
        EXPECT_TRUE(f.target.waitForText(field)) << f.target.text.toStdString();
        ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }));
        f.expectSaved(transcript);
    }
    EXPECT_EQ(f.provider.requests().size(), 2);

    // Right Control + A, + C: the field selects and copies its text, and the dictation the press began is gone
    // without a trace.
    const QList<qsizetype> before = f.leftovers();
    ASSERT_TRUE(press());
    ASSERT_TRUE(x11SetKeyDown("a", true) && x11SetKeyDown("a", false));
    ASSERT_TRUE(x11SetKeyDown("c", true) && x11SetKeyDown("c", false));
    ASSERT_TRUE(release());
    ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == field; })) << "the field's copy";
    ASSERT_TRUE(waitUntil([&] {
        return f.orchestrator().state() == DictationState::idle && !f.orchestrator().isRecordingTransitionInFlight()
            && f.leftovers() == before;
    })) << f.leftovers()[0]
        << " " << f.leftovers()[1] << " " << f.leftovers()[2];
    EXPECT_FALSE(f.orchestrator().errorMessage());
    EXPECT_EQ(f.provider.requests().size(), 2) << "nothing was transcribed";
    EXPECT_EQ(f.target.text, field) << "nothing was pasted";
}
