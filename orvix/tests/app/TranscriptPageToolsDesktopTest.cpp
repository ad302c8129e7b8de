// The transcript page's tools in the real main window, on a stored meeting with speakers: subtitles exported
// through the menu and the save question to a file on disk, a segment given another speaker through its
// avatar, two segments merged, the speakers named in their sheet, the inspector, the debug data and the
// recording details opened. Its tests join the transcripts library's desktop session (the suite's name), whose
// window no other test's window lies over.
#include "AtSpiTestClient.h"
#include "AudioPlayer.h"
#include "FakePlatform.h"
#include "FileDialogs.h"
#include "TestSupport.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// True unless inItsOwnDesktop accepts this name. The tests ask before they build the fixture, so a
// skipped run creates no application and no store.
bool pageToolsDesktopSkipped()
{
    return !orvix::test::inItsOwnDesktop("ORVIX_TRANSCRIPTS_DESKTOP");
}

// The application with one meeting of two speakers in its store, its page open in the speakers' mode.
struct PageToolsFixture {
    // Members are destroyed in reverse order, so the application goes before the fakes its
    // platform came from, and the folder with the recording goes last.
    test::TempDir dir;
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    // Borrowed from the coordinator and never deleted here; null until start() has resolved it.
    QQuickWindow* window = nullptr;
    std::shared_ptr<Transcript> meeting;
    // In the order spoken, filled once and not refreshed after an edit. The shared pointers keep
    // an entry usable even when a merge takes its segment out of the meeting.
    QList<std::shared_ptr<SpeakerSegment>> segments;
    std::unique_ptr<test::AtSpiTestClient> client;

    // Fills the store before any application exists, so that start() opens on finished data.
    // Starting is a separate step because it can fail, and a constructor could not return the
    // AssertionResult that says why.
    PageToolsFixture()
    {
        meeting = std::make_shared<Transcript>();
        meeting->setText(QStringLiteral("Shall we start? Yes. The budget is done. Great news."));
        meeting->setStatus(TranscriptionStatus::completed);
        meeting->setEnableDiarization(true);
        meeting->setSttProviderId(QStringLiteral("deepgram"));
        meeting->setSttModelId(QStringLiteral("deepgram/nova-3"));
        // The inspector shows this in seconds: 1830 ms is read back as "1.83 s".
        meeting->setTranscriptionDurationMs(1830);
        meeting->setLanguage(QStringLiteral("en"));
        meeting->setCreatedAt(QDateTime(QDate(2026, 12, 14), QTime(9, 30, 15), Qt::UTC));
        fakes.modelContainer.mainContext().insert(meeting);
        // Speakers are numbered from 0 but shown from 1: number 0 appears as "Speaker 1" on the
        // page and in the exported file, while its field in the names sheet is called "Name of
        // speaker_0".
        auto first = Speaker::make(0);
        auto second = Speaker::make(1);
        meeting->setSpeakers({first, second});
        const QList<std::pair<std::shared_ptr<Speaker>, QString>> spoken{
            {first, "Shall we start?"}, {second, "Yes."}, {second, "The budget is done."}, {first, "Great news."}};
        for (qsizetype i = 0; i < spoken.size(); ++i) {
            // A segment starts every 4 s and lasts 3.5 s: 0 to 3.5, 4 to 7.5, 8 to 11.5 and 12 to
            // 15.5, all inside the 16 s recording. The first pair gives the cue times that the
            // export test expects.
            auto s = SpeakerSegment::make(spoken[i].second, 4.0 * i, 4.0 * i + 3.5, 3, 0.9, i);
            s->setSpeaker(spoken[i].first);
            segments << s;
        }
        meeting->setSpeakerSegments(segments);
        // Comes after the segments have their speakers, since the totals depend on them. Each
        // speaker has two segments of 3.5 s, so 7 s of the 14 s spoken: the inspector's "0:07,
        // 50%".
        for (const auto& s : meeting->speakers())
            s->updateStatistics();
        // A recording on this device, which the fake player plays.
        const QString wav = dir.filePath(QStringLiteral("meeting.wav"));
        QFile file(wav);
        file.open(QIODevice::WriteOnly);
        // Zero bytes without a WAV header: the file only has to exist, and its length comes from
        // the entry made for the same path in the fake below.
        file.write(QByteArray(4096, '\0'));
        file.close();
        fakes.audioFiles->durations.insert(wav, 16.0);
        auto recording = std::make_shared<AudioRecording>();
        recording->setFilename(QStringLiteral("meeting.wav"));
        recording->setFilePath(wav);
        recording->setDuration(16);
        recording->setAudioFormat(QStringLiteral("wav"));
        recording->setWaveformSamples(QList<float>(120, 0.4f));
        fakes.modelContainer.mainContext().insert(recording);
        meeting->setAudioRecording(recording);
        // One save for the whole graph. From here on the context should have no changes, which
        // stored() relies on to tell an unsaved edit.
        fakes.modelContainer.mainContext().save();
    }

    // Needs start() to have created the application; before that there is nothing to dereference.
    TranscriptPageModel& page() { return *app->transcriptsLibrary()->page(); }

    ::testing::AssertionResult start()
    {
        app = std::make_unique<OrvixApp>(fakes.platform());
        // Set before the start, so that the application comes up as one whose onboarding is done
        // and shows its main window.
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->start();
        if (!waitUntil([&] { return app->appState()->isMainWindowVisible(); }))
            return ::testing::AssertionFailure() << "the main window never showed";
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        // The application's own flag above says that it opened the window; exposure says that the
        // window system shows it, which pointer clicks and grabbed pictures depend on.
        if (!window || !waitUntil([&] { return window->isExposed(); }))
            return ::testing::AssertionFailure() << "the main window is not on the screen";
        window->requestActivate();
        // Looks up the accessibility tree by process id, and here that process is the test itself:
        // the application runs inside it.
        client = std::make_unique<test::AtSpiTestClient>(QCoreApplication::applicationPid());
        // The transcript is chosen before the screen is opened; the wait below confirms that the
        // library has taken the selection before page() is used.
        app->appState()->setSelectedTranscriptId(meeting->id());
        app->navigator().open(NavigationItem::transcripts);
        if (!waitUntil([&] { return app->transcriptsLibrary()->hasSelection(); }))
            return ::testing::AssertionFailure() << "the page never opened";
        page().selectDisplayMode(QStringLiteral("diarized"));
        // The list of segments belongs to the mode just selected, so finding it shows that the
        // page has switched and its rows can be worked on.
        if (!client->find("list", "Speaker segments"))
            return ::testing::AssertionFailure() << "no segments: " << client->tree().toStdString();
        return ::testing::AssertionSuccess();
    }

    // The segments as the store holds them: "speaker: text", in order.
    QStringList stored()
    {
        store::ModelContext& context = fakes.modelContainer.mainContext();
        QStringList lines;
        // The objects show an edit before it is saved. This extra line makes a comparison fail in
        // that case, even when all speakers and texts match.
        if (context.hasChanges())
            lines << QStringLiteral("<unsaved changes>");
        for (const auto& s : meeting->sortedSpeakerSegments())
            lines << s->speakerName() + QStringLiteral(": ") + s->text();
        return lines;
    }

    void screenshot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        for (const char* scheme : {"light", "dark"}) {
            app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            QTest::qWait(400); // the next frames: a picture only, nothing asserted on the time
            EXPECT_TRUE(window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
        }
        // Otherwise the steps after a picture would run in the dark scheme, the last one taken.
        app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }
};

} // namespace

TEST(TranscriptsLibraryDesktopTest, ExportSubtitlesThroughTheMenuToAFile)
{
    if (pageToolsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    PageToolsFixture f;
    ASSERT_TRUE(f.start());
    const QString target = f.dir.filePath(QStringLiteral("meeting.vtt"));
    // The fake dialog's answer has to be in place before the menu item asks where to save.
    f.fakes.fileDialogs.savePath = target;
    ASSERT_TRUE(f.client->click("push button", "Export"));
    ASSERT_TRUE(f.client->click("menu item", "Speaker Transcript (VTT)")) << f.client->tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("WEBVTT\n\n00:00:00.000 --> 00:00:03.500\nSpeaker 1: Shall we start?")))
        << text.toStdString();
    // Fatal when it fails, because the next line indexes the list.
    ASSERT_EQ(f.fakes.fileDialogs.saveRequests.size(), 1);
    EXPECT_EQ(f.fakes.fileDialogs.saveRequests[0].title, "Export Subtitles");
    EXPECT_TRUE(waitUntil([&] { return f.app->toasts()->message() == QLatin1String("Transcript exported"); }));
}

TEST(TranscriptsLibraryDesktopTest, FixASpeakerMergeSegmentsAndNameTheSpeakers)
{
    if (pageToolsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    PageToolsFixture f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;

    // Fix a speaker: the second segment's avatar, another speaker picked; the row shows and the store holds it.
    const auto avatars = client.matching("push button", "Change speaker: Speaker 2");
    ASSERT_FALSE(avatars.isEmpty()) << client.tree().toStdString();
    // Two rows carry this name, the second and third segments. The click has to land on the
    // earlier one, since the wait below watches segments[1].
    ASSERT_TRUE(client.click("push button", "Change speaker: Speaker 2"));
    ASSERT_TRUE(client.find("dialog", "Change Speaker")) << client.tree().toStdString();
    f.screenshot(QStringLiteral("speaker-editing"));
    ASSERT_TRUE(client.click("radio button", "Speaker 1"));
    ASSERT_TRUE(waitUntil([&] { return f.segments[1]->speakerName() == QLatin1String("Speaker 1"); }));
    EXPECT_EQ(f.stored(),
        (QStringList{"Speaker 1: Shall we start?", "Speaker 1: Yes.", "Speaker 2: The budget is done.",
            "Speaker 1: Great news."}));
    // The first, second and fourth segments: the two that speaker had and the one just moved.
    EXPECT_TRUE(waitUntil([&] { return client.matching("push button", "Change speaker: Speaker 1").size() == 3; }))
        << "the row shows its new speaker";

    // Merge the first two segments, now of one speaker.
    ASSERT_TRUE(client.act("push button", "Select"));
    const auto marks = client.matching("check box", "Select segment");
    ASSERT_EQ(marks.size(), 4) << client.tree().toStdString();
    ASSERT_TRUE(client.click("check box", "Select segment"));
    // The click must have been counted before the second segment is added; the merge needs both.
    ASSERT_TRUE(waitUntil([&] { return f.page().speakerEditing()->selectedCount() == 1; }));
    // Selected through the model by id, as the check boxes all share one name. Being a toggle, it
    // would deselect a segment that was already marked.
    f.page().speakerEditing()->toggleSelection(f.segments[1]->id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(client.act("push button", "Merge Sections"));
    ASSERT_TRUE(waitUntil([&] { return f.meeting->sortedSpeakerSegments().size() == 3; }));
    // The merged segment keeps the first one's place, with the two texts joined by a space.
    EXPECT_EQ(f.stored(),
        (QStringList{"Speaker 1: Shall we start? Yes.", "Speaker 2: The budget is done.", "Speaker 1: Great news."}));
    EXPECT_EQ(f.app->toasts()->message(), "Merged 2 segments");
    ASSERT_TRUE(client.act("push button", "Done"));

    // Name the speakers in their sheet.
    ASSERT_TRUE(client.act("push button", "Edit Speakers"));
    ASSERT_TRUE(client.find("dialog", "Edit Speaker Names")) << client.tree().toStdString();
    ASSERT_TRUE(client.setText("text", "Name of speaker_0", QStringLiteral("Ada")));
    ASSERT_TRUE(client.setText("text", "Name of speaker_1", QStringLiteral("Grace")));
    f.screenshot(QStringLiteral("speaker-names"));
    ASSERT_TRUE(client.act("push button", "Save Changes"));
    ASSERT_TRUE(waitUntil([&] { return f.meeting->sortedSpeakers().first()->displayName() == QLatin1String("Ada"); }));
    // A name belongs to the speaker, not to a segment, so "Ada" appears on both of that speaker's
    // rows. The wait above watches only the first speaker; this also checks the second and that
    // nothing is left unsaved.
    EXPECT_EQ(f.stored(), (QStringList{"Ada: Shall we start? Yes.", "Grace: The budget is done.", "Ada: Great news."}));
}

TEST(TranscriptsLibraryDesktopTest, InspectATranscriptAndOpenItsDebugDataAndRecordingDetails)
{
    if (pageToolsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    PageToolsFixture f;
    ASSERT_TRUE(f.start());
    test::AtSpiTestClient& client = *f.client;

    ASSERT_TRUE(client.act("push button", "Show Inspector"));
    ASSERT_TRUE(client.find("panel", "Transcription Details")) << client.tree().toStdString();
    EXPECT_TRUE(client.find("table row", "Transcription Time: 1.83 s"));
    EXPECT_TRUE(client.find("table row", "Language: EN"));
    EXPECT_TRUE(client.find("table row", "Speaker 1: 0:07, 50%"));
    f.screenshot(QStringLiteral("transcript-overview"));
    ASSERT_TRUE(client.act("push button", "Hide Inspector"));

    ASSERT_TRUE(client.act("push button", "More"));
    ASSERT_TRUE(client.click("menu item", "Debug Data…")) << client.tree().toStdString();
    ASSERT_TRUE(client.find("dialog", "Debug: Transcript Data"));
    EXPECT_TRUE(client.find("label", "Diarization Settings")) << client.tree().toStdString();
    EXPECT_TRUE(client.find("label", "Has Waveform Data:"));
    ASSERT_TRUE(client.act("push button", "Close"));
    // The sheet has to be gone before the menu is opened again for the next one.
    ASSERT_TRUE(waitUntil([&] { return client.matching("dialog", "Debug: Transcript Data").isEmpty(); }));

    ASSERT_TRUE(client.act("push button", "More"));
    ASSERT_TRUE(client.click("menu item", "Recording Details…"));
    ASSERT_TRUE(client.find("dialog", "Recording Details"));
    ASSERT_TRUE(client.act("push button", "Play Recording"));
    // Playback is the fake player's, so the state is asked of the model; the button's change to
    // "Pause Recording" then shows that the sheet follows it.
    ASSERT_TRUE(waitUntil([&] { return f.page().recordingDetails()->isPlaying(); }));
    EXPECT_TRUE(client.find("push button", "Pause Recording"));
    f.screenshot(QStringLiteral("recording-details"));
}
