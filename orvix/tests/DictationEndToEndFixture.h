#pragma once

// The whole application in a private desktop, for dictations as a user has them: a PulseAudio server of its own
// whose virtual microphone hears what a test plays, the user's OpenAI on loopback (its transcription endpoint and
// its realtime socket), the on-device engine, the X11 keys and accessibility, and a text field in another process
// that the text is pasted into.
#include "AudioRecordingService.h"
#include "FakePlatform.h"
#include "LinuxDesktopAccessibility.h"
#include "LocalModelPaths.h"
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
#include "X11GlobalInputEvents.h"
#include "X11KeySynthesizer.h"
#include "X11SelectionReader.h"
#include "dictation/DictationServices.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "modes/TranscriptionMode.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "schema/AppSchema6.h"
#include "shell/OrvixApp.h"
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
#include <functional>
#include <memory>

namespace orvix::test {

// The noise floor alone, loud enough for the recorder's meter: what is played until the capture has begun.
inline bool writeNoisePrimer(const QString& primer)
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

struct EndToEndFixture : test::PulseDictationFixture {
    EndToEndFixture() : PulseDictationFixture(OnDeviceHardware{true, false}) { }
    // The user's OpenAI: its transcription endpoint and its realtime socket.
    test::LoopbackHttpServer provider;
    test::LoopbackWebSocketServer realtime;
    X11SelectionReader selectionReader;
    QtPasteboard pasteboard{&selectionReader};
    X11KeySynthesizer keys;
    LinuxDesktopAccessibility accessibility;
    X11GlobalInputEvents globalInput;
    SentenceCasingProcessor processor;
    test::TextFieldFixtureProcess target;

    // The application goes first: it holds the clipboard, keys and accessibility declared here.
    ~EndToEndFixture()
    {
        if (app)
            app->transcription().postProcessingModel.install(nullptr);
        app.reset();
    }

    void makeApp()
    {
        Platform platform = this->platform();
        platform.pasteboard = pasteboard;
        platform.keys = keys;
        platform.accessibility = accessibility;
        platform.globalInput = globalInput;
        app = std::make_unique<OrvixApp>(platform,
            OrvixApp::Configuration{.openAIBaseURL = provider.url().toString(),
                .openAIRealtimeURL = realtime.url().toString() + QStringLiteral("/v1/realtime?intent=transcription")});
        app->permissions()->checkAllPermissions();
        app->transcription().postProcessingModel.install(&processor);
    }
    DictationOrchestrator& orchestrator() const { return app->dictation().orchestrator; }

    // Primes the microphone (see PulseDictationFixture), then plays the dictation into it; true once played.
    bool speak(const QString& dictation, const QString& primer)
    {
        return primeMicrophone(primer) && pulse.play(dictation, QStringLiteral("micfeed")) == 0;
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

// The tests run only where the desktop session of their own has been made for them.
inline bool inPrivateDictationDesktop()
{
    return qEnvironmentVariableIsSet("ORVIX_DICTATION_DESKTOP") && !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Assistive access switched on, so that the paste is checked as well; the session is the test's alone.
inline void enableAssistiveAccess()
{
    QDBusInterface status(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    status.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(true)));
}

} // namespace orvix::test
