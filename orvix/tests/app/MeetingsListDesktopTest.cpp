// The Meetings screen in the real main window, driven as a user would: the destination chosen in the sidebar, a
// search typed into its field with the real keys (XTest), a type picked from the filter menu and a meeting opened
// with the pointer; a meeting recorded with the screen's Start and Stop buttons while speech plays into the
// virtual microphone and through the speakers of a private PulseAudio server, labelled by the on-device engine,
// and then found in the list. Runs in a desktop session of its own (see "MeetingsListDesktopTest.InAPrivateDesktop"):
// the keys go to whichever window has the keyboard, and no other test's window may lie over the one clicked. With
// ORVIX_SCREENSHOT_DIR set, it also saves the screen, light and dark, and the recorded meeting's row and page at three
// window sizes (run with ORVIX_SCREEN_SIZE=1920x1080).
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "PulseAudioSystemTap.h"
#include "PulseDictationFixture.h"
#include "SpokenAudio.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "capture/RecordingStemFiles.h"
#include "dictation/DictationServices.h"
#include "meetings/MeetingsViewModel.h"
#include "modes/TranscriptionMode.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "providers/ModelConfig.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "tests/SpokenTurns.h"
#include "text/MeetingListItemDateFormatter.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/RetranscribeSheetModel.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptExport.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool meetingsListDesktopSkipped()
{
    return !orvix::test::inItsOwnDesktop("ORVIX_MEETINGS_LIST_DESKTOP");
}

bool meetingsListType(const QString& text)
{
    for (const QChar c : text) {
        const QString key = c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c);
        if (!x11SetKeyDown(key, true) || !x11SetKeyDown(key, false))
            return false;
    }
    return true;
}

// A meeting: completed, with one speaker segment per speaker.
std::shared_ptr<Transcript> addMeeting(store::ModelContext& context, const QString& name, const QString& text,
    int minutesAgo, const QStringList& speakers, const std::optional<QString>& typeId = std::nullopt)
{
    auto transcript = std::make_shared<Transcript>();
    transcript->setName(name);
    transcript->setText(text);
    transcript->setStatus(TranscriptionStatus::completed);
    transcript->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo));
    transcript->setMediaDurationSeconds(1800);
    if (typeId)
        transcript->setMeetingTypeID(typeId);
    context.insert(transcript);
    qint64 order = 0;
    for (const QString& name : speakers) {
        auto speaker = std::make_shared<Speaker>();
        speaker->setSpeakerId(order + 1);
        speaker->setDisplayName(name);
        speaker->setTranscript(transcript);
        auto segment = std::make_shared<SpeakerSegment>();
        segment->setText(text);
        segment->setOrderIndex(order++);
        segment->setSpeaker(speaker);
        segment->setTranscript(transcript);
    }
    return transcript;
}

void saveMeetingsScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    for (const char* scheme : {"light", "dark"}) {
        QSignalSpy drawn(window, &QQuickWindow::frameSwapped);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
        test::waitForSignal(drawn);
        // Colour changes fade for a moment: the picture waits for them (a picture only; nothing is asserted).
        QTest::qWait(400);
        EXPECT_TRUE(window->grabWindow().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(scheme)))));
    }
    app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
}

// The same at each of the window sizes, named "<name>-<width>x<height>-<scheme>.png"; the window is given its size
// back afterwards.
void saveMeetingsScreenshots(OrvixApp& app, QQuickWindow* window, const QString& name, const QList<QSize>& sizes)
{
    if (qEnvironmentVariable("ORVIX_SCREENSHOT_DIR").isEmpty())
        return;
    const QSize before = window->size();
    for (const QSize size : sizes) {
        window->resize(size);
        if (!waitUntil([&] { return window->size() == size && window->contentItem()->size() == QSizeF(size); })) {
            ADD_FAILURE() << name.toStdString() << ": the window did not take " << size.width() << "x" << size.height()
                          << "; no picture written";
            continue;
        }
        saveMeetingsScreenshots(app, window, QStringLiteral("%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
    window->resize(before);
}

// The main window up with the Meetings screen chosen in the sidebar by the pointer.
::testing::AssertionResult openMeetingsScreen(OrvixApp& app, QQuickWindow*& window, test::AtSpiTestClient& client)
{
    if (!waitUntil([&] { return app.appState()->isMainWindowVisible(); }))
        return ::testing::AssertionFailure() << "the main window never showed";
    window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    if (!window || !waitUntil([&] { return window->isExposed(); }))
        return ::testing::AssertionFailure() << "the main window is not on the screen";
    window->requestActivate();
    if (!client.click("push button", "Meetings"))
        return ::testing::AssertionFailure() << "no Meetings entry: " << client.tree().toStdString();
    if (!waitUntil([&] { return test::quickItemNamed(window->contentItem(), "meetingsView"); }))
        return ::testing::AssertionFailure() << "the meetings screen never showed";
    return ::testing::AssertionSuccess();
}

// The meeting's row clicked with the pointer (or pressed through its accessible action): the screen's stack gets
// the meeting's page route.
::testing::AssertionResult openMeetingRow(MeetingsViewModel& meetings, test::AtSpiTestClient& client,
    const QString& rowName, const QUuid& id, bool byPointer = true)
{
    if (!(byPointer ? client.click("list item", rowName) : client.act("list item", rowName, QStringLiteral("Press"))))
        return ::testing::AssertionFailure()
            << "no row " << rowName.toStdString() << ": " << client.tree().toStdString();
    if (!waitUntil([&] {
            return !meetings.navigationPath().isEmpty() && meetings.navigationPath().last().id == id
                && meetings.navigationPath().last().kind == MeetingsViewModel::Route::Kind::transcript;
        }))
        return ::testing::AssertionFailure() << "the row opened no meeting page";
    return ::testing::AssertionSuccess();
}

QString meetingsRowName(MeetingsViewModel& meetings, const QUuid& id)
{
    for (const QVariant& row : meetings.rows()) {
        const QVariantMap map = row.toMap();
        if (map.value(QStringLiteral("id")).toString() == id.toString(QUuid::WithoutBraces))
            return map.value(QStringLiteral("title")).toString() + QStringLiteral(", ")
                + map.value(QStringLiteral("dateText")).toString();
    }
    return {};
}

} // namespace

TEST(MeetingsListDesktopTest, FindAndFilterMeetings)
{
    if (meetingsListDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingsListDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    const auto budget = addMeeting(context, QStringLiteral("Quarterly budget review"),
        QStringLiteral("We moved the budget review to Thursday and agreed on the travel limits."), 30,
        {QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy"), QStringLiteral("Di")},
        QStringLiteral("planning"));
    const auto standup = addMeeting(context, QStringLiteral("Daily standup"),
        QStringLiteral("Yesterday the release notes, today the installer, no blockers."), 60 * 26,
        {QStringLiteral("Speaker 1"), QStringLiteral("Speaker 2")}, QStringLiteral("standup"));
    const auto interview = addMeeting(context, QStringLiteral("Candidate interview"),
        QStringLiteral("The candidate walked through the caching design and its budget for memory."), 60 * 24 * 9,
        {QStringLiteral("Émile"), QStringLiteral("Me")});
    // A transcript without speaker turns is no meeting.
    auto note = std::make_shared<Transcript>();
    note->setText(QStringLiteral("A budget note to myself"));
    note->setStatus(TranscriptionStatus::completed);
    context.insert(note);
    context.save();

    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    QQuickWindow* window = nullptr;
    ASSERT_TRUE(openMeetingsScreen(app, window, client));
    MeetingsViewModel& meetings = *app.meetings();
    ASSERT_TRUE(waitUntil([&] { return meetings.rows().size() == 3 && meetings.hasResolvedMeetingTranscriptCount(); }));
    EXPECT_TRUE(client.find("label", "3 meetings")) << client.tree().toStdString();
    EXPECT_TRUE(client.find("label", "1 more participants")) << "four speakers: three chips and one more";
    ASSERT_TRUE(client.find("list item", meetingsRowName(meetings, budget->id())));
    saveMeetingsScreenshots(app, window, QStringLiteral("meetings"));

    // A search typed with the keys: the meetings that mention the budget, newest first; the note is no meeting.
    ASSERT_TRUE(client.click("text", "Search meetings"));
    ASSERT_TRUE(meetingsListType(QStringLiteral("budget")));
    ASSERT_TRUE(waitUntil([&] { return meetings.searchText() == u"budget" && !meetings.isSearching(); }));
    ASSERT_TRUE(waitUntil([&] { return meetings.rows().size() == 2; })) << meetings.rows().size();
    EXPECT_TRUE(client.find("label", "2 results")) << client.tree().toStdString();
    EXPECT_EQ(meetings.displayedMeetings().first()->id(), budget->id());

    // The type filter over the search: Planning keeps the budget review alone.
    ASSERT_TRUE(client.click("push button", "Filter meetings by type"));
    ASSERT_TRUE(client.click("menu item", "Planning"));
    ASSERT_TRUE(waitUntil([&] { return meetings.rows().size() == 1; }));
    EXPECT_TRUE(client.find("push button", "Filter meetings by type: Planning"));
    EXPECT_TRUE(client.find("label", "1 result"));

    // The search cleared: the Planning meetings of the whole list; then all types again.
    ASSERT_TRUE(client.click("text", "Search meetings"));
    ASSERT_TRUE(x11SetKeyDown(QStringLiteral("End"), true) && x11SetKeyDown(QStringLiteral("End"), false));
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(
            x11SetKeyDown(QStringLiteral("BackSpace"), true) && x11SetKeyDown(QStringLiteral("BackSpace"), false));
    ASSERT_TRUE(waitUntil([&] { return meetings.searchText().isEmpty(); }));
    EXPECT_EQ(meetings.rows().size(), 1);
    ASSERT_TRUE(client.click("push button", "Filter meetings by type: Planning"));
    // The interview has no type: it is a General meeting.
    ASSERT_TRUE(client.click("menu item", "General"));
    ASSERT_TRUE(waitUntil(
        [&] { return meetings.rows().size() == 1 && meetings.displayedMeetings().first()->id() == interview->id(); }));
    ASSERT_TRUE(client.click("push button", "Filter meetings by type: General"));
    ASSERT_TRUE(client.click("menu item", "All Types"));
    ASSERT_TRUE(waitUntil([&] { return meetings.rows().size() == 3; }));

    // A row opens its meeting's page; the settings button pushes the meeting settings.
    ASSERT_TRUE(openMeetingRow(meetings, client, meetingsRowName(meetings, standup->id()), standup->id()));
    meetings.popRoute();
    ASSERT_TRUE(waitUntil([&] { return meetings.navigationPath().isEmpty(); }));
    ASSERT_TRUE(client.click("push button", "Meeting Settings"));
    ASSERT_TRUE(waitUntil([&] { return test::quickItemNamed(window->contentItem(), "meetingSettingsPage"); }));
    ASSERT_TRUE(client.click("push button", "Back"));
    ASSERT_TRUE(waitUntil([&] { return meetings.navigationPath().isEmpty(); }));
}

// A row's type menu is made when it opens and goes when it closes, so a long list makes no menus it does not
// show; opened by the pointer it offers the types, the current one marked and not offered, and the templates.
TEST(MeetingsListDesktopTest, ARowsTypeMenuIsMadeWhenItOpens)
{
    if (meetingsListDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingsListDesktopTest.InAPrivateDesktop)";
    test::FakePlatform fakes;
    store::ModelContext& context = fakes.modelContainer.mainContext();
    addMeeting(context, QStringLiteral("Quarterly budget review"), QStringLiteral("The budget moved to Thursday."), 30,
        {QStringLiteral("Ann"), QStringLiteral("Bo")}, QStringLiteral("planning"));
    addMeeting(context, QStringLiteral("Candidate interview"), QStringLiteral("The caching design."), 90,
        {QStringLiteral("Cy"), QStringLiteral("Me")});
    context.save();
    OrvixApp app(fakes.platform());
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    QQuickWindow* window = nullptr;
    ASSERT_TRUE(openMeetingsScreen(app, window, client));
    MeetingsViewModel& meetings = *app.meetings();
    ASSERT_TRUE(waitUntil([&] { return meetings.rows().size() == 2; }));
    ASSERT_TRUE(client.find("push button", "Meeting type: Planning")) << client.tree().toStdString();
    // The open menus of the rows' type buttons (each button's accessory holds the one it opened).
    const auto openMenus = [&] {
        QList<QObject*> menus;
        const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName() == u"meetingTypeMenuButton") {
                if (QObject* menu = item->parentItem()->property("openMenu").value<QObject*>())
                    menus.append(menu);
            }
            for (QQuickItem* child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return menus;
    };
    EXPECT_TRUE(openMenus().isEmpty()) << "the rows make no menus";

    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(client.click("push button", "Meeting type: Planning"));
        ASSERT_TRUE(client.find("menu item", "General")) << client.tree().toStdString();
        const QList<QObject*> open = openMenus();
        ASSERT_EQ(open.size(), 1);
        const QPointer<QObject> menu = open.first();
        EXPECT_EQ(menu->objectName(), QStringLiteral("meetingTypeMenu"));
        EXPECT_TRUE(client.find("menu item", "Planning, Current"));
        EXPECT_TRUE(client.find("menu item", "Manage Templates…"));
        ASSERT_TRUE(x11SetKeyDown(QStringLiteral("Escape"), true) && x11SetKeyDown(QStringLiteral("Escape"), false));
        ASSERT_TRUE(waitUntil([&] { return menu.isNull() && openMenus().isEmpty(); })) << "the closed menu goes";
    }

    // The other row's menu is its own: General is its current type.
    ASSERT_TRUE(client.click("push button", "Meeting type: General"));
    ASSERT_TRUE(client.find("menu item", "General, Current")) << client.tree().toStdString();
    ASSERT_TRUE(client.click("menu item", "Manage Templates…"));
    ASSERT_TRUE(waitUntil([&] { return test::quickItemNamed(window->contentItem(), "meetingSettingsPage"); }));
}

namespace {

// The application over a private sound server: the microphone is its virtual one, the system audio the monitor
// of its speakers, recognised on the device.
struct MeetingRecordingFixture : test::PulseDictationFixture {
    MeetingRecordingFixture() : PulseDictationFixture(OnDeviceHardware{true, true}) { }
    PulseAudioSystemTap systemTap{pulse.address(), int(test::hangGuard.count())};
    ~MeetingRecordingFixture() { app.reset(); }

    void makeApp()
    {
        Platform platform = this->platform();
        platform.systemAudioTap = systemTap;
        app = std::make_unique<OrvixApp>(platform, OrvixApp::Configuration{});
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->permissions()->checkAllPermissions();
    }

    // The system meeting mode recognised on the device, with the system audio and speaker labels.
    void prepareMeetingMode()
    {
        const auto mode
            = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, storeFile.mainContext());
        ModelConfig parakeet;
        parakeet.modelId = LocalTranscriptionModelId(LocalTranscriptionModelId::pocketSphinxEnglish).rawValue();
        parakeet.providerId = QStringLiteral("orvix");
        parakeet.accessTypeRaw = QStringLiteral("local");
        mode->setSttModelConfig(parakeet);
        mode->setRecordDeviceOutput(true);
        mode->setIdentifySpeakers(true);
        mode->setEnableStreaming(true);
        storeFile.mainContext().save();
    }

    // The turns played one after the other, each into its source's device once the one before has ended: the
    // speakers stay silent (their output idle) until the user's first turn is over, as in a call where the
    // others speak only later.
    bool speakInTurns(const QList<std::pair<QString, QString>>& turns, const QString& primer)
    {
        if (!primeMicrophone(primer))
            return false;
        for (const auto& [device, track] : turns) {
            if (pulse.play(track, device) != 0)
                return false;
        }
        return true;
    }

    // The private sound server runs and the on-device recogniser is installed.
    ::testing::AssertionResult canRecord()
    {
        if (!pulse.ready())
            return ::testing::AssertionFailure() << "the private sound server did not start";
        if (!localModels.isInstalled(LocalTranscriptionModelId::pocketSphinxEnglish))
            return ::testing::AssertionFailure() << "no on-device recogniser: run scripts/setup";
        return ::testing::AssertionSuccess();
    }

    // The application started with the meeting mode ready.
    void startInMeetingMode()
    {
        prepareMeetingMode();
        makeApp();
        app->start();
    }

    // Each turn of the script spoken into a track of its own: the first voice's into the microphone, the
    // others' through the speakers. Empty when a sound tool failed.
    QList<std::pair<QString, QString>> turnTracks(
        const QList<std::pair<int, QString>>& script, const QStringList& voices = test::threeTestVoices())
    {
        QList<std::pair<QString, QString>> turns;
        for (qsizetype i = 0; i < script.size(); ++i) {
            const std::optional<test::SpokenTurns> spoken = test::speakTurns(dir, voices, {script[i]}, 0.0);
            const QString track = dir.filePath(QStringLiteral("turn-%1.wav").arg(i));
            if (!spoken || !test::writeSpokenWav(track, spoken->samples))
                return {};
            turns.append({script[i].first == 0 ? QStringLiteral("micfeed") : QStringLiteral("speakers"), track});
        }
        return turns;
    }

    // The meeting recorded with the screen's Start and Stop buttons while the turns play, until it is saved
    // and listed.
    ::testing::AssertionResult recordOnTheScreen(
        test::AtSpiTestClient& client, const QList<std::pair<QString, QString>>& turns, QDateTime* stopPressed)
    {
        const QString primer = dir.filePath("primer.wav");
        if (!test::runSoundTool("sox",
                {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", primer, "synth", "0.3", "pinknoise", "vol", "0.3"}))
            return ::testing::AssertionFailure() << "sox failed";
        DictationOrchestrator& orchestrator = app->dictation().orchestrator;
        if (!client.click("push button", "Start Recording"))
            return ::testing::AssertionFailure() << "no Start Recording: " << client.tree().toStdString();
        if (!waitUntil([&] {
                return orchestrator.state() == DictationState::recording
                    && !orchestrator.isRecordingTransitionInFlight();
            }))
            return ::testing::AssertionFailure() << "the recording did not start";
        if (!client.find("push button", "Stop Recording"))
            return ::testing::AssertionFailure() << "no Stop Recording: " << client.tree().toStdString();
        if (!speakInTurns(turns, primer))
            return ::testing::AssertionFailure() << "the conversation could not be played";
        *stopPressed = QDateTime::currentDateTimeUtc();
        // The live preview that follows a recording may lie over the toolbar: the button is pressed through its
        // accessible action, as a screen reader's user would.
        if (!client.act("push button", "Stop Recording", QStringLiteral("Press")))
            return ::testing::AssertionFailure() << "Stop Recording could not be pressed";
        if (!waitUntil(
                [&] {
                    return orchestrator.state() == DictationState::idle
                        && !orchestrator.isRecordingTransitionInFlight();
                },
                std::chrono::minutes(5)))
            return ::testing::AssertionFailure()
                << "the recording did not end; " << orchestrator.errorMessage().value_or(QString()).toStdString();
        // The saved meeting reaches the list through the store's save.
        if (!waitUntil([&] { return app->meetings()->rows().size() == 1; }, std::chrono::minutes(2)))
            return ::testing::AssertionFailure() << "the meeting is not listed";
        return ::testing::AssertionSuccess();
    }
};

// Where a stem holds its source's audio: spans of 10 ms frames above digital silence, joined across gaps shorter
// than a pause between words. A stem is exactly zero where its source plays nothing, and a turn's audio goes on
// after its last word, at its noise floor (some 0.001 RMS) to the end of its track: a word the recogniser hears
// there is still that source's, at that source's time, so the floor that counts is a tenth of that, not the
// loudness of speech.
QList<std::pair<double, double>> meetingSoundingSpans(const QString& path)
{
    const QList<float> samples = readAudioFileAs16kMono(path);
    QList<std::pair<double, double>> spans;
    constexpr qsizetype frame = 160;
    for (qsizetype at = 0; at + frame <= samples.size(); at += frame) {
        double energy = 0;
        for (qsizetype i = at; i < at + frame; ++i)
            energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / frame) < 0.0001)
            continue;
        const double start = double(at) / 16000;
        const double end = double(at + frame) / 16000;
        if (!spans.isEmpty() && start - spans.last().second < 0.3)
            spans.last().second = end;
        else
            spans.append({start, end});
    }
    return spans;
}

// Whether every word of a source lies where that source's own file sounds (its middle within a span, give or
// take a tenth of a second of the recogniser's placing), the words of the other source left out.
testing::AssertionResult meetingWordsWhereTheirSourceSounds(
    const QList<TranscriptionWord>& words, bool microphone, const QList<std::pair<double, double>>& spans)
{
    int checked = 0;
    for (const TranscriptionWord& word : words) {
        if ((word.speakerId == QStringLiteral("microphone")) != microphone)
            continue;
        ++checked;
        const double middle = (word.startTime + word.endTime) / 2;
        const bool inside = std::any_of(spans.begin(), spans.end(), [middle](const std::pair<double, double>& span) {
            return middle >= span.first - 0.1 && middle <= span.second + 0.1;
        });
        if (!inside) {
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << "\"" << word.text.toStdString() << "\" at " << word.startTime << "-" << word.endTime
                    << " s, where its source is silent; it sounds at";
            for (const auto& [from, to] : spans)
                failure << " " << from << "-" << to;
            return failure;
        }
    }
    if (checked == 0)
        return testing::AssertionFailure() << "no words of the " << (microphone ? "microphone" : "speakers");
    return testing::AssertionSuccess();
}

// The start of each cue of SubRip subtitles, in seconds, in the file's order.
QList<double> meetingSubtitleStarts(const QString& srt)
{
    static const QRegularExpression cue(QStringLiteral(R"((\d+):(\d\d):(\d\d),(\d\d\d) --> )"));
    QList<double> starts;
    for (QRegularExpressionMatchIterator it = cue.globalMatch(srt); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        starts.append(match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60
            + match.captured(3).toDouble() + match.captured(4).toDouble() / 1000);
    }
    return starts;
}

} // namespace

TEST(MeetingsListDesktopTest, RecordAMeeting)
{
    if (meetingsListDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingsListDesktopTest.InAPrivateDesktop)";
    MeetingRecordingFixture f;
    ASSERT_TRUE(f.canRecord());
    // The user speaks, then the two others through the speakers, then the user again.
    const QList<std::pair<QString, QString>> turns = f.turnTracks(test::tenTestTurns().mid(0, 4));
    ASSERT_FALSE(turns.isEmpty()) << "espeak-ng or sox failed";
    f.startInMeetingMode();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    QQuickWindow* window = nullptr;
    ASSERT_TRUE(openMeetingsScreen(*f.app, window, client));
    MeetingsViewModel& meetings = *f.app->meetings();
    ASSERT_TRUE(client.find("label", "No meetings yet")) << client.tree().toStdString();

    QDateTime stopPressed;
    ASSERT_TRUE(f.recordOnTheScreen(client, turns, &stopPressed));
    // Labelled by speaker.
    const std::shared_ptr<Transcript> meeting = meetings.displayedMeetings().first();
    EXPECT_TRUE(meeting->isMeeting());
    EXPECT_EQ(
        TranscriptionMode::systemModeDescriptor(meeting->transcriptionMode()->name()), SystemModeDescriptor::meeting);
    const QVariantMap row = meetings.rows().first().toMap();
    const QStringList speakers = row.value(QStringLiteral("speakerNames")).toStringList();
    EXPECT_TRUE(speakers.contains(QStringLiteral("Me"))) << speakers.join(", ").toStdString();
    EXPECT_GE(speakers.size(), 2) << speakers.join(", ").toStdString();
    EXPECT_TRUE(client.find("push button", "Start Recording"));
    saveMeetingsScreenshots(
        *f.app, window, QStringLiteral("meetings-recorded"), {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)});
    // The panels that follow a recording (the live preview fading, the result's notification) may lie over the
    // list: the row is pressed through its accessible action.
    ASSERT_TRUE(openMeetingRow(meetings, client, meetingsRowName(meetings, meeting->id()), meeting->id(), false));
    saveMeetingsScreenshots(*f.app, window, QStringLiteral("meeting-recorded-page"),
        {QSize(1100, 700), QSize(1366, 768), QSize(1920, 1080)});

    // A meeting is offered for copying by no panel: nobody asked for its text in a field.
    EXPECT_FALSE(f.app->appState()->transcriptionPasteFallback()) << "a Copy panel after a meeting";
    // Its row says when it began, not when it was stopped.
    const std::shared_ptr<AudioRecording> recording = meeting->audioRecording();
    ASSERT_TRUE(recording);
    const auto stamp = [](const QDateTime& time) { return time.toString(Qt::ISODateWithMs).toStdString(); };
    EXPECT_EQ(stamp(meeting->createdAt()), stamp(recording->dateCreated()));
    EXPECT_LT(meeting->createdAt(), stopPressed) << stamp(meeting->createdAt()) << " " << stamp(stopPressed);
    EXPECT_EQ(row.value(QStringLiteral("dateText")).toString().toStdString(),
        MeetingListItemDateFormatter::string(recording->dateCreated(), meeting->mediaDurationSeconds()).toStdString());
    // Its title, taken from a text longer than a row, ends at a word with an ellipsis.
    const QString title = row.value(QStringLiteral("title")).toString();
    EXPECT_TRUE(title.endsWith(QChar(0x2026))) << title.toStdString();
    const QString kept = title.endsWith(QChar(0x2026)) ? title.chopped(1) : title;
    EXPECT_TRUE(meeting->finalText().startsWith(kept)) << title.toStdString();
    EXPECT_EQ(meeting->finalText().mid(kept.size(), 1).toStdString(), " ") << title.toStdString();

    // Each source's words stand where that source sounds in the recording: the speakers' after the user's first
    // turn, and the turns in the order they were played.
    const QString microphoneStem = RecordingStemFiles::path(recording->filePath(), RecordingStemKind::microphone);
    const QString systemStem = RecordingStemFiles::path(recording->filePath(), RecordingStemKind::system);
    const auto expectTimedBySource = [&](const std::shared_ptr<Transcript>& transcript) {
        const QList<TranscriptionWord> words = transcript->words().value_or(QList<TranscriptionWord>{});
        EXPECT_TRUE(meetingWordsWhereTheirSourceSounds(words, true, meetingSoundingSpans(microphoneStem)));
        EXPECT_TRUE(meetingWordsWhereTheirSourceSounds(words, false, meetingSoundingSpans(systemStem)));
        QStringList order;
        QList<double> starts;
        for (const std::shared_ptr<SpeakerSegment>& segment : transcript->sortedSpeakerSegments()) {
            const bool me = segment->speakerName() == QStringLiteral("Me");
            if (order.isEmpty() || (order.last() == QStringLiteral("Me")) != me)
                order.append(me ? QStringLiteral("Me") : QStringLiteral("others"));
            starts.append(segment->startTime());
        }
        EXPECT_EQ(order, (QStringList{"Me", "others", "Me"}));
        EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
        // The subtitles carry the same times, in the same order.
        const QList<double> cues
            = meetingSubtitleStarts(TranscriptExport::copyText(*transcript, TranscriptCopyOption::diarizedSrt));
        ASSERT_EQ(cues.size(), starts.size());
        for (qsizetype i = 0; i < cues.size(); ++i)
            EXPECT_NEAR(cues[i], starts[i], 0.001) << "cue " << i;
    };
    expectTimedBySource(meeting);

    // Transcribed again from the retranscribe sheet in the same mode: the same times, and the meeting's date.
    RetranscribeSheetModel* sheet = f.app->retranscription()->makeSheet();
    const auto sheetGoes = qScopeGuard([sheet] { delete sheet; });
    sheet->load(meeting->id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(sheet->canRetranscribe());
    QSignalSpy finished(sheet, &RetranscribeSheetModel::finished);
    sheet->retranscribe();
    ASSERT_TRUE(test::waitForSignal(finished, std::chrono::minutes(2))) << sheet->errorMessage().toStdString();
    const std::shared_ptr<Transcript> again = recording->activeTranscription();
    ASSERT_TRUE(again && again != meeting);
    EXPECT_EQ(stamp(again->createdAt()), stamp(meeting->createdAt()));
    expectTimedBySource(again);
    EXPECT_EQ(meetings.rows().size(), 1);
}

// One person at the microphone and two others of about one pitch through the speakers, each speaking twice: the
// meeting's page shows three speakers, the user's turns as "Me" and each other voice as one speaker of its own.
// Once the two voices of the speakers became one speaker and a turn of one of them a second "Me" in another
// colour, and the page counted four speakers for three people.
TEST(MeetingsListDesktopTest, AMeetingOfThreePeopleShowsThreeSpeakersAndOneMe)
{
    if (meetingsListDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (MeetingsListDesktopTest.InAPrivateDesktop)";
    MeetingRecordingFixture f;
    QQuickWindow* window = nullptr;
    QDateTime stopPressed;
    ASSERT_TRUE(f.canRecord());
    // The user, the two others, the user, the two others again.
    const QList<std::pair<QString, QString>> turns
        = f.turnTracks(test::tenTestTurns().mid(0, 6), {"en-us+f3", "en-us+m1", "en-us+m6"});
    ASSERT_FALSE(turns.isEmpty()) << "espeak-ng or sox failed";
    f.startInMeetingMode();
    test::AtSpiTestClient client(QCoreApplication::applicationPid());
    ASSERT_TRUE(openMeetingsScreen(*f.app, window, client));
    MeetingsViewModel& meetings = *f.app->meetings();
    ASSERT_TRUE(f.recordOnTheScreen(client, turns, &stopPressed));
    const std::shared_ptr<Transcript> meeting = meetings.displayedMeetings().first();
    ASSERT_TRUE(openMeetingRow(meetings, client, meetingsRowName(meetings, meeting->id()), meeting->id(), false));
    ASSERT_TRUE(client.click("page tab", "Transcript")) << client.tree().toStdString();

    // The page's count, and the speaker of each row it lists, as the accessibility bus reads them.
    EXPECT_TRUE(waitUntil([&] { return client.find("label", "3 speakers").has_value(); }))
        << client.tree().toStdString();
    QStringList names;
    ASSERT_TRUE(waitUntil([&] {
        names.clear();
        for (const test::AccessibleNode& row : client.inside("list", "Speaker segments")) {
            if (row.role == QStringLiteral("list item"))
                names.append(row.name.section(QStringLiteral(", "), 0, 0));
        }
        return !names.isEmpty();
    })) << client.tree().toStdString();
    QStringList speakers;
    for (const QString& name : std::as_const(names)) {
        if (!speakers.contains(name))
            speakers.append(name);
    }
    ASSERT_EQ(speakers.size(), 3) << names.join(" | ").toStdString();
    EXPECT_EQ(speakers.first(), QStringLiteral("Me")) << names.join(" | ").toStdString();
    EXPECT_EQ(speakers.count(QStringLiteral("Me")), 1) << names.join(" | ").toStdString();
    // The rows, a run of one speaker taken as one turn, follow who spoke: the two others alternate between the
    // user's turns.
    QStringList runs;
    for (const QString& name : std::as_const(names)) {
        if (runs.isEmpty() || runs.last() != name)
            runs.append(name);
    }
    const QString& first = speakers[1];
    const QString& second = speakers[2];
    EXPECT_EQ(runs, (QStringList{"Me", first, second, "Me", first, second})) << names.join(" | ").toStdString();

    // The stored speakers: three, one of them the microphone's "Me", no two of the same name or colour.
    const QList<std::shared_ptr<Speaker>> stored = meeting->speakers();
    ASSERT_EQ(stored.size(), 3);
    QSet<QString> storedNames;
    QSet<QString> colours;
    for (const std::shared_ptr<Speaker>& speaker : stored) {
        storedNames.insert(speaker->displayName());
        colours.insert(speaker->colorHex().toLower());
    }
    EXPECT_EQ(storedNames, (QSet<QString>{"Me", first, second}));
    EXPECT_EQ(colours.size(), 3);
}
