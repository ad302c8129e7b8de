/*
 * Exercises SpeakerEditingModel over a store file: merging and reassigning segments, the hover
 * button, inline text edits, the speaker picker, the names sheet and the rows shown in the list.
 * The fixture builds a transcript from short specs, saves it and gives its id to the model. Tests
 * then call the model as the interface would and compare toasts, the count of syncs and the
 * records in memory with the file's contents, read through a second container. Time is moved by
 * hand through the scheduler, and SQL triggers make saves fail on demand.
 */
#include "transcripts/SpeakerEditingModel.h"

#include "TestSupport.h"
#include "dictation/DelayScheduler.h"
#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "notifications/ToastManager.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "store/Predicate.h"
#include "store/StoreDatabase.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/SpeakerSegmentRows.h"
#include "transcripts/Transcript.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace orvix;
using namespace std::chrono_literals;
using orvix::test::TempDir;

namespace {

// Matches the form in which the model hands ids back, so its answers can be compared as plain
// text.
QString speakerTestId(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// The editing over a store file; what the file holds is read through a container of its own.
struct SpeakerEditingFixture {
    TempDir dir;
    QString path = dir.filePath(QStringLiteral("speakers.store"));
    store::ModelContainer container{
        AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(path)};
    ToastManager toasts;
    QStringList reportedErrors;
    ErrorChannel errors{[this](const QString& title, const QString&) { reportedErrors << title; }};
    RecordSaver saver{container.mainContext(), errors};
    // Time stands still until a test advances it, so the hover delay can be checked to the
    // millisecond without sleeping.
    ManualDelayScheduler scheduler;
    // Counts the edits the model passed on for syncing. A refused or failed edit must leave it as
    // it was.
    int syncs = 0;
    SpeakerEditingModel model{{
        .context = container.mainContext(),
        .saver = saver,
        .toasts = toasts,
        .scheduler = scheduler,
        .scheduleEditedTranscriptSync = [this](const std::shared_ptr<Transcript>&) { ++syncs; },
    }};
    std::shared_ptr<Transcript> transcript;
    QList<std::shared_ptr<Speaker>> speakers;
    QList<std::shared_ptr<SpeakerSegment>> segments;

    // Segments: (speaker index or -1, text, word count, confidence), two seconds each.
    struct SegmentSpec {
        // An index into the fixture's speakers, not a speaker's number: after make({0, 1, 4}, ...)
        // index 2 means number 4, which is shown as "Speaker 5".
        int speaker;
        QString text;
        qint64 words = 1;
        double confidence = 0.9;
    };
    // Meant to be called once per fixture, as speakers and segments are appended to. Without the
    // speaker list the transcript is left as one whose speakers were never set.
    void make(const QList<qint64>& speakerNumbers, const QList<SegmentSpec>& specs, bool withSpeakerList = true)
    {
        transcript = std::make_shared<Transcript>();
        transcript->setText(QStringLiteral("text"));
        transcript->setStatus(TranscriptionStatus::completed);
        container.mainContext().insert(transcript);
        for (qint64 number : speakerNumbers)
            speakers << Speaker::make(number);
        if (withSpeakerList)
            transcript->setSpeakers(speakers);
        for (qsizetype i = 0; i < specs.size(); ++i) {
            const SegmentSpec& spec = specs.at(i);
            // Segment i runs from 2i to 2i + 2 seconds, so index 3 covers 6 to 8. The word count
            // is taken from the spec and need not fit the text, which lets a test tell a recount
            // from a sum.
            auto s = SpeakerSegment::make(spec.text, 2.0 * i, 2.0 * i + 2, spec.words, spec.confidence, i);
            if (spec.speaker >= 0)
                s->setSpeaker(speakers.at(spec.speaker));
            segments << s;
        }
        transcript->setSpeakerSegments(segments);
        container.mainContext().save();
        // Given to the model after the save, when the transcript and its segments are in the file.
        model.setTranscriptIdText(speakerTestId(transcript->id()));
    }

    // What the file holds of the transcript: one line per segment in order, "text|words|speaker name".
    QStringList stored() const
    {
        // A fresh container shares no objects with the one being edited, so a change that is still
        // unsaved in memory cannot show up here.
        store::ModelContainer reader(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(path));
        const auto found
            = reader.mainContext().fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == transcript->id()});
        QStringList lines;
        if (found.isEmpty())
            return lines;
        // Each line ends with the order index as a fourth field, so the tests notice when segments
        // are not renumbered after an edit.
        for (const auto& s : found.first()->sortedSpeakerSegments())
            lines << QStringLiteral("%1|%2|%3|%4")
                         .arg(s->text())
                         .arg(s->wordCount())
                         .arg(s->speakerName())
                         .arg(s->orderIndex());
        return lines;
    }
    QStringList storedSpeakerNames() const
    {
        store::ModelContainer reader(
            AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), store::ModelConfiguration::file(path));
        const auto found
            = reader.mainContext().fetch(store::FetchDescriptor<Transcript>{Transcript::idKey == transcript->id()});
        QStringList names;
        for (const auto& s : found.first()->sortedSpeakers())
            names << QString::number(s->speakerId()) + QLatin1Char('=') + s->displayName();
        return names;
    }
    void select(const QList<int>& indexes)
    {
        // This toggles, so an index that is already selected is dropped from the selection. Calls
        // add up as long as the selection is not cleared in between.
        for (int i : indexes)
            model.toggleSelection(speakerTestId(segments.at(i)->id()));
    }
    // Every save of segments from here on is refused by the file.
    void refuseSaves()
    {
        // Call it after make(), whose own inserts of speakers would be refused too. The triggers
        // stay for the life of the file and cover changed segments, changed speakers and new
        // speakers, the writes that the edits below depend on.
        container.database()->execute(QStringLiteral("CREATE TRIGGER refuse_segments BEFORE UPDATE ON SpeakerSegment "
                                                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        container.database()->execute(QStringLiteral(
            "CREATE TRIGGER refuse_speakers BEFORE UPDATE ON Speaker BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        container.database()->execute(QStringLiteral(
            "CREATE TRIGGER refuse_new_speakers BEFORE INSERT ON Speaker BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    }
};

} // namespace

TEST(SpeakerEditingMergeTest, TheRulesRefuseWithTheirReasonsAndChangeNothing)
{
    SpeakerEditingFixture f;
    f.make({0, 1}, {{0, "a"}, {0, "b"}, {0, "c"}, {1, "d"}, {-1, "e"}, {-1, "f"}, {1, "g"}});
    const QStringList before = f.stored();
    struct Case {
        QList<int> selected; // an initializer list's array would end with the case's initialisation
        QString refusal;
    };
    // Each case breaks one rule: too few, then a and c with b missing between them, then
    // neighbours with different speakers. Segment 4 has no speaker, which counts as different from
    // having one.
    const QList<Case> cases{
        {{0}, "Select at least two segments to merge."}, {{0, 2}, "Select adjacent segments to merge."},
        {{2, 3}, "Selected segments must have the same speaker before merging."},
        {{3, 4}, "Selected segments must have the same speaker before merging."}, // a speaker beside none
    };
    f.model.enterSelectionMode();
    for (const Case& c : cases) {
        // Needed because select() toggles: segments left from the case before would otherwise stay
        // in or flip out.
        f.model.clearSelection();
        f.select(c.selected);
        EXPECT_FALSE(f.model.canMergeSelectedSegments()) << c.refusal.toStdString();
        // The merge is called although canMergeSelectedSegments() said no, so it must check the
        // rules itself and name the reason in a toast.
        EXPECT_FALSE(f.model.mergeSelectedSegments());
        EXPECT_EQ(f.toasts.message(), c.refusal);
        EXPECT_EQ(f.toasts.typeName(), "error");
    }
    EXPECT_EQ(f.stored(), before);
    EXPECT_EQ(f.syncs, 0);

    f.model.clearSelection();
    f.select({4, 5});
    EXPECT_TRUE(f.model.canMergeSelectedSegments()) << "segments without a speaker merge with each other";
}

TEST(SpeakerEditingMergeTest, AMergeJoinsTextAndTimesWeighsConfidenceRenumbersAndSaves)
{
    SpeakerEditingFixture f;
    f.make({0, 1}, {{1, "before"}, {0, "Hello ", 10, 0.9}, {0, "  ", 0, 0.0}, {0, " world", 30, 0.5}, {1, "after"}});
    f.model.enterSelectionMode();
    // Selected out of order on purpose: the merge has to follow the segments' order, or the text
    // would start with "world".
    f.select({3, 1, 2});
    EXPECT_EQ(f.model.selectionSummary(), "3 segments selected");
    ASSERT_TRUE(f.model.mergeSelectedSegments());

    EXPECT_EQ(f.toasts.message(), "Merged 3 segments");
    // The parts are trimmed, the blank one is dropped and the rest is joined with one space. The
    // count comes from the new text, 2, and not from the 40 words in the specs. "after" moves from
    // index 4 to 2, closing the gap.
    EXPECT_EQ(f.stored(), (QStringList{"before|1|Speaker 2|0", "Hello world|2|Speaker 1|1", "after|1|Speaker 2|2"}));
    // The earliest segment survives and takes in the others. It keeps its start, 2.0, and gets the
    // end of segment 3, 8.0.
    const auto merged = f.segments.at(1);
    EXPECT_DOUBLE_EQ(merged->startTime(), 2.0);
    EXPECT_DOUBLE_EQ(merged->endTime(), 8.0);
    // 10 words at 0.9, one (the empty one weighs 1) at 0, 30 at 0.5.
    EXPECT_NEAR(merged->avgConfidence(), (10 * 0.9 + 1 * 0.0 + 30 * 0.5) / 41, 1e-9);
    // The selection shrinks to the merged segment and selection mode stays on, so the user can go
    // on from there.
    EXPECT_EQ(f.model.selectedSegmentIdTexts(), QStringList{speakerTestId(merged->id())});
    EXPECT_TRUE(f.model.isSelecting());
    EXPECT_EQ(f.speakers.at(0)->totalWordCount(), 2) << "statistics follow the merge";
    EXPECT_EQ(f.syncs, 1);
}

TEST(SpeakerEditingMergeTest, ReassigningSavesTheSpeakersAndANewSpeakerTakesTheNextNumber)
{
    SpeakerEditingFixture f;
    // The gap in the numbers matters: the next one is the highest plus one, 5, shown as "Speaker
    // 6". Counting the speakers would give 3.
    f.make({0, 1, 4}, {{0, "a"}, {1, "b"}, {2, "c"}});
    f.speakers.at(1)->setDisplayName(QStringLiteral("Alice"));
    ASSERT_TRUE(f.saver.save(f.speakers.at(1)));
    f.model.enterSelectionMode();
    f.select({0});
    ASSERT_TRUE(f.model.reassignSelection(speakerTestId(f.speakers.at(1)->id())));
    EXPECT_EQ(f.toasts.message(), "Reassigned 1 segment to Alice");
    EXPECT_EQ(f.stored().first(), "a|1|Alice|0");

    // Segment 0 is still selected after the first reassignment, so this makes two, as the toast
    // then says.
    f.select({2});
    ASSERT_TRUE(f.model.reassignSelectionToNewSpeaker());
    EXPECT_EQ(f.toasts.message(), "Created Speaker 6 and reassigned 2 segments");
    EXPECT_EQ(f.stored(), (QStringList{"a|1|Speaker 6|0", "b|1|Alice|1", "c|1|Speaker 6|2"}));
    EXPECT_EQ(f.storedSpeakerNames().last(), "5=Speaker 6");
    // Two edits through the model give two syncs; the rename saved directly through the saver
    // above is not counted.
    EXPECT_EQ(f.syncs, 2);

    SpeakerEditingFixture bare;
    // No speaker list at all, so there is no highest number to add one to and numbering starts at
    // 0.
    bare.make({}, {{-1, "alone"}}, false);
    bare.model.enterSelectionMode();
    bare.select({0});
    ASSERT_TRUE(bare.model.reassignSelectionToNewSpeaker());
    EXPECT_EQ(bare.storedSpeakerNames(), QStringList{"0=Speaker 1"}) << "the first speaker is number 0";
}

TEST(SpeakerEditingMergeTest, AFailedSaveRestoresTheRecordsAndSaysSo)
{
    SpeakerEditingFixture f;
    f.make({0, 1}, {{0, "one"}, {0, "two"}, {1, "three"}});
    f.refuseSaves();
    f.model.enterSelectionMode();
    f.select({0, 1});
    // The merge changes the records before the file refuses them, so the model has to put back
    // text, order and segments in memory. Otherwise the screen would differ from the file, and the
    // leftovers would go out with some later save.
    EXPECT_FALSE(f.model.mergeSelectedSegments());
    EXPECT_EQ(f.toasts.typeName(), "error");
    EXPECT_EQ(f.toasts.message(), "Failed to save diarized transcript edits.");
    EXPECT_EQ(f.segments.at(0)->text(), "one") << "the merge is undone in memory too";
    EXPECT_EQ(f.transcript->sortedSpeakerSegments().size(), 3);
    EXPECT_FALSE(f.container.mainContext().hasChanges()) << "nothing waits for the next unrelated save";
    EXPECT_EQ(f.model.selectedCount(), 2) << "the selection stays";

    // The other edits fail by the same triggers and must be undone in the same way: the text, the
    // chosen speaker, and a new speaker, which must not stay in the transcript's list.
    EXPECT_FALSE(f.model.saveSegmentText(speakerTestId(f.segments.at(2)->id()), QStringLiteral("edited")));
    EXPECT_EQ(f.segments.at(2)->text(), "three");
    EXPECT_FALSE(f.model.chooseSpeaker(speakerTestId(f.segments.at(2)->id()), speakerTestId(f.speakers.at(0)->id())));
    EXPECT_EQ(f.segments.at(2)->speakerName(), "Speaker 2");
    EXPECT_FALSE(f.model.addSpeaker(speakerTestId(f.segments.at(2)->id())));
    EXPECT_EQ(f.transcript->speakers().size(), 2);
    EXPECT_FALSE(f.container.mainContext().hasChanges());
    EXPECT_EQ(f.syncs, 0);
    EXPECT_EQ(f.stored(), (QStringList{"one|1|Speaker 1|0", "two|1|Speaker 1|1", "three|1|Speaker 2|2"}));
}

TEST(SpeakerEditingRowTest, TheEditButtonShowsAfterTheRestOnOneRowAtATime)
{
    SpeakerEditingFixture f;
    f.make({0}, {{0, "a"}, {0, "b"}, {0, "c"}});
    const QString a = speakerTestId(f.segments.at(0)->id());
    const QString b = speakerTestId(f.segments.at(1)->id());
    const QString c = speakerTestId(f.segments.at(2)->id());

    // A sweep faster than the delay reveals nothing.
    f.model.rowHoverEntered(a, false);
    f.scheduler.advance(100ms);
    f.model.rowHoverExited(a, false);
    f.model.rowHoverEntered(b, false);
    f.scheduler.advance(179ms);
    EXPECT_EQ(f.model.activeEditButtonSegmentIdText(), "");
    f.scheduler.advance(1ms);
    EXPECT_EQ(f.model.activeEditButtonSegmentIdText(), b);
    f.model.rowHoverExited(b, false);
    EXPECT_EQ(f.model.activeEditButtonSegmentIdText(), "");

    // A row being edited keeps its button while another row reveals its own; leaving it hides only the other.
    f.model.beginEditing(a);
    f.model.rowHoverEntered(c, false);
    f.scheduler.advance(180ms);
    EXPECT_EQ(f.model.activeEditButtonSegmentIdText(), c);
    f.model.windowDeactivated(a);
    EXPECT_EQ(f.model.activeEditButtonSegmentIdText(), "") << "losing the window ends the hover";
    // Time runs on well past the delay to catch a reveal that was left scheduled after the window
    // lost focus.
    f.scheduler.advance(1s);
    EXPECT_EQ(f.model.activeEditButtonSegmentIdText(), "");

    // Selection mode reveals nothing.
    f.model.enterSelectionMode();
    f.model.rowHoverEntered(a, false);
    f.scheduler.advance(1s);
    EXPECT_EQ(f.model.activeEditButtonSegmentIdText(), "");
}

TEST(SpeakerEditingRowTest, AnInlineEditSavesTheTextAsTypedWithItsWordCount)
{
    SpeakerEditingFixture f;
    f.make({0}, {{0, "old"}, {0, "other"}});
    const QString a = speakerTestId(f.segments.at(0)->id());
    // The text is stored untouched, with tabs, line end and outer spaces. The count looks at the
    // runs between white space, which gives 2 here, and 0 for the empty text below.
    ASSERT_TRUE(f.model.saveSegmentText(a, QStringLiteral("  two\t words \n")));
    EXPECT_EQ(f.stored().first(), "  two\t words \n|2|Speaker 1|0");
    ASSERT_TRUE(f.model.saveSegmentText(a, QString()));
    EXPECT_EQ(f.stored().first(), "|0|Speaker 1|0") << "an emptied segment is stored empty";
    EXPECT_EQ(f.syncs, 2);

    QSignalSpy seeks(&f.model, &SpeakerEditingModel::seekRequested);
    f.model.play(speakerTestId(f.segments.at(1)->id()));
    ASSERT_EQ(seeks.size(), 1);
    // Playing a segment asks for a seek to its start; segment 1 begins at 2.0 seconds.
    EXPECT_DOUBLE_EQ(seeks[0][0].toDouble(), 2.0);

    // An avatar tells speakers apart: a named one by its initial, an unnamed one by its number.
    const QList<std::pair<QString, QString>> initials{{"Alice", "A"}, {"  bob", "B"}, {"Unknown Speaker", "U"},
        {"Speaker 1", "1"}, {"speaker 12", "12"}, {"speaker_2", "2"}, {" 3 ", "3"}, {"Speakers", "S"},
        {"Speaker 2b", "S"}, {"2nd voice", ""}, {"(guest)", ""}, {"", ""}, {"Émile", "É"}, {"ßen", "ß"}, {"😀 Joy", ""}};
    for (const auto& [name, initial] : initials)
        EXPECT_EQ(Speaker::avatarInitial(name), initial) << name.toStdString();
}

TEST(SpeakerEditingPickerTest, ChoosingRenamingAndAddingAreSavedAtOnce)
{
    SpeakerEditingFixture f;
    f.make({0, 1, 5}, {{0, "a"}, {-1, "b"}});
    // Speakers 2 and 6 share order 1 and keep their place in the transcript, while Speaker 1 with
    // order 3 goes last, although its number is the lowest.
    f.speakers.at(0)->setDisplayOrder(3);
    f.speakers.at(1)->setDisplayOrder(1);
    f.speakers.at(2)->setDisplayOrder(1);
    ASSERT_TRUE(f.saver.save(QList<std::shared_ptr<store::PersistentModel>>{f.speakers.begin(), f.speakers.end()}));
    const QString a = speakerTestId(f.segments.at(0)->id());
    const QString b = speakerTestId(f.segments.at(1)->id());

    QStringList order;
    for (const QVariant& row : f.model.pickerRows(a))
        order << row.toMap().value("name").toString() + (row.toMap().value("isCurrent").toBool() ? "*" : "");
    EXPECT_EQ(order, (QStringList{"Speaker 2", "Speaker 6", "Speaker 1*"}))
        << "equal orders as the transcript holds them";
    // Segment b has no speaker, so no row may be marked as the current one.
    for (const QVariant& row : f.model.pickerRows(b))
        EXPECT_FALSE(row.toMap().value("isCurrent").toBool());

    ASSERT_TRUE(f.model.chooseSpeaker(b, speakerTestId(f.speakers.at(2)->id())));
    EXPECT_EQ(f.stored().at(1), "b|1|Speaker 6|1");

    // The method answers with the message to show, and an empty answer means the name was saved.
    // An empty name and one of 101 characters are both refused.
    EXPECT_EQ(f.model.renameSpeaker(speakerTestId(f.speakers.at(2)->id()), QString()), "A speaker needs a name");
    EXPECT_EQ(f.model.renameSpeaker(speakerTestId(f.speakers.at(2)->id()), QStringLiteral("Dana")), "");
    EXPECT_EQ(f.stored().at(1), "b|1|Dana|1");
    EXPECT_FALSE(
        f.model.renameSpeaker(speakerTestId(f.speakers.at(2)->id()), QString(101, QLatin1Char('x'))).isEmpty());

    // The new speaker is also given to the segment the picker was opened for. The highest number
    // is 5, so it becomes 6 and shows as "Speaker 7".
    ASSERT_TRUE(f.model.addSpeaker(a));
    EXPECT_EQ(f.stored().at(0), "a|1|Speaker 7|0");
    EXPECT_EQ(f.storedSpeakerNames().last(), "6=Speaker 7");
    EXPECT_FALSE(f.container.mainContext().hasChanges());
}

TEST(SpeakerEditingNamesTest, KeysNumbersSaveAndResetAllThenCancel)
{
    // The prefix is taken out wherever it occurs, which turns "speaker_1speaker_2" into 12. A sign
    // is accepted in front of digits; no digits, letters, or a value beyond 64 bits give no
    // number.
    const QList<std::pair<QString, std::optional<qint64>>> keys{{"speaker_3", 3}, {"speaker_-2", -2}, {"speaker_+4", 4},
        {"7", 7}, {"speaker_", std::nullopt}, {"speaker_x", std::nullopt}, {"speaker_1speaker_2", 12},
        {"speaker_99999999999999999999", std::nullopt}, {"speaker_+", std::nullopt}};
    for (const auto& [key, number] : keys)
        EXPECT_EQ(SpeakerEditingModel::speakerNumber(key), number) << key.toStdString();

    SpeakerEditingFixture f;
    f.make({0, 1, 10}, {{0, "a"}, {1, "b c", 2}, {2, "d"}});
    // Refreshes this speaker alone, so the sheet shows 2 words for it and 0 for the others: the
    // sheet reads the stored statistics and does not count the segments again.
    f.speakers.at(1)->updateStatistics();
    f.model.openNames();
    QStringList shown;
    for (const QVariant& row : f.model.nameRows())
        shown << row.toMap().value("key").toString() + "=" + row.toMap().value("name").toString() + "/"
                + row.toMap().value("wordCount").toString();
    EXPECT_EQ(shown, (QStringList{"speaker_0=Speaker 1/0", "speaker_1=Speaker 2/2", "speaker_10=Speaker 11/0"}));
    const auto initials = [&] {
        QStringList all;
        for (const QVariant& row : f.model.nameRows())
            all << row.toMap().value("initial").toString();
        return all;
    };
    EXPECT_EQ(initials(), (QStringList{"1", "2", "11"})) << "unnamed speakers keep apart by their numbers";

    // The names are held by the sheet until saveNames(). The three cover a name with outer spaces,
    // an emptied field and a name equal to its key.
    f.model.setName("speaker_0", " Ann ");
    f.model.setName("speaker_1", "");
    f.model.setName("speaker_10", "speaker_10");
    EXPECT_EQ(f.model.nameRows().at(1).toMap().value("hint"), "Keeps its current name");
    // Speaker 1 showed "2" before, from the name "Speaker 2". With the field empty the avatar goes
    // by the key speaker_1, hence "1".
    EXPECT_EQ(initials(), (QStringList{"A", "1", "10"})) << "a name's initial; an emptied field shows the key's number";
    ASSERT_TRUE(f.model.saveNames());
    EXPECT_EQ(f.storedSpeakerNames(), (QStringList{"0= Ann ", "1=Speaker 2", "10=Speaker 11"}))
        << "empty names and names equal to the key are skipped; spaces are kept";

    // Reset All then Cancel: the stored names stay, and nothing is left pending for the next save.
    f.model.openNames();
    // The reset fills the sheet and leaves the records alone, so opening the sheet again is enough
    // to drop it.
    f.model.resetAllNames();
    EXPECT_TRUE(f.model.canSaveNames());
    EXPECT_EQ(f.speakers.at(0)->displayName(), " Ann ");
    f.model.openNames(); // the sheet opened again after a cancel
    EXPECT_FALSE(f.container.mainContext().hasChanges());
    EXPECT_EQ(f.storedSpeakerNames().first(), "0= Ann ");

    // Reset All then Save gives every speaker its key.
    f.model.resetAllNames();
    // Names equal to their keys were skipped in the earlier save but are written here, so the
    // sheet has to tell a reset from a key typed by hand.
    ASSERT_TRUE(f.model.saveNames());
    EXPECT_EQ(f.storedSpeakerNames(), (QStringList{"0=speaker_0", "1=speaker_1", "10=speaker_10"}));

    SpeakerEditingFixture none;
    none.make({}, {{-1, "a"}});
    none.model.openNames();
    // Without speakers there is nothing to name, and saving stays disabled.
    EXPECT_TRUE(none.model.nameRows().isEmpty());
    EXPECT_FALSE(none.model.canSaveNames());
}

namespace {

// The list's rows as QML reads them through the roles: "text|speaker|initial" and a "*" when selected.
QStringList speakerEditingShownRows(const SpeakerSegmentRows& rows)
{
    // Roles are looked up by name, as a QML delegate does it, so the check does not depend on
    // their numbers. A name that is not there would give role 0, Qt::DisplayRole.
    const QHash<int, QByteArray> names = rows.roleNames();
    const int text = names.key("text");
    const int speaker = names.key("speakerName");
    const int initial = names.key("avatarInitial");
    const int selected = names.key("isSelected");
    QStringList shown;
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QModelIndex index = rows.index(i);
        shown << QStringLiteral("%1|%2|%3%4")
                     .arg(rows.data(index, text).toString(), rows.data(index, speaker).toString(),
                         rows.data(index, initial).toString(), rows.data(index, selected).toBool() ? "*" : "");
    }
    return shown;
}

} // namespace

// Each edit shows in the rows the list reads; one that keeps the segments in their places redraws the rows where
// they are (the list keeps its scroll position), one that changes them starts the rows afresh.
TEST(SpeakerEditingRowTest, TheRowsFollowEveryEditInPlaceUnlessTheSegmentsChange)
{
    struct Case {
        const char* name;
        std::function<void(SpeakerEditingFixture&)> edit;
        QStringList shown;
        // True when the edit changes which segments there are or their order, so that the model
        // must reset and not just report changed data.
        bool rowsAnew;
    };
    // Generic, so the cases can use it for segments and speakers alike.
    const auto id = [](const auto& record) { return speakerTestId(record->id()); };
    const QList<Case> cases{
        {"a text saved",
            [&](SpeakerEditingFixture& f) { f.model.saveSegmentText(id(f.segments.at(1)), QStringLiteral("B")); },
            {"a|Speaker 1|1", "B|Speaker 1|1", "c|Speaker 2|2"}, false},
        {"a speaker renamed",
            [&](SpeakerEditingFixture& f) { f.model.renameSpeaker(id(f.speakers.at(0)), QStringLiteral("Ada")); },
            {"a|Ada|A", "b|Ada|A", "c|Speaker 2|2"}, false},
        {"the names sheet saved",
            [&](SpeakerEditingFixture& f) {
                // The sheet has to be opened first, since setName() changes the names it loaded,
                // and saveNames() then writes them to the speakers.
                f.model.openNames();
                f.model.setName(QStringLiteral("speaker_1"), QStringLiteral("Grace"));
                f.model.saveNames();
            },
            {"a|Speaker 1|1", "b|Speaker 1|1", "c|Grace|G"}, false},
        {"another speaker chosen",
            [&](SpeakerEditingFixture& f) { f.model.chooseSpeaker(id(f.segments.at(2)), id(f.speakers.at(0))); },
            {"a|Speaker 1|1", "b|Speaker 1|1", "c|Speaker 1|1"}, false},
        {"a row selected",
            [](SpeakerEditingFixture& f) {
                // Selecting changes no record, but the mark is part of what a row shows, so the
                // row still has to be redrawn.
                f.model.enterSelectionMode();
                f.select({2});
            },
            {"a|Speaker 1|1", "b|Speaker 1|1", "c|Speaker 2|2*"}, false},
        {"two rows merged",
            [](SpeakerEditingFixture& f) {
                f.model.enterSelectionMode();
                f.select({0, 1});
                // Three rows become two and the merged one stays selected, which is the star after
                // its text.
                f.model.mergeSelectedSegments();
            },
            {"a b|Speaker 1|1*", "c|Speaker 2|2"}, true},
        {"the order changed elsewhere and saved",
            [](SpeakerEditingFixture& f) {
                // Index 5 puts a behind b with 1 and c with 2. The change goes past the model, so
                // refresh() is what brings it into the rows.
                f.segments.at(0)->setOrderIndex(5);
                f.container.mainContext().save();
                f.model.refresh();
            },
            {"b|Speaker 1|1", "c|Speaker 2|2", "a|Speaker 1|1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fixture and a store file of its own, so an edit cannot leak into the
        // next case.
        SpeakerEditingFixture f;
        f.make({0, 1}, {{0, "a"}, {0, "b"}, {1, "c"}});
        SpeakerSegmentRows& rows = *f.model.rows();
        ASSERT_EQ(speakerEditingShownRows(rows), (QStringList{"a|Speaker 1|1", "b|Speaker 1|1", "c|Speaker 2|2"}));
        // The spies start after make() has filled the rows, so they record the signals of the edit
        // and not those of the first load.
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy redrawn(&rows, &QAbstractItemModel::dataChanged);
        c.edit(f);
        EXPECT_EQ(speakerEditingShownRows(rows), c.shown);
        EXPECT_EQ(!reset.isEmpty(), c.rowsAnew);
        // After a reset the view reads the rows again anyway, so changed data is required just for
        // the edits that keep the rows in place.
        if (!c.rowsAnew) {
            EXPECT_FALSE(redrawn.isEmpty());
        }
    }
}
