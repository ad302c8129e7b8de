/*
 * Runs the assistant's store-backed data source and the conversation session service against a
 * real store file in a temporary directory. Tests create transcripts and meetings in the main
 * context; a thin wrapper saves them before each lookup, which then reads the saved data through a
 * background context. Full-text search is replaced by a recorder, so scope restrictions are
 * checked by what the data source asks for and limits by what it passes on. The session tests use
 * the same fixture under another name but work on the main context directly.
 */
#include "assistant/ConversationSessionPersistenceService.h"
#include "assistant/StoreAssistantChatWorkspaceDataSource.h"

#include "AwaitWithin.h"
#include "DefaultSettings.h"
#include "TestSupport.h"
#include "modes/TranscriptionMode.h"
#include "schema/AppSchema6.h"
#include "store/BackgroundModelContext.h"
#include "store/ModelContainer.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QSemaphore>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

using namespace orvix;

namespace assistant_workspace_test {

// Records each search and answers with the hits it holds.
class RecordingSearch : public AssistantChatContentSearch {
public:
    // An absent ids value means no restriction, while an empty list means that no transcript is
    // allowed. The tests below rely on keeping the two apart.
    struct Call {
        QString query;
        TranscriptFTSScope scope;
        std::optional<QList<QUuid>> ids;
    };
    QList<Call> calls;
    QList<TranscriptHybridSearchResult> hits;

    // Nothing is filtered by query, scope or ids here, so whatever limit shows up in a result was
    // applied by the data source.
    QCoro::Task<QList<TranscriptHybridSearchResult>> search(
        QString query, TranscriptFTSScope scope, std::optional<QList<QUuid>> ids) override
    {
        calls.append({query, scope, ids});
        QList<TranscriptHybridSearchResult> answer = hits; // the held hits stay for the next search
        co_return answer;
    }
};

// A day of March 2024 in UTC. A higher number is newer, so the expected newest-first lists run
// from high days to low ones.
inline QDateTime day(int d, int hour = 10)
{
    return QDateTime(QDate(2024, 3, d), QTime(hour, 0), QTimeZone::utc());
}

// The probe's count of the asking thread's turns when the lookup's answer arrived.
inline QCoro::Task<int> turnsWhenAnswered(
    QCoro::Task<AssistantChatTranscriptListResponse> listing, const int& turns, QList<QUuid>& answered)
{
    // The task is a by-value parameter and lives in the coroutine frame across the suspension. The
    // counter and the list are references, so the caller must keep them alive until this coroutine
    // has finished.
    const AssistantChatTranscriptListResponse response = co_await std::move(listing);
    for (const auto& item : response.items)
        answered.append(item.transcriptId);
    // Read after the resumption, so this is the count at the time of the answer and not at the
    // time of the call.
    co_return turns;
}

// The data source as the tests call it: what the test changed is saved first, as the application saves before
// the assistant asks. Its lookups read the saved store on the background context as soon as they are called.
struct SavingWorkspace {
    // Both are borrowed; the fixture that owns them declares them before this wrapper.
    store::ModelContext& context;
    StoreAssistantChatWorkspaceDataSource& source;

    QCoro::Task<AssistantChatMeetingListResponse> listMeetings(
        AssistantChatListMeetingsRequest request, AssistantChatScope scope)
    {
        // The save has to come before the call below, because unsaved changes in this context are
        // not visible to the background one. This is a plain function, not a coroutine, so both
        // steps run at once when the test calls it; the methods below follow the same pattern.
        context.save();
        return source.listMeetings(std::move(request), std::move(scope));
    }
    QCoro::Task<AssistantChatMeetingDetailsResponse> getMeetingDetails(
        AssistantChatGetMeetingDetailsRequest request, AssistantChatScope scope)
    {
        context.save();
        return source.getMeetingDetails(std::move(request), std::move(scope));
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchMeetingContent(
        AssistantChatSearchMeetingContentRequest request, AssistantChatScope scope)
    {
        // A search needs the save as well: the meetings its scope admits are looked up in the
        // store before the query is passed on.
        context.save();
        return source.searchMeetingContent(std::move(request), std::move(scope));
    }
    QCoro::Task<AssistantChatTranscriptListResponse> listTranscripts(
        AssistantChatListTranscriptsRequest request, AssistantChatScope scope)
    {
        context.save();
        return source.listTranscripts(std::move(request), std::move(scope));
    }
    QCoro::Task<AssistantChatTranscriptDetailsResponse> getTranscriptDetails(
        AssistantChatGetTranscriptDetailsRequest request, AssistantChatScope scope)
    {
        context.save();
        return source.getTranscriptDetails(std::move(request), std::move(scope));
    }
    QCoro::Task<AssistantChatSearchResultsResponse> searchTranscriptContent(
        AssistantChatSearchTranscriptContentRequest request, AssistantChatScope scope)
    {
        context.save();
        return source.searchTranscriptContent(std::move(request), std::move(scope));
    }
};

} // namespace assistant_workspace_test

using namespace assistant_workspace_test;

// The order of the members matters. Each one uses those above it, and destruction runs in reverse,
// so the data source and the contexts are gone before the container, and the container before its
// directory.
struct AssistantWorkspaceFixture : ::testing::Test {
    test::TempDir dir;
    // A file on disk lets the background context, and a second context opened by a test, read what
    // the main context saved.
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(dir.filePath("assistant.store"))};
    store::ModelContext& context = container.mainContext();
    RecordingSearch search;
    store::BackgroundModelContext background{container};
    StoreAssistantChatWorkspaceDataSource dataSource{background, {}, search};
    SavingWorkspace source{context, dataSource};
    // Shared by all the tests in need of a mode; SetUp names and inserts it.
    std::shared_ptr<TranscriptionMode> notesMode = std::make_shared<TranscriptionMode>();

    // Inserted but not saved, so a test can go on changing the returned object until the next
    // lookup saves it. An absent name or processed text is stored as absent, which the data source
    // treats differently from an empty one.
    std::shared_ptr<Transcript> transcript(const QString& text, const QDateTime& createdAt,
        std::optional<QString> name = std::nullopt, std::optional<QString> processed = std::nullopt)
    {
        auto t = std::make_shared<Transcript>();
        t->setText(text);
        t->setName(name);
        t->setProcessedText(processed);
        t->setCreatedAt(createdAt);
        t->setStatus(TranscriptionStatus::completed);
        context.insert(t);
        return t;
    }

    // A completed transcript with speaker segments; the names are spoken in turn.
    std::shared_ptr<Transcript> meeting(const QString& text, const QDateTime& createdAt,
        std::optional<QString> type = std::nullopt, QStringList speakers = {"Ana"})
    {
        auto m = transcript(text, createdAt);
        // The snapshot is the type in upper case, "general" becoming "GENERAL", so a check can
        // tell whether the name or the id was used.
        if (type) {
            m->setMeetingTypeID(type);
            m->setMeetingTypeNameSnapshot(type->toUpper());
        }
        // Gives each segment its position and one second of time: the first runs from 0 to 1, the
        // second from 1 to 2.
        qint64 index = 0;
        for (const QString& name : speakers) {
            auto segment = SpeakerSegment::make(text, double(index), double(index + 1), 1, 0.9, index);
            // An empty name leaves the segment without a speaker. Repeated names each get a
            // speaker object of their own, so merging them is left to the data source.
            if (!name.isEmpty()) {
                auto speaker = Speaker::make(index);
                speaker->setDisplayName(name);
                speaker->setTranscript(m);
                segment->setSpeaker(speaker);
            }
            // When no type is given, the segments and their speakers are all that sets a meeting
            // apart from a plain transcript().
            segment->setTranscript(m);
            ++index;
        }
        return m;
    }

    void SetUp() override
    {
        // The surrounding spaces are deliberate: lists are expected to show the trimmed "Notes".
        notesMode->setName(QStringLiteral(" Notes "));
        context.insert(notesMode);
    }

    // Waits for a task and returns its value, which keeps the test bodies ordinary functions. They
    // could not be coroutines, because the ASSERT macros contain a plain return.
    template <class T>
    T run(QCoro::Task<T>&& task)
    {
        return test::await(std::move(task));
    }

    // Keeps the order of the items, so comparing two id lists checks sorting as well as
    // membership.
    static QList<QUuid> ids(const auto& items)
    {
        QList<QUuid> list;
        for (const auto& item : items)
            list.append(item.transcriptId);
        return list;
    }
};

TEST_F(AssistantWorkspaceFixture, MeetingScopesAdmitMeetingsOfTheirType)
{
    const auto general = meeting("general talk", day(1), "general");
    const auto standup = meeting("standup talk", day(2), "standup");
    const auto untyped = meeting("untyped talk", day(3));
    // This one and the next two must never be listed: a transcript without segments, a meeting
    // still being processed, and one that is no longer active.
    transcript("not a meeting", day(4));
    const auto processing = meeting("still processing", day(5));
    processing->setStatus(TranscriptionStatus::processing);
    const auto superseded = meeting("old version", day(6), "general");
    superseded->setIsActive(false);

    using Request = AssistantChatListMeetingsRequest;
    const auto listed = [&](const AssistantChatScope& scope, Request request = {}) {
        return ids(run(source.listMeetings(request, scope)).items);
    };
    // The "general" scope also takes in meetings that have no type, which is why the untyped one
    // appears. The next check shows that other types match exactly.
    EXPECT_EQ(
        listed(AssistantChatScope::meetingType("general", "General")), (QList<QUuid>{untyped->id(), general->id()}));
    EXPECT_EQ(listed(AssistantChatScope::meetingType("standup", "Standup")), QList<QUuid>{standup->id()});
    EXPECT_EQ(listed(AssistantChatScope::allMeetings()), (QList<QUuid>{untyped->id(), standup->id(), general->id()}));
    // The request's own type filter has no rule for "general"; blank means none.
    EXPECT_EQ(
        listed(AssistantChatScope::allMeetings(), Request{.meetingTypeId = "general"}), QList<QUuid>{general->id()});
    // Two spaces count as no filter, so all three eligible meetings come back.
    EXPECT_EQ(listed(AssistantChatScope::allMeetings(), Request{.meetingTypeId = "  "}).size(), 3);
    // Dates are inclusive instants; order and limit follow the request.
    EXPECT_EQ(listed(AssistantChatScope::allMeetings(),
                  Request{.sort = AssistantChatItemSortOrder::oldestFirst, .dateFrom = day(2), .dateTo = day(3)}),
        (QList<QUuid>{standup->id(), untyped->id()}));
    // A range that ends before it starts matches nothing; the bounds are not swapped.
    EXPECT_TRUE(listed(AssistantChatScope::allMeetings(), Request{.dateFrom = day(3), .dateTo = day(2)}).isEmpty());
    // The limit is clamped to at least one, so zero still returns the newest meeting.
    EXPECT_EQ(listed(AssistantChatScope::allMeetings(), Request{.limit = 0}).size(), 1);

    const auto items = run(source.listMeetings({}, AssistantChatScope::allMeetings())).items;
    // The oldest meeting shows its stored type name, and the untyped one falls back to "Meeting".
    // Without notes, the spoken text supplies both the title and the summary.
    EXPECT_EQ(items.last().meetingTypeName, "GENERAL");
    EXPECT_EQ(items.first().meetingTypeName, "Meeting");
    EXPECT_EQ(items.first().summary, "untyped talk");
    EXPECT_EQ(items.first().title, "untyped talk");
    EXPECT_EQ(items.first().sourceVariant, "meeting_summary");
}

TEST_F(AssistantWorkspaceFixture, TitlesAndSummariesAreCutByCharacters)
{
    // Fifty characters but 51 UTF-16 units, because the emoji takes a surrogate pair. A cut that
    // counted units would end one letter earlier.
    const QString first = QString(49, u'a') + QStringLiteral("\U0001F600");
    const QString second = QString(50, u'b');
    // The name is only spaces and counts as missing, so the title is built from the text.
    const auto long_ = transcript(first + "\n" + second, day(1), QStringLiteral("   "));
    // The processed text is blank but present, so it still takes the place of "raw words". That
    // leaves nothing to build a title or a summary from.
    const auto blankProcessed = transcript("raw words", day(2), std::nullopt, QStringLiteral("  "));
    const auto empty = transcript("", day(3));
    const auto summarised = transcript(QString(300, u'x'), day(4), "Named");
    summarised->setTranscriptionMode(notesMode);

    const auto items = run(source.listTranscripts({}, AssistantChatScope::allTranscripts())).items;
    ASSERT_EQ(items.size(), 4);
    // Newest first puts the day 1 transcript last. Its title is 50 characters, a space for the
    // line break and 29 more, which makes 80.
    EXPECT_EQ(items[3].title, first + " " + second.left(29)) << "80 characters, the emoji counting as one";
    EXPECT_EQ(items[3].modeName, "Transcript");
    EXPECT_EQ(items[2].title, "Untitled Transcript");
    EXPECT_EQ(items[2].summary, std::nullopt);
    EXPECT_EQ(items[1].title, "Untitled Transcript");
    EXPECT_EQ(items[1].summary, std::nullopt);
    EXPECT_EQ(items[0].title, "Named");
    EXPECT_EQ(items[0].modeName, "Notes");
    // Transcript summaries stop at 220 of the 300 characters; the meeting summaries further down
    // stop at 180.
    EXPECT_EQ(items[0].summary, QString(220, u'x'));

    const auto withNotes = meeting(QString(200, u'y'), day(5));
    withNotes->setProcessedText(QStringLiteral("# Decisions\n\n- Ship it"));
    const auto withoutNotes = meeting(QString(200, u'z'), day(6));
    const auto meetings = run(source.listMeetings({}, AssistantChatScope::allMeetings())).items;
    ASSERT_EQ(meetings.size(), 2);
    EXPECT_EQ(meetings[0].summary, QString(180, u'z'));
    // Markdown marks are removed from the summary but not from the title. There each of the two
    // line breaks turns into a space, which explains the double space in the expected title.
    EXPECT_FALSE(meetings[1].summary->contains(u'#'));
    EXPECT_TRUE(meetings[1].summary->contains("Ship it"));
    EXPECT_EQ(meetings[1].title, "# Decisions  - Ship it") << "the notes are the final text";
}

TEST_F(AssistantWorkspaceFixture, DetailsFollowTheRequestedIdsWithinTheScope)
{
    // Four segments give three names: "Ana" and " Ana " are the same once trimmed, and the segment
    // without a speaker is listed as "Unknown Speaker".
    const auto talk = meeting("we talked", day(1), "standup", {"Ana", " Ana ", "Ben", ""});
    talk->setProcessedText(QStringLiteral("notes"));
    const auto plain = transcript("plain words", day(2), "Plain", QStringLiteral(""));

    const QUuid stranger = QUuid::createUuid();
    // Four ids are asked for: a meeting, an id that is not stored, a plain transcript, and the
    // first meeting again. The absent value leaves the notes at their default, and the two flags
    // add the transcript and the speakers.
    const auto details
        = run(source.getMeetingDetails({{talk->id(), stranger, plain->id(), talk->id()}, std::nullopt, true, true},
            AssistantChatScope::allMeetings()));
    ASSERT_EQ(details.items.size(), 2) << "unknown ids and non-meetings are skipped, repeats kept";
    EXPECT_EQ(details.items[0].notesMarkdown, "notes");
    // The transcript text of a meeting is its final text, so the processed "notes" appear here
    // instead of "we talked".
    EXPECT_EQ(details.items[0].transcriptText, "notes");
    EXPECT_EQ(details.items[0].speakerNames, (QList<QString>{"Ana", "Ben", "Unknown Speaker"}));
    EXPECT_EQ(details.items[0].sourceVariant, "meeting_notes");
    // The variant follows what was requested: with the notes switched off it names the transcript,
    // although the meeting does have notes. Speakers were not requested, so their list is empty
    // and not an error.
    const auto transcriptOnly
        = run(source.getMeetingDetails({{talk->id()}, false}, AssistantChatScope::allMeetings())).items;
    EXPECT_EQ(transcriptOnly.at(0).sourceVariant, "meeting_transcript");
    EXPECT_EQ(transcriptOnly.at(0).notesMarkdown, std::nullopt);
    EXPECT_TRUE(transcriptOnly.at(0).speakerNames.isEmpty());

    // Processed text is switched off, so the field is absent. The variant still says
    // "processed_text", because it depends on whether the transcript has such a text and not on
    // what is returned.
    const auto transcripts
        = run(source.getTranscriptDetails({{plain->id()}, false}, AssistantChatScope::allTranscripts())).items;
    ASSERT_EQ(transcripts.size(), 1);
    EXPECT_EQ(transcripts[0].sourceVariant, "processed_text") << "an empty processed text still counts";
    EXPECT_EQ(transcripts[0].processedText, std::nullopt);
    EXPECT_EQ(transcripts[0].transcriptText, "plain words");
}

TEST_F(AssistantWorkspaceFixture, DetailsAreBoundedForTheModelsContext)
{
    // Five ids above the cap of 20; the surplus is left out and the call still succeeds.
    QList<QUuid> many;
    for (int i = 0; i < 25; ++i)
        many.append(transcript(QStringLiteral("t%1").arg(i), day(1))->id());
    // One character over the limit: the limit less one in letters, then two emojis. Each emoji is
    // two UTF-16 units, so counting units or cutting between them would give a different or broken
    // text.
    const QString huge = QString(StoreAssistantChatWorkspaceDataSource::maxDetailTextLength - 1, u'a')
        + QStringLiteral("\U0001F600\U0001F600");
    const auto big = transcript(huge, day(2));
    EXPECT_EQ(run(source.getTranscriptDetails({many}, AssistantChatScope::allTranscripts())).items.size(), 20);

    // The first emoji is the last character that fits. The line break and the marker are added on
    // top of the limit, not taken out of it.
    const QString bounded = QString(StoreAssistantChatWorkspaceDataSource::maxDetailTextLength - 1, u'a')
        + QStringLiteral("\U0001F600") + QStringLiteral("\n[\u2026]");
    const auto cut = run(source.getTranscriptDetails({{big->id()}}, AssistantChatScope::allTranscripts())).items;
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(*cut[0].transcriptText, bounded);

    // A meeting's notes and its transcript are each cut the same way.
    const auto longMeeting = meeting(QStringLiteral("spoken"), day(3));
    // The notes are also the meeting's final text, so both fields are cut from the same long
    // string and "spoken" does not appear.
    longMeeting->setProcessedText(huge);
    const auto meetingCut
        = run(source.getMeetingDetails({{longMeeting->id()}, true, true}, AssistantChatScope::allMeetings())).items;
    ASSERT_EQ(meetingCut.size(), 1);
    EXPECT_EQ(meetingCut[0].notesMarkdown, bounded);
    EXPECT_EQ(meetingCut[0].transcriptText, bounded);
}

TEST_F(AssistantWorkspaceFixture, SearchesAreRestrictedToTheScope)
{
    const auto standup = meeting("standup", day(1), "standup");
    const auto other = meeting("other", day(2), "retro");
    const auto modeTranscript = transcript("in mode", day(3));
    modeTranscript->setTranscriptionMode(notesMode);
    // Fourteen lies between the default limit of 8 and the cap of 20, so the number returned tells
    // which of the limits was applied.
    for (int i = 0; i < 14; ++i)
        search.hits.append({standup->id(), "Standup", "Standup", day(1), "Original", QStringLiteral("hit %1").arg(i),
            {}, 0, {}, {}, {}, {}});

    const auto standupScope = AssistantChatScope::meetingType("standup", "Standup");
    // The first eight hits are kept in the order the search gave them, starting with "hit 0".
    const auto hits = run(source.searchMeetingContent({"budget"}, standupScope)).items;
    EXPECT_EQ(hits.size(), 8);
    EXPECT_EQ(hits.first().excerpt, "hit 0");
    EXPECT_EQ(hits.first().sourceVariant, "Original");
    // The limit of 50 is clamped to 20, more than there are hits, so all 14 come through.
    const AssistantChatSearchMeetingContentRequest wide{"budget", std::nullopt, 50};
    EXPECT_EQ(wide.resolvedLimit(), 20);
    const auto wideHits = run(source.searchMeetingContent(wide, standupScope)).items;
    EXPECT_EQ(wideHits.size(), 14);
    // The requested meeting is of type "retro", outside the standup scope, so nothing remains
    // after the two are intersected.
    run(source.searchMeetingContent({"budget", QList<QUuid>{other->id()}}, standupScope));
    // An empty list from the caller must stay an empty list. Turning it into an absent one would
    // open the search to every transcript.
    run(source.searchTranscriptContent({"budget", QList<QUuid>{}}, AssistantChatScope::allTranscripts()));
    run(source.searchTranscriptContent({"budget"}, AssistantChatScope::transcriptionMode(notesMode->id(), "Notes")));

    // Calls with an empty id list are counted too, since they still reach the search. The indexes
    // below follow the order of the five requests, with the wide search at 1.
    ASSERT_EQ(search.calls.size(), 5);
    EXPECT_EQ(search.calls[0].query, "budget");
    EXPECT_EQ(search.calls[0].ids, QList<QUuid>{standup->id()});
    EXPECT_EQ(search.calls[2].ids, QList<QUuid>{}) << "ids outside the meetings scope are dropped";
    EXPECT_EQ(search.calls[3].ids, QList<QUuid>{});
    // A mode scope is passed on as the search's own scope instead of being spelled out as a list
    // of ids.
    EXPECT_EQ(search.calls[4].ids, std::nullopt);
    EXPECT_EQ(search.calls[4].scope, TranscriptFTSScope::mode(notesMode->id()));

    using AssistantChatScopeResolution::restrictTranscriptIds;
    // An absent list puts no limit on the other one, and two absent lists stay absent. Two present
    // lists give what they share: a and b against b leaves b.
    EXPECT_EQ(restrictTranscriptIds(std::nullopt, std::nullopt), std::nullopt);
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    EXPECT_EQ(restrictTranscriptIds(QList<QUuid>{a, b}, QList<QUuid>{b}), QList<QUuid>{b});
    EXPECT_EQ(restrictTranscriptIds(QList<QUuid>{a}, std::nullopt), QList<QUuid>{a});

    // A mode id that is no UUID admits every transcript.
    AssistantChatScope broken = AssistantChatScope::allTranscripts();
    broken.filterKind = AssistantChatScopeFilterKind::transcriptionMode;
    broken.filterId = QStringLiteral("not-a-uuid");
    // The three are both meetings and the mode's transcript; a transcript list does not leave
    // meetings out.
    EXPECT_EQ(run(source.listTranscripts({.limit = 20}, broken)).items.size(), 3);
}

TEST_F(AssistantWorkspaceFixture, AListReadsOnPastTheTranscriptsItsScopeLeavesOut)
{
    // The store hands the newest transcripts over a page at a time; the mode's few are far behind the first page.
    QList<QUuid> inMode;
    // One transcript a minute, with every hundredth in the mode: 0, 100 and so on to 600, seven in
    // all. Prepending keeps inMode newest first, and 99 newer transcripts lie ahead of its first
    // entry.
    for (int i = 0; i < 700; ++i) {
        const auto t = transcript(QStringLiteral("note %1").arg(i), day(1).addSecs(i * 60));
        if (i % 100 == 0) {
            t->setTranscriptionMode(notesMode);
            inMode.prepend(t->id());
        }
    }
    const auto scope = AssistantChatScope::transcriptionMode(notesMode->id(), "Notes");
    // Only seven match a limit of 20, so the lookup has to read to the end of the store before it
    // can tell that there are no more.
    EXPECT_EQ(ids(run(source.listTranscripts({.limit = 20}, scope)).items), inMode);
    // Oldest first starts with transcripts 0, 100 and 200, which are the last three entries of
    // inMode in reverse.
    EXPECT_EQ(
        ids(run(source.listTranscripts({.limit = 3, .sort = AssistantChatItemSortOrder::oldestFirst}, scope)).items),
        (QList<QUuid>{inMode[6], inMode[5], inMode[4]}));
    EXPECT_EQ(ids(run(source.listTranscripts({.limit = 20}, AssistantChatScope::allTranscripts())).items).size(), 20);
}

TEST_F(AssistantWorkspaceFixture, TheAskingThreadKeepsTurningWhileALookupReads)
{
    QList<QUuid> newest;
    for (int i = 0; i < 2000; ++i) {
        const auto t = transcript(QStringLiteral("note %1").arg(i), day(1).addSecs(i * 60));
        // Transcripts 1980 to 1999 are the 20 newest, which is the answer expected from a limit of
        // 20.
        if (i >= 1980)
            newest.prepend(t->id());
    }
    // Saved before the background context is occupied, so the save that the wrapper makes later
    // finds no changes left.
    context.save();

    // The background context does one piece of work at a time. Work that waits for the asking thread's third
    // turn goes first, so a lookup read there can only answer after the asking thread has turned; one read on
    // the asking thread would have answered before any turn.
    QSemaphore thirdTurn;
    // The timeout lets the background thread go on even if the third turn never comes, so a
    // failure shows up as a failed check and not as a hang.
    QCoro::Task<> held = background.performWork(
        [&thirdTurn](store::ModelContext&) { thirdTurn.tryAcquire(1, int(test::hangGuard.count())); });
    int turns = 0;
    QTimer probe;
    // With an interval of zero the timer fires on each pass of the event loop, which makes its
    // count a count of turns.
    probe.setInterval(0);
    // The counter needs no lock, because both this handler and the awaiting coroutine run on the
    // asking thread. Testing for exactly 3 releases the semaphore once, however long the timer
    // goes on.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (++turns == 3)
            thirdTurn.release();
    });
    probe.start();

    QList<QUuid> answered;
    QCoro::Task<int> answering = turnsWhenAnswered(
        source.listTranscripts({.limit = 20}, AssistantChatScope::allTranscripts()), turns, answered);
    // Checked before the event loop gets a chance to run, so a ready task here would mean that the
    // reading was done inside the call.
    EXPECT_FALSE(answering.isReady()) << "the lookup answered on the asking thread";
    // The event loop turns while this waits. The lookup stands in line behind the held work, which
    // ends after the third turn, so at least 3 have passed by the time it answers; the exact
    // number may be higher.
    EXPECT_GE(test::awaitWithin(std::move(answering)), 3);
    EXPECT_EQ(answered, newest);
    test::awaitWithin(std::move(held));
}

using Persistence = AssistantWorkspaceFixture;

TEST_F(Persistence, TranscriptSessionsAreFoundOrCreatedAndAppendedInSequence)
{
    namespace service = ConversationSessionPersistenceService;
    const auto unnamed = transcript("words", day(1));
    context.save();
    EXPECT_EQ(service::fetchSession(unnamed->id(), ConversationSessionKind::transcriptAssistant, context), nullptr);
    // The transcript has no name, and the session's title stays absent instead of taking a
    // placeholder.
    const auto session = service::fetchOrCreateTranscriptSession(unnamed, context);
    EXPECT_EQ(session->title(), std::nullopt);
    // Compares pointers: the second call must find the existing session, not create an equal one.
    EXPECT_EQ(service::fetchOrCreateTranscriptSession(unnamed, context), session);
    // The service saves the new session itself; the caller does not have to.
    EXPECT_FALSE(context.hasChanges());

    // Sequence numbers start at 0 and grow by one within a session. Each message also sets the
    // session's last-message and update times to its own creation time.
    const auto question = service::appendMessage(
        ConversationMessageRole::user, "Q", std::nullopt, std::nullopt, std::nullopt, session, context);
    const auto answer = service::appendMessage(
        ConversationMessageRole::assistant, "A", "model", "provider", std::nullopt, session, context);
    EXPECT_EQ(question->sequence(), 0);
    EXPECT_EQ(answer->sequence(), 1);
    EXPECT_EQ(session->lastMessageAt(), answer->createdAt());
    EXPECT_EQ(session->updatedAt(), answer->createdAt());

    // Read back from the file.
    store::ModelContext fresh(container);
    const auto stored = service::fetchSession(unnamed->id(), ConversationSessionKind::transcriptAssistant, fresh);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->sortedMessages().size(), 2);
    EXPECT_EQ(stored->sortedMessages()[1]->modelId(), "model");
}

TEST_F(Persistence, TheLookupPrefersTheLatestUpdateThenTheLatestCreation)
{
    namespace service = ConversationSessionPersistenceService;
    const auto owner = transcript("words", day(1));
    const auto other = transcript("other", day(1));
    // Sets both timestamps explicitly, so the order of the sessions does not depend on the clock.
    const auto make
        = [&](ConversationSessionKind kind, std::shared_ptr<Transcript> t, QDateTime created, QDateTime updated) {
              auto s = ConversationSession::make(kind, std::nullopt, t, created, updated);
              context.insert(s);
              return s;
          };
    using Kind = ConversationSessionKind;
    // These three have the latest update of all, day 9, but must be passed over: the first is of
    // another kind, the second belongs to another transcript, and the third has none.
    make(Kind::generalAssistant, owner, day(1), day(9));
    make(Kind::transcriptAssistant, other, day(1), day(9));
    make(Kind::transcriptAssistant, nullptr, day(1), day(9));
    // Created and updated on days 3 and 4, 2 and 5, 3 and 5. The update day rules out the first,
    // and the later creation decides between the other two, so tieLater wins.
    const auto older = make(Kind::transcriptAssistant, owner, day(3), day(4));
    const auto newer = make(Kind::transcriptAssistant, owner, day(2), day(5));
    const auto tieLater = make(Kind::transcriptAssistant, owner, day(3), day(5));
    context.save();
    EXPECT_EQ(service::fetchSession(owner->id(), Kind::transcriptAssistant, context), tieLater);
    EXPECT_NE(newer, tieLater);
    // Appending moves this session's update time to that of the new message, past day 5, so the
    // session that came last before now comes first.
    service::appendMessage(
        ConversationMessageRole::user, "Q", std::nullopt, std::nullopt, std::nullopt, older, context);
    EXPECT_EQ(service::fetchSession(owner->id(), Kind::transcriptAssistant, context), older);
    // An id without sessions gives a null pointer, not an exception.
    EXPECT_EQ(service::fetchSession(QUuid::createUuid(), Kind::transcriptAssistant, context), nullptr);
}

TEST_F(Persistence, AGeneralSessionCarriesItsScope)
{
    const auto scope = AssistantChatScope::meetingType("standup", "Standup");
    // A general session belongs to no transcript, so its scope is kept in the metadata JSON and
    // has to survive being written and read back.
    const auto session = ConversationSessionPersistenceService::createGeneralSession(scope, context);
    EXPECT_EQ(session->title(), "New Chat");
    EXPECT_EQ(session->transcript(), nullptr);
    EXPECT_EQ(session->kind(), ConversationSessionKind::generalAssistant);
    EXPECT_FALSE(context.hasChanges());
    // The checks below read the value inside the optional, so the test must stop here if it is
    // absent.
    ASSERT_TRUE(session->metadataJson().has_value());
    const auto metadata = decodeJson<AssistantChatSessionMetadata>(*session->metadataJson());
    EXPECT_EQ(metadata.version, 2);
    EXPECT_EQ(metadata.scope, scope);
    EXPECT_FALSE(metadata.isPinned);
}
