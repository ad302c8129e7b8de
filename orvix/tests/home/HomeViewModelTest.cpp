/*
 * Checks the text rules of the Home page, the list model of recent rows, and the view model that
 * joins them to the store, the settings and the navigation. The fixture builds the view model over
 * a store and hands it callbacks that read the fixture's fields, so a test can set the clock, the
 * chosen folder or the active mode before a call. Tests change records, save or reload, and then
 * read back what the page would show. Retranscription is replaced by a small coroutine that
 * returns a finished version at once, while the code that saves and shows it is the usual one.
 */
#include "home/HomeViewModel.h"

#include "Pasteboard.h"
#include "TestSupport.h"
#include "files/RecordingsStoreFixture.h"
#include "home/Retranscription.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "windows/Navigator.h"
#include "writing/VocabularyWord.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace orvix;

namespace {

// The new version; with `asMeeting`, one with a speaker's segment, as a meeting's.
QCoro::Task<std::shared_ptr<Transcript>> homeTestRetranscription(std::shared_ptr<AudioRecording> recording,
    std::shared_ptr<TranscriptionMode> mode, Settings* settings, bool asMeeting = false)
{
    // The recording and the mode are parameters by value, so the coroutine keeps them alive. The
    // settings come as a plain pointer and must outlive the task.
    std::shared_ptr<Transcript> version = recording->retranscribe(mode, QStringLiteral("retried"), *settings);
    version->setStatus(TranscriptionStatus::completed);
    // One speaker segment is enough for isMeeting() to hold on the new version.
    if (asMeeting)
        version->setSpeakerSegments({SpeakerSegment::make(QStringLiteral("retried"), 0, 1, 1, 0.9, 0)});
    co_return version;
}

// Members are built in the order they are declared, and the view model and the retranscriber hold
// references to those above them. A new dependency therefore has to be declared before both, and
// the model stays last.
struct HomeFixture {
    test::RecordingsStoreFixture store;
    QStringList reports;
    // Keeps only the titles of reported errors, so a test can count how many the user would have
    // been shown.
    ErrorChannel errors{[this](const QString& title, const QString&) { reports << title; }};
    RecordSaver saver{store.context, errors};
    AppState appState;
    Navigator navigator;
    ToastManager toasts;
    FakePasteboard pasteboard;
    std::shared_ptr<TranscriptionMode> active;
    QStringList removedFiles;
    std::optional<QString> chosenFolder;
    // A fixed clock at noon, so that ages in seconds, day headings and the edge of the recent
    // window come out the same on every run.
    QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
    Retranscriber retranscriber{
        {.perform =
                [this](std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode) {
                    return homeTestRetranscription(std::move(recording), std::move(mode), &store.settings);
                },
            .runCompletionCommand = {},
            .saver = saver,
            .appState = appState,
            .navigator = navigator}};
    QHash<QUuid, QString> activities; // what the language model does for a transcript, as the service tells it
    // Built by an initialiser that uses the members above, including activities, which its
    // callback reads.
    std::unique_ptr<HomeViewModel> model = makeModel();

    std::unique_ptr<HomeViewModel> makeModel()
    {
        return std::make_unique<HomeViewModel>(HomeViewModel::Dependencies{.context = store.context,
            .saver = saver,
            .settings = store.settings,
            .appState = appState,
            .navigator = navigator,
            .toasts = toasts,
            .pasteboard = pasteboard,
            .retranscriber = retranscriber,
            .activeMode = [this] { return active; },
            .activateMode =
                [this](std::shared_ptr<TranscriptionMode> mode) {
                    // Stamps the mode as used now, so that an order by last use would move the
                    // card; the carousel test depends on this.
                    mode->setLastUsed(now);
                    active = std::move(mode);
                },
            .removeTranscriptFile = [this](QString path) { removedFiles << path; },
            .chooseFolder = [this](const QString&, const QString&) { return chosenFolder; },
            .permissions = nullptr,
            .processingActivity = [this](const QUuid& id) { return activities.value(id); },
            .now = [this] { return now; }});
    }
    std::shared_ptr<TranscriptionMode> mode(
        const QString& name, TranscriptionModeKind kind = TranscriptionModeKind::user)
    {
        auto made = TranscriptionMode::make({.name = name, .kind = kind});
        store.context.insert(made);
        store.context.save();
        return made;
    }
    // Makes a recording with one finished transcript, saved. Only the path of take.wav is recorded
    // and no audio is written, so a test that needs the file has to create it.
    std::shared_ptr<Transcript> transcript(const QDateTime& createdAt, const QString& text = QStringLiteral("hello"),
        std::shared_ptr<TranscriptionMode> madeWith = nullptr)
    {
        auto recording = AudioRecording::make({.filename = QStringLiteral("take.wav"),
            .filePath = store.root.filePath(QStringLiteral("take.wav")),
            .audioFormat = QStringLiteral("wav")});
        store.context.insert(recording);
        // The recording makes its own transcript here, so the time and status the test wants are
        // set on it afterwards and then saved.
        recording->setTranscription(text, madeWith, store.settings);
        auto made = recording->activeTranscription();
        made->setCreatedAt(createdAt);
        made->setStatus(TranscriptionStatus::completed);
        store.context.save();
        return made;
    }
    QStringList modeNames() const
    {
        QStringList names;
        for (const QVariant& entry : model->modes())
            names << entry.toMap().value("name").toString();
        return names;
    }
    QStringList groupTitles() const
    {
        // Each day's heading and how many rows it has.
        QStringList titles;
        QString day;
        int count = 0;
        for (const HomeRecentRows::Row& row : model->recentRows()->rows()) {
            // A change of day closes the run counted so far; the count is 0 only before the first
            // row, when there is nothing to close. Two rows of TODAY and one of YESTERDAY give
            // "TODAY:2" and "YESTERDAY:1". A day that came back later would appear twice, so the
            // result also shows that days stay together.
            if (row.dayTitle != day && count > 0) {
                titles << day + QStringLiteral(":") + QString::number(count);
                count = 0;
            }
            day = row.dayTitle;
            ++count;
        }
        // The last run has no change of day after it and is added here. With no rows the list
        // stays empty.
        if (count > 0)
            titles << day + QStringLiteral(":") + QString::number(count);
        return titles;
    }
    // Rows carry their ids without braces, so the ids have to be compared and passed in this form.
    static QString idOf(const std::shared_ptr<Transcript>& t) { return t->id().toString(QUuid::WithoutBraces); }
};

UserProfile homeProfile(qint64 words, double wpm, double seconds)
{
    UserProfile profile;
    profile.transcriptionWordCount = words;
    profile.transcribedWPM = wpm;
    profile.totalTranscriptionTime = seconds;
    return profile;
}

} // namespace

// The times saved fit a rate of 38 words a minute less the seconds recorded: 3800 words take 100
// minutes, or 6000 seconds, and less 1200 that leaves 4800, shown as 1h. A negative result is
// shown as 0s.
TEST(HomeRulesTest, StatisticsWithTheirUnits)
{
    struct Case {
        qint64 words;
        double wpm;
        double seconds;
        const char* wordsText;
        const char* wpmText;
        const char* savedText;
    };
    // A rate that is not a number, or is absurdly large, is shown as a dash; 119.9 is cut to 119,
    // not rounded up.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {Case{0, 0, 0, "0", "0", "0s"}, Case{50, 119.9, 0, "50", "119", "1m"},
             Case{3800, 40, 1200, "3.8K", "40", "1h"}, Case{1200, 80, 99999, "1.2K", "80", "0s"},
             Case{2500000, nan, 0, "2.5M", "—", "45d"}, Case{10, 1e300, 0, "10", "—", "15s"}}) {
        SCOPED_TRACE(c.words);
        const UserProfile profile = homeProfile(c.words, c.wpm, c.seconds);
        EXPECT_EQ(HomeRules::wordsText(profile), c.wordsText);
        EXPECT_EQ(HomeRules::wordsPerMinuteText(profile), c.wpmText);
        EXPECT_EQ(HomeRules::timeSavedText(profile), c.savedText);
    }
    // Only the largest whole unit is shown and the rest is dropped, so one second short of an hour
    // is still 59m. The pairs stand on either side of each change of unit.
    for (const auto& [seconds, text] : std::initializer_list<std::pair<qint64, const char*>>{
             {59, "59s"}, {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {86399, "23h"}, {86400, "1d"}})
        EXPECT_EQ(HomeRules::durationText(seconds), text);
}

TEST(HomeRulesTest, RowTextsAndStatus)
{
    struct Case {
        QString text;
        std::optional<QString> processed;
        TranscriptionStatus status;
        const char* expectedStatus;
        QString display;
    };
    // Runs of white space become one space, but the empty line between paragraphs stays. Processed
    // text replaces the raw text even when it is blank, so "raw" with two spaces counts as empty.
    // A pending transcript without text is processing and not empty, because its status is looked
    // at first.
    for (const Case& c : {Case{"a  b\n\tc ", std::nullopt, TranscriptionStatus::completed, "completed", "a b c"},
             Case{"raw", QStringLiteral("  "), TranscriptionStatus::completed, "empty", "No voice found in recording"},
             Case{"The Audio is silent.\n\nReally", std::nullopt, TranscriptionStatus::completed, "silent",
                 "The Audio is silent.\n\nReally"},
             Case{"", std::nullopt, TranscriptionStatus::pending, "processing", "No voice found in recording"},
             Case{"x", std::nullopt, TranscriptionStatus::failed, "failed", "x"}}) {
        SCOPED_TRACE(c.text.toStdString());
        Transcript transcript;
        transcript.setText(c.text);
        transcript.setProcessedText(c.processed);
        transcript.setStatus(c.status);
        EXPECT_EQ(HomeRules::rowStatus(transcript), c.expectedStatus);
        // The processed text is passed if there is one and the raw text otherwise, the same choice
        // that rowStatus() makes from the transcript.
        EXPECT_EQ(HomeRules::displayText(c.processed.value_or(c.text)), c.display);
    }
}

TEST(HomeRulesTest, CopyNamesNeverOverwrite)
{
    test::TempDir dir;
    // The assertion returns from this lambda only, so a file that could not be made shows up again
    // in the comparison that follows.
    auto touch = [&](const QString& name) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    // A name that is free is returned as it is. The first copy has no number and the next one is
    // "copy 2", with the suffix placed before the extension.
    EXPECT_EQ(HomeRules::uniqueDestination(dir.filePath("a.m4a")), dir.filePath("a.m4a"));
    touch("a.m4a");
    EXPECT_EQ(HomeRules::uniqueDestination(dir.filePath("a.m4a")), dir.filePath("a copy.m4a"));
    touch("a copy.m4a");
    EXPECT_EQ(HomeRules::uniqueDestination(dir.filePath("a.m4a")), dir.filePath("a copy 2.m4a"));
    // Without an extension the suffix goes at the end of the name.
    touch("notes");
    EXPECT_EQ(HomeRules::uniqueDestination(dir.filePath("notes")), dir.filePath("notes copy"));
}

TEST(HomeRulesTest, BannerAndDayTitles)
{
    // The argument is whether permission has been given: true leaves the banner without text.
    EXPECT_EQ(HomeRules::permissionsMessage(true), "");
    EXPECT_EQ(HomeRules::permissionsMessage(false),
        "Orvix needs Microphone permissions to function properly. Please grant access to continue.");
    const QDate today(2026, 3, 10);
    // Days are named relative to the date passed in, not to the machine's clock, and any day
    // before yesterday is written out in full.
    EXPECT_EQ(HomeRules::dayTitle(today, today), "TODAY");
    EXPECT_EQ(HomeRules::dayTitle(today.addDays(-1), today), "YESTERDAY");
    EXPECT_EQ(HomeRules::dayTitle(QDate(2026, 3, 5), today), "MARCH 5, 2026");
    // The hour is on a twelve-hour clock with two digits, so 15:45 becomes 03:45.
    EXPECT_EQ(HomeRules::timeText(QDateTime(today, QTime(15, 45), QTimeZone::utc())), "03:45 PM");
}

TEST(HomeViewModelTest, CarouselKeepsItsOrderWhenAModeIsChosenOrUsedAndMarksTheOneInUse)
{
    HomeFixture f;
    // Inserted out of order on purpose. The system mode comes first and the others follow by name,
    // capitals before small letters, so "apple" is after "Notes". The summarizer "Action items" is
    // not in the carousel at all.
    f.mode("Notes");
    const auto email = f.mode("Email");
    f.mode("Dictation", TranscriptionModeKind::system);
    f.mode("Action items", TranscriptionModeKind::summarizer);
    f.mode("apple");
    // A mode used by a dictation (not chosen here) does not move either.
    email->setLastUsed(f.now.addSecs(-60));
    f.store.context.save();
    f.model->reload();
    const QStringList order{"Dictation", "Email", "Notes", "apple"};
    EXPECT_EQ(f.modeNames(), order);

    // Index 2 is Notes in the order just checked.
    const QString notes = f.model->modes().at(2).toMap().value("id").toString();
    f.model->activateMode(notes);
    f.model->reload();
    EXPECT_EQ(f.modeNames(), order) << "the card chosen stays where it was clicked";
    EXPECT_EQ(f.model->activeModeId(), notes);
    // Collects every marked card, so a mark left on another mode would fail the test as well as a
    // missing one.
    QStringList marked;
    for (const QVariant& entry : f.model->modes())
        if (entry.toMap().value("isActive").toBool())
            marked << entry.toMap().value("name").toString();
    EXPECT_EQ(marked, QStringList{"Notes"});
    EXPECT_EQ(f.model->modes().at(2).toMap().value("icon"), "square.and.pencil");
}

TEST(HomeViewModelTest, RecentListKeepsTheNewestFifteenActiveOfTheLastSevenDaysByLocalDay)
{
    HomeFixture f;
    const QDateTime now = f.now;
    f.transcript(now.addSecs(-HomeRules::recentWindow.count())); // exactly a week: out
    // The window is open at its old end. This transcript dates from one second after noon on March
    // 3, which is why the last heading below is MARCH 3, 2026.
    f.transcript(now.addSecs(-HomeRules::recentWindow.count() + 1)); // a second later: in
    auto replaced = f.transcript(now.addSecs(-60));
    // A version that is no longer active is left out even though it is only a minute old.
    replaced->setIsActive(false);
    f.store.context.save();
    // Either side of midnight before today.
    f.transcript(QDateTime(QDate(2026, 3, 9), QTime(23, 59), QTimeZone::utc()));
    f.transcript(QDateTime(QDate(2026, 3, 10), QTime(0, 1), QTimeZone::utc()));
    f.model->reload();
    EXPECT_EQ(f.groupTitles(), QStringList({"TODAY:1", "YESTERDAY:1", "MARCH 3, 2026:1"}));

    // Twenty transcripts from 100 to 119 seconds ago are newer than all the listed ones. The limit
    // of fifteen applies to the whole list and not to each day, so yesterday and March 3
    // disappear.
    for (int i = 0; i < 20; ++i)
        f.transcript(now.addSecs(-100 - i));
    f.model->reload();
    EXPECT_EQ(f.groupTitles(), QStringList({"TODAY:15"}));
}

TEST(HomeViewModelTest, ARowInTheLanguageModelsStageSaysWhatTheModelIsDoing)
{
    HomeFixture f;
    auto meeting = f.transcript(f.now.addSecs(-30), "we met");
    // The row of a transcript in progress shows the stage and not the words "we met" that it
    // already has.
    meeting->setStatus(TranscriptionStatus::processing);
    auto done = f.transcript(f.now.addSecs(-60), "done");
    f.store.context.save();
    // Looks the row up by id, so the test does not depend on its position; a missing row gives a
    // text that stands out in the failure.
    const auto rowText = [&](const std::shared_ptr<Transcript>& t) {
        for (const HomeRecentRows::Row& row : f.model->recentRows()->rows())
            if (row.id == HomeFixture::idOf(t))
                return row.entry.value("text").toString();
        return QStringLiteral("(no row)");
    };
    EXPECT_EQ(rowText(meeting), "Transcribing...");

    for (const QString& activity : {QStringLiteral("Writing notes\u2026"), QStringLiteral("Naming speakers\u2026")}) {
        f.activities.insert(meeting->id(), activity);
        f.activities.insert(done->id(), activity); // a finished transcript shows its words whatever is told
        // The model asks for the activity through its callback and has to be told when the answer
        // may have changed.
        f.model->processingActivityChanged();
        EXPECT_EQ(rowText(meeting), activity);
        EXPECT_EQ(rowText(done), "done");
    }
    // With no activity to tell, the row goes back to the general text.
    f.activities.clear();
    f.model->processingActivityChanged();
    EXPECT_EQ(rowText(meeting), "Transcribing...");
}

// The rows follow the list by id: kept rows stay (a persistent index still finds each), new ones are inserted, gone
// ones removed, moved ones moved; headings and separators follow the days.
TEST(HomeRecentRowsTest, AnUpdateKeepsTheRowsItStillLists)
{
    const auto row = [](const QString& id, const QString& day, const QString& text = {}) {
        return HomeRecentRows::Row{.id = id, .dayTitle = day, .entry = {{QStringLiteral("text"), text}}};
    };
    // Writes the rows as one line, with ^ after the first row of a day and $ after the last. "a^ b
    // c$ d^$" is a day of three rows followed by a day of one.
    const auto ids = [](const HomeRecentRows& rows) {
        QStringList out;
        for (int i = 0; i < rows.rowCount(); ++i)
            out << rows.data(rows.index(i), HomeRecentRows::entryRole).toMap().value("text").toString()
                    + (rows.data(rows.index(i), HomeRecentRows::firstOfDayRole).toBool() ? "^" : "")
                    + (rows.data(rows.index(i), HomeRecentRows::lastOfDayRole).toBool() ? "$" : "");
        return out.join(' ');
    };
    struct Case {
        const char* what;
        QList<HomeRecentRows::Row> after;
        const char* shown;
    };
    const QList<HomeRecentRows::Row> before{row("b", "TODAY", "b"), row("c", "TODAY", "c"), row("d", "YESTERDAY", "d")};
    // The marks depend on the neighbours: when c goes, b gains the $ although b itself did not
    // change. The moved case puts yesterday first, which shows that the model keeps the order it
    // is given and does not sort.
    const QList<Case> cases{
        {"a new row first", {row("a", "TODAY", "a"), before[0], before[1], before[2]}, "a^ b c$ d^$"},
        {"a row gone", {before[0], before[2]}, "b^$ d^$"},
        {"a row changed", {before[0], row("c", "TODAY", "c2"), before[2]}, "b^ c2$ d^$"},
        {"a row moved", {before[2], before[0], before[1]}, "d^$ b^ c$"},
        {"all new", {row("x", "TODAY", "x")}, "x^$"},
        {"none", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HomeRecentRows rows;
        // Checks the model's signals against its contents at every change and stops the run at the
        // first mismatch, such as rows inserted without notice.
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows.update(before);
        // Persistent indexes are adjusted by Qt as rows move and become invalid when their row is
        // removed, so they show whether a row was kept or replaced.
        QList<QPersistentModelIndex> kept;
        for (int i = 0; i < rows.rowCount(); ++i)
            kept << QPersistentModelIndex(rows.index(i));
        // Created after the first fill, so only the update under test is watched. A reset would
        // show the right rows too, but would lose every kept index.
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        EXPECT_TRUE(rows.update(c.after));
        EXPECT_EQ(ids(rows), QString::fromLatin1(c.shown));
        EXPECT_EQ(reset.size(), 0);
        for (int i = 0; i < kept.size(); ++i) {
            const QString id = before[i].id;
            const bool stays = std::any_of(c.after.begin(), c.after.end(), [&](const auto& r) { return r.id == id; });
            // The row must survive exactly when its id is in the new list. In the case "all new"
            // all three indexes become invalid.
            ASSERT_EQ(kept[i].isValid(), stays) << id.toStdString();
            // The index has to point at the new position of the same id: in the moved case d goes
            // from row 2 to row 0.
            if (stays)
                EXPECT_EQ(c.after.at(kept[i].row()).id, id);
        }
        // The return value tells whether anything changed, so the same list a second time gives
        // false, also when it is empty.
        EXPECT_FALSE(rows.update(c.after)) << "the same rows again";
    }
}

// Every save reloads the carousel and the list: only a change the user would see redraws them (their cards and rows
// keep the keyboard focus otherwise).
TEST(HomeViewModelTest, TheCarouselAndTheListChangeOnlyWhenWhatTheyShowChanges)
{
    HomeFixture f;
    f.mode("Notes");
    auto shown = f.transcript(f.now.addSecs(-10), QStringLiteral("first"));
    QSignalSpy modes(f.model.get(), &HomeViewModel::modesChanged);
    QSignalSpy recent(f.model->recentRows(), &QAbstractItemModel::dataChanged);
    // Clears both spies, makes the change and saves, so the counts belong to that one step. No
    // reload is called: the save itself has to bring the model up to date.
    const auto saved = [&](const auto& change) {
        modes.clear();
        recent.clear();
        change();
        f.store.context.save();
        return std::pair{modes.size(), recent.size()};
    };
    using Counts = std::pair<qsizetype, qsizetype>;
    EXPECT_EQ(
        saved([&] { f.store.context.insert(VocabularyWord::make(QStringLiteral("Kubernetes"), true)); }), Counts(0, 0))
        << "a word added";
    EXPECT_EQ(saved([] {}), Counts(0, 0)) << "a save with nothing to save";
    EXPECT_EQ(saved([&] { shown->setProcessedText(QStringLiteral("first, edited")); }), Counts(0, 1)) << "a row's text";
    // The spy hears changed rows, not inserted ones. The one signal fits the older row, which
    // loses its place as the first of the day to the newer transcript.
    EXPECT_EQ(saved([&] { f.transcript(f.now.addSecs(-5), QStringLiteral("second")); }), Counts(0, 1)) << "a new row";
    EXPECT_EQ(saved([&] { f.store.context.insert(TranscriptionMode::make({.name = QStringLiteral("Email")})); }),
        Counts(1, 0))
        << "a new mode";
}

TEST(HomeViewModelTest, RetryCopyAndViewActOnTheTranscript)
{
    HomeFixture f;
    auto notes = f.mode("Notes");
    auto withMode = f.transcript(f.now.addSecs(-10), QStringLiteral("first"), notes);
    auto withoutMode = f.transcript(f.now.addSecs(-20), QStringLiteral("second"));
    f.model->reload();
    // A reference into the model, read only before the actions below, which may change the list.
    const QList<HomeRecentRows::Row>& rows = f.model->recentRows()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows.at(0).entry.value("canRetry").toBool());
    // A row can be retried only if its transcript was made with a mode, and the second one has
    // none.
    EXPECT_FALSE(rows.at(1).entry.value("canRetry").toBool());

    f.model->copyTranscript(HomeFixture::idOf(withMode));
    EXPECT_EQ(f.pasteboard.plainText(), "first");
    EXPECT_EQ(f.toasts.message(), "Copied to clipboard");

    f.model->viewTranscript(HomeFixture::idOf(withoutMode));
    EXPECT_EQ(f.appState.selectedTranscriptId(), withoutMode->id());

    f.model->retryTranscript(HomeFixture::idOf(withMode));
    // The retry runs as a task, so the test waits until the recording has another active version
    // than the one retried.
    ASSERT_TRUE(test::waitUntil([&] { return withMode->audioRecording()->activeTranscription() != withMode; }));
    const auto retried = withMode->audioRecording()->activeTranscription();
    EXPECT_EQ(retried->text(), "retried");
    // The new version is selected in place of the transcript viewed a moment ago.
    EXPECT_EQ(f.appState.selectedTranscriptId(), retried->id());
    // The new version has been saved by now, not left as a pending change in the context.
    EXPECT_FALSE(f.store.context.hasChanges());
}

// A new version is shown where it is listed: a meeting under Meetings, where its page asked for it, so that the user
// stays there; any other in the transcripts library.
TEST(HomeViewModelTest, ARetranscribedMeetingIsShownUnderMeetingsAndAnyOtherInTheLibrary)
{
    for (const bool meeting : {true, false}) {
        SCOPED_TRACE(meeting ? "a meeting" : "a dictation");
        HomeFixture f;
        auto earlier = f.transcript(f.now.addSecs(-10), QStringLiteral("first"));
        // The fixture's own retranscriber never makes a meeting, so this one passes the flag on.
        // It is built over the fixture's saver and navigation, where the results are read.
        Retranscriber retranscriber{{.perform
            =
                [&](std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode) {
                    return homeTestRetranscription(std::move(recording), std::move(mode), &f.store.settings, meeting);
                },
            .runCompletionCommand = {},
            .saver = f.saver,
            .appState = f.appState,
            .navigator = f.navigator}};
        QCoro::Task<std::shared_ptr<Transcript>> working
            = retranscriber.retranscribe(earlier->audioRecording(), nullptr);
        // No mode is given, so this also covers a new version made without one.
        const std::shared_ptr<Transcript> again = test::await(std::move(working));
        ASSERT_TRUE(again);
        ASSERT_EQ(again->isMeeting(), meeting);
        EXPECT_EQ(f.navigator.pendingDestination(),
            std::optional<NavigationItem>(meeting ? NavigationItem::meetings : NavigationItem::transcripts));
        // Exactly one of the two selections is set; the other has to stay empty so that two pages
        // do not both claim the version.
        EXPECT_EQ(f.appState.selectedMeetingId(), meeting ? std::optional(again->id()) : std::nullopt);
        EXPECT_EQ(f.appState.selectedTranscriptId(), meeting ? std::nullopt : std::optional(again->id()));
    }
}

TEST(HomeViewModelTest, DeleteRemovesTheFileOnlyWithStorageOnAndOnlyAfterASavedDeletion)
{
    struct Case {
        const char* name;
        bool storage;
        bool refuse;
        int removed;
        int left;
    };
    for (const Case& c : {Case{"storage off", false, false, 0, 0}, Case{"storage on", true, false, 1, 0},
             Case{"a refused save", true, true, 0, 1}}) {
        SCOPED_TRACE(c.name);
        HomeFixture f;
        f.store.settings.setValue(SettingsKeys::transcriptionStorageEnabled, c.storage);
        auto made = f.transcript(f.now.addSecs(-10));
        // No such file is created: the test looks only at the path handed to the removal callback.
        made->setLocalFilePath(f.store.root.filePath(QStringLiteral("hello.md")));
        f.store.context.save();
        // The trigger makes the database abort every delete of a transcript, so the save of the
        // deletion fails. It is added once the transcript is stored and does not affect inserts.
        if (c.refuse)
            f.store.container.database()->execute(
                QStringLiteral("CREATE TRIGGER refuse_deletes BEFORE DELETE ON Transcript BEGIN SELECT RAISE(ABORT, "
                               "'disk full'); END"));
        f.model->reload();
        f.model->deleteTranscript(HomeFixture::idOf(made));
        // The file may go only after the deletion is saved. Otherwise a refused save would leave a
        // transcript whose file is lost.
        EXPECT_EQ(f.removedFiles.size(), c.removed);
        if (c.removed) {
            EXPECT_EQ(f.removedFiles.first(), f.store.root.filePath(QStringLiteral("hello.md")));
        }
        // After a refused save the transcript is still in the store and its row still in the list,
        // and the failure is reported once.
        EXPECT_EQ(f.store.context.fetchCount(store::FetchDescriptor<Transcript>{}), c.left);
        EXPECT_EQ(f.model->recentRows()->count(), c.left);
        EXPECT_EQ(f.reports.size(), c.refuse ? 1 : 0);
    }
}

TEST(HomeViewModelTest, DownloadAudioCopiesUnderAFreeName)
{
    HomeFixture f;
    auto made = f.transcript(f.now.addSecs(-10));
    const QString id = HomeFixture::idOf(made);
    // The recording has a path but no file yet, so the result is empty without a folder being
    // needed.
    EXPECT_EQ(f.model->downloadAudio(id), "") << "no file on disk: nothing asked";
    // From here the audio exists, but chosenFolder is still unset, which the model sees as a
    // cancelled chooser.
    QFile audio(made->audioRecording()->filePath());
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("RIFF");
    audio.close();
    EXPECT_EQ(f.model->downloadAudio(id), "") << "the chooser was cancelled";
    test::TempDir target;
    f.chosenFolder = target.path();
    // The name comes from the recording. Each further download finds the earlier ones in the
    // folder and takes the next free name.
    EXPECT_EQ(f.model->downloadAudio(id), target.filePath("take.wav"));
    EXPECT_EQ(f.model->downloadAudio(id), target.filePath("take copy.wav"));
    EXPECT_EQ(f.model->downloadAudio(id), target.filePath("take copy 2.wav"));
}

TEST(HomeViewModelTest, RequestsAndRoutes)
{
    HomeFixture f;
    auto notes = f.mode("Notes");
    // The request waits in the navigator until Home appears and is then taken once, so coming back
    // later does not ask for files again.
    f.navigator.requestFileTranscription(); // while Home is not on screen
    QSignalSpy choose(f.model.get(), &HomeViewModel::chooseFilesRequested);
    f.model->appeared();
    ASSERT_EQ(f.model->routes().size(), 1);
    EXPECT_EQ(f.model->routes().first().toMap().value("kind"), "fileTranscription");
    EXPECT_EQ(choose.count(), 1);
    EXPECT_FALSE(f.navigator.isFileTranscriptionPending());

    f.model->editMode(notes->id().toString());
    // An id that belongs to no mode still opens a page, marked as not found, instead of being
    // ignored.
    f.model->editMode(QUuid::createUuid().toString());
    EXPECT_FALSE(f.model->routes().last().toMap().value("modeFound").toBool()) << "Mode Not Found";
    // Returning to the start empties the open pages at once, and the request is used up by it.
    f.navigator.returnToStart(NavigationItem::transcribe);
    EXPECT_TRUE(f.model->routes().isEmpty());
    EXPECT_FALSE(f.navigator.isReturnToStartPending(NavigationItem::transcribe));

    // A second fixture, so that no request or page from the steps above is left when Home appears
    // and goes away.
    HomeFixture fresh;
    fresh.model->appeared();
    fresh.model->createMode();
    fresh.model->disappeared();
    EXPECT_TRUE(fresh.model->routes().isEmpty()) << "Home shows its root when it comes back";
}
