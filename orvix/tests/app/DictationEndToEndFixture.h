#pragma once

// The whole application in a private desktop, for dictations as a user has them: a PulseAudio server of its own
// whose virtual microphone hears what a test plays, the user's OpenAI on loopback (its transcription endpoint and
// its realtime socket), the on-device engine, the X11 keys and accessibility, and a text field in another process
// that the text is pasted into.
#include "AtSpiTestClient.h"
#include "ClipboardReadByAnotherXClient.h"
#include "FakePlatform.h"
#include "LinuxDesktopAccessibility.h"
#include "LoopbackHttpServer.h"
#include "LoopbackWebSocketServer.h"
#include "Pasteboard.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioDeviceMonitor.h"
#include "PulseAudioInputDeviceSource.h"
#include "PulseDictationFixture.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "X11ActiveApplicationMonitor.h"
#include "X11GlobalInputEvents.h"
#include "X11KeySynthesizer.h"
#include "X11SelectionReader.h"
#include "XdgInstalledApplications.h"
#include "capture/AudioRecordingService.h"
#include "dictation/DictationServices.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "modes/TranscriptionMode.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "providers/LocalModelPaths.h"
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
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace orvix::test {

// The dictation's own faint noise floor, a minute of it: what the microphone hears around the words.
inline bool writeNoiseFloor(const QString& path)
{
    return test::runSoundTool(
        "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", path, "synth", "60", "pinknoise", "vol", "0.01"});
}

// Another application's window, of a program from a Debian package (a GTK text view, a terminal), given the
// keyboard focus as a window manager would give it on a click.
struct ForeignWindowProcess {
    QProcess process;
    QString window;

    ~ForeignWindowProcess()
    {
        process.kill();
        process.waitForFinished(int(hangGuard.count()));
    }
    // Starts it and waits for its window to be shown, then focuses it.
    bool start(const QString& program, const QStringList& arguments)
    {
        process.start(program, arguments);
        if (!process.waitForStarted(int(hangGuard.count())))
            return false;
        const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
            QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(process.processId())});
        window = found.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        return !window.isEmpty() && focus();
    }
    bool focus()
    {
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        return xdotool({QStringLiteral("getwindowfocus")}).trimmed() == window;
    }
    static QString xdotool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(int(hangGuard.count()));
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
};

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

struct EndToEndFixture : test::PulseDictationFixture {
    EndToEndFixture() : PulseDictationFixture(OnDeviceHardware{true, false}) { }
    // The user's OpenAI: its transcription endpoint and its realtime socket.
    test::LoopbackHttpServer provider;
    test::LoopbackWebSocketServer realtime;
    X11SelectionReader selectionReader;
    QtPasteboard pasteboard{&selectionReader};
    X11KeySynthesizer keys;
    // The clipboard and keys the application is given: the X11 ones above unless a test of another session
    // names its own before makeApp().
    Pasteboard* clipboard = &pasteboard;
    KeySynthesizer* pasteKeys = &keys;
    LinuxDesktopAccessibility accessibility;
    X11GlobalInputEvents globalInput;
    SentenceCasingProcessor processor;
    test::TextFieldFixtureProcess target;
    // The desktop's own account of the window in front, for the tests whose target is a window of another
    // program (`makeApp(true)`); the others keep the fakes' monitor, which names no application.
    XdgInstalledApplications installedApplications;
    X11ActiveApplicationMonitor windowMonitor{installedApplications};

    // The application goes first: it holds the clipboard, keys and accessibility declared here.
    ~EndToEndFixture()
    {
        if (app)
            app->transcription().postProcessingModel.install(nullptr);
        app.reset();
    }

    // The fixture's platform with the desktop's own clipboard, keys, accessibility and global input.
    Platform desktopPlatform(bool followsTheWindowInFront = false)
    {
        Platform platform = this->platform();
        if (followsTheWindowInFront)
            platform.applications = windowMonitor;
        // As the executable has it: an X clipboard the application is not given reads nothing.
        if (clipboard != &pasteboard)
            pasteboard.stopReadingForeignContent();
        platform.pasteboard = *clipboard;
        platform.keys = *pasteKeys;
        platform.accessibility = accessibility;
        platform.globalInput = globalInput;
        return platform;
    }
    // The user's OpenAI on loopback.
    OrvixApp::Configuration providerConfiguration() const
    {
        return {.openAIBaseURL = provider.url().toString(),
            .openAIRealtimeURL = realtime.url().toString() + QStringLiteral("/v1/realtime?intent=transcription")};
    }
    void makeApp(bool followsTheWindowInFront = false)
    {
        app = std::make_unique<OrvixApp>(desktopPlatform(followsTheWindowInFront), providerConfiguration());
        app->permissions()->checkAllPermissions();
        app->transcription().postProcessingModel.install(&processor);
    }
    DictationOrchestrator& orchestrator() const { return app->dictation().orchestrator; }
    // The session's keys heard, the user's OpenAI answering every dictation with `answer` in a mode that polishes
    // it, and the text field focused: dictations begun and ended by Right Control. After prepareSpeech().
    testing::AssertionResult startForRightControl(const QByteArray& answer)
    {
        if (!globalInput.isAvailable())
            return testing::AssertionFailure() << "XInput2 is missing";
        provider.setHandler([answer](const test::LoopbackHttpServer::Request&) {
            return test::LoopbackHttpServer::Response{200, R"({"text": ")" + answer + R"("})"};
        });
        makeApp();
        app->apiKeys().updateAPIKey(QStringLiteral("sk-test"), AIProvider::Configurable::openai);
        app->shortcuts().start();
        if (!target.start())
            return testing::AssertionFailure() << "the text field did not start";
        choosePolishedMode();
        return testing::AssertionSuccess();
    }

    // The words a test plays into the microphone, as a file of spoken speech.
    QString speech;
    // The sound server and the X11 keys ready, the on-device engine too where the dictations need it, and the
    // sentence spoken into `speech`.
    void prepareSpeech(const QString& sentence, bool needsOnDeviceEngine)
    {
        ASSERT_TRUE(pulse.ready());
        ASSERT_TRUE(keys.isAvailable()) << "XTest is missing";
        if (needsOnDeviceEngine) {
            ASSERT_TRUE(localModels.isInstalled(LocalTranscriptionModelId::pocketSphinxEnglish)) << "run scripts/setup";
        }
        speech = test::spokenRecording(dir, sentence);
        ASSERT_FALSE(speech.isEmpty());
    }

    // The recording has begun, its start no longer in flight.
    bool waitUntilRecording() const
    {
        return waitUntil([&] {
            return orchestrator().state() == DictationState::recording
                && !orchestrator().isRecordingTransitionInFlight();
        });
    }
    // The dictation or meeting has ended, transcribed or not.
    bool waitUntilIdle(std::chrono::milliseconds limit) const
    {
        return waitUntil(
            [&] {
                return orchestrator().state() == DictationState::idle
                    && !orchestrator().isRecordingTransitionInFlight();
            },
            limit);
    }

    // The meeting mode on the device with the speakers' audio, as a user without a key or a backend has it.
    std::shared_ptr<TranscriptionMode> meetingModeOnTheDevice()
    {
        const auto mode
            = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, storeFile.mainContext());
        mode->setSttModelConfig(onDeviceModel());
        mode->setRecordDeviceOutput(true);
        storeFile.mainContext().save();
        return mode;
    }
    // The on-device recogniser, as a mode names it.
    static ModelConfig onDeviceModel()
    {
        return ModelConfig(LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue(),
            QStringLiteral("orvix"), ModelAccessType::local);
    }

    // Waits until the recorder's meter hears the microphone's noise floor, then plays the dictation into it; true
    // once played.
    bool speak(const QString& dictation)
    {
        return waitUntilMeterHears() && pulse.play(dictation, QStringLiteral("micfeed")) == 0;
    }

    // The microphone's noise floor, played from before a dictation starts until it has ended, so that the
    // recorder hears the same faint noise from its first sample to the words however soon its capture begins:
    // digital silence there, or a louder primer played until the meter reacted, would last as long as a busy
    // machine took, and the recogniser's channel estimate follows everything it hears.
    QProcess noiseFloor;
    bool startNoiseFloor()
    {
        const QString path = dir.filePath(QStringLiteral("noise-floor.wav"));
        if (!QFile::exists(path) && !writeNoiseFloor(path))
            return false;
        noiseFloor.setProcessEnvironment(pulse.environment());
        noiseFloor.start(QStringLiteral("paplay"),
            {QStringLiteral("--latency-msec=10000"), QStringLiteral("--device=micfeed"), path});
        if (!noiseFloor.waitForStarted(int(hangGuard.count())))
            return false;
        // Heard on the virtual microphone before the capture may begin.
        QProcess listener;
        listener.setProcessEnvironment(pulse.environment());
        listener.start(QStringLiteral("parec"),
            {QStringLiteral("--device=virtmic"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                QStringLiteral("--channels=1")});
        const bool heard = waitUntil([&] {
            listener.waitForReadyRead(10);
            const QByteArray bytes = listener.readAllStandardOutput();
            return std::any_of(bytes.begin(), bytes.end(), [](char byte) { return byte != 0; });
        });
        listener.kill();
        listener.waitForFinished(int(hangGuard.count()));
        return heard;
    }
    void stopNoiseFloor()
    {
        noiseFloor.kill();
        noiseFloor.waitForFinished(int(hangGuard.count()));
    }

    // The test has another client copy the user's clipboard before each dictation; otherwise the fixture sets it.
    bool clipboardCopiedElsewhere = false;
    // One dictation, begun by `start` and ended by `stop` with spoken words between, the user's clipboard set
    // beforehand: the transcript it made.
    std::shared_ptr<Transcript> dictate(
        const QString& dictation, const std::function<bool()>& start, const std::function<bool()>& stop)
    {
        if (!clipboardCopiedElsewhere)
            clipboard->writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}});
        if (!startNoiseFloor()) {
            ADD_FAILURE() << "the microphone's noise floor could not be played";
            return nullptr;
        }
        const auto floorEnds = qScopeGuard([this] { stopNoiseFloor(); });
        if (!start() || !waitUntilRecording()) {
            ADD_FAILURE() << "the recording did not start";
            return nullptr;
        }
        if (!speak(dictation)) {
            ADD_FAILURE() << "the speech could not be played";
            return nullptr;
        }
        QElapsedTimer sinceStop;
        sinceStop.start();
        if (!stop()) {
            ADD_FAILURE() << "the stop could not be sent";
            return nullptr;
        }
        // A stop leaves the recording at once, before any recognition: a dictation still recording after the hang
        // guard never had its stop, and says so without waiting out the recognition's guard.
        if (!waitUntil([&] { return orchestrator().state() != DictationState::recording; })) {
            ADD_FAILURE() << "the stop never reached the dictation: still recording "
                          << std::chrono::duration_cast<std::chrono::seconds>(hangGuard).count()
                          << " s after it was sent";
            return nullptr;
        }
        // A whole recognition and the language model's steps on the device: minutes of processor time when the
        // machine is loaded, which is no failure (the guard is for a hang).
        if (!waitUntilIdle(recognitionHangGuard)) {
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
    std::shared_ptr<Transcript> dictateByLinks(const QString& dictation)
    {
        return dictate(
            dictation, [this] { return openLink("orvix://dictation/start"); },
            [this] { return openLink("orvix://dictation/stop"); });
    }
    bool openLink(const QString& link)
    {
        app->handleArguments({link});
        return true;
    }

    // A meeting from the Meetings screen of the main window, which shows it: Start Recording, the speech played by
    // `speakMeanwhile`, then Stop Recording pressed as a screen reader's user would (the live preview may lie over
    // the toolbar); successful once the meeting has ended.
    testing::AssertionResult recordMeetingFromTheMeetingsScreen(
        AtSpiTestClient& client, const std::function<bool()>& speakMeanwhile)
    {
        if (!client.click("push button", "Meetings"))
            return testing::AssertionFailure() << "no Meetings in the sidebar:\n" << client.tree().toStdString();
        if (!startNoiseFloor())
            return testing::AssertionFailure() << "the microphone's noise floor could not be played";
        const auto floorEnds = qScopeGuard([this] { stopNoiseFloor(); });
        if (!client.click("push button", "Start Recording"))
            return testing::AssertionFailure() << "no Start Recording:\n" << client.tree().toStdString();
        if (!waitUntilRecording())
            return testing::AssertionFailure() << "the meeting did not start";
        if (!speakMeanwhile())
            return testing::AssertionFailure() << "the speech could not be played";
        if (!client.act("push button", "Stop Recording", QStringLiteral("Press")))
            return testing::AssertionFailure() << "no Stop Recording:\n" << client.tree().toStdString();
        if (!waitUntilIdle(recognitionHangGuard))
            return testing::AssertionFailure()
                << "the meeting did not end; " << orchestrator().errorMessage().value_or(QString()).toStdString();
        return testing::AssertionSuccess();
    }

    // OpenAI's speech model with the user's key, as a mode names it.
    static ModelConfig openAIWhisper()
    {
        ModelConfig whisper;
        whisper.modelId = QStringLiteral("whisper-1");
        whisper.providerId = QStringLiteral("openai");
        whisper.accessTypeRaw = QStringLiteral("direct");
        return whisper;
    }
    // A mode stored and made the active one, as the user's choice.
    void activateMode(const std::shared_ptr<TranscriptionMode>& mode)
    {
        storeFile.mainContext().insert(mode);
        storeFile.mainContext().save();
        orchestrator().setActiveTranscriptionMode(mode, true);
    }
    // A mode whose speech goes to OpenAI with the user's key and whose tool rewrites it, as the active mode.
    void choosePolishedMode()
    {
        ModelConfig rewriter = openAIWhisper();
        rewriter.modelId = QStringLiteral("gpt-4.1-mini");
        auto mode = TranscriptionMode::make({.name = QStringLiteral("Polished"), .sttModelConfig = openAIWhisper()});
        mode->setToolDefinitions({ToolDefinition::make({.name = QStringLiteral("Polish"),
            .prompt = QStringLiteral("Polish the text."),
            .modelConfig = rewriter})});
        activateMode(mode);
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

// The tests run only where the desktop session of their own has been made for them.
inline bool inPrivateDictationDesktop()
{
    return orvix::test::inItsOwnDesktop("ORVIX_DICTATION_DESKTOP");
}

// Assistive access switched on, so that the paste is checked as well; the session is the test's alone.
inline void enableAssistiveAccess()
{
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
}

// Whether the desktop's accessibility is on, as its bus reports it; nothing when the bus does not answer.
inline std::optional<bool> desktopAccessibilityEnabled()
{
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> enabled = status.call("Get", "org.a11y.Status", "IsEnabled");
    if (!enabled.isValid())
        return std::nullopt;
    return enabled.value().variant().toBool();
}

} // namespace orvix::test
