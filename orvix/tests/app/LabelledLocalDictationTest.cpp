// A local dictation that identifies speakers, through the whole application: the user speaks into the virtual
// microphone of a private PulseAudio server while two other voices play through its speakers, whose monitor is
// the system audio. The microphone and the system audio are recognised apart, so the preview labels the user
// "Me" and the others by number while they speak, and the saved transcript has the same speakers.
#include "FakePlatform.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioDeviceMonitor.h"
#include "PulseAudioInputDeviceSource.h"
#include "PulseAudioSystemTap.h"
#include "PulseDictationFixture.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "capture/AudioRecordingService.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "local/LocalSpeechModelManager.h"
#include "local/PocketSphinxToolkit.h"
#include "modes/TranscriptionMode.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "providers/LocalModelPaths.h"
#include "schema/AppSchema6.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "tests/SpokenTurns.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <tuple>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// The speech recognition, speaker separation and the batch runs at the stop take their time on a busy machine: the
// stop waits as long as every other wait on the recogniser.
constexpr std::chrono::milliseconds kStopGuard = test::recognitionHangGuard;
// The conversation lasts about 13 s: three turns, one for each voice, so that the recognition of the whole recording
// at the stop (twice for each source, streamed then from the file) stays short on a slow machine.
constexpr std::chrono::minutes kPlayGuard{2};

bool isNumberedSpeaker(const QString& name)
{
    static const QRegularExpression numbered(QStringLiteral("^Speaker \\d+$"));
    return numbered.match(name).hasMatch();
}

struct LabelledDictationFixture : test::PulseDictationFixture {
    LabelledDictationFixture() : PulseDictationFixture(OnDeviceHardware{true, true}) { }
    // What the speakers play, the system audio.
    PulseAudioSystemTap systemTap{pulse.address(), int(test::hangGuard.count())};

    // The app goes before the tap it was given.
    ~LabelledDictationFixture() { app.reset(); }

    void makeApp()
    {
        Platform platform = this->platform();
        platform.systemAudioTap = systemTap;
        app = std::make_unique<OrvixApp>(platform, OrvixApp::Configuration{});
        app->permissions()->checkAllPermissions();
    }
    DictationOrchestrator& orchestrator() const { return app->dictation().orchestrator; }

    // A streamed on-device mode that records the system audio too and identifies speakers, as the active mode.
    void chooseLabelledLocalMode()
    {
        ModelConfig parakeet;
        parakeet.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
        parakeet.providerId = QStringLiteral("orvix");
        parakeet.accessTypeRaw = QStringLiteral("local");
        auto mode = TranscriptionMode::make({.name = QStringLiteral("Conversation"),
            .recordDeviceOutput = true,
            .identifySpeakers = true,
            .sttModelConfig = parakeet,
            .enableStreaming = true});
        storeFile.mainContext().insert(mode);
        storeFile.mainContext().save();
        orchestrator().setActiveTranscriptionMode(mode, true);
    }

    // The primer until the recorder's meter has heard it; then the user's track into the microphone and the
    // others' into the speakers at once, the application handling its events meanwhile. True once both players
    // are done.
    bool speak(const QString& microphoneTrack, const QString& systemTrack, const QString& primer)
    {
        if (!primeMicrophone(primer))
            return false;
        QProcess user;
        QProcess others;
        // Each whole file goes to the server at once (a long latency), so that a player a loaded machine leaves
        // waiting never runs dry and the sink never plays silence in its place.
        for (auto [player, device, track] :
            {std::tuple{&user, "micfeed", microphoneTrack}, std::tuple{&others, "speakers", systemTrack}}) {
            player->setProcessEnvironment(pulse.environment());
            player->start("paplay", {"--latency-msec=10000", QStringLiteral("--device=") + device, track});
        }
        const auto done = [](const QProcess& player) {
            return player.state() == QProcess::NotRunning && player.exitStatus() == QProcess::NormalExit
                && player.exitCode() == 0;
        };
        return waitUntil([&] { return user.state() == QProcess::NotRunning && others.state() == QProcess::NotRunning; },
                   kPlayGuard)
            && done(user) && done(others);
    }
};

} // namespace

TEST(LabelledLocalDictationTest, TheUserIsMeAndTheOthersAreNumberedLiveAndInTheSavedTranscript)
{
    LabelledDictationFixture f;
    ASSERT_TRUE(f.pulse.ready());
    ASSERT_TRUE(f.localModels.isInstalled(LocalTranscriptionModelId::pocketSphinxEnglish)) << "run scripts/setup";
    const std::optional<test::SpokenTurns> spoken
        = test::speakTurns(f.dir, test::threeTestVoices(), test::tenTestTurns().mid(0, 3));
    ASSERT_TRUE(spoken) << "espeak-ng or sox failed";
    const QString microphoneTrack = f.dir.filePath("user.wav");
    const QString systemTrack = f.dir.filePath("others.wav");
    const QString primer = f.dir.filePath("primer.wav");
    ASSERT_TRUE(test::writeSpokenWav(microphoneTrack, test::spokenSourceAudio(*spoken, {0}))
        && test::writeSpokenWav(systemTrack, test::spokenSourceAudio(*spoken, {1, 2})));
    ASSERT_TRUE(test::runSoundTool(
        "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", primer, "synth", "0.3", "pinknoise", "vol", "0.3"}));
    f.makeApp();
    f.chooseLabelledLocalMode();

    // What the preview showed while the conversation went on: its layout and the speakers it named.
    bool labelledLayout = false;
    QSet<QString> liveSpeakers;
    QObject::connect(f.app->previewDisplay(), &DictationPreviewWindowManager::previewChanged, f.app.get(), [&] {
        if (!f.app->previewDisplay()->isSessionActive())
            return;
        labelledLayout = labelledLayout || f.app->previewDisplay()->usesSpeakerLabeledLayout();
        for (const DictationStreamingSpeakerSegment& segment : f.app->previewDisplay()->speakerPreviewSegments()) {
            if (!segment.text.trimmed().isEmpty())
                liveSpeakers.insert(segment.speakerName.value_or(QString()));
        }
    });

    f.app->handleArguments({QStringLiteral("orvix://dictation/start")});
    ASSERT_TRUE(waitUntil([&] {
        return f.orchestrator().state() == DictationState::recording
            && !f.orchestrator().isRecordingTransitionInFlight();
    })) << "the recording did not start";
    QElapsedTimer speaking;
    speaking.start();
    ASSERT_TRUE(f.speak(microphoneTrack, systemTrack, primer)) << "the conversation could not be played";
    std::printf("played in %lld ms\n", static_cast<long long>(speaking.elapsed()));
    // The last turn is being labelled as the speech ends; the stop waits for it in any case.
    waitUntil([&] { return liveSpeakers.contains(QStringLiteral("Me")) && liveSpeakers.size() >= 2; });
    QElapsedTimer sinceStop;
    sinceStop.start();
    f.app->handleArguments({QStringLiteral("orvix://dictation/stop")});
    ASSERT_TRUE(waitUntil(
        [&] {
            return f.orchestrator().state() == DictationState::idle
                && !f.orchestrator().isRecordingTransitionInFlight();
        },
        kStopGuard))
        << "the dictation did not end; state " << f.orchestrator().state().rawValue().toStdString() << ", error "
        << f.orchestrator().errorMessage().value_or(QString()).toStdString();

    const QStringList shown(liveSpeakers.begin(), liveSpeakers.end());
    std::printf("live speakers: %s; stop to idle: %lld ms\n", qPrintable(shown.join(", ")),
        static_cast<long long>(sinceStop.elapsed()));
    EXPECT_TRUE(labelledLayout) << "the preview used its speaker-labelled layout";
    EXPECT_TRUE(liveSpeakers.contains(QStringLiteral("Me"))) << shown.join(", ").toStdString();
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), isNumberedSpeaker)) << shown.join(", ").toStdString();

    // The saved transcript, read back from the store file: the user is "Me", the others are numbered, and
    // every segment has a speaker.
    const std::shared_ptr<Transcript> transcript = f.orchestrator().currentTranscription();
    ASSERT_TRUE(transcript);
    store::ModelContainer reopened(
        AppSchema6::versioned(), store::ModelConfiguration::file(f.dir.filePath(QStringLiteral("store.sqlite"))));
    std::shared_ptr<Transcript> stored;
    for (const std::shared_ptr<Transcript>& candidate : reopened.mainContext().fetch<Transcript>()) {
        if (candidate->id() == transcript->id())
            stored = candidate;
    }
    ASSERT_TRUE(stored) << "the transcript is in the store file";
    EXPECT_TRUE(stored->isCompleted());
    EXPECT_FALSE(stored->finalText().trimmed().isEmpty());
    QStringList speakers;
    for (const std::shared_ptr<Speaker>& speaker : stored->speakers())
        speakers.append(speaker->displayName());
    EXPECT_TRUE(speakers.contains(QStringLiteral("Me"))) << speakers.join(", ").toStdString();
    const qsizetype numbered = std::count_if(speakers.begin(), speakers.end(), isNumberedSpeaker);
    EXPECT_GE(numbered, 1) << speakers.join(", ").toStdString();
    EXPECT_EQ(numbered + 1, speakers.size()) << speakers.join(", ").toStdString();
    ASSERT_FALSE(stored->speakerSegments().isEmpty());
    QSet<QString> segmentSpeakers;
    qint64 words = 0;
    qint64 userWords = 0;
    for (const std::shared_ptr<SpeakerSegment>& segment : stored->speakerSegments()) {
        ASSERT_TRUE(segment->speaker()) << segment->text().toStdString();
        segmentSpeakers.insert(segment->speakerName());
        words += segment->wordCount();
        if (segment->speakerName() == QStringLiteral("Me"))
            userWords += segment->wordCount();
    }
    EXPECT_TRUE(segmentSpeakers.contains(QStringLiteral("Me")));
    EXPECT_GE(segmentSpeakers.size(), 2);
    // The user spoke one turn of three, about a third of the words: "Me" holds none of the others' words.
    EXPECT_LT(2 * userWords, words) << userWords << " of " << words << " words";
    ASSERT_TRUE(stored->audioRecording());
    EXPECT_TRUE(QFile::exists(stored->audioRecording()->filePath()));
}
