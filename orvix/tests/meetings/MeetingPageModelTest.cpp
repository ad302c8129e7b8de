/*
 * Checks the meeting page, its notes settings sheet and the meeting export against a real store
 * file, with fakes for dialogs, clipboard, settings and the language model. The page tests share
 * one fixture: it builds a stored meeting, opens it on the page by id, and reads results back
 * through a second container, so an assertion on stored data can't be satisfied by objects still
 * in memory. Saved changes reach the page through the shared main context, which is why many steps
 * save before checking the page. The sheet tests need no store and pass a callback that records or
 * counts what is saved. Expected texts, times and file names all come from the fixture meeting's
 * fixed date and segment times.
 */
#include "meetings/MeetingPageModel.h"

#include "AudioPlayer.h"
#include "FakePlatform.h"
#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "files/MeetingNotesRegenerationService.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "meetings/MeetingExport.h"
#include "meetings/MeetingNotesSettingsSheetModel.h"
#include "notifications/ToastManager.h"
#include "routing/ScriptedPostProcessingLLM.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/StoreDatabase.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptToolsModel.h"
#include "windows/Navigator.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::TempDir;

namespace {

// Used both by the fixture's container and by reread(), which must open the same file for the
// read-back to prove anything.
const QString meetingPageStoreName = QStringLiteral("meetings.store");

// The prompt is built from the name plus " notes", so a type named "Standup" leaves "Standup
// notes" in its prompt. The regeneration test looks for that phrase to prove which type was used.
MeetingTypeDefinition meetingPageType(const QString& id, const QString& name)
{
    return {id, name, QStringLiteral("bolt"), QString(), MeetingTypeTemplate::prompt(name + QStringLiteral(" notes"))};
}

// A meeting page over a store file, with the real notes regeneration over a scripted language model.
struct MeetingPageFixture {
    // Member order matters from here on. Members are built top to bottom and destroyed in reverse,
    // and later ones refer to earlier ones: the saver uses the container and the error channel,
    // the dependencies use nearly everything, and the page uses the dependencies. The directory
    // comes first so that it outlives the containers with files in it.
    TempDir dir;
    store::ModelContainer container{AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
        store::ModelConfiguration::file(dir.filePath(meetingPageStoreName))};
    test::FakePlatform fakes;
    AppState appState;
    Navigator navigator;
    ManualDelayScheduler scheduler;
    ToastManager toasts;
    QStringList reportedErrors;
    // The callback writes to reportedErrors, so that list has to be declared above the channel. It
    // keeps the title and drops the second text.
    ErrorChannel errors{[this](const QString& title, const QString&) { reportedErrors << title; }};
    RecordSaver saver{container.mainContext(), errors};
    // A fixed locale and time zone keep the expected dates and file names the same on whatever
    // machine runs the tests.
    TranscriptDateTexts texts{"en_US", "UTC"};
    test::ScriptedPostProcessingLLM router;
    MeetingNotesRegenerationService notes{{.settings = fakes.settings, .router = router}};
    // Designated initialisers have to follow the declaration order of the struct's fields, so a
    // new dependency must be added at its matching place. The lambdas capture this, which ties the
    // dependencies to this one fixture object; a copied or moved fixture would leave them pointing
    // at the old one.
    MeetingPageDependencies dependencies{
        .transcripts = TranscriptsLibraryDependencies{
            .container = container,
            .appState = appState,
            .navigator = navigator,
            .standardDefaults = fakes.standardDefaults,
            .settings = fakes.settings,
            .scheduler = scheduler,
            .search = {},
            .pasteboard = fakes.pasteboard,
            .toasts = toasts,
            .saver = saver,
            .scheduleEditedTranscriptSync = {},
            .makeAudioPlayer = [this] { return std::make_unique<FakeAudioPlayer>(fakes.audioFiles); },
            .generateWaveform = {},
            .dateTexts = &texts,
            .saveFile
            = [this](FileDialogs::SaveFileRequest request) { return fakes.fileDialogs.saveFile(std::move(request)); },
        },
        .regenerateNotes =
            [this](std::shared_ptr<Transcript> meeting, store::ModelContext& context) {
                // Both optional arguments are left empty. The regeneration test shows that the
                // prompt then still carries the type and scratch notes stored on the meeting
                // itself.
                return notes.regenerateMeetingNotes(std::move(meeting), std::nullopt, std::nullopt, context);
            },
    };
    MeetingPageModel page{dependencies};

    store::ModelContext& context() { return container.mainContext(); }

    // A completed meeting of two speakers, created on 5 March 2025 at 14:07:09 UTC.
    std::shared_ptr<Transcript> meeting(const QString& text = QStringLiteral("Shall we start? The budget is done."))
    {
        // The record is inserted before its speakers and segments are attached, and the single
        // save at the end writes them together. Segment times are in seconds: 5 to 7.5 for the
        // first and 65 to 72.5 for the second. The half seconds are there on purpose, since the
        // plain transcript drops them while the subtitle formats keep them.
        auto t = std::make_shared<Transcript>();
        t->setText(text);
        t->setStatus(TranscriptionStatus::completed);
        t->setCreatedAt(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 9), Qt::UTC));
        context().insert(t);
        auto ada = Speaker::make(0, QStringLiteral("Ada"));
        auto grace = Speaker::make(1, QStringLiteral("Grace"));
        t->setSpeakers({ada, grace});
        auto first = SpeakerSegment::make(QStringLiteral("Shall we start?"), 5, 7.5, 3, 0.9, 0);
        first->setSpeaker(ada);
        auto second = SpeakerSegment::make(QStringLiteral("The budget is done."), 65, 72.5, 4, 0.9, 1);
        second->setSpeaker(grace);
        t->setSpeakerSegments({first, second});
        context().save();
        return t;
    }
    std::shared_ptr<Transcript> open(const std::shared_ptr<Transcript>& t)
    {
        // The page takes the id as text without braces. Returning the same pointer lets a test
        // write f.open(f.meeting()) and go on using the record.
        page.setMeetingId(t->id().toString(QUuid::WithoutBraces));
        return t;
    }
    // What the store file holds for the meeting, read through a second container.
    std::shared_ptr<Transcript> reread(const std::shared_ptr<Transcript>& t)
    {
        // A new container has none of the main context's objects, so what it fetches comes from
        // the file. It is kept in a member so that it outlives this call while the caller reads
        // the returned record; the next call replaces it. The result is null when no record has
        // the id.
        fresh = std::make_unique<store::ModelContainer>(AppSchema6::versioned(), AppSchemaMigrationPlan::plan(),
            store::ModelConfiguration::file(dir.filePath(meetingPageStoreName)));
        const auto found = fresh->mainContext().fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == t->id()});
        return found.isEmpty() ? nullptr : found.first();
    }
    void refuseTranscriptSaves()
    {
        // SQLite runs this trigger before each updated Transcript row and aborts the statement,
        // which makes a save fail on demand. Inserts and reads still work, so the meeting must be
        // stored before this is called. The trigger stays in the store file until it is dropped by
        // name.
        container.database()->execute(QStringLiteral("CREATE TRIGGER refuse_transcripts BEFORE UPDATE ON Transcript "
                                                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }
    QStringList tabs() const
    {
        QStringList values;
        for (const MeetingDetailTab tab : page.availableTabs())
            values << tab.rawValue();
        return values;
    }
    // Declared last, so it is destroyed first, while the directory holding its file still exists.
    std::unique_ptr<store::ModelContainer> fresh;
};

} // namespace

TEST(MeetingPageModelTest, TitleFromTheNameElseTheTextElseUntitled)
{
    struct Case {
        std::optional<QString> name;
        QString text;
        QString title;
    };
    const QString longText = QString(200, QLatin1Char('x'));
    // Eighty characters exactly, and the same with a word running past them.
    const QString eighty
        = QStringLiteral("we went over the budget for the spring and agreed on the numbers for every team.");
    // Traces the order of choices and the cut at 80 characters. A blank name counts as none, and
    // line breaks in the text become single spaces. Text of exactly 80 characters is kept whole.
    // Longer text is cut to 79 to leave room for the ellipsis, then back to the last whole word:
    // "every teams today" ends at "every…" because the cut falls inside "teams". A comma left at
    // the end is dropped, giving "numbers…". Two hundred x's have no space to cut at, so 79 of
    // them stay.
    const QList<Case> cases{
        {QStringLiteral("  Weekly sync \n"), QStringLiteral("ignored"), QStringLiteral("Weekly sync")},
        {QStringLiteral("   "), QStringLiteral(" first\nsecond \n"), QStringLiteral("first second")},
        {std::nullopt, eighty, eighty},
        {std::nullopt, eighty.chopped(1) + QStringLiteral("s today"),
            QStringLiteral("we went over the budget for the spring and agreed on the numbers for every…")},
        {std::nullopt,
            QStringLiteral("we went over the budget for the spring and agreed on the numbers, then the "
                           "schedule"),
            QStringLiteral("we went over the budget for the spring and agreed on the numbers, then the…")},
        {std::nullopt,
            QStringLiteral("we went over the budget for the spring and agreed on the next numbers, "
                           "schedules later"),
            QStringLiteral("we went over the budget for the spring and agreed on the next numbers…")},
        {std::nullopt, longText, QString(79, QLatin1Char('x')) + QChar(0x2026)},
        {std::nullopt, QStringLiteral(" \n "), QStringLiteral("Untitled Meeting")},
    };
    for (const Case& c : cases) {
        Transcript t;
        t.setName(c.name);
        t.setText(c.text);
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(MeetingExportDocument::meetingTitle(t).toStdString(), c.title.toStdString());
    }
}

// The selected tab and the transcript view's display mode drive each other, so both directions are
// checked. Notes pairs with aiEnhanced, chat with chat, and transcript with diarized; the mode
// original also leads to the transcript tab, and scratch notes have no mode of their own.
TEST(MeetingPageModelTest, TabsSteerTheTranscriptViewAndFollowIt)
{
    MeetingPageFixture f;
    auto t = f.open(f.meeting());
    ASSERT_TRUE(f.page.isFound());
    EXPECT_EQ(f.tabs(), (QStringList{"transcript", "notes", "chat"})) << "no scratch notes, no tab for them";
    EXPECT_EQ(f.page.selectedTabRaw(), "transcript");
    EXPECT_EQ(f.page.detail()->displayModeRaw(), "diarized");

    // The transcript comes last so that the loop ends there; the refused selection right after it
    // must leave that tab selected.
    const QList<std::pair<QString, QString>> tabModes{
        {"notes", "aiEnhanced"}, {"chat", "chat"}, {"transcript", "diarized"}};
    for (const auto& [tab, mode] : tabModes) {
        f.page.selectTab(tab);
        EXPECT_EQ(f.page.selectedTabRaw(), tab);
        EXPECT_EQ(f.page.detail()->displayModeRaw(), mode) << tab.toStdString();
        EXPECT_EQ(f.page.showsNotesTools(), tab == "notes");
    }
    f.page.selectTab(QStringLiteral("scratchNotes"));
    EXPECT_EQ(f.page.selectedTabRaw(), "transcript") << "a tab that is not offered is not selected";

    // The view choosing a mode itself moves the tab; the original text is the transcript tab's.
    f.page.selectTab(QStringLiteral("chat"));
    // Starting from the chat tab makes the move to the transcript visible; from the transcript tab
    // this check would pass without anything happening.
    f.page.detail()->showDisplayMode(QStringLiteral("original"));
    EXPECT_EQ(f.page.selectedTabRaw(), "transcript");
    f.page.detail()->showDisplayMode(QStringLiteral("aiEnhanced"));
    EXPECT_EQ(f.page.selectedTabRaw(), "notes");

    // With scratch notes their tab comes before the chat, and leaves the view's mode alone.
    t->setMeetingScratchNotes(QStringLiteral("Ask about the budget"));
    // The page is already open and is not given the id again. Saving the record has to be enough
    // for the new tab to appear.
    ASSERT_TRUE(f.saver.save(t));
    EXPECT_EQ(f.tabs(), (QStringList{"transcript", "notes", "scratchNotes", "chat"}));
    f.page.selectTab(QStringLiteral("scratchNotes"));
    EXPECT_EQ(f.page.selectedTabRaw(), "scratchNotes");
    // This mode is left over from showDisplayMode above, which shows that selecting scratch notes
    // did not touch it.
    EXPECT_EQ(f.page.detail()->displayModeRaw(), "aiEnhanced");
    EXPECT_FALSE(f.page.isAudioAreaAvailable());
}

TEST(MeetingPageModelTest, AnUnknownIdIsNotFoundAndADeletedMeetingClosesThePage)
{
    MeetingPageFixture f;
    // A well-formed id with no record and a string that is no id at all must both end as not
    // found. The same page then opens a real meeting, so a failed lookup must not stick.
    f.page.setMeetingId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(f.page.isFound());
    f.page.setMeetingId(QStringLiteral("not an id"));
    EXPECT_FALSE(f.page.isFound());

    auto t = f.open(f.meeting());
    auto other = f.meeting(QStringLiteral("Another meeting"));
    // The spy is attached after the meeting is open, so it counts close requests from the
    // deletions alone.
    QSignalSpy closing(&f.page, &MeetingPageModel::closeRequested);
    f.context().remove(other);
    f.context().save();
    EXPECT_EQ(closing.size(), 0) << "another meeting's deletion leaves the page";

    f.context().remove(t);
    f.context().save();
    EXPECT_EQ(closing.size(), 1);
    EXPECT_EQ(f.toasts.message(), "This meeting was deleted.");
    EXPECT_EQ(f.toasts.typeName(), "info");
    // A further save with nothing new deleted must not ask to close again.
    f.context().save();
    EXPECT_EQ(closing.size(), 1) << "asked once";
}

TEST(MeetingNotesSettingsSheetModelTest, SaveHandsBackTheFirstEntryOfThePickedIdAndTheTextAsTyped)
{
    const MeetingTypeDefinition general = MeetingTypePalette::generalMeetingType();
    const MeetingTypeDefinition standup = meetingPageType(QStringLiteral("standup"), QStringLiteral("Standup"));
    const MeetingTypeDefinition twin = meetingPageType(QStringLiteral("standup"), QStringLiteral("Standup twin"));
    QList<std::pair<MeetingTypeDefinition, QString>> saved;
    // Collects one pair per callback, so the size of the list shows how often a save went through
    // as well as what it handed back.
    auto record = [&](const MeetingTypeDefinition& type, const QString& notes) { saved.append({type, notes}); };

    // Unchanged: handed back as opened, once.
    MeetingNotesSettingsSheetModel unchanged(standup, {general, standup, twin}, QStringLiteral(" \n "), record);
    // The list is general, standup, twin, and the last two share the id "standup". Lookup by id
    // stops at the first match, index 1, so the twin can't be reached through its id.
    EXPECT_EQ(unchanged.selectedIndex(), 1);
    EXPECT_TRUE(unchanged.save());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].first, standup) << "the first of two entries sharing an id";
    EXPECT_EQ(saved[0].second, " \n ") << "white space is handed back as typed";

    // A selection missing from the list: nothing to save until an entry is picked.
    MeetingNotesSettingsSheetModel missing(meetingPageType("gone", "Gone"), {general, standup}, "notes", record);
    // The index is -1 when the list has no entry with the selected id, and that alone blocks
    // saving, even though the notes are valid. Picking an id that is in the list lifts the block.
    EXPECT_EQ(missing.selectedIndex(), -1);
    EXPECT_FALSE(missing.canSave());
    EXPECT_FALSE(missing.save());
    missing.setSelectedMeetingTypeId(general.id);
    missing.setScratchNotesDraft(QString());
    EXPECT_TRUE(missing.save());
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[1].first, general);
    EXPECT_EQ(saved[1].second, "") << "a cleared editor hands back the empty string";

    // With an empty list even the type the sheet was opened with matches no entry, so saving is
    // refused and the callback is not run.
    MeetingNotesSettingsSheetModel empty(general, {}, QString(), record);
    EXPECT_TRUE(empty.meetingTypeEntries().isEmpty());
    EXPECT_FALSE(empty.save());
    EXPECT_EQ(saved.size(), 2);
}

TEST(MeetingNotesSettingsSheetModelTest, NotesOverTheLimitAreKeptButCannotBeSaved)
{
    int saves = 0;
    const MeetingTypeDefinition general = MeetingTypePalette::generalMeetingType();
    MeetingNotesSettingsSheetModel sheet(
        general, {general}, QString(), [&](const MeetingTypeDefinition&, const QString&) { ++saves; });
    // A character outside the basic plane counts once, as the user sees it.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        QString text;
        bool savable;
    };
    // The limit counts characters, not the UTF-16 units of QString::size(). The 20,000 faces take
    // 40,000 units and still fit, while 19,999 faces plus "ab" make 20,001 characters and are
    // refused. A check on size() would wrongly reject the second case.
    const QList<Case> cases{
        {QString(20'000, QLatin1Char('a')), true},
        {face.repeated(20'000), true},
        {QString(20'001, QLatin1Char('a')), false},
        {face.repeated(19'999) + QStringLiteral("ab"), false},
    };
    for (const Case& c : cases) {
        sheet.setScratchNotesDraft(c.text);
        EXPECT_EQ(sheet.canSave(), c.savable) << c.text.size();
        EXPECT_EQ(sheet.validationMessage(),
            c.savable ? QString() : QStringLiteral("Scratch notes are limited to 20,000 characters"));
        EXPECT_EQ(sheet.save(), c.savable);
        EXPECT_EQ(sheet.scratchNotesDraft(), c.text) << "the text stays";
    }
    // One callback for each of the two savable cases; the refused ones must not reach it.
    EXPECT_EQ(saves, 2);
}

TEST(MeetingPageModelTest, TheNotesSettingsSheetsResultIsStored)
{
    MeetingPageFixture f;
    const MeetingTypeDefinition standup = meetingPageType(QStringLiteral("standup"), QStringLiteral("Standup"));
    // The settings list holds Standup without General, yet the sheet below offers two entries:
    // General is added by the page, not read from this list.
    f.fakes.settings.setValue(SettingsKeys::meetingTypes, QList<MeetingTypeDefinition>{standup});
    auto t = f.open(f.meeting());

    // The sheet opens on General (the meeting has no type), with General put first.
    auto* sheet = qobject_cast<MeetingNotesSettingsSheetModel*>(f.page.makeNotesSettings());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->selectedMeetingTypeId(), "general");
    ASSERT_EQ(sheet->meetingTypeEntries().size(), 2);
    EXPECT_EQ(sheet->meetingTypeEntries()[0].toMap().value("name"), "General");
    sheet->setSelectedMeetingTypeId(QStringLiteral("standup"));
    sheet->setScratchNotesDraft(QStringLiteral("  Ask about the budget\n"));
    ASSERT_TRUE(sheet->save());
    EXPECT_EQ(f.toasts.message(), "Meeting note settings updated");
    // Read from the file to show that the sheet's callback ended in a real save. The type's name
    // is stored beside its id.
    auto stored = f.reread(t);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->meetingTypeID(), "standup");
    EXPECT_EQ(stored->meetingTypeNameSnapshot(), "Standup");
    EXPECT_EQ(stored->meetingScratchNotes(), "  Ask about the budget\n") << "stored as typed";
    // Trimming happens for the editor's text only; the stored notes keep their leading spaces and
    // line break, as does the draft of the next sheet.
    EXPECT_EQ(f.page.scratchNotesEditorText(), "Ask about the budget");

    // Clearing the notes on their own tab stores their removal and moves to the notes.
    f.page.selectTab(QStringLiteral("scratchNotes"));
    // A new sheet is made so that its starting values come from what was just stored, not from the
    // first sheet's draft.
    sheet = qobject_cast<MeetingNotesSettingsSheetModel*>(f.page.makeNotesSettings());
    EXPECT_EQ(sheet->selectedMeetingTypeId(), "standup");
    EXPECT_EQ(sheet->scratchNotesDraft(), "  Ask about the budget\n");
    sheet->setScratchNotesDraft(QStringLiteral(" \n"));
    ASSERT_TRUE(sheet->save());
    // White space alone counts as no notes, so the record ends up with no value instead of " \n".
    // The selected tab then disappears from the list, and the page has to move to one that is
    // still offered.
    EXPECT_EQ(f.page.selectedTabRaw(), "notes");
    EXPECT_EQ(f.tabs(), (QStringList{"transcript", "notes", "chat"}));
    EXPECT_EQ(f.reread(t)->meetingScratchNotes(), std::nullopt);

    // A refused save says so and leaves the record as stored.
    f.refuseTranscriptSaves();
    // Calls the page directly, without a sheet, to see the result of the save itself.
    EXPECT_FALSE(f.page.saveMeetingNoteSettings(MeetingTypePalette::generalMeetingType(), QStringLiteral("new")));
    EXPECT_EQ(f.toasts.message(), "Failed to update meeting note settings");
    EXPECT_EQ(f.toasts.typeName(), "error");
    EXPECT_EQ(t->meetingTypeID(), "standup");
    EXPECT_EQ(t->meetingScratchNotes(), std::nullopt);
    // The failed edit must be rolled back in memory too. If it stayed pending in the shared
    // context, a later save of something else would write it to the store.
    EXPECT_FALSE(f.context().hasChanges());
}

TEST(MeetingPageModelTest, ScratchNotesEditsAreTakenFromTheSessionInRevisionOrder)
{
    MeetingPageFixture f;
    auto t = f.meeting();
    t->setMeetingScratchNotes(QStringLiteral("Budget?"));
    // The notes have to be stored before the page opens and the tab is selected, because the
    // scratch notes tab isn't offered without them.
    ASSERT_TRUE(f.saver.save(t));
    f.open(t);
    f.page.selectTab(QStringLiteral("scratchNotes"));
    // Edits are matched against this id, so it is read once and passed with each of the page's own
    // edits below.
    const QString session = f.page.scratchNotesSessionId();

    struct Case {
        QString markdown;
        double revision;
        QString session;
        bool accepted;
        std::optional<QString> stored;
    };
    // An edit is taken when it comes from the current session with a revision above the last one
    // taken. After revision 1, a second edit numbered 1 is refused. Revision 5 from another
    // session is refused and must not count, or the following 2 would be too old. Unchanged text
    // is still accepted at 2. Going from 2 to 4 is fine: revisions must rise but may skip.
    const QList<Case> cases{
        {QStringLiteral("Budget? Hiring?"), 1, session, true, QStringLiteral("Budget? Hiring?")},
        {QStringLiteral("late"), 1, session, false, QStringLiteral("Budget? Hiring?")},
        {QStringLiteral("other editor"), 5, QStringLiteral("another-session"), false,
            QStringLiteral("Budget? Hiring?")},
        {QStringLiteral("Budget? Hiring?"), 2, session, true, QStringLiteral("Budget? Hiring?")},
        {QStringLiteral("Budget? Hiring? Office.\n"), 4, session, true, QStringLiteral("Budget? Hiring? Office.\n")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.page.acceptScratchNotes(QStringLiteral("original"), c.markdown, c.revision, c.session), c.accepted)
            << c.markdown.toStdString();
        // The store is read after refused edits as well, to show that they left the earlier text
        // in place.
        EXPECT_EQ(f.reread(t)->meetingScratchNotes(), c.stored) << c.markdown.toStdString();
    }
    EXPECT_EQ(f.page.scratchNotesRevision(), 4);
    EXPECT_FALSE(f.context().hasChanges());

    // Notes past the limit are not stored; the next edit within it is.
    EXPECT_TRUE(f.page.acceptScratchNotes("original", QString(20'001, QLatin1Char('n')), 5, session));
    // A true result means that the edit was taken in its turn, not that it was stored. The text
    // over the limit at revision 5 and the refused save at revision 6 both return true while the
    // stored notes stay as they were, so the toast is what tells the user.
    EXPECT_EQ(f.toasts.message(), "Scratch notes are limited to 20,000 characters");
    EXPECT_EQ(f.reread(t)->meetingScratchNotes(), "Budget? Hiring? Office.\n");

    // A refused save says so; the revision stays taken.
    f.refuseTranscriptSaves();
    EXPECT_TRUE(f.page.acceptScratchNotes("original", QStringLiteral("Unsaved"), 6, session));
    EXPECT_EQ(f.toasts.message(), "Failed to save scratch notes");
    EXPECT_EQ(f.page.scratchNotesRevision(), 6);
    EXPECT_EQ(t->meetingScratchNotes(), "Budget? Hiring? Office.\n");
    // The trigger must go before the next step, which needs a save that succeeds.
    f.container.database()->execute(QStringLiteral("DROP TRIGGER refuse_transcripts"));

    // Emptying the editor removes the notes and their tab.
    EXPECT_TRUE(f.page.acceptScratchNotes("original", QStringLiteral(" \n"), 7, session));
    EXPECT_EQ(f.reread(t)->meetingScratchNotes(), std::nullopt);
    EXPECT_EQ(f.page.selectedTabRaw(), "notes");
    EXPECT_EQ(f.tabs(), (QStringList{"transcript", "notes", "chat"}));
}

TEST(MeetingPageModelTest, RegenerationRunsOnceAtATimeAndStoresTheNotesForTheMeetingsType)
{
    MeetingPageFixture f;
    const MeetingTypeDefinition standup = meetingPageType(QStringLiteral("standup"), QStringLiteral("Standup"));
    // The meeting stores just the type's id, so the definition with the prompt has to be in the
    // settings for the regeneration to find it.
    f.fakes.settings.setValue(SettingsKeys::meetingTypes, QList<MeetingTypeDefinition>{standup});
    auto t = f.meeting();
    t->setMeetingTypeID(QStringLiteral("standup"));
    t->setMeetingScratchNotes(QStringLiteral("Ask about hiring"));
    ASSERT_TRUE(f.saver.save(t));
    f.open(t);
    f.page.selectTab(QStringLiteral("notes"));

    QCoro::Task<bool> first = f.page.regenerateNotesNow();
    // The scripted model has no answer yet, so the first run stays suspended once its call has
    // arrived. That keeps the page in its regenerating state while the second press is tried.
    ASSERT_TRUE(test::waitUntil([&] { return f.router.calls().size() == 1; }));
    EXPECT_TRUE(f.page.isRegeneratingMeetingNotes());
    QCoro::Task<bool> second = f.page.regenerateNotesNow();
    EXPECT_FALSE(test::await(std::move(second))) << "a second press while one runs is ignored";
    EXPECT_EQ(f.router.calls().size(), 1);
    const auto& call = *f.router.calls().first();
    // The prompt has to combine the type's own instructions with the meeting's scratch notes, so a
    // phrase from each is looked for.
    EXPECT_TRUE(call.toolDefinition->prompt().contains(QStringLiteral("Standup notes")));
    EXPECT_TRUE(call.toolDefinition->prompt().contains(QStringLiteral("Ask about hiring")));
    // Answering resumes the first run, which is awaited next. The final line break of the answer
    // is trimmed before the notes are stored.
    call.answer(QStringLiteral("## Decisions\nHire two.\n"));
    EXPECT_TRUE(test::await(std::move(first)));
    EXPECT_FALSE(f.page.isRegeneratingMeetingNotes());
    EXPECT_EQ(f.toasts.message(), "Meeting notes regenerated");
    EXPECT_EQ(f.reread(t)->meetingNotesText(), "## Decisions\nHire two.");
    EXPECT_EQ(f.page.detail()->editorText(), "## Decisions\nHire two.") << "the notes tab shows them";

    // An empty answer (a meeting without words) is an error with the service's message; nothing is stored.
    f.router.answering = [](const test::ScriptedPostProcessingLLM::Call&) {
        return LLMProcessingResult{QStringLiteral(" \n"), 1, QString(), QStringLiteral("m")};
    };
    // With the answering function set, the call gets its reply without a manual answer, so this
    // run can be awaited directly. Its reply is white space alone, which counts as empty.
    EXPECT_FALSE(test::await(f.page.regenerateNotesNow()));
    EXPECT_EQ(f.toasts.message(), "Meeting note generation returned no content");
    EXPECT_EQ(f.toasts.typeName(), "error");
    // The notes from the first run must survive the failed one, and the running flag must be
    // cleared on failure too, or the page would go on ignoring presses.
    EXPECT_EQ(f.reread(t)->meetingNotesText(), "## Decisions\nHire two.");
    EXPECT_FALSE(f.page.isRegeneratingMeetingNotes());
}

TEST(MeetingExportTest, GoldenMeetingTranscriptDocuments)
{
    MeetingPageFixture f;
    auto t = f.meeting();
    t->setName(QStringLiteral("Budget review"));
    t->setProcessedText(QStringLiteral("## Overview\nThe budget is done."));
    t->setMediaDurationSeconds(725);
    ASSERT_TRUE(f.saver.save(t));
    const MeetingExportDocument document;
    // The duration of 725 seconds is 12 minutes and 5 seconds. The creation time 14:07:09 is shown
    // as 2:07 without its seconds, and the space before PM is the narrow no-break space U+202F, so
    // an ordinary space here would fail the comparison.
    const QString header = QStringLiteral("Meeting Transcript\n==================\n\nTitle: Budget review\n"
                                          "Date: Wednesday, March 5, 2025 at 2:07\u202FPM\nDuration: 12:05\n\n---\n\n");
    // Times are cut to whole seconds, not rounded: 7.5 becomes 00:07 and 72.5 becomes 01:12.
    const QString blocks
        = QStringLiteral("[00:05 - 00:07] Ada:\nShall we start?\n\n[01:05 - 01:12] Grace:\nThe budget is done.");
    EXPECT_EQ(document.exportText(*t, TranscriptCopyOption::original, f.texts),
        header + "Shall we start? The budget is done.");
    EXPECT_EQ(
        document.exportText(*t, TranscriptCopyOption::enhanced, f.texts), header + "## Overview\nThe budget is done.");
    EXPECT_EQ(document.exportText(*t, TranscriptCopyOption::diarized, f.texts), header + blocks);
    // Subtitles keep the milliseconds, so 7.5 becomes 07.500. WebVTT has its header line and a dot
    // before the milliseconds; SRT numbers its cues and uses a comma.
    EXPECT_TRUE(document.exportText(*t, TranscriptCopyOption::diarizedVtt, f.texts)
                    .startsWith("WEBVTT\n\n00:00:05.000 --> 00:00:07.500\nAda: Shall we start?\n"));
    EXPECT_TRUE(document.exportText(*t, TranscriptCopyOption::diarizedSrt, f.texts)
                    .startsWith("1\n00:00:05,000 --> 00:00:07,500\nAda: Shall we start?\n"));

    // Without a known duration, the header ends with the date; without notes, the enhanced body is the text.
    auto bare = std::make_shared<Transcript>();
    // This record is never inserted into a store; the export works from the object alone. It has
    // no name either, so the title falls back to the text.
    bare->setText(QStringLiteral("Just words"));
    bare->setCreatedAt(t->createdAt());
    EXPECT_EQ(document.exportText(*bare, TranscriptCopyOption::enhanced, f.texts),
        QStringLiteral("Meeting Transcript\n==================\n\nTitle: Just words\n"
                       "Date: Wednesday, March 5, 2025 at 2:07\u202FPM\n\n---\n\nJust words"));
    // A segment without a speaker is labelled as such.
    bare->setSpeakerSegments({SpeakerSegment::make(QStringLiteral("Hello"), 0, 1, 1, 1, 0)});
    // The text copied from a tab is the body alone, without the title and date header of an
    // exported document.
    EXPECT_EQ(MeetingExportDocument::tabCopyText(*bare, MeetingDetailTab::transcript),
        "[00:00 - 00:01] Unknown Speaker:\nHello");
}

TEST(MeetingExportTest, MenusNamesAndTheCopyOfEachTab)
{
    MeetingPageFixture f;
    auto t = f.open(f.meeting());
    TranscriptToolsModel& tools = *f.page.tools();
    // Pulls one field out of each option, so that a whole menu can be compared as a list, order
    // included.
    auto values = [](const QVariantList& options, const char* key) {
        QStringList list;
        for (const QVariant& option : options)
            list << option.toMap().value(QLatin1String(key)).toString();
        return list;
    };
    EXPECT_EQ(values(tools.copyOptions(), "value"), (QStringList{"original", "diarized", "diarizedVtt", "diarizedSrt"}))
        << "no notes, no notes entry";

    t->setProcessedText(QStringLiteral("## Notes"));
    t->setMeetingScratchNotes(QStringLiteral("  scratch  "));
    // The tools were obtained before the notes existed. Their option lists must pick up the saved
    // change, with the notes entry placed second, which is why index 1 is checked below.
    ASSERT_TRUE(f.saver.save(t));
    EXPECT_EQ(values(tools.exportOptions(), "label"),
        (QStringList{"Original Transcript", "Meeting Notes", "Speaker Transcript", "Speaker Transcript (VTT)",
            "Speaker Transcript (SRT)"}));
    EXPECT_EQ(values(tools.exportOptions(), "symbol")[1], "note.text");
    // The copy and export menus label the same notes option differently.
    EXPECT_EQ(values(tools.copyOptions(), "label")[1], "Copy Enhanced");

    const MeetingExportDocument document;
    // The date and time parts come from the creation time, 14:07:09 giving 140709. The three
    // speaker formats share the same base name and differ in their extension.
    const QList<std::pair<TranscriptCopyOption, QString>> names{
        {TranscriptCopyOption::original, "meeting_2025-03-05_140709_original.txt"},
        {TranscriptCopyOption::enhanced, "meeting_2025-03-05_140709_enhanced.txt"},
        {TranscriptCopyOption::diarized, "meeting_2025-03-05_140709_speakers.txt"},
        {TranscriptCopyOption::diarizedVtt, "meeting_2025-03-05_140709_speakers.vtt"},
        {TranscriptCopyOption::diarizedSrt, "meeting_2025-03-05_140709_speakers.srt"},
    };
    for (const auto& [option, name] : names)
        EXPECT_EQ(document.proposedFileName(*t, option, f.texts), name);

    // The chat tab has no text of its own here and copies the notes. Scratch notes are copied
    // without the spaces around them.
    const QList<std::pair<QString, QString>> tabCopies{
        {"transcript", TranscriptExport::diarizedTranscriptText(*t)},
        {"notes", "## Notes"},
        {"scratchNotes", "scratch"},
        {"chat", "## Notes"},
    };
    for (const auto& [tab, text] : tabCopies) {
        f.page.selectTab(tab);
        f.page.copyCurrentTab();
        // An empty clipboard becomes an empty string, so a copy that did nothing fails the
        // comparison instead of reading a missing value.
        EXPECT_EQ(f.fakes.pasteboard.plainText().value_or(QString()), text) << tab.toStdString();
    }
    EXPECT_EQ(f.toasts.message(), "Copied to clipboard");
    EXPECT_TRUE(tools.showCopyConfirmation());
}

TEST(MeetingExportTest, AnExportWritesTheMeetingsFileAndTheAudioReplacesAConfirmedOne)
{
    MeetingPageFixture f;
    auto t = f.meeting();
    const QString wav = f.dir.filePath(QStringLiteral("Recording.wav"));
    {
        // The inner scope closes the file, so its bytes are on disk before the export reads them.
        // They need not be playable audio, because they are just compared at the end.
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF new recording");
    }
    auto recording = std::make_shared<AudioRecording>();
    recording->setFilename(QStringLiteral("Recording.wav"));
    recording->setFilePath(wav);
    recording->setAudioFormat(QStringLiteral("wav"));
    f.context().insert(recording);
    t->setAudioRecording(recording);
    // Both records are passed to the save because both changed: the recording is new and the
    // meeting now refers to it.
    ASSERT_TRUE(f.saver.save(t, recording));
    f.open(t);

    const QString srt = f.dir.filePath(QStringLiteral("exported.srt"));
    // The fake dialog answers with this path. The suggested name is checked separately, since the
    // file goes where the dialog says and not to the suggestion.
    f.fakes.fileDialogs.savePath = srt;
    EXPECT_TRUE(test::await(f.page.tools()->exportTranscriptTo(TranscriptCopyOption::diarizedSrt)));
    ASSERT_EQ(f.fakes.fileDialogs.saveRequests.size(), 1);
    EXPECT_EQ(f.fakes.fileDialogs.saveRequests[0].suggestedName, "meeting_2025-03-05_140709_speakers.srt");
    EXPECT_EQ(f.fakes.fileDialogs.saveRequests[0].title, "Export Subtitles");
    QFile written(srt);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().startsWith("1\n00:00:05,000 --> 00:00:07,500\nAda: Shall we start?"));
    EXPECT_EQ(f.toasts.message(), "Transcript exported");

    // A file the save question confirmed replacing is replaced.
    const QString target = f.dir.filePath(QStringLiteral("kept.wav"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // The target already exists with other content. QFile::copy refuses an existing target, so a
    // plain copy would leave "old" in place and the last comparison would fail.
    f.fakes.fileDialogs.savePath = target;
    EXPECT_TRUE(f.page.tools()->canExportAudio());
    EXPECT_TRUE(test::await(f.page.tools()->exportAudioTo()));
    EXPECT_EQ(f.toasts.message(), "Audio exported");
    QFile copied(target);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), "RIFF new recording");
}
