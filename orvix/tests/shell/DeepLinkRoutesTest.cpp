// Every dictation link through the running application: its real dispatcher, the modes of its store file and
// its orchestrator recording from the virtual microphone of a private PulseAudio server.
#include "FakePlatform.h"
#include "PulseDictationFixture.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "dictation/DictationServices.h"
#include "links/DeepLinkAction.h"
#include "modes/TranscriptionMode.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "shell/OrvixApp.h"
#include "store/ModelContext.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

struct LinkRoutesFixture : test::PulseDictationFixture {
    LinkRoutesFixture() : PulseDictationFixture(OnDeviceHardware{true, false}) { }

    std::shared_ptr<TranscriptionMode> email = stored(QStringLiteral("Email"));
    std::shared_ptr<TranscriptionMode> meeting = stored(QStringLiteral("Réunion équipe"));
    std::shared_ptr<TranscriptionMode> notes = stored(QStringLiteral("Notes"));

    std::shared_ptr<TranscriptionMode> stored(const QString& name)
    {
        auto mode = TranscriptionMode::make({.name = name});
        storeFile.mainContext().insert(mode);
        storeFile.mainContext().save();
        return mode;
    }
    void makeApp()
    {
        app = std::make_unique<OrvixApp>(platform(), OrvixApp::Configuration{});
        app->permissions()->checkAllPermissions();
    }
    DictationOrchestrator& orchestrator() const { return app->dictation().orchestrator; }

    // Hands the link to the running application as a forwarded launch does.
    void open(const QString& link) { app->handleArguments({link}); }
    bool settlesIn(DictationState state)
    {
        return waitUntil(
            [&] { return orchestrator().state() == state && !orchestrator().isRecordingTransitionInFlight(); },
            std::chrono::minutes(2));
    }
    std::string describe() const
    {
        return "state " + orchestrator().state().rawValue().toStdString() + ", error "
            + orchestrator().errorMessage().value_or(QString()).toStdString();
    }
    // A recording's start and the mode it took, then a cancel that leaves nothing behind.
    void expectStartedInAndCancel(const QString& link, const std::shared_ptr<TranscriptionMode>& mode)
    {
        SCOPED_TRACE(link.toStdString());
        open(link);
        ASSERT_TRUE(settlesIn(DictationState::recording)) << describe();
        EXPECT_EQ(orchestrator().activeTranscriptionMode(), mode);
        EXPECT_EQ(orchestrator().currentDictationMode(), mode);
        open(QStringLiteral("orvix://dictation/cancel"));
        ASSERT_TRUE(settlesIn(DictationState::idle)) << describe();
    }
};

} // namespace

TEST(DeepLinkRoutesTest, EachDictationLinkActsOnTheRunningApplication)
{
    LinkRoutesFixture f;
    ASSERT_TRUE(f.pulse.ready());
    const QString primer = f.dir.filePath("primer.wav");
    ASSERT_TRUE(test::runSoundTool(
        "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", primer, "synth", "0.3", "pinknoise", "vol", "0.3"}));
    const QString dictation = test::spokenRecording(f.dir, QStringLiteral("please send the report on monday"));
    ASSERT_FALSE(dictation.isEmpty()) << "espeak-ng or sox failed";
    f.makeApp();

    // The link the application builds for a mode finds that mode, letters outside ASCII included.
    const QString setMeeting = DeepLinkAction::setMode(f.meeting->name()).urlString();
    ASSERT_TRUE(setMeeting.contains(QLatin1String("%C3%A9"))) << setMeeting.toStdString();
    f.open(setMeeting);
    ASSERT_TRUE(waitUntil([&] { return f.orchestrator().activeTranscriptionMode() == f.meeting; }));
    EXPECT_TRUE(f.orchestrator().lastUserInitiatedChangeTime()) << "a link's mode is the user's choice";
    EXPECT_TRUE(f.meeting->lastUsed());

    // A start naming its mode in any of the three ways records in that mode.
    f.expectStartedInAndCancel(QStringLiteral("orvix://dictation/start?modeName=email"), f.email);
    f.expectStartedInAndCancel(QStringLiteral("orvix://dictation/start/mode/Notes"), f.notes);
    f.expectStartedInAndCancel(
        QStringLiteral("orvix://dictation/start?modeId=") + f.meeting->id().toString(QUuid::WithoutBraces), f.meeting);
    EXPECT_TRUE(f.storeFile.mainContext().fetch<Transcript>().isEmpty()) << "a cancelled dictation keeps nothing";

    // Pause, resume and stop act on the dictation a link started.
    f.open(QStringLiteral("orvix://dictation/start?modeName=Email"));
    ASSERT_TRUE(f.settlesIn(DictationState::recording)) << f.describe();
    ASSERT_TRUE(f.primeMicrophone(primer));
    f.open(QStringLiteral("orvix://dictation/pause"));
    ASSERT_TRUE(f.settlesIn(DictationState::paused)) << f.describe();
    f.open(QStringLiteral("orvix://dictation/resume"));
    ASSERT_TRUE(f.settlesIn(DictationState::recording)) << f.describe();
    ASSERT_EQ(f.pulse.play(dictation, QStringLiteral("micfeed")), 0);
    f.open(QStringLiteral("orvix://dictation/stop"));
    ASSERT_TRUE(waitUntil([&] { return f.orchestrator().state() != DictationState::recording; }));
    ASSERT_TRUE(f.settlesIn(DictationState::idle)) << f.describe();
    const QList<std::shared_ptr<Transcript>> kept = f.storeFile.mainContext().fetch<Transcript>();
    ASSERT_EQ(kept.size(), 1) << "the stopped dictation is kept";
    EXPECT_EQ(kept.first()->transcriptionMode(), f.email);
    EXPECT_FALSE(kept.first()->finalText().trimmed().isEmpty());
}
