// A dictation as a user has it, through the whole application: the links start and stop it, the virtual
// microphone of a private PulseAudio server hears spoken words, a provider or the on-device engine transcribes
// them, and the text arrives in another application's field, its owner's clipboard given back. Runs in a desktop
// session of its own (see the test "DictationEndToEndTest.InAPrivateDesktop"), where no other test's window can
// take the keyboard focus.
#include "AtSpiTestClient.h"
#include "PulseAudioSystemTap.h"
#include "X11TestKeys.h"
#include "account/UserProfile.h"
#include "app/DictationEndToEndFixture.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "files/FileServices.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "transcripts/Transcript.h"
#include "windows/MainWindowCoordinator.h"

#include <QDirIterator>
#include <QQuickWindow>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <optional>

using namespace orvix;
using orvix::test::EndToEndFixture;
using orvix::test::inPrivateDictationDesktop;
using orvix::test::waitUntil;

namespace {

// Played speech reaches the recogniser a little differently from run to run: the fixture plays the microphone's
// noise floor from before the capture begins, yet where the words begin after the capture's start moves with the
// machine's load, and 38 dictations at a load average of 35 to 38 ranged from 0.00 to 0.40. The bound says the
// on-device engine heard the sentence; the recognition tests hold it to 0.4 on files.
constexpr double kPlayedSpeechErrorBound = 0.6;

// What the tests that recognise on the device speak.
const QString endToEndSentence = QStringLiteral("the weather is nice today and we will go for a walk in the park");

QtMessageHandler endToEndPreviousHandler = nullptr;
int endToEndFileBatchLines = 0;
int endToEndEarlyAdoptions = 0;

// Counts the orchestrator's word that the on-device batch run replaced the streamed transcript, and the
// recogniser's that a dictation recognised while it was recorded needed no decoding of its file.
void countFileBatchLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QStringLiteral("Using local file-batch result for streaming finalization")))
        ++endToEndFileBatchLines;
    if (message.contains(QStringLiteral("Early on-device recognition adopted")))
        ++endToEndEarlyAdoptions;
    if (endToEndPreviousHandler)
        endToEndPreviousHandler(type, context, message);
}

} // namespace

TEST(DictationEndToEndTest, SpokenWordsArriveInAnotherApplicationsFieldWithTheClipboardGivenBack)
{
    if (!inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (DictationEndToEndTest.InAPrivateDesktop)";
    test::enableAssistiveAccess();
    EndToEndFixture f;
    const QString& sentence = endToEndSentence;
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(sentence, true));
    const QString& dictation = f.speech;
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
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation);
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
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation);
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
    const ModelConfig parakeet = EndToEndFixture::onDeviceModel();
    auto live = TranscriptionMode::make(
        {.name = QStringLiteral("Live"), .sttModelConfig = parakeet, .enableStreaming = true});
    f.activateMode(live);
    QString liveText;
    QObject::connect(f.app->previewDisplay(), &DictationPreviewWindowManager::previewChanged, f.app.get(), [&] {
        if (f.app->previewDisplay()->previewText().size() > liveText.size())
            liveText = f.app->previewDisplay()->previewText();
    });
    {
        SCOPED_TRACE("streamed on the device");
        const QString before = f.target.text;
        endToEndFileBatchLines = 0;
        endToEndPreviousHandler = qInstallMessageHandler(countFileBatchLines);
        const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation);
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
    test::enableAssistiveAccess();
    EndToEndFixture f;
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(QStringLiteral("please send the report by friday"), false));
    ASSERT_TRUE(f.startForRightControl("please send the report"));
    const QString& dictation = f.speech;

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
        const std::shared_ptr<Transcript> transcript = f.dictate(dictation, way.start, way.stop);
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

// A new user's first dictations on a desktop whose accessibility is off, as it is by default: nothing of the
// desktop's accessibility answers (no application joins its bus, and it reports itself disabled), yet Right
// Control held over another application's field puts the words there and gives the clipboard back, with no
// fallback panel. Runs in a desktop session of its own without the accessibility switch the other desktop tests
// use (see the test "DictationAccessibilityOffTest.InAPrivateDesktop").
TEST(DictationAccessibilityOffTest, AFreshHomeDictatesIntoAnotherApplicationWithTheClipboardGivenBack)
{
    if (!inPrivateDictationDesktop() || !qEnvironmentVariableIsSet("ORVIX_ACCESSIBILITY_OFF_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (DictationAccessibilityOffTest.InAPrivateDesktop)";
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    ASSERT_EQ(test::desktopAccessibilityEnabled(), std::optional<bool>(false))
        << "the accessibility bus answers, and says it is off";

    EndToEndFixture f;
    const QString& sentence = endToEndSentence;
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(sentence, true));
    ASSERT_TRUE(f.globalInput.isAvailable()) << "XInput2 is missing";
    const QString& dictation = f.speech;
    // No key and no backend: the default mode runs on the device.
    f.makeApp();
    EXPECT_FALSE(f.app->permissions()->hasAccessibilityPermission());
    f.app->shortcuts().start();
    ASSERT_TRUE(f.target.start());

    QString field = QStringLiteral("fixture");
    endToEndEarlyAdoptions = 0;
    endToEndPreviousHandler = qInstallMessageHandler(countFileBatchLines);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(endToEndPreviousHandler); });
    for (int dictationNumber = 1; dictationNumber <= 2; ++dictationNumber) {
        SCOPED_TRACE(dictationNumber);
        const std::shared_ptr<Transcript> transcript = f.dictate(
            dictation, [] { return x11SetKeyDown("Control_R", true); },
            [] { return x11SetKeyDown("Control_R", false); });
        ASSERT_TRUE(transcript);
        const QString pasted = transcript->finalText();
        EXPECT_LT(TranscriptAccuracy::wordErrorRate(pasted, sentence), kPlayedSpeechErrorBound) << pasted.toStdString();
        field += pasted;
        EXPECT_TRUE(f.target.waitForText(field)) << f.target.text.toStdString();
        ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }))
            << "the clipboard is given back once the field has read it";
        EXPECT_FALSE(f.app->appState()->transcriptionPasteFallback()) << "no fallback panel";
        EXPECT_EQ(f.orchestrator().currentTranscription(), transcript) << "the latest transcript";
    }
    // The model is warm by the second dictation at the latest: it is recognised while the key is held.
    EXPECT_GE(endToEndEarlyAdoptions, 1);
}

// A new user records a meeting from the Meetings screen, then dictates: the meeting went in its own mode (its
// speakers' audio, its transcript kept among the meetings, as that mode does not paste), and the dictation after it
// is in the Dictation mode again and arrives in the other application's field.
TEST(DictationEndToEndTest, AMeetingRecordedFromTheMeetingsScreenLeavesTheNextDictationPasting)
{
    if (!inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (DictationEndToEndTest.InAPrivateDesktop)";
    test::enableAssistiveAccess();
    EndToEndFixture f;
    const QString& sentence = endToEndSentence;
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(sentence, true));
    const QString& dictation = f.speech;

    // The meeting mode on the device, with the speakers' audio; no key, no backend.
    const auto meetingMode = f.meetingModeOnTheDevice();

    // The application as the fixture makes it, with the private sound server's speakers as the system audio.
    PulseAudioSystemTap systemTap{f.pulse.address(), int(test::hangGuard.count())};
    Platform platform = f.desktopPlatform();
    platform.systemAudioTap = systemTap;
    f.app = std::make_unique<OrvixApp>(platform, OrvixApp::Configuration{});
    const auto appGoesFirst = qScopeGuard([&] { f.app.reset(); });
    f.app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    f.app->permissions()->checkAllPermissions();
    f.app->start();
    DictationOrchestrator& orchestrator = f.orchestrator();
    const auto dictationMode = orchestrator.resolveDefaultDictationMode();
    ASSERT_EQ(orchestrator.activeTranscriptionMode(), dictationMode);

    // Start and Stop on the Meetings screen of the main window.
    ASSERT_TRUE(waitUntil([&] { return f.app->appState()->isMainWindowVisible(); }));
    auto* window = qobject_cast<QQuickWindow*>(f.app->coordinator().resolveMainWindow());
    ASSERT_TRUE(window && waitUntil([&] { return window->isExposed(); }));
    window->requestActivate();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(f.recordMeetingFromTheMeetingsScreen(client, [&] {
        EXPECT_EQ(orchestrator.currentDictationMode(), meetingMode);
        return f.speak(dictation);
    }));
    const std::shared_ptr<Transcript> meeting = orchestrator.currentTranscription();
    ASSERT_TRUE(meeting) << "the meeting made a transcript";
    EXPECT_TRUE(meeting->isMeeting());
    // The meeting's notes wanted a language model that this user never set up: nothing failed, and the one
    // panel says where one is set up.
    EXPECT_TRUE(client.find("panel", "No Language Model Set Up")) << client.tree().toStdString();
    EXPECT_TRUE(client.matching("panel", "AI Post-Processing Failed").isEmpty());
    // Not pasted, as the meeting mode does not paste, nor offered in a Copy panel: it waits among the meetings.
    EXPECT_FALSE(f.app->appState()->transcriptionPasteFallback()) << "a Copy panel after a meeting";
    EXPECT_EQ(orchestrator.activeTranscriptionMode(), dictationMode) << "the user's mode is given back";

    // The next dictation, into another application's field.
    ASSERT_TRUE(f.target.start());
    const std::shared_ptr<Transcript> transcript = f.dictateByLinks(dictation);
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->transcriptionMode(), dictationMode);
    EXPECT_FALSE(transcript->isMeeting());
    const QString pasted = transcript->finalText();
    EXPECT_LT(TranscriptAccuracy::wordErrorRate(pasted, sentence), kPlayedSpeechErrorBound) << pasted.toStdString();
    EXPECT_TRUE(f.target.waitForText("fixture" + pasted)) << f.target.text.toStdString();
    ASSERT_TRUE(waitUntil([&] { return f.pasteboard.plainText() == "the user's clipboard"; }));
}

namespace {

// The files under the transcripts' storage folder, its modes' sub-folders included.
int endToEndStoredFileCount(OrvixApp& app)
{
    int count = 0;
    QDirIterator files(
        app.files().transcriptFiles.defaultStorageFolderURL(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

} // namespace

// A dictation held over silence, batch and streamed, on a fresh install that recognises on the device and keeps a
// file of each transcript: nothing is pasted, no row joins the library, no file the storage folder, and a panel says
// "No speech detected"; no failure is reported.
TEST(DictationEndToEndTest, SilenceLeavesNoTranscriptNorFileAndSaysNoSpeechDetected)
{
    if (!inPrivateDictationDesktop())
        GTEST_SKIP() << "runs in a desktop session of its own (DictationEndToEndTest.InAPrivateDesktop)";
    test::enableAssistiveAccess();
    EndToEndFixture f;
    ASSERT_NO_FATAL_FAILURE(f.prepareSpeech(QStringLiteral("please send the report by friday"), true));
    const QString& dictation = f.speech;
    const QString silence = f.dir.filePath(QStringLiteral("silence.wav"));
    ASSERT_TRUE(test::runSoundTool("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", silence, "trim", "0", "3.5"}));
    f.makeApp();
    f.app->settings().setValue(SettingsKeys::transcriptionStorageEnabled, true);
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    DictationOrchestrator& orchestrator = f.orchestrator();

    // Words first, so the storage folder is seen to receive a dictation's file.
    const std::shared_ptr<Transcript> spoken = f.dictateByLinks(dictation);
    ASSERT_TRUE(spoken);
    ASSERT_TRUE(waitUntil([&] { return endToEndStoredFileCount(*f.app) == 1; })) << "the spoken dictation's file";

    const ModelConfig onDevice = EndToEndFixture::onDeviceModel();
    auto live = TranscriptionMode::make(
        {.name = QStringLiteral("Live"), .sttModelConfig = onDevice, .enableStreaming = true});
    f.storeFile.mainContext().insert(live);
    f.storeFile.mainContext().save();
    const struct {
        const char* name;
        std::shared_ptr<TranscriptionMode> mode;
    } roads[] = {{"batch", orchestrator.resolveDefaultDictationMode()}, {"streamed", live}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        orchestrator.setActiveTranscriptionMode(road.mode, true);
        ASSERT_TRUE(waitUntil([&] { return client.matching("panel", "No speech detected").isEmpty(); }));
        const QList<qsizetype> before = f.leftovers();
        f.pasteboard.writeItems({Pasteboard::Item{{{"text/plain", "the user's clipboard"}}}});
        f.openLink("orvix://dictation/start");
        ASSERT_TRUE(f.waitUntilRecording());
        ASSERT_EQ(f.pulse.play(silence, QStringLiteral("micfeed")), 0);
        f.openLink("orvix://dictation/stop");
        ASSERT_TRUE(f.waitUntilIdle(std::chrono::minutes(2))) << orchestrator.state().rawValue().toStdString();
        EXPECT_TRUE(client.find("panel", "No speech detected")) << client.tree().toStdString();
        EXPECT_FALSE(orchestrator.errorMessage()) << "silence is no failure";
        EXPECT_FALSE(orchestrator.currentTranscription());
        const QList<qsizetype> after = f.leftovers();
        EXPECT_EQ(after[0], before[0]) << "no transcript row";
        EXPECT_EQ(after[1], before[1] + 1) << "the recording is kept, as every recording is";
        EXPECT_EQ(endToEndStoredFileCount(*f.app), 1) << "no file in the storage folder";
        EXPECT_EQ(f.pasteboard.plainText(), "the user's clipboard") << "nothing was pasted";
    }
}
