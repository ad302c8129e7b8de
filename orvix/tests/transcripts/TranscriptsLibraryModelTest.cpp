/*
 * Drives the transcripts library and its open page through their public calls and checks what they
 * would show. A library test builds a LibraryFixture over a store file in a temporary folder,
 * fills it, calls make() for the model and then usually handleAppear(), which loads the first page
 * and serves waiting requests. From there it changes the search text, mode, store or clock and
 * reads the model back. The full-text index is a scripted coroutine, delays run on a scheduler
 * moved by hand and the date is a field, so outcomes do not hang on the machine's time. Searches
 * and further pages finish through the event loop, hence the waits before their results are read.
 */
#include "transcripts/TranscriptsLibraryModel.h"

#include "AudioPlayer.h"
#include "FakePlatform.h"
#include "LanguageModelOffers.h"
#include "TestSupport.h"
#include "WakeUp.h"
#include "dictation/DelayScheduler.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "modes/TranscriptionMode.h"
#include "notifications/ToastManager.h"
#include "routing/LLMRoutingRecords.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcription/TranscriptAutoDeleteService.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDisplayModePreference.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/WaveformPlaybackModel.h"
#include "windows/Navigator.h"

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::TempDir;

namespace {

// What the fake full-text index was asked and answers: hits in rank order, one per chunk, cut at the limit.
struct LibraryFakeIndex {
    // One request as it reached the index. It is logged before any holding or failing, so a search
    // that is later cancelled or that throws still counts in `calls`.
    struct Call {
        QString query;
        TranscriptFTSScope scope;
        int limit = 0;
    };
    QList<Call> calls;
    // Decides the hits from the query and scope alone. The limit is applied afterwards by the
    // search coroutine, so an answer may return more than was asked for. Left as it is, a search
    // finds nothing.
    std::function<QList<TranscriptSearchResult>(const QString&, const TranscriptFTSScope&)> answer
        = [](const QString&, const TranscriptFTSScope&) { return QList<TranscriptSearchResult>(); };
    // A query held here answers only once the test fires its wake-up.
    QHash<QString, WakeUp> held;
    // Makes a search throw in place of answering. It is read after a held query wakes, so it can
    // also be set while one is waiting.
    bool fails = false;
};

// Stands in for the index. The query and scope are taken by value because the coroutine may be
// suspended long after its caller's arguments are gone; the index itself is a plain pointer and
// must outlive the suspended search.
QCoro::Task<QList<TranscriptSearchResult>> libraryFakeIndexSearch(
    LibraryFakeIndex* index, QString query, TranscriptFTSScope scope, int limit)
{
    // Recorded ahead of the wait, so a test can count the call while its answer is still held
    // back.
    index->calls.append({query, scope, limit});
    if (index->held.contains(query)) {
        // Taking the wake-up out of the hash makes a hold good for one search: the same words
        // searched again are answered at once. The copy the test kept wakes this one, so the two
        // share their state.
        const WakeUp wake = index->held.take(query);
        co_await wake;
    }
    if (index->fails)
        throw std::runtime_error("the index cannot be opened");
    // Cuts as the real limit would. With 150 chunks of one transcript ranked before 4 others, a
    // limit of 100 leaves hits of that one transcript alone, while 200 lets all 154 through.
    co_return index->answer(query, scope).mid(0, limit);
}

// Fills just the two fields these tests rely on: which transcript matched, and the chunk text that
// can serve as its search context.
TranscriptSearchResult libraryHit(const QUuid& id, const QString& chunk)
{
    TranscriptSearchResult hit;
    hit.transcriptId = id;
    hit.chunkText = chunk;
    return hit;
}

// The library over a store file, with every collaborator a test can look into.
struct LibraryFixture {
    // Declared first and so destroyed last: the folder is still there while the container over its
    // store file is closed.
    TempDir dir;
    store::ModelContainer container{AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(QStringLiteral("library.store")))};
    test::FakePlatform fakes;
    AppState appState;
    Navigator navigator;
    ManualDelayScheduler scheduler;
    ToastManager toasts;
    QStringList reportedErrors;
    // Keeps the titles of reported errors and drops the second text.
    ErrorChannel errors{[this](const QString& title, const QString&) { reportedErrors << title; }};
    RecordSaver saver{container.mainContext(), errors};
    LibraryFakeIndex index;
    QList<QUuid> synced;
    // The clock the model reads, through a lambda, each time it asks. Moving this field after
    // make() is therefore seen by the model, which is how a test steps past midnight.
    QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(15, 45), Qt::UTC);
    // Locale and time zone are fixed so that date texts such as "12/15 at 3:45 PM" come out the
    // same on any computer.
    TranscriptDateTexts texts{"en_US", "UTC"};
    // May stay empty, which the model sees as nothing to offer. It is looked up at the moment of
    // asking, so a test may set it before or after make().
    LanguageModelDownloadOfferSource languageModelOffer;
    QHash<QUuid, QString> activities; // what the language model does for a transcript, as the service tells it
    // Declared last so that it is destroyed first, before the store, the scheduler and the other
    // collaborators it was built on.
    std::unique_ptr<TranscriptsLibraryModel> model;

    store::ModelContext& context() { return container.mainContext(); }

    // Builds the model on the fixture's collaborators and returns it; a second call would replace
    // the first model and leave earlier references dangling. Nothing is loaded yet: tests call
    // handleAppear() for that, so they can fill the store or post a request beforehand.
    TranscriptsLibraryModel& make()
    {
        // The lambdas capture the fixture by its address, so the fixture must stay where it is
        // while the model lives.
        model = std::make_unique<TranscriptsLibraryModel>(TranscriptsLibraryDependencies{
            .container = container,
            .appState = appState,
            .navigator = navigator,
            .standardDefaults = fakes.standardDefaults,
            .settings = fakes.settings,
            .scheduler = scheduler,
            .search = [this](QString query, TranscriptFTSScope scope,
                          int limit) { return libraryFakeIndexSearch(&index, std::move(query), scope, limit); },
            .pasteboard = fakes.pasteboard,
            .toasts = toasts,
            .saver = saver,
            .scheduleEditedTranscriptSync = [this](const std::shared_ptr<Transcript>& t) { synced << t->id(); },
            .makeAudioPlayer = [this] { return std::make_unique<FakeAudioPlayer>(fakes.audioFiles); },
            .generateWaveform = {},
            .clock = [this] { return now; },
            .dateTexts = &texts,
            .languageModelOffer = [this] { return languageModelOffer ? languageModelOffer() : std::nullopt; },
            .processingActivity = [this](const QUuid& id) { return activities.value(id); },
        });
        return *model;
    }

    // Adds one completed transcript. With `save` false it stays pending in the context, so a test
    // can set its status, recording or segments and then write everything with one save; any later
    // save of this context writes it too.
    std::shared_ptr<Transcript> transcript(const QString& text, const QDateTime& createdAt,
        const std::shared_ptr<TranscriptionMode>& mode = nullptr, bool save = true)
    {
        auto t = std::make_shared<Transcript>();
        t->setText(text);
        t->setCreatedAt(createdAt);
        t->setStatus(TranscriptionStatus::completed);
        if (mode)
            t->setTranscriptionMode(mode);
        context().insert(t);
        if (save)
            context().save();
        return t;
    }
    // `count` transcripts an hour apart, the newest first at `now`.
    QList<std::shared_ptr<Transcript>> transcripts(int count, const std::shared_ptr<TranscriptionMode>& mode = nullptr)
    {
        QList<std::shared_ptr<Transcript>> made;
        // Transcript i is dated i hours before `now`, so the list index is also the newest-first
        // rank: with 51 made, index 49 closes the first page of fifty and index 50 is left for the
        // second.
        for (int i = 0; i < count; ++i) {
            auto t = std::make_shared<Transcript>();
            t->setText(QStringLiteral("Transcript %1").arg(i));
            t->setCreatedAt(now.addSecs(-3600LL * i));
            t->setStatus(TranscriptionStatus::completed);
            if (mode)
                t->setTranscriptionMode(mode);
            context().insert(t);
            made << t;
        }
        // One save for the whole batch, so a model already listening would hear of it once.
        context().save();
        return made;
    }
    // Saves at once, so with a model already shown this is also a save that touches no transcript.
    // Without `lastUsed` the mode counts as not used yet.
    std::shared_ptr<TranscriptionMode> mode(const QString& name, std::optional<QDateTime> lastUsed = std::nullopt)
    {
        auto m = std::make_shared<TranscriptionMode>();
        m->setName(name);
        m->setLastUsed(lastUsed);
        context().insert(m);
        context().save();
        return m;
    }
    // The text as the file holds it, read through a container of its own.
    QString storedText(const QUuid& id) const
    {
        // Opening the file a second time bypasses the objects held by the fixture's own context,
        // which would show an edit even if it had not been written.
        store::ModelContainer reader(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
            store::ModelConfiguration::file(dir.filePath(QStringLiteral("library.store"))));
        const auto found = reader.mainContext().fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == id});
        // A missing transcript gives a null string, which compares equal to an empty text, so this
        // check tells something only when the expected text is not empty.
        return found.isEmpty() ? QString() : found.first()->text();
    }
    QStringList shownIds() const
    {
        QStringList ids;
        for (const auto& t : model->filteredTranscripts())
            ids << t->id().toString(QUuid::WithoutBraces);
        return ids;
    }
    // Needs make() first. The assertion requires a void function, and on a timeout it leaves this
    // helper alone: the test goes on to its own expectations.
    void waitForSearch()
    {
        ASSERT_TRUE(test::waitUntil([this] { return !model->isSearching(); }));
    }
};

// Turns transcripts into id strings, so that lists can be compared for content and order at once
// and a mismatch prints readably.
QStringList libraryIdsOf(const QList<std::shared_ptr<Transcript>>& list)
{
    QStringList ids;
    for (const auto& t : list)
        ids << t->id().toString(QUuid::WithoutBraces);
    return ids;
}

} // namespace

// An empty result still counts as fetched. That is what lets the page show its empty state instead
// of looking as though it were loading.
TEST(TranscriptsLibraryPagingTest, AnEmptyStoreIsFetchedAndOffersNoMore)
{
    LibraryFixture f;
    auto& model = f.make();
    model.handleAppear();
    EXPECT_TRUE(model.loadedTranscripts().isEmpty());
    EXPECT_EQ(model.totalTranscriptCount(), 0);
    EXPECT_FALSE(model.canLoadMore());
    EXPECT_TRUE(model.hasFetchedInitialTranscripts());
    EXPECT_FALSE(model.isFetchingTranscripts());
    EXPECT_EQ(model.overlay(), QStringLiteral("libraryEmpty"));
    EXPECT_EQ(model.subtitle(), QStringLiteral("0/0"));
}

// The total and the pages must apply the same filter, or "more" would be offered for rows that
// cannot arrive. Here 52 transcripts are stored and 51 are active: the first page takes 50, the
// second the 1 that remains.
TEST(TranscriptsLibraryPagingTest, PagesOfFiftyNewestFirstWithoutOldVersions)
{
    LibraryFixture f;
    const auto made = f.transcripts(51);
    // Dated a minute after the newest one, so it would head the first page if inactive versions
    // were let in. It is marked inactive before its first save.
    auto old = f.transcript(QStringLiteral("old version"), f.now.addSecs(60), nullptr, false);
    old->setIsActive(false);
    f.context().save();
    auto& model = f.make();
    model.handleAppear();
    ASSERT_EQ(model.loadedTranscripts().size(), 50);
    EXPECT_EQ(model.totalTranscriptCount(), 51);
    EXPECT_TRUE(model.canLoadMore());
    EXPECT_EQ(model.loadedTranscripts().first()->id(), made.first()->id());
    EXPECT_EQ(model.subtitle(), QStringLiteral("50/51"));
    EXPECT_TRUE(model.showsLoadingRow());

    model.loadMoreTranscripts();
    // Loading is flagged before the call returns, so the second request below falls inside the
    // first. Had both run, the sole remaining transcript could have been listed twice.
    EXPECT_TRUE(model.isLoadingMore());
    model.loadMoreTranscripts(); // one load at a time
    ASSERT_TRUE(test::waitUntil([&] { return !model.isLoadingMore(); }));
    ASSERT_EQ(model.loadedTranscripts().size(), 51);
    EXPECT_EQ(model.loadedTranscripts().last()->id(), made.last()->id());
    EXPECT_FALSE(model.canLoadMore());
    EXPECT_FALSE(libraryIdsOf(model.loadedTranscripts()).contains(old->id().toString(QUuid::WithoutBraces)));

    // A new order starts again from its own first page: the count drops from 51 back to 50 and the
    // oldest transcript leads. Turning the loaded rows round would not do, since with more pages
    // outstanding they lack the oldest ones.
    model.toggleSortOrder();
    EXPECT_EQ(model.sortOrderRaw(), QStringLiteral("dateAscending"));
    ASSERT_EQ(model.loadedTranscripts().size(), 50);
    EXPECT_EQ(model.loadedTranscripts().first()->id(), made.last()->id());
}

TEST(TranscriptsLibraryPagingTest, UnsavedChangesAreLeftOutAndAShiftedPageListsEachTranscriptOnce)
{
    LibraryFixture f;
    f.transcripts(60);
    auto& model = f.make();
    model.handleAppear();
    // A new transcript not yet saved is in neither the page nor the count.
    auto pending = f.transcript(QStringLiteral("typed but unsaved"), f.now.addSecs(30), nullptr, false);
    // Forces a fresh read while the insert is pending. Page and count both leave it out; if just
    // one did, the offset of the next page would no longer fit the total.
    model.resetPagination();
    EXPECT_EQ(model.totalTranscriptCount(), 60);
    EXPECT_FALSE(libraryIdsOf(model.loadedTranscripts()).contains(pending->id().toString(QUuid::WithoutBraces)));

    // Saved, it joins: the list starts again and the next page lists every transcript once.
    f.context().save();
    // The save itself made the model count again, with no wait in between. The list is back to its
    // first 50, and the load that follows brings the other 11.
    EXPECT_EQ(model.totalTranscriptCount(), 61);
    model.loadMoreTranscripts();
    ASSERT_TRUE(test::waitUntil([&] { return !model.isLoadingMore(); }));
    const QStringList ids = libraryIdsOf(model.loadedTranscripts());
    // A set drops repeats, so equal sizes mean that no transcript is listed twice.
    EXPECT_EQ(ids.size(), QSet<QString>(ids.begin(), ids.end()).size());
    EXPECT_EQ(ids.size(), 61);
}

// Three meetings, two emails and two without a mode make 7. The mode can be set as an object or by
// its id string, and both ways must recognise the mode already chosen.
TEST(TranscriptsLibraryPagingTest, AModeNarrowsTheListAndChoosingItAgainReloadsNothing)
{
    LibraryFixture f;
    auto meeting = f.mode(QStringLiteral("Meeting"));
    auto email = f.mode(QStringLiteral("Email"));
    const auto meetings = f.transcripts(3, meeting);
    f.transcripts(2, email);
    f.transcripts(2);
    auto& model = f.make();
    model.handleAppear();
    EXPECT_EQ(model.totalTranscriptCount(), 7);

    model.setSelectedMode(meeting);
    EXPECT_EQ(model.totalTranscriptCount(), 3);
    EXPECT_EQ(libraryIdsOf(model.filteredTranscripts()), libraryIdsOf(meetings));
    // A reload leaves no other trace when the rows stay the same, so the test counts the exact log
    // line before and after.
    const auto resets = model.logLines().count(QStringLiteral("Resetting pagination"));
    model.selectMode(meeting->id().toString());
    EXPECT_EQ(model.logLines().count(QStringLiteral("Resetting pagination")), resets);

    // The mode has to be saved but without transcripts: the store is not empty, so the overlay
    // must speak of the mode and not of the library.
    auto unused = f.mode(QStringLiteral("Unused"));
    model.setSelectedMode(unused);
    EXPECT_EQ(model.overlay(), QStringLiteral("modeEmpty"));
    EXPECT_EQ(model.sidebarOverlay(), QStringLiteral("modeEmpty"));
    // An empty id lifts the filter, bringing back all 7.
    model.selectMode(QString());
    EXPECT_EQ(model.totalTranscriptCount(), 7);
    EXPECT_EQ(model.overlay(), QString());
}

// Assistant links and selection requests may name a transcript that is not on a loaded page. Of
// 70, the last lies beyond the first 50 and is still found, as the very object the context already
// holds; an unknown id gives null.
TEST(TranscriptsLibraryPagingTest, FindTranscriptReachesBeyondTheLoadedPages)
{
    LibraryFixture f;
    const auto made = f.transcripts(70);
    auto& model = f.make();
    model.handleAppear();
    ASSERT_EQ(model.loadedTranscripts().size(), 50);
    EXPECT_EQ(model.findTranscript(made.last()->id()), made.last());
    EXPECT_EQ(model.findTranscript(QUuid::createUuid()), nullptr);
}

// By code point, capitals come before small letters: B is 66, Z 90, a 97 and b 98, giving B, Zed,
// a, b. By recent use, a (one day ago) precedes b (three days ago), and the modes without a date
// follow.
TEST(TranscriptModeOrderTest, TheFilterSortsByCodePointAndTheMenuByRecentUse)
{
    LibraryFixture f;
    auto b = f.mode(QStringLiteral("b"), f.now.addDays(-3));
    auto upperB = f.mode(QStringLiteral("B"));
    auto a = f.mode(QStringLiteral("a"), f.now.addDays(-1));
    auto zed = f.mode(QStringLiteral("Zed"));
    auto names = [](const QList<std::shared_ptr<TranscriptionMode>>& modes) {
        QStringList list;
        for (const auto& m : modes)
            list << m->name();
        return list;
    };
    const QList<std::shared_ptr<TranscriptionMode>> modes{b, upperB, a, zed};
    EXPECT_EQ(names(TranscriptModeOrder::byName(modes)),
        (QStringList{QStringLiteral("B"), QStringLiteral("Zed"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(names(TranscriptModeOrder::byRecentUse(modes)),
        (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("Zed")}));
}

TEST(TranscriptsLibrarySearchTest, HitsBecomeOneEntryPerTranscriptInRankOrder)
{
    LibraryFixture f;
    const auto made = f.transcripts(3);
    auto old = made[2];
    old->setIsActive(false);
    f.context().save();
    const QUuid deleted = QUuid::createUuid();
    // Five hits shrink to two entries: the unknown id and the inactive version fall away, and the
    // second chunk of made[1] joins its first. made[1] stays ahead of made[0] although it is
    // older, because rank decides here and not the date.
    f.index.answer = [&](const QString&, const TranscriptFTSScope&) {
        return QList<TranscriptSearchResult>{libraryHit(made[1]->id(), QStringLiteral("best of one")),
            libraryHit(deleted, QStringLiteral("gone")), libraryHit(made[0]->id(), QStringLiteral("zero")),
            libraryHit(made[1]->id(), QStringLiteral("second of one")), libraryHit(old->id(), QStringLiteral("old"))};
    };
    auto& model = f.make();
    model.handleAppear();
    model.setSearchText(QStringLiteral("  budget "));
    f.waitForSearch();
    // Five hits are far below the limit of 100, so the index has nothing further to give and is
    // not asked again.
    ASSERT_EQ(f.index.calls.size(), 1);
    EXPECT_EQ(f.index.calls[0].query, QStringLiteral("budget"));
    EXPECT_EQ(f.index.calls[0].limit, 100);
    EXPECT_EQ(f.index.calls[0].scope, TranscriptFTSScope::all());
    EXPECT_EQ(libraryIdsOf(model.searchResults()), libraryIdsOf({made[1], made[0]}));
    // Of two matching chunks the higher ranked one is kept as the context; the later hit must not
    // overwrite it.
    EXPECT_EQ(model.preferredSearchContext(*made[1]), QStringLiteral("best of one"));
    EXPECT_FALSE(model.canLoadMore());
    EXPECT_EQ(model.subtitle(), QStringLiteral("2 matches"));
    EXPECT_EQ(model.overlay(), QString());

    // Clearing the text reloads the first page and empties the results without asking the index.
    model.setSearchText(QString());
    // Read without waiting: clearing the field takes effect within the call.
    EXPECT_TRUE(model.searchResults().isEmpty());
    EXPECT_EQ(f.index.calls.size(), 1);
    // Two and not three, because the inactive version is missing from the plain list as well.
    EXPECT_EQ(model.filteredTranscripts().size(), 2);
}

TEST(TranscriptsLibrarySearchTest, ATranscriptRichInChunksCannotPushTheOthersOut)
{
    LibraryFixture f;
    const auto made = f.transcripts(5);
    // The first transcript matches in 150 chunks, ranked above every chunk of the others.
    f.index.answer = [&](const QString&, const TranscriptFTSScope&) {
        QList<TranscriptSearchResult> hits;
        for (int i = 0; i < 150; ++i)
            hits << libraryHit(made[0]->id(), QStringLiteral("chunk %1").arg(i));
        for (int i = 1; i < 5; ++i)
            hits << libraryHit(made[i]->id(), QStringLiteral("other"));
        return hits;
    };
    auto& model = f.make();
    model.handleAppear();
    model.setSearchText(QStringLiteral("plan"));
    f.waitForSearch();
    // The first call, limited to 100, yields chunks of made[0] only. Since it came back full, the
    // model asks again with a doubled limit, and all 154 hits fit: one entry for made[0] and four
    // for the others.
    EXPECT_EQ(model.searchResults().size(), 5);
    ASSERT_EQ(f.index.calls.size(), 2);
    EXPECT_EQ(f.index.calls[1].limit, 200);
}

TEST(TranscriptsLibrarySearchTest, ANewerSearchCancelsTheRunningOneWhichChangesNothing)
{
    LibraryFixture f;
    const auto made = f.transcripts(2);
    // The held query points to made[0] and any other to made[1], so a late answer that slipped
    // through would be visible in the list.
    f.index.answer = [&](const QString& query, const TranscriptFTSScope&) {
        return QList<TranscriptSearchResult>{
            libraryHit(query == QLatin1String("b") ? made[0]->id() : made[1]->id(), query)};
    };
    WakeUp firstAnswer;
    f.index.held.insert(QStringLiteral("b"), firstAnswer);
    auto& model = f.make();
    model.handleAppear();
    model.setSearchText(QStringLiteral("b"));
    EXPECT_TRUE(model.isSearching());
    // "bu" is not held and so can finish while the search for "b" is still suspended: the answers
    // arrive in the reverse order of the questions.
    model.setSearchText(QStringLiteral("bu"));
    f.waitForSearch();
    EXPECT_EQ(libraryIdsOf(model.searchResults()), libraryIdsOf({made[1]}));
    // The first search's late answer is dropped.
    firstAnswer.fire();
    // Nothing is expected to change, so there is no condition to wait for. Running the posted
    // events gives the woken search its chance to do harm before the list is checked again.
    test::handlePostedEvents(3);
    EXPECT_EQ(libraryIdsOf(model.searchResults()), libraryIdsOf({made[1]}));
    // The cancelled search must not touch the searching flag either, for by then the flag belongs
    // to the newer one.
    EXPECT_FALSE(model.isSearching());
}

// Leaving the library mid-search cancels the search; coming back searches the field's words again, so the list
// ends in its results or "No matches" rather than searching for ever.
TEST(TranscriptsLibrarySearchTest, ASearchCancelledByLeavingRunsAgainOnReturn)
{
    LibraryFixture f;
    const auto made = f.transcripts(2);
    f.index.answer = [&](const QString&, const TranscriptFTSScope&) {
        return QList<TranscriptSearchResult>{libraryHit(made[1]->id(), QStringLiteral("budget"))};
    };
    WakeUp heldAnswer;
    // The hold keeps the search in flight, so that leaving the library really interrupts it.
    // Without it the answer could arrive first and nothing would be left to cancel.
    f.index.held.insert(QStringLiteral("budget"), heldAnswer);
    auto& model = f.make();
    model.handleAppear();
    model.setSearchText(QStringLiteral("budget"));
    EXPECT_TRUE(model.isSearching());
    model.handleDisappear();
    // Fired after leaving: the suspended coroutine gets to finish, and its answer must not count
    // as the result.
    heldAnswer.fire();
    test::handlePostedEvents(3);
    // Makes sure the repeated search is answered at once, even if the earlier one had not yet
    // taken its hold.
    f.index.held.clear();
    // The text is not typed again; the model must start the search from what the field still
    // holds.
    model.handleAppear();
    f.waitForSearch();
    EXPECT_EQ(libraryIdsOf(model.searchResults()), libraryIdsOf({made[1]}));

    // The same with a search that finds nothing: the page can say so.
    f.index.answer = [](const QString&, const TranscriptFTSScope&) { return QList<TranscriptSearchResult>{}; };
    WakeUp heldEmpty;
    f.index.held.insert(QStringLiteral("stock market crash"), heldEmpty);
    model.setSearchText(QStringLiteral("stock market crash"));
    model.handleDisappear();
    heldEmpty.fire();
    test::handlePostedEvents(3);
    f.index.held.clear();
    model.handleAppear();
    f.waitForSearch();
    // An empty list alone would also fit a search that is still running; it is the wait above that
    // shows the search has ended.
    EXPECT_TRUE(model.searchResults().isEmpty());
}

// The first limit grows with the library: 2 + 250 transcripts give 252, while small libraries in
// the other tests start at 100.
TEST(TranscriptsLibrarySearchTest, AModeSearchesItsScopeAndAFailingIndexEmptiesTheList)
{
    LibraryFixture f;
    auto meeting = f.mode(QStringLiteral("Meeting"));
    const auto made = f.transcripts(2, meeting);
    f.transcripts(250);
    f.index.answer = [&](const QString&, const TranscriptFTSScope&) {
        return QList<TranscriptSearchResult>{libraryHit(made[0]->id(), QStringLiteral("hit"))};
    };
    auto& model = f.make();
    model.handleAppear();
    model.setSearchText(QStringLiteral("agenda"));
    f.waitForSearch();
    EXPECT_EQ(f.index.calls.last().limit, 252);
    // Changing the mode with text in the field searches again, now in the scope of that mode,
    // rather than filtering the old hits.
    model.setSelectedMode(meeting);
    f.waitForSearch();
    EXPECT_EQ(f.index.calls.last().scope, TranscriptFTSScope::mode(meeting->id()));
    EXPECT_EQ(model.filteredTranscripts().size(), 1);

    // The same words are searched again when the index reports an update. The exception must end
    // in an empty list and one log line, with the searching flag down, or the wait below would
    // time out.
    f.index.fails = true;
    model.handleIndexUpdated();
    f.waitForSearch();
    EXPECT_TRUE(model.searchResults().isEmpty());
    EXPECT_EQ(model.logLines().filter(QStringLiteral("Search failed")).size(), 1);
    EXPECT_EQ(model.subtitle(), QStringLiteral("0 matches"));
}

// Control characters are removed, not turned into spaces: "road", tab, "map", newline becomes
// "roadmap". Cleaning comes with the setting of the text, so searchText() already returns what is
// used.
TEST(TranscriptsLibrarySearchTest, TheFieldDropsControlCharactersAndKeepsTheFirstThousand)
{
    LibraryFixture f;
    auto& model = f.make();
    model.handleAppear();
    model.setSearchText(QStringLiteral("road\tmap\n"));
    EXPECT_EQ(model.searchText(), QStringLiteral("roadmap"));
    EXPECT_EQ(model.searchNotice(), QString());
    // 1200 characters are cut to 1000 and the notice appears; a text that merely lost control
    // characters, as above, gives no notice.
    model.setSearchText(QString(1200, QLatin1Char('a')));
    EXPECT_EQ(model.searchText().size(), 1000);
    EXPECT_EQ(model.searchNotice(), QStringLiteral("Search uses the first 1,000 characters"));
    // Blanks only: no index call, nothing listed.
    const auto calls = f.index.calls.size();
    // Blanks differ from a cleared field. Both skip the index, but a cleared field shows the first
    // page again while blanks list nothing.
    model.setSearchText(QStringLiteral("   "));
    EXPECT_EQ(f.index.calls.size(), calls);
    EXPECT_FALSE(model.isSearching());
    EXPECT_TRUE(model.filteredTranscripts().isEmpty());
}

TEST(TranscriptDateGroupingTest, SectionsAcrossDayWeekMonthAndYearEnds)
{
    const TranscriptDateTexts texts("en_US", "UTC");
    struct Case {
        QDateTime now;
        QDateTime created;
        QString title;
    };
    // Noon unless told otherwise, so that a case which does not test a day's edge stays well away
    // from it.
    auto at = [](int y, int m, int d, int h = 12, int min = 0, int s = 0) {
        return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
    };
    // The rules are tried in order: today, the seven days before it, the current or previous month
    // by name, then the year. For 15 December the seven days begin on the 8th at 00:00, so the 7th
    // at 23:59:59 is already "December", and October, two months back, falls to "2026". On 3
    // December they reach back to 26 November. In January 2027 the previous month is December of
    // the year before. A date after today gets its year.
    const QList<Case> cases{
        {at(2026, 12, 15), at(2026, 12, 15, 0, 0), QStringLiteral("Today")},
        {at(2026, 12, 15), at(2026, 12, 16, 9), QStringLiteral("2026")},
        {at(2026, 12, 15), at(2026, 12, 8, 0, 0), QStringLiteral("Previous 7 Days")},
        {at(2026, 12, 15), at(2026, 12, 7, 23, 59, 59), QStringLiteral("December")},
        {at(2026, 12, 15), at(2026, 11, 30), QStringLiteral("November")},
        {at(2026, 12, 15), at(2026, 10, 31), QStringLiteral("2026")},
        {at(2026, 12, 3), at(2026, 12, 1), QStringLiteral("Previous 7 Days")},
        {at(2026, 12, 3), at(2026, 11, 26), QStringLiteral("Previous 7 Days")},
        {at(2026, 12, 3), at(2026, 11, 25), QStringLiteral("November")},
        {at(2026, 12, 9), at(2026, 12, 1), QStringLiteral("December")},
        {at(2027, 1, 20), at(2026, 12, 5), QStringLiteral("December")},
        {at(2027, 1, 20), at(2026, 11, 5), QStringLiteral("2026")},
    };
    for (const Case& c : cases) {
        auto t = std::make_shared<Transcript>();
        t->setCreatedAt(c.created);
        // One transcript must land in exactly one section, so a gap or an overlap at a boundary
        // shows up as a wrong group count.
        const QList<TranscriptGroup> groups = groupTranscriptsByDate({t}, c.now, texts);
        ASSERT_EQ(groups.size(), 1);
        EXPECT_EQ(groups[0].group.title(), c.title) << c.created.toString(Qt::ISODate).toStdString();
    }
}

TEST(TranscriptDateGroupingTest, SectionsKeepTheirOrderWhateverTheListsOrderAndRowsGetTheirDates)
{
    const TranscriptDateTexts texts("en_US", "UTC");
    const QDateTime now(QDate(2027, 1, 20), QTime(12, 0), Qt::UTC);
    // Built oldest first on purpose: the sections must still come out newest first, so their order
    // cannot be taken from the order in which the transcripts are met.
    QList<std::shared_ptr<Transcript>> list;
    for (const QDateTime& d : {QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC),
             QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC), QDateTime(QDate(2026, 12, 15), QTime(15, 45), Qt::UTC),
             QDateTime(QDate(2027, 1, 18), QTime(9, 0), Qt::UTC), now}) {
        auto t = std::make_shared<Transcript>();
        t->setCreatedAt(d);
        list << t;
    }
    QStringList titles;
    for (const TranscriptGroup& g : groupTranscriptsByDate(list, now, texts))
        titles << g.group.title();
    EXPECT_EQ(titles,
        (QStringList{QStringLiteral("Today"), QStringLiteral("Previous 7 Days"), QStringLiteral("December"),
            QStringLiteral("2026"), QStringLiteral("2025")}));
    EXPECT_TRUE(groupTranscriptsByDate({}, now, texts).isEmpty());

    // Repeats a transcript: six items with five ids give five date texts, as the hash is keyed by
    // id.
    list.append(list[2]);
    const QHash<QUuid, QString> dates = dateTextByTranscriptID(list, texts);
    // The gap before PM is a narrow no-break space, U+202F, not an ordinary one; comparing with a
    // plain space would fail.
    EXPECT_EQ(dates.value(list[2]->id()), QStringLiteral("12/15 at 3:45\u202FPM"));
    EXPECT_EQ(dates.size(), 5);
}

// A stored preference is a wish. It gives way when the transcript lacks the content: with
// "diarized" and no segments, the enhanced text is shown if there is any, else the original.
// Processed text made of blanks alone counts as absent.
TEST(TranscriptDisplayModePreferenceTest, ThePreferenceResolvesToWhatTheTranscriptCanShow)
{
    auto plain = std::make_shared<Transcript>();
    plain->setText(QStringLiteral("said"));
    auto blankEnhanced = std::make_shared<Transcript>();
    blankEnhanced->setProcessedText(QStringLiteral(" \n "));
    auto enhanced = std::make_shared<Transcript>();
    enhanced->setProcessedText(QStringLiteral("Tidy."));
    struct Case {
        std::shared_ptr<Transcript> transcript;
        QVariant stored;
        TranscriptDisplayMode expected;
    };
    const QList<Case> cases{
        {enhanced, QVariant(), TranscriptDisplayMode::aiEnhanced},
        {plain, QVariant(), TranscriptDisplayMode::original},
        {enhanced, QStringLiteral("chat"), TranscriptDisplayMode::aiEnhanced},
        {enhanced, QStringLiteral("bogus"), TranscriptDisplayMode::aiEnhanced},
        {enhanced, QStringLiteral("original"), TranscriptDisplayMode::original},
        {enhanced, QStringLiteral("diarized"), TranscriptDisplayMode::aiEnhanced},
        {blankEnhanced, QStringLiteral("diarized"), TranscriptDisplayMode::original},
        {blankEnhanced, QStringLiteral("aiEnhanced"), TranscriptDisplayMode::original},
    };
    for (const Case& c : cases) {
        // Fresh defaults for each case, so that a value stored by one cannot stand in for the
        // missing value of another.
        InMemoryUserDefaults defaults;
        // An invalid variant stands for nothing stored, which is a different case from an unknown
        // word such as "bogus".
        if (c.stored.isValid())
            defaults.setObject(TranscriptDisplayModePreference::key, c.stored);
        EXPECT_EQ(
            TranscriptDisplayModePreference::resolved(*c.transcript, TranscriptDisplayModePreference::stored(defaults)),
            c.expected)
            << c.stored.toString().toStdString();
    }
}

TEST(TranscriptsLibrarySelectionTest, RequestsAreServedAndCleared)
{
    LibraryFixture f;
    const auto made = f.transcripts(70);
    auto& model = f.make();
    // A request made while the library is not shown waits for its showing.
    f.appState.setSelectedTranscriptId(made.last()->id());
    // The request stays in the application state until the library appears; taking it earlier
    // would lose it. The transcript asked for is also past the first page, so serving it needs the
    // lookup beyond the loaded rows.
    EXPECT_FALSE(model.hasSelection());
    model.handleAppear();
    EXPECT_EQ(model.selectedTranscript(), made.last());
    EXPECT_FALSE(f.appState.selectedTranscriptId());
    EXPECT_FALSE(model.isListExpanded());

    // Asking for the transcript already open must still clear the request. Otherwise it would
    // linger and could reopen that page later.
    f.appState.setSelectedTranscriptId(made.last()->id());
    EXPECT_FALSE(f.appState.selectedTranscriptId());
    EXPECT_TRUE(model.logLines().last().startsWith(QStringLiteral("Already showing transcript")));

    f.appState.setSelectedTranscriptId(made[1]->id());
    EXPECT_EQ(model.selectedTranscript(), made[1]);
    // The selection changes at once, while the request may be cleared a little later, hence the
    // wait.
    ASSERT_TRUE(test::waitUntil([&] { return !f.appState.selectedTranscriptId(); }));

    // An unknown id is cleared too, and the open page stays as it was.
    f.appState.setSelectedTranscriptId(QUuid::createUuid());
    EXPECT_FALSE(f.appState.selectedTranscriptId());
    EXPECT_EQ(model.selectedTranscript(), made[1]);

    // A click on the selected sidebar entry closes the page.
    f.navigator.returnToStart(NavigationItem::transcripts);
    EXPECT_FALSE(model.hasSelection());
}

TEST(TranscriptsLibrarySelectionTest, SavesRefreshThePagesOnlyForInsertsAndDeletes)
{
    LibraryFixture f;
    const auto made = f.transcripts(3);
    auto& model = f.make();
    model.handleAppear();
    // Counts reloads by the model's log, since an unneeded one would leave the same rows behind.
    const auto resets = [&] { return model.logLines().count(QStringLiteral("Resetting pagination")); };
    const auto before = resets();
    made[0]->setText(QStringLiteral("edited"));
    f.context().save();
    EXPECT_EQ(resets(), before);
    // Inserts an object, but not a transcript, so the pages have nothing to gain from a reload.
    f.mode(QStringLiteral("Only a mode"));
    EXPECT_EQ(resets(), before);
    f.transcript(QStringLiteral("new"), f.now.addSecs(10));
    EXPECT_EQ(resets(), before + 1);
    EXPECT_EQ(model.totalTranscriptCount(), 4);
    // The count goes 3, 4, 3: one inserted above, one removed here, both noticed on saving without
    // a call to the model.
    f.context().remove(made[2]);
    f.context().save();
    EXPECT_EQ(model.totalTranscriptCount(), 3);
}

// The open page reads itself again only for a save that may change what it shows: not for saves of other
// transcripts alone, as the start's file pass makes for the whole library.
TEST(TranscriptsLibrarySelectionTest, AnOpenPageReadsItselfAgainOnlyForSavesThatReachIt)
{
    LibraryFixture f;
    const auto made = f.transcripts(3);
    auto& model = f.make();
    model.handleAppear();
    f.appState.setSelectedTranscriptId(made[1]->id());
    ASSERT_EQ(model.selectedTranscript(), made[1]);
    // Attached after the selection, so the signals from opening the page are not counted.
    QSignalSpy pageChanges(model.page(), &TranscriptPageModel::changed);

    // The cases run one after another on the same store, so each writes a value that differs from
    // the one before; setting the same text again might not count as a change.
    const struct {
        const char* what;
        std::function<void()> change;
        bool reachesPage;
    } cases[] = {
        {"another transcript's file path", [&] { made[0]->setLocalFilePath(QStringLiteral("/tmp/a.md")); }, false},
        {"two other transcripts' texts",
            [&] {
                made[0]->setText(QStringLiteral("first, edited"));
                made[2]->setText(QStringLiteral("third, edited"));
            },
            false},
        {"the open transcript's text", [&] { made[1]->setText(QStringLiteral("second, edited")); }, true},
        {"another transcript and the open one",
            [&] {
                made[0]->setText(QStringLiteral("first, again"));
                made[1]->setLocalFilePath(QStringLiteral("/tmp/b.md"));
            },
            true},
        {"a new transcript", [&] { f.transcript(QStringLiteral("new"), f.now.addSecs(10)); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pageChanges.clear();
        c.change();
        // The case with a new transcript has already saved through the fixture, and a second save
        // there would be an extra event.
        if (f.context().hasChanges())
            f.context().save();
        EXPECT_EQ(!pageChanges.isEmpty(), c.reachesPage);
        EXPECT_EQ(model.selectedTranscript(), made[1]);
    }
}

TEST(TranscriptsLibrarySelectionTest, TheCleanupClosesAPageItWouldDelete)
{
    LibraryFixture f;
    auto withRecording = f.transcript(QStringLiteral("recorded"), f.now, nullptr, false);
    // The recording is 40 days old and the transcript dates from today, so the two dates lead to
    // opposite verdicts for a cutoff between them.
    auto recording = std::make_shared<AudioRecording>();
    recording->setDateCreated(f.now.addDays(-40));
    withRecording->setAudioRecording(recording);
    f.context().save();
    auto& model = f.make();
    model.handleAppear();
    struct Case {
        QVariantMap userInfo;
        bool keepsSelection;
    };
    // A missing cutoff, or one that is not a date, closes nothing. With a cutoff 50 days back the
    // 40-day-old recording is newer and stays; at 30 days it is older, and its page must close
    // before the cleanup deletes what it shows.
    const QList<Case> cases{
        {{}, true},
        {{{QStringLiteral("cutoffDate"), QStringLiteral("not a date")}}, true},
        {{{QStringLiteral("cutoffDate"), f.now.addDays(-50)}}, true},
        // Judged by the recording's date, not the transcript's own.
        {{{QStringLiteral("cutoffDate"), f.now.addDays(-30)}}, false},
    };
    for (const Case& c : cases) {
        // Selected anew for each case, so that one closing cannot make the next case pass by
        // accident.
        model.selectTranscript(withRecording);
        // The announcement goes through a shared object, as the real service would send it; the
        // model has to be connected to it to react.
        emit TranscriptAutoDeleteNotifications::shared().autoDeleteWillRunCleanup(c.userInfo);
        EXPECT_EQ(model.hasSelection(), c.keepsSelection);
    }
}

TEST(TranscriptsLibrarySelectionTest, ThePrewarmWaitsAndTheAssistantRouteOpensCitations)
{
    LibraryFixture f;
    auto plain = f.transcript(QStringLiteral("plain"), f.now);
    auto meeting = f.transcript(QStringLiteral("meeting"), f.now.addSecs(-5), nullptr, false);
    // A speaker segment is what makes a transcript a meeting to the assistant route, which then
    // hands it to the meetings page instead of selecting it here.
    auto segment = std::make_shared<SpeakerSegment>();
    segment->setTranscript(meeting);
    f.context().save();
    auto& model = f.make();
    model.handleAppear();
    EXPECT_FALSE(model.isMarkdownEditorPrewarmActive());
    // The editor is warmed up 250 ms after the library appears, and opening a transcript ends
    // that, as the page then has an editor of its own.
    f.scheduler.advance(250ms);
    EXPECT_TRUE(model.isMarkdownEditorPrewarmActive());
    model.selectTranscript(plain);
    EXPECT_FALSE(model.isMarkdownEditorPrewarmActive());
    model.clearSelection();

    // Counts path resets over the rest of the test: three openings, found or not, give 3, and
    // switching the chat feature off gives the fourth.
    QSignalSpy reset(&model, &TranscriptsLibraryModel::navigationPathReset);
    model.openTranscriptFromAssistant(meeting->id().toString());
    EXPECT_EQ(f.appState.selectedMeetingId(), meeting->id());
    EXPECT_EQ(f.navigator.pendingDestination(), NavigationItem::meetings);
    EXPECT_FALSE(model.hasSelection());
    // Opening from the assistant also stores the enhanced view as the preferred one, which
    // outlasts this opening.
    EXPECT_EQ(f.fakes.standardDefaults.string(TranscriptDisplayModePreference::key), QStringLiteral("aiEnhanced"));

    model.openTranscriptFromAssistant(plain->id().toString());
    EXPECT_EQ(model.selectedTranscript(), plain);
    const QUuid missing = QUuid::createUuid();
    model.openTranscriptFromAssistant(missing.toString());
    // Asked again through the application state, which the library (shown) answers at once.
    EXPECT_EQ(f.navigator.pendingDestination(), NavigationItem::transcripts);
    EXPECT_TRUE(model.logLines().last().startsWith(QStringLiteral("onChange: Failed to find transcript with ID")));
    EXPECT_EQ(reset.size(), 3);

    f.fakes.settings.setValue(SettingsKeys::aiChatFeatureEnabled, false);
    EXPECT_EQ(reset.size(), 4);
    EXPECT_EQ(model.assistantLaunchScope().value(QStringLiteral("kind")), QStringLiteral("all"));
}

// The 300 ms delay is checked from both sides: still open at 299, closed one millisecond later.
// The scheduler moves only when told to, so the edge is exact.
TEST(TranscriptsLibrarySelectionTest, TheSidebarExpandsOnHoverAndCollapsesAfterItsDelay)
{
    LibraryFixture f;
    auto t = f.transcript(QStringLiteral("t"), f.now);
    auto& model = f.make();
    model.handleAppear();
    model.selectTranscript(t);
    model.handleListHover(true);
    EXPECT_TRUE(model.isListExpanded());
    model.handleListHover(false);
    f.scheduler.advance(299ms);
    EXPECT_TRUE(model.isListExpanded());
    f.scheduler.advance(1ms);
    EXPECT_FALSE(model.isListExpanded());

    // Leaving towards the navigation sidebar keeps it open while the pointer is there.
    model.handleListHover(true);
    model.setIsSidebarHovered(true);
    model.handleListHover(false);
    f.scheduler.advance(2s);
    EXPECT_TRUE(model.isListExpanded());
    // The test then enters and leaves the list once more, so that the collapse delay starts with
    // the pointer in neither place.
    model.setIsSidebarHovered(false);
    model.handleListHover(true);
    model.handleListHover(false);
    f.scheduler.advance(300ms);
    EXPECT_FALSE(model.isListExpanded());
}

TEST(TranscriptsLibraryRowsTest, RowsTellTheirStatusDateLengthAndMode)
{
    LibraryFixture f;
    auto meeting = f.mode(QStringLiteral("Meeting"));
    meeting->setIcon(QStringLiteral("person.2"));
    auto done = f.transcript(QStringLiteral("Said and done"), f.now, meeting, false);
    auto recording = std::make_shared<AudioRecording>();
    // Seconds: 75 is shown as "1:15".
    recording->setDuration(75);
    done->setAudioRecording(recording);
    auto failed = f.transcript(QStringLiteral("partial"), f.now.addSecs(-60), nullptr, false);
    failed->setStatus(TranscriptionStatus::failed);
    failed->setErrorMessage(QStringLiteral("The provider refused"));
    auto pending = f.transcript(QString(), f.now.addSecs(-120), nullptr, false);
    pending->setStatus(TranscriptionStatus::pending);
    // Completed without any text, which is told apart from a pending one: the first reads "empty",
    // the second "processing".
    auto empty = f.transcript(QString(), f.now.addSecs(-180), nullptr, false);
    f.context().save();
    auto& model = f.make();
    model.handleAppear();
    const QVariantList rows = model.rows();
    ASSERT_EQ(rows.size(), 4);
    const QVariantMap first = rows[0].toMap();
    EXPECT_EQ(first.value(QStringLiteral("status")), QStringLiteral("text"));
    EXPECT_EQ(first.value(QStringLiteral("groupTitle")), QStringLiteral("Today"));
    EXPECT_EQ(first.value(QStringLiteral("dateText")), QStringLiteral("12/15 at 3:45\u202FPM"));
    EXPECT_EQ(first.value(QStringLiteral("duration")), QStringLiteral("1:15"));
    EXPECT_EQ(first.value(QStringLiteral("modeName")), QStringLiteral("Meeting"));
    EXPECT_EQ(first.value(QStringLiteral("modeIcon")), QStringLiteral("person.2"));
    EXPECT_TRUE(first.value(QStringLiteral("canCopy")).toBool());
    const QVariantMap second = rows[1].toMap();
    EXPECT_EQ(second.value(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_EQ(second.value(QStringLiteral("errorMessage")), QStringLiteral("The provider refused"));
    // Failed rows offer no copy, even though this one holds the text "partial".
    EXPECT_FALSE(second.value(QStringLiteral("canCopy")).toBool());
    EXPECT_EQ(second.value(QStringLiteral("duration")), QString());
    EXPECT_EQ(rows[2].toMap().value(QStringLiteral("status")), QStringLiteral("processing"));
    EXPECT_EQ(rows[2].toMap().value(QStringLiteral("processingText")), QString()) << "nothing told: Transcribing…";
    EXPECT_EQ(rows[3].toMap().value(QStringLiteral("status")), QStringLiteral("empty"));
    // The language model's step, as the service tells it, reaches the row the list shows; a finished row has none.
    f.activities.insert(pending->id(), QStringLiteral("Naming speakers\u2026"));
    // A finished transcript is given an activity as well, to prove that the row's status decides
    // and not the mere presence of a text.
    f.activities.insert(done->id(), QStringLiteral("Naming speakers\u2026"));
    // The model does not watch the service's texts; this call is what makes the shown rows take up
    // the new ones.
    model.processingActivityChanged();
    const QList<TranscriptsLibraryRows::Entry>& shown = model.rowModel()->entries();
    ASSERT_EQ(shown.size(), 4);
    EXPECT_EQ(shown[2].row.value(QStringLiteral("processingText")), QStringLiteral("Naming speakers\u2026"));
    EXPECT_EQ(shown[0].row.value(QStringLiteral("processingText")), QString());

    model.copyTranscript(done->id().toString());
    EXPECT_EQ(f.fakes.pasteboard.plainText(), QStringLiteral("Said and done"));
    EXPECT_EQ(f.toasts.message(), QStringLiteral("Copied to clipboard"));
}

// The row model against rows made afresh from the same state: the same maps, in the same order, in their sections.
void expectRowModelAgrees(const TranscriptsLibraryModel& model, const std::string& when)
{
    // rows() is worked out from the current state, so it serves as the yardstick for a row model
    // that is changed piece by piece. A missed update shows up as a difference.
    const QVariantList fresh = model.rows();
    const QList<TranscriptsLibraryRows::Entry>& shown = model.rowModel()->entries();
    ASSERT_EQ(shown.size(), fresh.size()) << when;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(QVariant(shown[i].row), fresh[i]) << when << ", row " << i;
        EXPECT_EQ(shown[i].groupTitle, fresh[i].toMap().value(QStringLiteral("groupTitle")).toString()) << when;
        // Read through the role as well, since a view sees the sections that way and not through
        // entries().
        const QModelIndex index = model.rowModel()->index(int(i));
        EXPECT_EQ(index.data(TranscriptsLibraryRows::groupTitleRole).toString(), shown[i].groupTitle) << when;
    }
}

// A further page joins the rows already shown, in the sections its transcripts belong to, whichever the order;
// the first page, a save, a change of day and a change of order replace them; a selection changes two rows.
TEST(TranscriptsLibraryRowsTest, AFurtherPageIsInsertedIntoItsSectionsAndOtherChangesReplaceTheRows)
{
    // Eight hours apart, 120 transcripts span almost 40 days, back to 5 November. The first page
    // of 50 ends on 29 November, so further pages both extend a section already shown and, oldest
    // first, open new ones.
    LibraryFixture f;
    // Eight hours apart from now: today, the previous seven days, December and November.
    QList<std::shared_ptr<Transcript>> made;
    for (int i = 0; i < 120; ++i)
        made << f.transcript(QStringLiteral("Transcript %1").arg(i), f.now.addSecs(-8 * 3600LL * i), nullptr, false);
    f.context().save();
    auto& model = f.make();
    TranscriptsLibraryRows& rows = *model.rowModel();
    // The spies are attached before the first page, so that its single reset is counted too.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
    auto loadMore = [&] {
        model.loadMoreTranscripts();
        ASSERT_TRUE(test::waitUntil([&] { return !model.isLoadingMore(); }));
    };

    model.handleAppear();
    expectRowModelAgrees(model, "the first page");
    EXPECT_EQ(resets.size(), 1);
    // A copy, to show later that inserting a page left the rows above it alone.
    const QVariantMap firstRow = rows.entries().first().row;

    // Another writer of the file adds a newer transcript: the next page starts one later and repeats the last
    // row, which is left out.
    {
        // A second container writes to the same file, so the model gets no save from its own
        // context and keeps the offsets it had.
        store::ModelContainer other(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
            store::ModelConfiguration::file(f.dir.filePath(QStringLiteral("library.store"))));
        auto newer = std::make_shared<Transcript>();
        newer->setCreatedAt(f.now.addSecs(60));
        newer->setStatus(TranscriptionStatus::completed);
        other.mainContext().insert(newer);
        other.mainContext().save();
    }
    loadMore();
    expectRowModelAgrees(model, "a second page");
    // With the newer transcript in front, offset 50 now starts at made[49], which is already
    // shown: 50 + 50 - 1 = 99 rows. The newer one itself stays out until the list is read from the
    // start.
    EXPECT_EQ(rows.rowCount(), 99);
    EXPECT_EQ(resets.size(), 1);
    EXPECT_GE(inserts.size(), 1);
    EXPECT_EQ(rows.entries().first().row, firstRow);

    model.selectTranscript(made[3]);
    expectRowModelAgrees(model, "a selection");
    EXPECT_EQ(changes.size(), 1);
    // The first selection touched one row. This one touches two, the row left and the row entered,
    // so the signals go from 1 to 3.
    model.selectTranscript(made[60]);
    EXPECT_EQ(changes.size(), 3);
    EXPECT_EQ(resets.size(), 1);

    // Oldest first, the later pages bring newer sections, which go before the older ones.
    model.toggleSortOrder();
    // The order changed, so rows are replaced rather than moved, and paging starts again at the
    // oldest 50.
    EXPECT_EQ(resets.size(), 2);
    expectRowModelAgrees(model, "oldest first");
    const qsizetype insertsBefore = inserts.size();
    // Two more loads complete the 121 stored transcripts: 50, 100, 121. The fixture's clock has
    // not moved, so the sections stay valid and no reset is due.
    loadMore();
    loadMore();
    expectRowModelAgrees(model, "oldest first, three pages");
    EXPECT_EQ(resets.size(), 2);
    // At least three insert signals from two pages, because a page that spans several sections
    // cannot go in as one block.
    EXPECT_GT(inserts.size(), insertsBefore + 2);
    // Oldest first applies within a section; the sections themselves keep newest on top, so
    // today's rows arrive last and still go to the front.
    EXPECT_EQ(rows.entries().first().groupTitle, QStringLiteral("Today"));

    // A saved edit shows its new text.
    made[0]->setText(QStringLiteral("Edited and saved"));
    f.context().save();
    expectRowModelAgrees(model, "a save");
    EXPECT_EQ(resets.size(), 3);

    // Past midnight the sections are made anew.
    model.toggleSortOrder();
    // Taken after the order change, whose own reset is not the one under test.
    const qsizetype resetsBefore = resets.size();
    // A day later "Today" and the seven-day span mean other dates. Inserting into the old sections
    // would leave the rows already shown under wrong titles, so this load replaces everything,
    // once.
    f.now = f.now.addDays(1);
    loadMore();
    expectRowModelAgrees(model, "the next day");
    EXPECT_EQ(resets.size(), resetsBefore + 1);
}

// The page.

TEST(TranscriptPageModelTest, EditsAreAcceptedFromTheCurrentSessionAndSavedOncePerChange)
{
    LibraryFixture f;
    auto t = f.transcript(QStringLiteral("First draft"), f.now);
    auto other = f.transcript(QStringLiteral("Other"), f.now.addSecs(-10));
    auto& model = f.make();
    model.handleAppear();
    model.selectTranscript(t);
    TranscriptPageModel& page = *model.page();
    EXPECT_EQ(page.displayModeRaw(), QStringLiteral("original"));
    EXPECT_TRUE(page.showsEditor());
    // Names the editor's current document. Edits come back with the session they were typed in,
    // which is how a late one is told from a current one.
    const QString session = page.editorSessionId();
    QSignalSpy saves(&f.container, &store::ModelContainer::didSave);

    struct Case {
        QString session;
        double revision;
        QString markdown;
        bool accepted;
        int saves;
    };
    // An edit needs the current session and a revision above the last accepted. Revision 1 passes
    // once and is stale the second time; 2 is accepted but saves nothing, as the text is
    // unchanged; 5 shows that gaps are allowed.
    const QList<Case> cases{
        {QStringLiteral("another session"), 1, QStringLiteral("x"), false, 0},
        {session, 1, QStringLiteral("Second draft"), true, 1},
        {session, 1, QStringLiteral("Stale"), false, 0},
        {session, 2, QStringLiteral("Second draft"), true, 0},
        {session, 5, QStringLiteral("Third draft"), true, 1},
    };
    for (const Case& c : cases) {
        saves.clear();
        EXPECT_EQ(page.acceptEdit(QStringLiteral("original"), c.markdown, c.revision, c.session), c.accepted)
            << c.markdown.toStdString();
        EXPECT_EQ(saves.size(), c.saves) << c.markdown.toStdString();
    }
    // Two syncs for three accepted edits: the one that changed no text asks for none.
    EXPECT_EQ(f.synced, (QList<QUuid>{t->id(), t->id()}));
    EXPECT_EQ(f.storedText(t->id()), QStringLiteral("Third draft"));

    // After another transcript is shown, the old session's late changes are dropped.
    model.selectTranscript(other);
    // Revision 9 is higher than anything accepted so far, so the session alone must refuse it.
    // Without that check the text would land in the transcript now on the page.
    EXPECT_FALSE(page.acceptEdit(QStringLiteral("original"), QStringLiteral("late"), 9, session));
    EXPECT_EQ(other->text(), QStringLiteral("Other"));
}

TEST(TranscriptPageModelTest, AnEmptiedTextKeepsItsEditorAndAPageOpenedEmptyShowsWhy)
{
    LibraryFixture f;
    auto t = f.transcript(QStringLiteral("Words"), f.now);
    auto silent = f.transcript(QString(), f.now.addSecs(-10));
    auto& model = f.make();
    model.handleAppear();
    model.selectTranscript(t);
    TranscriptPageModel& page = *model.page();
    // Deleting the last word must not swap the editor for a placeholder under the typist's hands;
    // the next edit, revision 2 of the same session, still has to arrive.
    ASSERT_TRUE(page.acceptEdit(QStringLiteral("original"), QString(), 1, page.editorSessionId()));
    EXPECT_EQ(t->text(), QString());
    EXPECT_TRUE(page.showsEditor());
    EXPECT_TRUE(page.placeholder().isEmpty());
    ASSERT_TRUE(page.acceptEdit(QStringLiteral("original"), QStringLiteral("Typed again"), 2, page.editorSessionId()));
    EXPECT_EQ(f.storedText(t->id()), QStringLiteral("Typed again"));

    // The same empty text, but found on opening: with no editing under way, the page explains the
    // absence instead of offering an editor.
    model.selectTranscript(silent);
    EXPECT_FALSE(page.showsEditor());
    EXPECT_EQ(page.placeholder().value(QStringLiteral("title")), QStringLiteral("No Voice Found"));
}

TEST(TranscriptPageModelTest, PlaceholdersFollowTheModeAndTheErrors)
{
    LibraryFixture f;
    auto t = f.transcript(QString(), f.now, nullptr, false);
    t->setStatus(TranscriptionStatus::failed);
    t->setErrorMessage(QStringLiteral("No network"));
    t->setProcessingErrorMessage(QStringLiteral("Model refused"));
    f.context().save();
    auto& model = f.make();
    model.handleAppear();
    model.selectTranscript(t);
    TranscriptPageModel& page = *model.page();
    // Both errors are set at once, so the title shows which one a mode reads: the enhanced view
    // takes the processing error, the original and diarized views the transcription error, and
    // chat has no placeholder.
    struct Case {
        QString mode;
        QString title;
    };
    for (const Case& c :
        QList<Case>{{QStringLiteral("original"), QStringLiteral("Transcription Error")},
            {QStringLiteral("aiEnhanced"), QStringLiteral("AI Enhancement Failed")},
            {QStringLiteral("diarized"), QStringLiteral("Transcription Error")}, {QStringLiteral("chat"), QString()}}) {
        page.showDisplayMode(c.mode);
        EXPECT_EQ(page.placeholder().value(QStringLiteral("title")).toString(), c.title) << c.mode.toStdString();
    }
    // A mode whose model goes to a backend this computer does not have has not failed: the page says where a
    // language model is set up.
    t->setProcessingErrorMessage(
        QStringLiteral("No language model is set up on this computer. Add a provider API key in Settings."));
    page.showDisplayMode(QStringLiteral("aiEnhanced"));
    EXPECT_EQ(page.placeholder().value(QStringLiteral("title")), QStringLiteral("No Language Model Set Up"));
    EXPECT_TRUE(page.placeholder()
                    .value(QStringLiteral("message"))
                    .toString()
                    .endsWith(QStringLiteral("add a provider API key in Settings → Advanced → Custom Models.")))
        << page.placeholder().value(QStringLiteral("message")).toString().toStdString();
    // With both errors gone the enhanced view is merely missing, which is not a failure and gets a
    // neutral title.
    t->setProcessingErrorMessage(std::nullopt);
    t->setErrorMessage(std::nullopt);
    page.showDisplayMode(QStringLiteral("aiEnhanced"));
    EXPECT_EQ(page.placeholder().value(QStringLiteral("title")), QStringLiteral("No AI enhancement found"));
    // Neither saved nor shown again: the page reads the status from the transcript when asked, and
    // work in progress outranks any placeholder.
    t->setStatus(TranscriptionStatus::processing);
    EXPECT_TRUE(page.isProcessing());
    EXPECT_TRUE(page.placeholder().isEmpty());
}

// Where no language model is set up, the enhanced page offers the on-device model's download beside the key, and
// its button starts it; with nothing to offer (a model downloading, or none that runs here) the key alone, or
// where the chosen on-device model is downloaded.
TEST(TranscriptPageModelTest, TheNoLanguageModelPlaceholderOffersTheDownloadBesideTheKey)
{
    // The ending shared by all four messages: the key remains a way out whatever the on-device
    // model's state.
    const QString key = QStringLiteral("add a provider API key in Settings → Advanced → Custom Models.");
    const QString download = QStringLiteral("download SmolLM2 360M (720 MB), which runs on this computer, or ") + key;
    // Two reasons for the failure, each with and without an offer. An offer gives both the same
    // message; without one, only the missing on-device model adds the hint to its settings page.
    const struct {
        const char* name;
        QString failure;
        bool offered;
        QString message;
    } cases[] = {
        {"no backend, offered", LLMRoutingError::noLanguageModelMessage(), true, "For an AI enhancement, " + download},
        {"the chosen on-device model missing, offered", LLMRoutingError::onDeviceModelNotDownloadedMessage(), true,
            "For an AI enhancement, " + download},
        {"no backend, nothing to offer", LLMRoutingError::noLanguageModelMessage(), false,
            "For an AI enhancement, " + key},
        {"the chosen on-device model missing, nothing to offer", LLMRoutingError::onDeviceModelNotDownloadedMessage(),
            false,
            "For an AI enhancement, download a language model in Settings › Advanced › On-Device Models, or " + key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryFixture f;
        int downloads = 0;
        bool offered = c.offered;
        // The offer keeps following `offered` and counts into `downloads`, so changing the
        // variable later in the test changes what the page finds.
        f.languageModelOffer = test::smolLM2OfferWhile(offered, downloads);
        auto t = f.transcript(QStringLiteral("raw"), f.now);
        t->setProcessingErrorMessage(c.failure);
        f.context().save();
        auto& model = f.make();
        model.handleAppear();
        model.selectTranscript(t);
        TranscriptPageModel& page = *model.page();
        page.showDisplayMode(QStringLiteral("aiEnhanced"));
        const QVariantMap placeholder = page.placeholder();
        EXPECT_EQ(placeholder.value(QStringLiteral("title")), QStringLiteral("No Language Model Set Up"));
        EXPECT_EQ(placeholder.value(QStringLiteral("message")).toString(), c.message);
        EXPECT_EQ(placeholder.value(QStringLiteral("actionTitle")).toString(),
            c.offered ? QStringLiteral("Download SmolLM2 360M (720 MB)") : QString());
        if (c.offered) {
            page.downloadLanguageModel();
            EXPECT_EQ(downloads, 1);
            // Begun, the download is offered no more: the button goes, the key stays.
            offered = false;
            // A second press after the offer has gone must start nothing: the page asks for the
            // offer again at the press instead of trusting the placeholder drawn before.
            page.downloadLanguageModel();
            EXPECT_EQ(downloads, 1);
            EXPECT_FALSE(page.placeholder().contains(QStringLiteral("actionTitle")));
        }
    }
}

TEST(TranscriptPageModelTest, EnhancedEditsOfAMeetingStampTheNotesAndPicksBecomeThePreference)
{
    LibraryFixture f;
    auto t = f.transcript(QStringLiteral("raw"), f.now, nullptr, false);
    t->setProcessedText(QStringLiteral("Notes"));
    // The segment makes this transcript a meeting and gives the diarized view something to show.
    auto segment = std::make_shared<SpeakerSegment>();
    segment->setTranscript(t);
    segment->setEndTime(2);
    f.context().save();
    auto& model = f.make();
    model.handleAppear();
    model.selectTranscript(t);
    TranscriptPageModel& page = *model.page();
    // No preference is stored, so the processed text wins over the raw one.
    EXPECT_EQ(page.displayModeRaw(), QStringLiteral("aiEnhanced"));
    EXPECT_EQ(page.displayModeOptions().size(), 3);
    // The mode passed along decides the field: this edit goes to the processed text, not to "raw".
    ASSERT_TRUE(
        page.acceptEdit(QStringLiteral("aiEnhanced"), QStringLiteral("Better notes"), 1, page.editorSessionId()));
    EXPECT_EQ(t->processedText(), QStringLiteral("Better notes"));
    // Editing the notes of a meeting also leaves a mark in its metadata, which was not filled by
    // the test.
    EXPECT_FALSE(t->metadataJson().value_or(QByteArray()).isEmpty());

    // A pick made through this call is written to the defaults and so becomes the preference for
    // transcripts opened later.
    page.selectDisplayMode(QStringLiteral("diarized"));
    EXPECT_EQ(f.fakes.standardDefaults.string(TranscriptDisplayModePreference::key), QStringLiteral("diarized"));
    EXPECT_EQ(page.segments().size(), 1);
}

TEST(TranscriptPageModelTest, RetranscribingARecordingThatIsNotHereIsRefusedWithAToast)
{
    LibraryFixture f;
    auto t = f.transcript(QStringLiteral("words"), f.now, nullptr, false);
    auto recording = std::make_shared<AudioRecording>();
    // Names a file that is not created, so the record has a recording while the disk has none.
    // Availability must follow the file and not the record.
    recording->setFilePath(f.dir.filePath(QStringLiteral("elsewhere.wav")));
    t->setAudioRecording(recording);
    f.context().save();
    auto& model = f.make();
    model.handleAppear();
    model.selectTranscript(t);
    TranscriptPageModel& page = *model.page();
    EXPECT_FALSE(page.isAudioAvailable());
    EXPECT_FALSE(page.showsPlayer());
    EXPECT_EQ(page.player(), nullptr);
    // Refused before any work begins, so the transcript keeps its words, and the toast gives the
    // reason.
    EXPECT_FALSE(page.requestRetranscribe());
    EXPECT_EQ(f.toasts.message(), TranscriptPageModel::missingAudioFileMessage());
    // Pins the length of the message, so any change to its wording has to be made here as well.
    EXPECT_EQ(TranscriptPageModel::missingAudioFileMessage().size(), 146);
}
