// The Transcripts screen in the real main window, driven as a user would: the destination chosen in the sidebar,
// a search typed into the field with the real keys (XTest), a hit opened with the real pointer; a transcript's
// text edited in the page's web editor with the keyboard, saved to the store and written to its file; the list
// scrolled with the wheel through its pages, filtered by a mode and turned round; a recording played to its end
// on the real player, heard on the speakers once the page says it plays, its position going forwards only.
// Runs in a desktop session of its own (see "TranscriptsLibraryDesktopTest.InAPrivateDesktop"): the keys go to
// whichever window has the keyboard, and no other test's window may lie over the one clicked.
#include "AtSpiTestClient.h"
#include "FakePlatform.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewBridge.h"
#include "MarkdownEditorsWebView/MarkdownEditorsWebViewController.h"
#include "PulseAudioPlayer.h"
#include "PulseAudioTestServer.h"
#include "SchemeScreenshots.h"
#include "ScopedEnvironment.h"
#include "SinkMonitorRecording.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"
#include "VisibleQuickItems.h"
#include "X11TestKeys.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "transcripts/WaveformPlaybackModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool transcriptsDesktopSkipped()
{
    return !orvix::test::inItsOwnDesktop("ORVIX_TRANSCRIPTS_DESKTOP");
}

bool transcriptsDesktopKey(const QString& key)
{
    return x11SetKeyDown(key, true) && x11SetKeyDown(key, false);
}

bool transcriptsDesktopType(const QString& text)
{
    for (const QChar c : text) {
        if (!transcriptsDesktopKey(c == QLatin1Char(' ') ? QStringLiteral("space") : QString(c)))
            return false;
    }
    return true;
}

// The application with a few transcripts in its store, its main window up on the Transcripts screen.
struct TranscriptsDesktopFixture {
    test::FakePlatform fakes;
    std::unique_ptr<OrvixApp> app;
    QQuickWindow* window = nullptr;
    QList<std::shared_ptr<Transcript>> transcripts;
    // The application's player when set; the fakes' otherwise.
    std::function<std::unique_ptr<AudioPlayer>()> makeAudioPlayer;

    std::shared_ptr<Transcript> add(
        const QString& text, int minutesAgo, const std::shared_ptr<TranscriptionMode>& mode = nullptr)
    {
        auto transcript = std::make_shared<Transcript>();
        transcript->setText(text);
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo));
        if (mode)
            transcript->setTranscriptionMode(mode);
        fakes.modelContainer.mainContext().insert(transcript);
        transcripts << transcript;
        return transcript;
    }

    // Three notes of different days: a few minutes, an hour and a half and three days old.
    struct ThreeNotes {
        std::shared_ptr<Transcript> groceries, budget, holiday;
    };
    ThreeNotes addThreeNotes()
    {
        return {add(QStringLiteral("Groceries for the weekend: apples, bread and coffee."), 5),
            add(QStringLiteral("The quarterly budget review moved to Thursday."), 90),
            add(QStringLiteral("Holiday plans with the family in the mountains."), 60 * 24 * 3)};
    }

    ::testing::AssertionResult start(test::AtSpiTestClient*& client)
    {
        fakes.modelContainer.mainContext().save();
        Platform platform = fakes.platform();
        if (makeAudioPlayer)
            platform.makeAudioPlayer = makeAudioPlayer;
        app = std::make_unique<OrvixApp>(platform);
        app->settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        app->settings().setValue(SettingsKeys::transcriptionStorageEnabled, true);
        app->start();
        if (!waitUntil([&] { return app->appState()->isMainWindowVisible(); }))
            return ::testing::AssertionFailure() << "the main window never showed";
        window = qobject_cast<QQuickWindow*>(app->coordinator().resolveMainWindow());
        if (!window || !waitUntil([&] { return window->isExposed(); }))
            return ::testing::AssertionFailure() << "the main window is not on the screen";
        window->requestActivate();
        client = new test::AtSpiTestClient(QCoreApplication::applicationPid());
        if (!client->click("push button", "Transcripts"))
            return ::testing::AssertionFailure() << "no Transcripts entry: " << client->tree().toStdString();
        if (!waitUntil([&] { return test::quickItemNamed(window->contentItem(), "transcriptsList"); }))
            return ::testing::AssertionFailure() << "the library never showed";
        return ::testing::AssertionSuccess();
    }

    // With ORVIX_SCREENSHOT_DIR set, the window at a small laptop's size and two larger ones, light and dark each,
    // named "<name>-<width>x<height>-<scheme>.png"; then at its own size again.
    void screenshotsAtSizes(const QString& name) { test::saveSizedSchemeScreenshots(app->settings(), window, name); }

    // The library's one card clicked with the pointer, its page open.
    ::testing::AssertionResult openTheOnlyTranscript(test::AtSpiTestClient& client)
    {
        TranscriptsLibraryModel& library = *app->transcriptsLibrary();
        if (!waitUntil([&] { return library.rows().size() == 1; }))
            return ::testing::AssertionFailure() << library.rows().size() << " rows instead of one";
        const auto card = client.find("list item", "");
        if (!card)
            return ::testing::AssertionFailure() << "no card: " << client.tree().toStdString();
        if (const auto clicked = client.click("list item", card->name); !clicked)
            return clicked;
        if (!waitUntil([&] { return library.hasSelection(); }))
            return ::testing::AssertionFailure() << "the card's click opened nothing";
        return ::testing::AssertionSuccess();
    }
};

// Whether an object of that role and name is on the screen: the bus keeps hidden items' objects too.
bool transcriptsDesktopShown(test::AtSpiTestClient& client, const QString& role, const QString& name)
{
    const QList<test::AccessibleNode> found = client.matching(role, name);
    return std::any_of(found.begin(), found.end(),
        [](const test::AccessibleNode& node) { return node.hasState(QStringLiteral("showing")); });
}

} // namespace

TEST(TranscriptsLibraryDesktopTest, FindATranscriptByTypingAndOpenTheHit)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    const auto budget = f.addThreeNotes().budget;
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 3; }));
    EXPECT_TRUE(client->find("label", "3/3")) << client->tree().toStdString();

    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            QTest::qWait(300); // the next frame: a picture only, nothing asserted on the time
            EXPECT_TRUE(f.window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("transcripts-library-%1.png").arg(QLatin1String(scheme)))));
        }
        f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }

    ASSERT_TRUE(client->click("text", "Search transcripts"));
    ASSERT_TRUE(transcriptsDesktopType(QStringLiteral("budget")));
    ASSERT_TRUE(waitUntil([&] { return library.searchText() == QLatin1String("budget"); }))
        << "the keys reached the field";
    // The index catches up with the store on its own; the library searches again when it has.
    ASSERT_TRUE(waitUntil([&] { return library.filteredTranscripts().size() == 1; }))
        << library.filteredTranscripts().size();
    EXPECT_TRUE(client->find("label", "1 match"));
    EXPECT_EQ(library.filteredTranscripts().first()->id(), budget->id());
    // Without the search model the page says that it found words only.
    EXPECT_TRUE(library.searchNotice().startsWith(QStringLiteral("Words only")))
        << library.searchNotice().toStdString();
    ASSERT_NO_FATAL_FAILURE(f.screenshotsAtSizes(QStringLiteral("transcripts-search-words-only")));

    const auto hit = client->find("list item", "");
    ASSERT_TRUE(hit) << client->tree().toStdString();
    EXPECT_TRUE(hit->name.contains(QStringLiteral("budget"))) << hit->name.toStdString();
    ASSERT_TRUE(client->click("list item", hit->name));
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));
    EXPECT_EQ(library.selectedTranscript()->id(), budget->id());
    EXPECT_TRUE(client->find("push button", "Back"));
    ASSERT_TRUE(client->click("push button", "Back"));
    ASSERT_TRUE(waitUntil([&] { return !library.hasSelection(); }));

    // The assistant's workspace opens over the library and closes back to it.
    ASSERT_TRUE(client->click("push button", "AI Chat"));
    EXPECT_TRUE(client->find("panel", "AI Chat")) << client->tree().toStdString();
    ASSERT_TRUE(client->click("push button", "Back"));
    EXPECT_TRUE(waitUntil([&] { return test::quickItemNamed(f.window->contentItem(), "transcriptsList"); }));
}

TEST(TranscriptsLibraryDesktopTest, EditATranscriptAndItsFileIsRewritten)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    const auto notes = f.add(QStringLiteral("Call the plumber"), 10);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    ASSERT_TRUE(f.openTheOnlyTranscript(*client));

    QQuickItem* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] { return editor = test::quickItemNamed(f.window->contentItem(), "transcriptEditor"); }));
    auto* bridge = qobject_cast<MarkdownEditorsWebViewBridge*>(editor->property("bridge").value<QObject*>());
    ASSERT_TRUE(waitUntil([&] { return bridge && bridge->controller() && bridge->controller()->hasLoadedPage(); }))
        << "the editor's page never loaded";
    QTest::qWait(500); // the page lays its text out; nothing asserted on the time

    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const char* scheme : {"light", "dark"}) {
            f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
            QTest::qWait(500);
            EXPECT_TRUE(f.window->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("transcript-page-%1.png").arg(QLatin1String(scheme)))));
        }
        f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }

    // The page inside the web view names its own field.
    ASSERT_TRUE(client->click("text", "Notes editor")) << client->tree().toStdString();
    ASSERT_TRUE(x11SetKeyDown("Control_L", true) && transcriptsDesktopKey("End") && x11SetKeyDown("Control_L", false));
    ASSERT_TRUE(transcriptsDesktopType(QStringLiteral(" today")));
    ASSERT_TRUE(waitUntil([&] { return notes->text() == QLatin1String("Call the plumber today"); }))
        << notes->text().toStdString();
    EXPECT_FALSE(f.fakes.modelContainer.mainContext().hasChanges()) << "each accepted change was saved";

    // The edited transcript's file is written again once the edits settle.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<QString> path = notes->localFilePath();
        if (!path)
            return false;
        QFile file(*path);
        return file.open(QIODevice::ReadOnly)
            && QString::fromUtf8(file.readAll()).contains(QStringLiteral("plumber today"));
    })) << notes->localFilePath().value_or(QStringLiteral("no file")).toStdString();

    // Without a recording on this device the page refuses to transcribe again and says why.
    ASSERT_TRUE(client->click("push button", "Retranscribe"));
    EXPECT_TRUE(
        waitUntil([&] { return f.app->toasts()->message() == TranscriptPageModel::missingAudioFileMessage(); }));
}

TEST(TranscriptsLibraryDesktopTest, AnotherScreensRequestOpensThePageAsTheLatestTranscriptShortcutDoes)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    f.add(QStringLiteral("An older note"), 30);
    const auto latest = f.add(QStringLiteral("The newest note"), 1);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    ASSERT_TRUE(client->click("push button", "Home"));
    ASSERT_TRUE(waitUntil([&] { return f.app->mainViewModel()->selectedItemRaw() == QLatin1String("transcribe"); }));

    // The opener's two steps: the transcript asked for, the destination shown.
    f.app->appState()->setSelectedTranscriptId(latest->id());
    f.app->navigator().open(NavigationItem::transcripts);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));
    EXPECT_EQ(library.selectedTranscript()->id(), latest->id());
    EXPECT_FALSE(f.app->appState()->selectedTranscriptId()) << "the request was cleared";
    EXPECT_TRUE(client->find("push button", "Back"));
    // A click on the selected destination takes the screen back to the list.
    ASSERT_TRUE(client->click("push button", "Transcripts"));
    EXPECT_TRUE(waitUntil([&] { return !library.hasSelection(); }));
}

namespace {

// The entry numbers of the list items on the screen now ("Entry 017, …" gives 17), in the order the bus lists them.
QList<int> transcriptsDesktopShownEntries(test::AtSpiTestClient& client)
{
    static const QRegularExpression number(QStringLiteral("^Entry (\\d+)"));
    QList<int> entries;
    for (const test::AccessibleNode& item : client.matching(QStringLiteral("list item"), QString())) {
        const QRegularExpressionMatch match = number.match(item.name);
        if (match.hasMatch())
            entries << match.captured(1).toInt();
    }
    return entries;
}

} // namespace

TEST(TranscriptsLibraryDesktopTest, ScrollThroughThePagesThenFilterByAModeAndTurnTheOrderRound)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    auto standup = std::make_shared<TranscriptionMode>();
    standup->setName(QStringLiteral("Standup Notes"));
    f.fakes.modelContainer.mainContext().insert(standup);
    // 120 entries ten minutes apart, the newest first; every fourth one in the mode.
    for (int i = 0; i < 120; ++i)
        f.add(QStringLiteral("Entry %1 of the day").arg(i, 3, 10, QLatin1Char('0')), 10 * i,
            i % 4 == 0 ? standup : nullptr);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.loadedTranscripts().size() == 50; }));
    EXPECT_TRUE(client->find("label", "50/120")) << client->tree().toStdString();

    // The wheel over the list, notch by notch, each waited for until the list moved or a page came in.
    QQuickItem* list = test::quickItemNamed(f.window->contentItem(), "transcriptsList");
    ASSERT_TRUE(list);
    const QPointF centre = list->mapToGlobal(QPointF(list->width() / 2, list->height() / 2));
    ASSERT_TRUE(x11MovePointer(int(centre.x()), int(centre.y())));
    auto atTheEnd = [&] { return library.loadedTranscripts().size() == 120 && list->property("atYEnd").toBool(); };
    for (int notch = 0; notch < 3000 && !atTheEnd(); ++notch) {
        const qreal before = list->property("contentY").toReal();
        const qsizetype loaded = library.loadedTranscripts().size();
        ASSERT_TRUE(x11SetButtonDown(5, true) && x11SetButtonDown(5, false));
        ASSERT_TRUE(waitUntil([&] {
            return list->property("contentY").toReal() != before || library.loadedTranscripts().size() != loaded;
        })) << "the list neither moved nor loaded at "
            << loaded << " transcripts";
    }
    ASSERT_TRUE(atTheEnd());
    EXPECT_TRUE(client->find("label", "120/120")) << client->tree().toStdString();

    // The rows are the store's, newest first, each once; the last ones are on the screen.
    store::FetchDescriptor<Transcript> newestFirst{
        Transcript::isActiveKey == true, {{Transcript::createdAtKey, store::SortOrder::reverse}}};
    const QList<std::shared_ptr<Transcript>> stored = f.fakes.modelContainer.mainContext().fetch(newestFirst);
    const QList<TranscriptsLibraryRows::Entry>& rows = library.rowModel()->entries();
    ASSERT_EQ(rows.size(), stored.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].id, stored[i]->id()) << "row " << i;
    ASSERT_TRUE(waitUntil([&] { return transcriptsDesktopShownEntries(*client).contains(119); }))
        << client->tree().toStdString();

    // The mode: its transcripts alone, counted as the store counts them.
    ASSERT_TRUE(client->click("push button", "Filter by mode"));
    ASSERT_TRUE(client->click("menu item", "Standup Notes")) << client->tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return library.selectedMode() == standup; }));
    const int inMode = f.fakes.modelContainer.mainContext().fetchCount(store::FetchDescriptor<Transcript>{
        Transcript::isActiveKey == true && Transcript::transcriptionModeKey == standup});
    ASSERT_EQ(inMode, 30);
    EXPECT_TRUE(client->find("label", "30/30")) << client->tree().toStdString();
    ASSERT_TRUE(waitUntil([&] {
        const QList<int> shown = transcriptsDesktopShownEntries(*client);
        return !shown.isEmpty() && shown.first() == 0;
    })) << client->tree().toStdString();
    for (const int entry : transcriptsDesktopShownEntries(*client))
        EXPECT_EQ(entry % 4, 0) << "entry " << entry << " is not in the mode";

    // Oldest first within each date section; the sections keep their order, so the list opens with the mode's
    // oldest entry of today (its oldest of all when none is from today).
    ASSERT_TRUE(client->click("push button", "Sort by date"));
    EXPECT_TRUE(client->find("label", "Oldest First")) << client->tree().toStdString();
    const QDate today = QDateTime::currentDateTime().date();
    std::shared_ptr<Transcript> oldestToday, oldest;
    for (const std::shared_ptr<Transcript>& transcript : stored) {
        if (transcript->transcriptionMode() != standup)
            continue;
        oldest = transcript;
        if (transcript->createdAt().toLocalTime().date() == today)
            oldestToday = transcript;
    }
    const std::shared_ptr<Transcript> first = oldestToday ? oldestToday : oldest;
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitUntil([&] {
        const QList<TranscriptsLibraryRows::Entry>& sorted = library.rowModel()->entries();
        return sorted.size() == inMode && sorted.first().id == first->id();
    }));
    EXPECT_TRUE(client->find("list item",
        library.rowModel()->entries().first().row.value("text").toString() + QStringLiteral(", ")
            + library.rowModel()->entries().first().row.value("dateText").toString()))
        << client->tree().toStdString();

    // All modes again: the first page of the whole library.
    ASSERT_TRUE(client->click("push button", "Filter by mode"));
    ASSERT_TRUE(client->click("menu item", "All Modes"));
    EXPECT_TRUE(client->find("label", "50/120")) << client->tree().toStdString();
}

// Tells of each release of a mouse button that a window of the application receives.
class LibraryClickWatch : public QObject {
public:
    explicit LibraryClickWatch(std::function<void()> released) : m_released(std::move(released)) { }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && watched->isWindowType())
            m_released();
        return false;
    }

private:
    std::function<void()> m_released;
};

TEST(TranscriptsLibraryDesktopTest, PlayARecordingToItsEnd)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "pulseaudio or sox is missing: run scripts/setup";
    test::TempDir dir;
    test::PulseAudioTestServer server{QStringLiteral("playback")};
    ASSERT_TRUE(server.ready());
    // This test's sound server, as it was again afterwards.
    test::ScopedEnvironment environment;
    environment.set("PULSE_SERVER", server.address().toUtf8());
    const QString path = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(test::runSpeechTool(QStringLiteral("sox"),
        {QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
            QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path,
            QStringLiteral("synth"), QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")}));

    TranscriptsDesktopFixture f;
    const auto spoken = f.add(QStringLiteral("A recorded reminder"), 3);
    auto recording = std::make_shared<AudioRecording>();
    recording->setFilePath(path);
    recording->setDuration(2.0);
    spoken->setAudioRecording(recording);
    f.makeAudioPlayer = [] { return std::make_unique<PulseAudioPlayer>(); };
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(f.openTheOnlyTranscript(*client));
    ASSERT_TRUE(waitUntil([&] { return library.page()->player(); }));
    WaveformPlaybackModel& player = *library.page()->player();
    EXPECT_TRUE(client->find("label", "Total 0:02")) << client->tree().toStdString();

    // What the speakers carry, from before the click: the default sink's monitor, counted in the sink's own samples.
    test::SinkMonitorRecording monitor;
    ASSERT_TRUE(monitor.start(server));
    bool sawPosition = false;
    std::vector<double> positionsWhilePlaying;
    QObject::connect(&player, &WaveformPlaybackModel::positionChanged, &player, [&] {
        if (player.isPlaying())
            positionsWhilePlaying.push_back(player.currentTime());
        if (player.currentTime() > 0)
            sawPosition = true;
    });
    // The click as the application receives it: the button's release, where it takes effect.
    std::optional<size_t> playingFrom;
    LibraryClickWatch clickWatch([&] {
        if (!playingFrom) {
            monitor.read();
            playingFrom = monitor.samples().size();
        }
    });
    qApp->installEventFilter(&clickWatch);
    ASSERT_TRUE(client->click("push button", "Play")) << client->tree().toStdString();
    ASSERT_TRUE(waitUntil([&] { return player.isPlaying(); })) << player.errorText().toStdString();
    EXPECT_TRUE(client->find("push button", "Pause"));
    // It plays to its end and stops at the start again.
    ASSERT_TRUE(waitUntil([&] {
        monitor.read();
        return !player.isPlaying();
    }));
    monitor.read();
    // The sound reaches the speakers after the click. How soon is told, not checked: the sink plays in real time,
    // so the figure is the machine's speed as much as the player's (38–56 ms on an idle one).
    ASSERT_TRUE(playingFrom);
    // The first sample more than the faintest sound (the tone's peak is half the range): where it begins.
    const std::optional<size_t> sound = monitor.firstSoundFrom(*playingFrom, 300);
    ASSERT_TRUE(sound) << "the speakers carried nothing";
    const double delay = double(*sound - *playingFrom) / test::SinkMonitorRecording::rate;
    std::printf("click to sound: %.3f s of the sink's samples\n", delay);
    // The position moves forwards only while it plays from the start.
    EXPECT_TRUE(std::is_sorted(positionsWhilePlaying.begin(), positionsWhilePlaying.end()))
        << ::testing::PrintToString(positionsWhilePlaying);
    EXPECT_TRUE(sawPosition);
    EXPECT_TRUE(player.errorText().isEmpty()) << player.errorText().toStdString();
    EXPECT_TRUE(client->find("push button", "Play"));
    EXPECT_TRUE(client->find("label", "Elapsed 0:00")) << client->tree().toStdString();
}

// A dictation recovered after a crash wears its badge in the library, one an assistive technology reads with the
// card; an ordinary one beside it wears none.
TEST(TranscriptsLibraryDesktopTest, ARecoveredDictationIsMarkedInTheLibrary)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    f.add(QStringLiteral("Notes for the standup: the release slipped to Friday."), 5);
    const auto recovered = f.add(QStringLiteral("Call the plumber about the kitchen tap before noon."), 30);
    recovered->setRecoveredAt(QDateTime::currentDateTimeUtc());
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 2; }));

    ASSERT_TRUE(client->find("label", "Recovered after an interruption")) << client->tree().toStdString();
    int marked = 0;
    for (const auto& card : client->matching("list item", QString())) {
        if (card.name.contains(QStringLiteral("plumber"))) {
            EXPECT_TRUE(card.name.endsWith(QStringLiteral(", Recovered after an interruption")))
                << card.name.toStdString();
            ++marked;
        } else {
            EXPECT_FALSE(card.name.contains(QStringLiteral("Recovered"))) << card.name.toStdString();
        }
    }
    EXPECT_EQ(marked, 1);

    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            f.window->resize(size);
            for (const char* scheme : {"light", "dark"}) {
                f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(scheme));
                QTest::qWait(300); // the next frame: a picture only, nothing asserted on the time
                EXPECT_TRUE(f.window->grabWindow().save(
                    QDir(folder).filePath(QStringLiteral("transcripts-library-recovered-%1x%2-%3.png")
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(QLatin1String(scheme)))));
            }
        }
        f.app->settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    }
}

namespace {

__attribute__((no_sanitize("vptr"))) QString transcriptsSidebarRowIdOf(QQuickItem* item)
{
    for (; item; item = item->parentItem()) {
        const QVariant row = item->property("row");
        if (row.isValid() && row.toMap().contains(QStringLiteral("id")))
            return row.toMap().value(QStringLiteral("id")).toString();
    }
    return {};
}

} // namespace

// The list beside an open transcript makes its rows only when it first opens (a strip, it shows none of them),
// and its empty list reads no further page meanwhile: then its rows are there for assistive technology with their
// previews, and the keyboard alone reaches another transcript's row and opens it.
TEST(TranscriptsLibraryDesktopTest, TheListBesideAnOpenTranscriptIsReachedByTheKeyboardAndTheBusOnceOpen)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    const TranscriptsDesktopFixture::ThreeNotes notes = f.addThreeNotes();
    const std::shared_ptr<Transcript>& groceries = notes.groceries;
    const std::shared_ptr<Transcript>& budget = notes.budget;
    // More than a page of the library: the rest older still.
    const int pageSize = TranscriptsLibraryModel::pageSize;
    for (int i = 0; i < pageSize; ++i)
        f.add(QStringLiteral("Older note %1.").arg(i), 60 * 24 * 4 + i);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == pageSize; }));
    library.selectTranscript(budget->id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(waitUntil([&] { return test::quickItemNamed(f.window->contentItem(), "transcriptsSidebarList"); }));
    QQuickItem* list = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebarList");
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
    ASSERT_FALSE(library.isListExpanded());
    EXPECT_EQ(list->property("count").toInt(), 0) << "rows made for the closed strip";
    EXPECT_EQ(library.rows().size(), pageSize) << "a page read for the closed strip";

    // As the pointer resting on the strip opens it.
    library.handleListHover(true);
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == pageSize; }));
    for (const char* text : {"Groceries for the weekend", "The quarterly budget review", "Holiday plans"}) {
        EXPECT_TRUE(waitUntil([&] {
            const QList<test::AccessibleNode> rows = client->matching(QStringLiteral("list item"), QString());
            return std::any_of(rows.begin(), rows.end(),
                [&](const test::AccessibleNode& row) { return row.name.startsWith(QLatin1String(text)); });
        })) << text
            << " is not on the bus: " << client->tree().toStdString();
    }

    // Back from the page's Back button into the list (forward, the Tab runs into the page's web editor).
    const QString groceriesId = groceries->id().toString(QUuid::WithoutBraces);
    f.window->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return f.window->isActive(); }));
    int tabs = 0;
    for (; tabs < 40 && transcriptsSidebarRowIdOf(f.window->activeFocusItem()) != groceriesId; ++tabs) {
        QTest::keyClick(f.window, Qt::Key_Backtab);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(transcriptsSidebarRowIdOf(f.window->activeFocusItem()), groceriesId)
        << "the row was not reached in " << tabs << " Tabs";
    QTest::keyClick(f.window, Qt::Key_Return);
    EXPECT_TRUE(waitUntil(
        [&] { return library.selectedTranscript() && library.selectedTranscript()->id() == groceries->id(); }));
}

// A search that finds nothing says so, in the library and in the list beside an open transcript, rather than leaving
// an empty list; the line goes once the search finds something again, and the field keeps its name on the bus.
TEST(TranscriptsLibraryDesktopTest, ASearchWithoutMatchesSaysSo)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    f.add(QStringLiteral("Groceries for the weekend: apples, bread and coffee."), 5);
    const auto budget = f.add(QStringLiteral("The quarterly budget review moved to Thursday."), 90);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 2; }));
    EXPECT_FALSE(transcriptsDesktopShown(*client, "label", "No matches")) << "said before any search";

    // Typed with the keys, as the user searched.
    ASSERT_TRUE(client->click("text", "Search transcripts"));
    ASSERT_TRUE(transcriptsDesktopType(QStringLiteral("stock market crash")));
    ASSERT_TRUE(waitUntil([&] { return library.searchText() == QLatin1String("stock market crash"); }));
    ASSERT_TRUE(waitUntil([&] { return !library.isSearching(); }));
    EXPECT_TRUE(library.filteredTranscripts().isEmpty());
    EXPECT_TRUE(client->find("label", "0 matches")) << client->tree().toStdString();
    EXPECT_TRUE(waitUntil([&] { return transcriptsDesktopShown(*client, "label", "No matches"); }))
        << client->tree().toStdString();
    EXPECT_TRUE(client->find(
        "label", QString::fromUtf8("No transcript matches \u201cstock market crash\u201d. Try other words.")))
        << client->tree().toStdString();
    EXPECT_TRUE(client->find("text", "Search transcripts")) << "the field keeps its name";
    ASSERT_NO_FATAL_FAILURE(f.screenshotsAtSizes(QStringLiteral("transcripts-search-no-matches")));

    // A search that finds one again: the line gives way to its row.
    library.setSearchText(QStringLiteral("budget"));
    ASSERT_TRUE(waitUntil([&] { return !library.isSearching() && library.filteredTranscripts().size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !transcriptsDesktopShown(*client, "label", "No matches"); }))
        << client->tree().toStdString();

    // Beside an open transcript, in the list opened from its strip.
    library.selectTranscript(budget->id().toString(QUuid::WithoutBraces));
    ASSERT_TRUE(waitUntil([&] { return test::quickItemNamed(f.window->contentItem(), "transcriptsSidebarList"); }));
    library.handleListHover(true);
    ASSERT_TRUE(waitUntil([&] { return library.isListExpanded(); }));
    library.setSearchText(QStringLiteral("stock market crash"));
    ASSERT_TRUE(waitUntil([&] { return !library.isSearching() && library.filteredTranscripts().isEmpty(); }));
    QQuickItem* sidebar = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebar");
    ASSERT_TRUE(sidebar);
    EXPECT_TRUE(waitUntil([&] { return test::visibleQuickItemTexts(sidebar).contains(QStringLiteral("No matches")); }))
        << test::visibleQuickItemTexts(sidebar).join(" | ").toStdString();
    library.setSearchText(QString());
    EXPECT_TRUE(
        waitUntil([&] { return !test::visibleQuickItemTexts(sidebar).contains(QStringLiteral("No matches")); }));
}

namespace {

// The side list's "No matches" line on the screen where its rows begin: inside the list's area and in its upper
// half, not under the empty list at the window's bottom edge, where a panel that reserves no room covers it.
::testing::AssertionResult transcriptsSidebarSaysNoMatchesAtItsTop(QQuickWindow& window)
{
    QQuickItem* list = test::quickItemNamed(window.contentItem(), "transcriptsSidebarList");
    QQuickItem* line = test::quickItemNamed(window.contentItem(), "transcriptsSidebarNoMatches");
    if (!list || !line || !line->isVisible() || line->height() <= 0)
        return ::testing::AssertionFailure() << "no \"No matches\" line shown beside the page";
    const QRectF rows = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const QRectF drawn = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
    if (!rows.contains(drawn) || drawn.center().y() > rows.center().y())
        return ::testing::AssertionFailure()
            << "\"No matches\" at y " << drawn.y() << "+" << drawn.height() << " in a window " << window.height()
            << " high, the list's rows at y " << rows.y() << "+" << rows.height();
    return ::testing::AssertionSuccess();
}

} // namespace

// The walk of a new user at a laptop's size: a transcript opened from the library with the pointer, the list beside
// it opened by resting the pointer on its strip, a search with a hit typed into its field with the keys and then one
// without: the list says so where its rows were, in view.
TEST(TranscriptsLibraryDesktopTest, TheListBesideAPageSaysNoMatchesWhereItsRowsWere)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    f.add(QStringLiteral("Groceries for the weekend: apples, bread and coffee."), 5);
    f.add(QStringLiteral("The quarterly budget review moved to Thursday."), 90);
    for (int i = 0; i < 12; ++i)
        f.add(QStringLiteral("Older note %1.").arg(i), 60 * 24 * 4 + i);
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    f.window->resize(1366, 768);
    ASSERT_TRUE(waitUntil([&] { return f.window->size() == QSize(1366, 768); }));
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 14; }));
    QString card;
    for (const test::AccessibleNode& row : client->matching(QStringLiteral("list item"), QString()))
        if (row.name.startsWith(QLatin1String("Groceries")))
            card = row.name;
    ASSERT_FALSE(card.isEmpty()) << client->tree().toStdString();
    ASSERT_TRUE(client->click("list item", card));
    ASSERT_TRUE(waitUntil([&] { return library.hasSelection(); }));

    QQuickItem* sidebar = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (sidebar = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebar")); }));
    const QPoint strip = sidebar->mapToGlobal(QPointF(10, sidebar->height() / 3)).toPoint();
    ASSERT_TRUE(x11MovePointer(strip.x(), strip.y()));
    ASSERT_TRUE(waitUntil([&] { return library.isListExpanded(); })) << "the pointer on the strip opened nothing";
    ASSERT_TRUE(client->click("text", "Search transcripts"));
    ASSERT_TRUE(transcriptsDesktopType(QStringLiteral("budget")));
    ASSERT_TRUE(waitUntil([&] { return !library.isSearching() && library.filteredTranscripts().size() == 1; }));

    ASSERT_TRUE(x11SetKeyDown("Control_L", true) && transcriptsDesktopKey("a") && x11SetKeyDown("Control_L", false));
    ASSERT_TRUE(transcriptsDesktopType(QStringLiteral("stock market crash")));
    ASSERT_TRUE(waitUntil([&] { return library.searchText() == QLatin1String("stock market crash"); }))
        << library.searchText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !library.isSearching() && library.filteredTranscripts().isEmpty(); }));
    ASSERT_TRUE(library.isListExpanded());
    EXPECT_TRUE(waitUntil([&] { return bool(transcriptsSidebarSaysNoMatchesAtItsTop(*f.window)); }))
        << transcriptsSidebarSaysNoMatchesAtItsTop(*f.window).message();
    ASSERT_NO_FATAL_FAILURE(f.screenshotsAtSizes(QStringLiteral("transcripts-sidebar-no-matches")));
    EXPECT_TRUE(transcriptsSidebarSaysNoMatchesAtItsTop(*f.window)) << "at the window's own size again";
}

// The list beside an open transcript while its search's first hits are still to come: it says it is loading, as the
// library's own list does, rather than standing as a blank column; then it fills with the hit, and the word goes.
TEST(TranscriptsLibraryDesktopTest, TheListBesideAPageSaysItIsLoadingUntilItsSearchFillsIt)
{
    if (transcriptsDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (TranscriptsLibraryDesktopTest.InAPrivateDesktop)";
    TranscriptsDesktopFixture f;
    const auto budget = f.addThreeNotes().budget;
    test::AtSpiTestClient* raw = nullptr;
    ASSERT_TRUE(f.start(raw));
    std::unique_ptr<test::AtSpiTestClient> client(raw);
    TranscriptsLibraryModel& library = *f.app->transcriptsLibrary();
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 3; }));
    // Once the index has caught up with the store, so that the search below finds its hit the first time.
    library.setSearchText(QStringLiteral("budget"));
    ASSERT_TRUE(waitUntil([&] { return !library.isSearching() && library.filteredTranscripts().size() == 1; }));
    library.setSearchText(QString());
    ASSERT_TRUE(waitUntil([&] { return library.rows().size() == 3; }));

    library.selectTranscript(budget->id().toString(QUuid::WithoutBraces));
    QQuickItem* list = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (list = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebarList")); }));
    library.handleListHover(true);
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 3; }));
    QQuickItem* sidebar = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebar");
    ASSERT_TRUE(sidebar);
    ASSERT_TRUE(waitUntil([&] { return sidebar->width() == sidebar->property("expandedWidth").toReal(); }))
        << "the list opened all the way";
    const auto loadingShown = [&] {
        QQuickItem* loading = test::quickItemNamed(f.window->contentItem(), "transcriptsSidebarLoading");
        return loading && loading->isVisible() && loading->property("running").toBool();
    };
    EXPECT_FALSE(loadingShown()) << "said while its rows are there";

    // What the list shows at each change of the library while the search runs without hits to list yet (the hits
    // may come within the call that starts it, when the index answers at once): never nothing at all.
    int searchingWithoutRows = 0;
    QStringList blank;
    const QMetaObject::Connection watching
        = QObject::connect(&library, &TranscriptsLibraryModel::listChanged, f.window, [&] {
              if (!library.isSearching() || list->property("count").toInt() > 0)
                  return;
              ++searchingWithoutRows;
              if (!loadingShown())
                  blank << test::visibleQuickItemTexts(list->parentItem()).join(" | ");
              else if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
                       !folder.isEmpty() && searchingWithoutRows == 1)
                  EXPECT_TRUE(f.window->grabWindow().save(
                      QDir(folder).filePath(QStringLiteral("transcripts-sidebar-loading.png"))));
          });
    library.setSearchText(QStringLiteral("Thursday"));
    EXPECT_GT(searchingWithoutRows, 0) << "the rows of before stayed for this search";
    EXPECT_TRUE(blank.isEmpty()) << "the list beside the page stood blank while its search ran: \""
                                 << blank.join("\", \"").toStdString() << "\"";
    ASSERT_TRUE(waitUntil([&] { return !library.isSearching(); }));
    QObject::disconnect(watching);
    EXPECT_TRUE(waitUntil([&] { return list->property("count").toInt() == 1 && !loadingShown(); }))
        << list->property("count").toInt() << " rows";
    EXPECT_TRUE(waitUntil([&] {
        const QList<test::AccessibleNode> rows = client->matching(QStringLiteral("list item"), QString());
        return std::any_of(rows.begin(), rows.end(), [](const test::AccessibleNode& row) {
            return row.name.startsWith(QLatin1String("The quarterly budget review"));
        });
    })) << client->tree().toStdString();
    ASSERT_NO_FATAL_FAILURE(f.screenshotsAtSizes(QStringLiteral("transcripts-sidebar-search-hit")));
}
