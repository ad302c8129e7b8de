#include "meetings/MeetingsViewModel.h"

#include "FakePlatform.h"
#include "TestSupport.h"
#include "WakeUp.h"
#include "files/MeetingNotesRegenerationService.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "shell/DictationCommands.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "windows/Navigator.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::TempDir;

namespace {

// The orchestrator as the screen sees it: a state, an active mode, a start that records at once and a stop that
// ends only when the test lets it.
class MeetingsFakeOrchestrator : public DictationCommands {
public:
    DictationState current = DictationState::idle;
    std::shared_ptr<TranscriptionMode> mode;
    QStringList calls;
    std::optional<WakeUp> heldStop;

    DictationState state() const override { return current; }
    void startDictation(DictationInitiator initiator) override
    {
        calls << (initiator == DictationInitiator::app ? QStringLiteral("start(app)") : QStringLiteral("start"));
        setState(DictationState::recording);
    }
    QCoro::Task<void> stopDictation(DictationInitiator) override
    {
        calls << QStringLiteral("stop");
        if (heldStop) {
            const WakeUp wake = *heldStop;
            co_await wake;
        }
        setState(DictationState::idle);
    }
    void pauseDictation() override { }
    void resumeDictation() override { }
    void cancelDictation(DictationInitiator) override { }
    void setState(DictationState state)
    {
        current = state;
        emit stateChanged();
    }
};

struct MeetingsFakeIndex {
    QList<int> limits;
    std::function<QList<TranscriptSearchResult>(const QString&)> answer
        = [](const QString&) { return QList<TranscriptSearchResult>(); };
    QHash<QString, WakeUp> held;
    bool fails = false;
};

QCoro::Task<QList<TranscriptSearchResult>> meetingsFakeSearch(MeetingsFakeIndex* index, QString query, int limit)
{
    index->limits.append(limit);
    if (index->held.contains(query)) {
        const WakeUp wake = index->held.take(query);
        co_await wake;
    }
    if (index->fails)
        throw std::runtime_error("the index cannot be opened");
    co_return index->answer(query).mid(0, limit);
}

struct MeetingsRegeneration {
    std::shared_ptr<Transcript> transcript;
    MeetingTypeDefinition type;
    std::optional<QString> scratchNotes;
    WakeUp done;
    bool fails = false;
};

QCoro::Task<QString> meetingsFakeRegeneration(MeetingsRegeneration* call)
{
    const WakeUp done = call->done;
    co_await done;
    if (call->fails)
        throw MeetingNotesRegenerationError::noGeneratedContent();
    co_return QStringLiteral("## Notes");
}

// The screen over a store file, with a fake orchestrator, index and notes service.
struct MeetingsFixture {
    TempDir dir;
    store::ModelContainer container{AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(QStringLiteral("meetings.store")))};
    test::FakePlatform fakes;
    AppState appState;
    Navigator navigator;
    ToastManager toasts;
    MeetingsFakeOrchestrator orchestrator;
    MeetingsFakeIndex index;
    QList<std::shared_ptr<MeetingsRegeneration>> regenerations;
    bool meetingModeFails = false;
    std::shared_ptr<TranscriptionMode> chosenMode;
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(15, 45), Qt::UTC);
    TranscriptDateTexts texts{"en_US", "UTC"};
    std::unique_ptr<MeetingsViewModel> model;

    store::ModelContext& context() { return container.mainContext(); }

    MeetingsViewModel& make()
    {
        model = std::make_unique<MeetingsViewModel>(MeetingsViewDependencies{
            .container = container,
            .appState = appState,
            .navigator = navigator,
            .settings = fakes.settings,
            .toasts = toasts,
            .dictation = orchestrator,
            .activeMode = [this] { return orchestrator.mode; },
            .chooseMode =
                [this](std::shared_ptr<TranscriptionMode> mode) {
                    chosenMode = mode;
                    orchestrator.mode = std::move(mode);
                },
            .meetingMode =
                [this] {
                    if (meetingModeFails)
                        throw std::runtime_error("the store refused the mode");
                    return TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, context());
                },
            .regenerateNotes =
                [this](std::shared_ptr<Transcript> transcript, MeetingTypeDefinition type,
                    std::optional<QString> scratch) {
                    auto call = std::make_shared<MeetingsRegeneration>();
                    call->transcript = std::move(transcript);
                    call->type = std::move(type);
                    call->scratchNotes = std::move(scratch);
                    regenerations.append(call);
                    return meetingsFakeRegeneration(call.get());
                },
            .search = [this](QString query, TranscriptFTSScope,
                          int limit) { return meetingsFakeSearch(&index, std::move(query), limit); },
            .clock = [this] { return now; },
            .dateTexts = &texts,
        });
        return *model;
    }

    // A transcript `minutesAgo` before now; a meeting when it has speaker segments and is completed.
    std::shared_ptr<Transcript> transcript(
        int minutesAgo, bool meeting, const QString& text = {}, const std::optional<QString>& typeId = std::nullopt)
    {
        auto t = std::make_shared<Transcript>();
        t->setText(text.isEmpty() ? QStringLiteral("Transcript %1").arg(minutesAgo) : text);
        t->setCreatedAt(now.addSecs(-60LL * minutesAgo));
        t->setStatus(TranscriptionStatus::completed);
        context().insert(t);
        if (meeting) {
            auto speaker = std::make_shared<Speaker>();
            speaker->setSpeakerId(1);
            speaker->setDisplayName(QStringLiteral("Speaker 1"));
            speaker->setTranscript(t);
            auto segment = std::make_shared<SpeakerSegment>();
            segment->setText(t->text());
            segment->setSpeaker(speaker);
            segment->setTranscript(t);
        }
        if (typeId)
            t->setMeetingTypeID(typeId);
        return t;
    }
    // `count` transcripts a minute apart, newest first; every `meetingEvery`-th one a meeting.
    QList<std::shared_ptr<Transcript>> transcripts(int count, int meetingEvery)
    {
        QList<std::shared_ptr<Transcript>> made;
        for (int i = 0; i < count; ++i)
            made << transcript(i, i % meetingEvery == 0);
        context().save();
        return made;
    }
    QList<QUuid> ids(const QList<std::shared_ptr<Transcript>>& list) const
    {
        QList<QUuid> out;
        for (const auto& t : list)
            out << t->id();
        return out;
    }
    bool countResolved()
    {
        return test::waitUntil([&] { return model->hasResolvedMeetingTranscriptCount(); });
    }
};

TranscriptSearchResult meetingsHit(const QUuid& id)
{
    TranscriptSearchResult hit;
    hit.transcriptId = id;
    hit.chunkText = QStringLiteral("chunk");
    return hit;
}

} // namespace

// Pages read meetings two hundred at a time until fifty are in: the last chunk is taken whole, a short chunk
// ends the paging, and no meeting comes twice.
TEST(MeetingsViewModelTest, PagesMeetingsInChunksUntilFiftyAreLoaded)
{
    struct Case {
        const char* name;
        int transcripts;
        int meetingEvery;
        int firstPage;
        bool footerAfterFirst;
    };
    const Case cases[] = {
        {"450 transcripts, 30 meetings", 450, 15, 30, false},
        {"500 meetings", 500, 1, 200, true},
        {"no transcripts", 0, 1, 0, false},
        {"exactly 200 meetings", 200, 1, 200, true},
    };
    for (const Case& c : cases) {
        MeetingsFixture f;
        const auto all = f.transcripts(c.transcripts, c.meetingEvery);
        MeetingsViewModel& model = f.make();
        EXPECT_TRUE(model.showsInitialLoading()) << c.name;
        model.handleAppear();
        EXPECT_EQ(model.loadedMeetings().size(), c.firstPage) << c.name;
        EXPECT_EQ(model.canLoadMoreMeetings(), c.footerAfterFirst) << c.name;
        while (model.canLoadMoreMeetings()) {
            model.loadMoreMeetingsIfNeeded();
            ASSERT_TRUE(test::waitUntil([&] { return !model.isLoadingMore(); })) << c.name;
        }
        QList<QUuid> meetings;
        for (const auto& t : all) {
            if (t->isMeeting())
                meetings << t->id();
        }
        EXPECT_EQ(f.ids(model.loadedMeetings()), meetings) << c.name << ": every meeting once, newest first";
        ASSERT_TRUE(f.countResolved()) << c.name;
        EXPECT_EQ(model.totalMeetingTranscriptCount(), meetings.size()) << c.name;
        EXPECT_EQ(model.isEmpty(), meetings.isEmpty()) << c.name;
    }
}

// What is not a meeting (no speaker segment, not completed, an older version) is never listed, counted or
// found; the subtitle counts what is.
TEST(MeetingsViewModelTest, ListsCountsAndFindsOnlyActiveCompletedTranscriptsWithSpeakers)
{
    MeetingsFixture f;
    const auto meeting = f.transcript(1, true, QStringLiteral("Budget review with the team"));
    const auto plain = f.transcript(2, false, QStringLiteral("Budget notes to self"));
    const auto older = f.transcript(3, true, QStringLiteral("Budget review, first take"));
    older->setIsActive(false);
    const auto pending = f.transcript(4, true, QStringLiteral("Budget review still transcribing"));
    pending->setStatus(TranscriptionStatus::processing);
    f.context().save();
    MeetingsViewModel& model = f.make();
    model.handleAppear();
    EXPECT_EQ(f.ids(model.loadedMeetings()), QList<QUuid>{meeting->id()});
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("1 meeting")) << "the loaded number until the count is in";
    ASSERT_TRUE(f.countResolved());
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("1 meeting"));

    f.index.answer = [&](const QString&) {
        return QList<TranscriptSearchResult>{
            meetingsHit(plain->id()), meetingsHit(older->id()), meetingsHit(pending->id()), meetingsHit(meeting->id())};
    };
    model.setSearchText(QStringLiteral("budget"));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isSearching(); }));
    EXPECT_EQ(f.ids(model.displayedMeetings()), QList<QUuid>{meeting->id()});
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("1 result"));
}

// With no transcripts: the loading state, then the empty state and a count of 0.
TEST(MeetingsViewModelTest, AnEmptyStoreShowsLoadingThenTheEmptyState)
{
    MeetingsFixture f;
    MeetingsViewModel& model = f.make();
    EXPECT_TRUE(model.showsInitialLoading());
    EXPECT_FALSE(model.isEmpty());
    model.handleAppear();
    EXPECT_FALSE(model.showsInitialLoading());
    EXPECT_TRUE(model.isEmpty());
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("No meetings yet"));
    EXPECT_EQ(model.emptyDescription(), QStringLiteral("Completed transcripts with speaker turns will appear here."));
    ASSERT_TRUE(f.countResolved());
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("0 meetings"));
}

// The type filter works in memory: General takes the untyped meetings and those of a type that no longer
// exists; a filter whose type was deleted is no filter; a search while a type is selected keeps its matches of
// that type, in date order.
TEST(MeetingsViewModelTest, TheTypeFilterTakesUntypedAndUnknownTypesAsGeneral)
{
    MeetingsFixture f;
    const auto untyped = f.transcript(10, true, QStringLiteral("Weekly sync"));
    const auto unknown = f.transcript(20, true, QStringLiteral("Old kind"), QStringLiteral("gone-type"));
    const auto standup = f.transcript(5, true, QStringLiteral("Standup"), QStringLiteral("standup"));
    const auto general = f.transcript(30, true, QStringLiteral("General one"), QStringLiteral("general"));
    f.context().save();
    MeetingsViewModel& model = f.make();
    model.handleAppear();
    ASSERT_EQ(model.loadedMeetings().size(), 4);

    model.selectMeetingType(QStringLiteral("general"));
    EXPECT_EQ(f.ids(model.displayedMeetings()), (QList<QUuid>{untyped->id(), unknown->id(), general->id()}));
    EXPECT_FALSE(model.canLoadMoreMeetings());
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("3 meetings"));
    EXPECT_EQ(model.filterAccessibleName(), QStringLiteral("Filter meetings by type: General"));
    EXPECT_EQ(model.assistantLaunchScope().value(QStringLiteral("kind")).toString(), QStringLiteral("meetingType"));

    model.selectMeetingType(QStringLiteral("standup"));
    EXPECT_EQ(f.ids(model.displayedMeetings()), QList<QUuid>{standup->id()});
    f.index.answer = [&](const QString&) {
        return QList<TranscriptSearchResult>{
            meetingsHit(general->id()), meetingsHit(standup->id()), meetingsHit(untyped->id())};
    };
    model.setSearchText(QStringLiteral("sync"));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isSearching(); }));
    EXPECT_EQ(f.ids(model.displayedMeetings()), QList<QUuid>{standup->id()});
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("1 result"));
    model.selectMeetingType(QStringLiteral("general"));
    EXPECT_EQ(f.ids(model.displayedMeetings()), (QList<QUuid>{untyped->id(), general->id()}))
        << "in date order, not rank order";

    // The user's list loses the standup type: a filter on it is none.
    model.selectMeetingType(QStringLiteral("standup"));
    model.setSearchText(QString());
    QList<MeetingTypeDefinition> types = f.fakes.settings.value(SettingsKeys::meetingTypes);
    types.removeIf([](const MeetingTypeDefinition& t) { return t.id == u"standup"; });
    f.fakes.settings.setValue(SettingsKeys::meetingTypes, types);
    EXPECT_EQ(model.selectedMeetingTypeIdText(), QString());
    EXPECT_EQ(model.displayedMeetings().size(), 4);
    EXPECT_EQ(model.filterAccessibleName(), QStringLiteral("Filter meetings by type"));
    EXPECT_EQ(model.resolvedMeetingType(*standup).id, QStringLiteral("general"));
}

// A search asks for at least as many distinct transcripts as there are (never fewer than 200), again with a
// larger limit while chunk-rich meetings fill the hits; a newer keystroke supersedes an older search; a failure
// shows no results; clearing the text reloads the first page.
TEST(MeetingsViewModelTest, SearchFindsDistinctMeetingsAndTheLatestTextWins)
{
    MeetingsFixture f;
    const auto all = f.transcripts(240, 1);
    MeetingsViewModel& model = f.make();
    model.handleAppear();
    // The newest meeting has 300 matching chunks; every other meeting one.
    f.index.answer = [&](const QString& query) {
        QList<TranscriptSearchResult> hits;
        if (query != u"plan")
            return hits;
        for (int i = 0; i < 300; ++i)
            hits << meetingsHit(all.first()->id());
        for (const auto& t : all)
            hits << meetingsHit(t->id());
        return hits;
    };
    WakeUp slow;
    f.index.held.insert(QStringLiteral("pla"), slow);
    model.setSearchText(QStringLiteral("pla"));
    EXPECT_TRUE(model.isSearching());
    model.setSearchText(QStringLiteral("plan"));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isSearching(); }));
    slow.fire();
    test::handlePostedEvents();
    EXPECT_EQ(model.displayedMeetings().size(), 240) << "the superseded search wrote nothing";
    EXPECT_EQ(f.index.limits.first(), 240);
    EXPECT_GT(f.index.limits.last(), 240) << "asked again while chunks of one meeting filled the hits";

    f.index.fails = true;
    model.setSearchText(QStringLiteral("plans"));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isSearching(); }));
    EXPECT_TRUE(model.displayedMeetings().isEmpty());
    EXPECT_EQ(model.emptyTitle(), QStringLiteral("No matching meetings"));

    model.setSearchText(QStringLiteral("  "));
    EXPECT_FALSE(model.isSearching());
    EXPECT_EQ(model.loadedMeetings().size(), 200);
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("200 meetings"));
    ASSERT_TRUE(f.countResolved());
    EXPECT_EQ(model.meetingCountText(), QStringLiteral("240 meetings"));

    MeetingsFixture few;
    few.transcripts(3, 1);
    few.make().handleAppear();
    few.model->setSearchText(QStringLiteral("x"));
    ASSERT_TRUE(test::waitUntil([&] { return !few.model->isSearching(); }));
    EXPECT_EQ(few.index.limits, QList<int>{200}) << "never fewer than 200 hits asked";
}

// A saved change to any transcript reloads the first page, or runs the search again; a save while the screen
// is not shown waits for its next showing.
TEST(MeetingsViewModelTest, StoreSavesReloadTheListOrTheSearch)
{
    MeetingsFixture f;
    const auto first = f.transcript(5, true, QStringLiteral("Kickoff"));
    f.context().save();
    MeetingsViewModel& model = f.make();
    model.handleAppear();
    ASSERT_EQ(model.loadedMeetings().size(), 1);

    const auto second = f.transcript(1, true, QStringLiteral("Review"));
    f.context().save();
    EXPECT_EQ(model.loadedMeetings().size(), 1) << "read once the saves have gone quiet";
    ASSERT_TRUE(test::waitUntil([&] { return model.loadedMeetings().size() == 2; }));
    EXPECT_EQ(f.ids(model.loadedMeetings()), (QList<QUuid>{second->id(), first->id()}));

    f.index.answer = [&](const QString&) { return QList<TranscriptSearchResult>{meetingsHit(first->id())}; };
    model.setSearchText(QStringLiteral("kick"));
    ASSERT_TRUE(test::waitUntil([&] { return !model.isSearching(); }));
    const int searches = int(f.index.limits.size());
    first->setName(QStringLiteral("Kickoff, renamed"));
    f.context().save();
    ASSERT_TRUE(test::waitUntil([&] { return f.index.limits.size() == searches + 1; })) << "the search ran again";
    ASSERT_TRUE(test::waitUntil([&] { return !model.isSearching(); }));

    model.setSearchText(QString());
    model.handleDisappear();
    const auto third = f.transcript(0, true, QStringLiteral("Retro"));
    f.context().save();
    EXPECT_EQ(model.loadedMeetings().size(), 2) << "nothing read while not shown";
    model.handleAppear();
    EXPECT_EQ(model.loadedMeetings().size(), 3);
    EXPECT_EQ(model.loadedMeetings().first()->id(), third->id());

    // A page over the list: saves are read when the list shows again, once.
    model.openMeetingRow(third->id().toString(QUuid::WithoutBraces));
    ASSERT_EQ(model.routeMaps().size(), 1);
    // A minute newer than the third, so that it comes first whatever order ties take.
    const auto fourth = f.transcript(-1, true, QStringLiteral("Planning"));
    f.context().save();
    fourth->setName(QStringLiteral("Planning, renamed"));
    f.context().save();
    EXPECT_EQ(model.loadedMeetings().size(), 3) << "nothing read while a page covers the list";
    QSignalSpy reloaded(&model, &MeetingsViewModel::listChanged);
    model.keepRoutes(0);
    EXPECT_EQ(model.loadedMeetings().size(), 4);
    EXPECT_EQ(model.loadedMeetings().first()->id(), fourth->id());
    EXPECT_EQ(reloaded.count(), 1);
    const auto fifth = f.transcript(-2, true, QStringLiteral("Demo"));
    f.context().save();
    EXPECT_TRUE(test::waitUntil([&] { return model.loadedMeetings().size() == 5; })) << "read while it shows";
}

namespace {

// The titles of the rows the list view shows, in order.
QStringList meetingsRowTitles(const MeetingsViewModel& model)
{
    QStringList titles;
    for (const TranscriptsLibraryRows::Entry& entry : model.rowModel()->entries())
        titles << entry.row.value(QStringLiteral("title")).toString();
    return titles;
}

// What the screen tells of a save: its list's signal, and the rows' resets.
struct MeetingsSaveSignals {
    QSignalSpy list;
    QSignalSpy resets;
    explicit MeetingsSaveSignals(MeetingsViewModel& model)
        : list(&model, &MeetingsViewModel::listChanged)
        , resets(model.rowModel(), &QAbstractItemModel::modelReset)
    {
    }
    int count() const { return int(list.count() + resets.count()); }
};

} // namespace

// A burst of saves while the list shows is read once, after the burst: the signals of ten renames are those of
// one, and every rename shows.
TEST(MeetingsViewModelTest, ABurstOfSavesIsReadOnce)
{
    MeetingsFixture f;
    // 300 meetings among 600: the first page is one chunk of 200, more to come.
    const auto all = f.transcripts(600, 2);
    MeetingsViewModel& model = f.make();
    model.handleAppear();
    ASSERT_TRUE(f.countResolved());
    ASSERT_TRUE(model.canLoadMoreMeetings());

    MeetingsSaveSignals one(model);
    all[0]->setName(QStringLiteral("Renamed 0"));
    f.context().save();
    ASSERT_TRUE(test::waitUntil([&] {
        return meetingsRowTitles(model).value(0) == u"Renamed 0" && model.hasResolvedMeetingTranscriptCount();
    }));
    const int signalsOfOne = one.count();
    ASSERT_GT(signalsOfOne, 0);

    MeetingsSaveSignals burst(model);
    for (int i = 1; i <= 10; ++i) {
        all[2 * i]->setName(QStringLiteral("Renamed %1").arg(i));
        f.context().save();
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return meetingsRowTitles(model).value(10) == u"Renamed 10" && model.hasResolvedMeetingTranscriptCount();
    }));
    EXPECT_EQ(burst.count(), signalsOfOne) << "one reading of the list for the whole burst";
    const QStringList titles = meetingsRowTitles(model);
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(titles.value(i), QStringLiteral("Renamed %1").arg(i));
}

// Saves that cannot change the list (transcripts that are not meetings and were not, a shown meeting's file
// path that no row shows, through the store's background connection as the start's file pass writes it) leave
// the list as it was: no signal, no reset. Leaving the screen and coming back reads what was heard at once.
TEST(MeetingsViewModelTest, SavesThatCannotChangeTheListReadNothing)
{
    struct Case {
        const char* name;
        int transcripts;
        int meetingEvery;
    };
    // Paged (more meetings to come) and whole (every meeting loaded).
    for (const Case c : {Case{"paged", 600, 2}, Case{"whole", 60, 3}}) {
        MeetingsFixture f;
        const auto all = f.transcripts(c.transcripts, c.meetingEvery);
        MeetingsViewModel& model = f.make();
        model.handleAppear();
        ASSERT_TRUE(f.countResolved()) << c.name;
        const QList<QUuid> shown = f.ids(model.loadedMeetings());
        const QStringList titles = meetingsRowTitles(model);
        MeetingsSaveSignals heard(model);

        // Non-meetings: one among the shown meetings, the oldest, and a new one.
        all[1]->setName(QStringLiteral("A note"));
        all.last()->setName(QStringLiteral("An old note"));
        f.transcript(-5, false, QStringLiteral("A new note"));
        f.context().save();
        all[5]->setStatus(TranscriptionStatus::failed);
        f.context().save();
        // The file path of shown meetings and of others, written elsewhere.
        store::BackgroundModelContext background{f.container};
        QList<store::PersistentIdentifier> written;
        for (int i = 0; i < 20; ++i)
            written << all[i]->persistentModelID() << all[all.size() - 1 - i]->persistentModelID();
        test::await(background.performWork([written](store::ModelContext& context) {
            for (const store::PersistentIdentifier& id : written)
                context.model<Transcript>(id)->setLocalFilePath(QStringLiteral("/tmp/%1.md").arg(id.primaryKey));
            context.save();
        }));
        ASSERT_TRUE(test::waitUntil([&] { return all[0]->localFilePath().has_value(); })) << c.name;

        model.handleDisappear();
        model.handleAppear();
        EXPECT_EQ(heard.count(), 0) << c.name;
        EXPECT_EQ(f.ids(model.loadedMeetings()), shown) << c.name;
        EXPECT_EQ(meetingsRowTitles(model), titles) << c.name;
    }
}

// Every change to what the list shows is on screen once read: a meeting added, renamed, deleted, turned into a
// transcript that is no meeting, a transcript become one, and beyond the loaded pages the count.
TEST(MeetingsViewModelTest, EachChangeToAMeetingShows)
{
    struct Case {
        const char* name;
        std::function<void(MeetingsFixture&, const QList<std::shared_ptr<Transcript>>&)> change;
        QStringList firstTitles;
        int count;
    };
    // 600 transcripts a minute apart, the even ones meetings: "Transcript 0", "Transcript 2", ...
    const auto titlesFrom = [](QList<int> minutes) {
        QStringList titles;
        for (int m : minutes)
            titles << QStringLiteral("Transcript %1").arg(m);
        return titles;
    };
    const Case cases[] = {
        {"added", [](MeetingsFixture& f, const auto&) { f.transcript(-1, true, QStringLiteral("Standup")); },
            QStringList{QStringLiteral("Standup")} + titlesFrom({0, 2}), 301},
        {"renamed", [](MeetingsFixture&, const auto& all) { all[2]->setName(QStringLiteral("Budget")); },
            titlesFrom({0}) + QStringList{QStringLiteral("Budget")} + titlesFrom({4}), 300},
        {"deleted", [](MeetingsFixture& f, const auto& all) { f.context().remove(all[2]); }, titlesFrom({0, 4, 6}),
            299},
        {"no longer a meeting", [](MeetingsFixture&, const auto& all) { all[0]->setIsActive(false); },
            titlesFrom({2, 4, 6}), 299},
        {"become a meeting",
            [](MeetingsFixture& f, const auto&) {
                // Speaker turns before it is completed: no meeting yet.
                auto meeting = f.transcript(1, true, QStringLiteral("Meeting 1"));
                meeting->setStatus(TranscriptionStatus::pending);
                f.context().save();
                meeting->setStatus(TranscriptionStatus::completed);
            },
            QStringList{QStringLiteral("Transcript 0"), QStringLiteral("Meeting 1"), QStringLiteral("Transcript 2")},
            301},
        {"beyond the pages", [](MeetingsFixture&, const auto& all) { all[598]->setIsActive(false); },
            titlesFrom({0, 2, 4}), 299},
    };
    for (const Case& c : cases) {
        MeetingsFixture f;
        const auto all = f.transcripts(600, 2);
        MeetingsViewModel& model = f.make();
        model.handleAppear();
        ASSERT_TRUE(f.countResolved()) << c.name;
        c.change(f, all);
        f.context().save();
        const QString subtitle = QStringLiteral("%1 meetings").arg(c.count);
        EXPECT_TRUE(test::waitUntil([&] {
            return meetingsRowTitles(model).mid(0, 3) == c.firstTitles && model.meetingCountText() == subtitle;
        })) << c.name
            << ": " << meetingsRowTitles(model).mid(0, 3).join(u", ").toStdString() << "; "
            << model.meetingCountText().toStdString();
    }
}

// Other screens select a meeting through AppState; the screen opens it (once), and a click on the selected
// sidebar entry takes the screen back to its list.
TEST(MeetingsViewModelTest, OpensMeetingsOthersSelectAndReturnsToTheList)
{
    MeetingsFixture f;
    const auto meeting = f.transcript(5, true);
    const auto other = f.transcript(6, true);
    f.context().save();
    MeetingsViewModel& model = f.make();
    f.appState.setSelectedMeetingId(meeting->id());
    model.handleAppear();
    ASSERT_EQ(model.navigationPath().size(), 1);
    EXPECT_EQ(model.navigationPath().first().id, meeting->id());
    EXPECT_EQ(f.appState.selectedMeetingId(), std::nullopt);

    f.appState.setSelectedMeetingId(meeting->id());
    EXPECT_EQ(model.navigationPath().size(), 1) << "the page on top is not pushed twice";
    EXPECT_EQ(f.appState.selectedMeetingId(), std::nullopt);

    model.openSettings();
    f.appState.setSelectedMeetingId(other->id());
    ASSERT_EQ(model.navigationPath().size(), 1) << "the stack is replaced by the meeting's page";
    EXPECT_EQ(model.navigationPath().first().id, other->id());
    EXPECT_TRUE(model.routeMaps().first().toMap().value(QStringLiteral("found")).toBool());

    model.openMeetingRow(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(model.routeMaps().last().toMap().value(QStringLiteral("found")).toBool()) << "Meeting Not Found";

    f.navigator.returnToStart(NavigationItem::meetings);
    EXPECT_TRUE(model.navigationPath().isEmpty());

    // The assistant's routes go when the AI chat setting changes; the others stay in order.
    model.openMeetingRow(meeting->id().toString(QUuid::WithoutBraces));
    model.openAssistant();
    model.openSettings();
    f.fakes.settings.setValue(SettingsKeys::aiChatFeatureEnabled, false);
    ASSERT_EQ(model.navigationPath().size(), 2);
    EXPECT_EQ(model.navigationPath().at(1).kind, MeetingsViewModel::Route::Kind::settings);
    model.keepRoutes(1);
    EXPECT_EQ(model.navigationPath().size(), 1);
    model.popRoute();
    model.popRoute();
    EXPECT_TRUE(model.navigationPath().isEmpty());
}

// The Start/Stop button's title and enabled state over the orchestrator's states and modes.
TEST(MeetingsViewModelTest, TheRecordingButtonFollowsTheOrchestrator)
{
    MeetingsFixture f;
    MeetingsViewModel& model = f.make();
    const auto meeting = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::meeting, f.context());
    const auto dictation = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::dictation, f.context());
    auto custom = std::make_shared<TranscriptionMode>();
    custom->setName(QStringLiteral("My Podcast Mode"));
    struct Case {
        DictationState state;
        std::shared_ptr<TranscriptionMode> mode;
        const char* title;
        bool enabled;
    };
    const Case cases[] = {
        {DictationState::idle, nullptr, "Start Recording", true},
        {DictationState::error, dictation, "Start Recording", true},
        {DictationState::recording, meeting, "Stop Recording", true},
        {DictationState::paused, meeting, "Stop Recording", true},
        {DictationState::recording, dictation, "Start Recording", true},
        {DictationState::paused, custom, "Start Recording", true},
        {DictationState::recording, nullptr, "Start Recording", false},
        {DictationState::transcribing, meeting, "Start Recording", false},
        {DictationState::postProcessing, dictation, "Start Recording", false},
    };
    for (const Case& c : cases) {
        f.orchestrator.mode = c.mode;
        f.orchestrator.setState(c.state);
        EXPECT_EQ(model.recordingButtonTitle(), QLatin1String(c.title)) << c.state.rawValue().toStdString();
        EXPECT_EQ(model.canToggleMeetingRecording(), c.enabled) << c.state.rawValue().toStdString();
    }
}

// Start makes the system meeting mode the user's choice and starts a dictation of the application; while
// another mode records a press only says so; a stop is awaited, and presses meanwhile do nothing; a mode that
// cannot be had ends in the error toast.
TEST(MeetingsViewModelTest, StartAndStopDriveTheOrchestrator)
{
    MeetingsFixture f;
    MeetingsViewModel& model = f.make();
    model.toggleMeetingRecording();
    ASSERT_TRUE(f.chosenMode);
    EXPECT_EQ(TranscriptionMode::systemModeDescriptor(f.chosenMode->name()), SystemModeDescriptor::meeting);
    EXPECT_EQ(f.orchestrator.calls, QStringList{QStringLiteral("start(app)")});
    EXPECT_EQ(model.recordingButtonTitle(), QStringLiteral("Stop Recording"));

    WakeUp stop;
    f.orchestrator.heldStop = stop;
    model.toggleMeetingRecording();
    EXPECT_TRUE(model.isStoppingMeetingRecording());
    EXPECT_FALSE(model.canToggleMeetingRecording());
    model.toggleMeetingRecording();
    model.stopMeetingRecording();
    EXPECT_EQ(f.orchestrator.calls, (QStringList{QStringLiteral("start(app)"), QStringLiteral("stop")}))
        << "one stop for three presses";
    stop.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isStoppingMeetingRecording(); }));
    EXPECT_EQ(model.recordingButtonTitle(), QStringLiteral("Start Recording"));

    f.orchestrator.mode = TranscriptionMode::findOrCreateSystemMode(SystemModeDescriptor::dictation, f.context());
    f.orchestrator.setState(DictationState::recording);
    model.toggleMeetingRecording();
    EXPECT_EQ(f.toasts.message(), QStringLiteral("Stop the current recording to start a meeting recording."));
    EXPECT_EQ(f.toasts.typeName(), QStringLiteral("info"));
    EXPECT_EQ(f.orchestrator.calls.size(), 2);

    f.orchestrator.setState(DictationState::idle);
    f.meetingModeFails = true;
    model.toggleMeetingRecording();
    EXPECT_EQ(f.toasts.message(), QStringLiteral("Failed to start meeting recording."));
    EXPECT_EQ(f.toasts.typeName(), QStringLiteral("error"));
    EXPECT_FALSE(model.isStartingMeetingRecording());
    EXPECT_EQ(f.orchestrator.calls.size(), 2);
}

// The row's type menu lists the types by name with the current one marked and disabled; a choice regenerates
// once per meeting at a time with the meeting's scratch notes, and ends in the success or the error toast.
TEST(MeetingsViewModelTest, TheTypeMenuRegeneratesOneMeetingAtATime)
{
    MeetingsFixture f;
    const auto meeting = f.transcript(5, true);
    meeting->setMeetingScratchNotes(QStringLiteral("ask about the budget"));
    const auto other = f.transcript(6, true, {}, QStringLiteral("interview"));
    f.context().save();
    MeetingsViewModel& model = f.make();
    model.handleAppear();
    const QString id = meeting->id().toString(QUuid::WithoutBraces);

    const QVariantList menu = model.typeMenu(id);
    QStringList names;
    QStringList current;
    for (const QVariant& entry : menu) {
        const QVariantMap map = entry.toMap();
        names << map.value(QStringLiteral("name")).toString();
        if (map.value(QStringLiteral("isCurrent")).toBool()) {
            current << map.value(QStringLiteral("id")).toString();
            EXPECT_FALSE(map.value(QStringLiteral("enabled")).toBool());
        }
    }
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0; });
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(current, QStringList{QStringLiteral("general")}) << "an untyped meeting is General";
    EXPECT_EQ(model.rows().first().toMap().value(QStringLiteral("typeName")).toString(), QStringLiteral("General"));

    model.regenerateNotes(id, QStringLiteral("planning"));
    model.regenerateNotes(id, QStringLiteral("standup"));
    model.regenerateNotes(other->id().toString(QUuid::WithoutBraces), QStringLiteral("planning"));
    ASSERT_EQ(f.regenerations.size(), 2) << "one per meeting at a time; another meeting may run meanwhile";
    EXPECT_EQ(f.regenerations.at(0)->type.id, QStringLiteral("planning"));
    EXPECT_EQ(f.regenerations.at(0)->scratchNotes, QStringLiteral("ask about the budget"));
    EXPECT_TRUE(model.isRegenerating(id));
    for (const QVariant& entry : model.typeMenu(id))
        EXPECT_FALSE(entry.toMap().value(QStringLiteral("enabled")).toBool());

    f.regenerations.at(0)->done.fire();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isRegenerating(id); }));
    EXPECT_EQ(f.toasts.message(), QStringLiteral("Meeting notes regenerated"));
    EXPECT_EQ(f.toasts.typeName(), QStringLiteral("success"));

    f.regenerations.at(1)->fails = true;
    f.regenerations.at(1)->done.fire();
    ASSERT_TRUE(test::waitUntil([&] { return model.regeneratingMeetingTranscriptIDs().isEmpty(); }));
    EXPECT_EQ(f.toasts.message(), QStringLiteral("Meeting note generation returned no content"));
    EXPECT_EQ(f.toasts.typeName(), QStringLiteral("error"));

    model.regenerateNotes(id, QStringLiteral("standup"));
    EXPECT_EQ(f.regenerations.size(), 3) << "a finished regeneration lets the next one start";
    f.regenerations.at(2)->done.fire();
    ASSERT_TRUE(test::waitUntil([&] { return model.regeneratingMeetingTranscriptIDs().isEmpty(); }));
}

// A row's title: the name, else the text on one line cut at a word with "…" within 80 characters, else
// "Untitled Meeting".
TEST(MeetingsViewModelTest, RowTitles)
{
    MeetingsFixture f;
    const auto named = f.transcript(1, true, QStringLiteral("text"));
    named->setName(QStringLiteral("  Design review  "));
    EXPECT_EQ(MeetingsViewModel::meetingTitle(*named), QStringLiteral("Design review"));
    const auto unnamed = f.transcript(2, true, QStringLiteral("First line\nsecond line ") + QString(100, u'x'));
    EXPECT_EQ(MeetingsViewModel::meetingTitle(*unnamed), QStringLiteral("First line second line…"));
    // Cut after a whole sentence, the title is that sentence, without an ellipsis after its full stop.
    const auto sentence = f.transcript(4, true,
        QStringLiteral(
            "Good morning everyone, I want to talk about the budget for the new project. Thanks for joining."));
    EXPECT_EQ(MeetingsViewModel::meetingTitle(*sentence),
        QStringLiteral("Good morning everyone, I want to talk about the budget for the new project."));
    const auto blank = f.transcript(3, true, QStringLiteral("x"));
    blank->setText(QStringLiteral("  "));
    EXPECT_EQ(MeetingsViewModel::meetingTitle(*blank), QStringLiteral("Untitled Meeting"));
}
