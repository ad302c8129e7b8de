/*
 * Pins down how a transcript keeps optional extras in a single JSON document held as bytes. Typed
 * setters change one key of that document and keep the others, including keys the code does not
 * know, while getters return nothing for a missing or unusable value. Clearing the last key
 * removes the document itself. Tests write raw JSON through setMetadataJson to set up odd states,
 * then compare both the typed getters and the parsed document. The two that open a store write in
 * one scope and reopen the file in the next.
 */
#include "DefaultSettings.h"
#include "RecordTestSchema.h"

#include "TestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;
using namespace recordtest;
using orvix::test::TempDir;

namespace {
// An absent document and one that is not a JSON object both come back as an empty object, so tests
// that need to know whether a document exists ask metadataJson() directly.
QJsonObject documentOf(const Transcript& t)
{
    return t.metadataJson() ? QJsonDocument::fromJson(*t.metadataJson()).object() : QJsonObject();
}
// The prompt is passed on untrimmed, which lets a test see that the trimming happens on the way
// into the snapshot.
MeetingTypeDefinition meetingType(QString id, QString name, QString prompt)
{
    return MeetingTypeDefinition{
        std::move(id), std::move(name), "person.2", "", MeetingTypeTemplate::prompt(std::move(prompt))};
}
} // namespace

TEST(TranscriptMetadata, UnknownKeysSurviveEveryRewriteAndTheFile)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    {
        // The store and transcript live only in this block, so the checks after it read a
        // transcript loaded by the second openStore call.
        auto store = openStore(path);
        auto t = Transcript::make(
            {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "x"}, test::defaultSettings());
        // The seed holds a key that no setter writes, with nested values of three kinds, plus an
        // old note that has to be overwritten.
        t->setMetadataJson(QByteArray(R"({"futureKey":{"nested":[1,"two",true]},"meetingScratchNotes":"old"})"));
        store->mainContext().insert(t);
        t->setMeetingScratchNotes(QStringLiteral("  notes  "));
        t->setMeetingTypeID(QStringLiteral(" general "));
        t->setMeetingNotesGeneratedAt(QDateTime::fromMSecsSinceEpoch(100'500, Qt::UTC));
        t->setMediaDurationSeconds(90);
        // Setting and then clearing the type tests removal in the middle of a filled document:
        // only this key may go.
        t->setMeetingTypeID(std::nullopt);
        store->mainContext().save();
    }
    auto store = openStore(path);
    auto t = store->mainContext().fetch<Transcript>().first();
    const QJsonObject document = documentOf(*t);
    EXPECT_EQ(document.value("futureKey").toObject().value("nested").toArray(), QJsonArray({1, "two", true}));
    // Notes keep their surrounding spaces, unlike the meeting type id, which is stored trimmed.
    EXPECT_EQ(document.value("meetingScratchNotes"), "  notes  ");
    // Dates are stored as seconds with a fraction: 100'500 ms becomes 100.5. Whole seconds would
    // lose the half and break the date comparison below.
    EXPECT_EQ(document.value("meetingNotesGeneratedAt").toDouble(), 100.5);
    EXPECT_EQ(document.value("mediaDurationSeconds").toDouble(), 90);
    EXPECT_FALSE(document.contains("meetingTypeID"));
    EXPECT_EQ(t->meetingScratchNotes(), "  notes  ");
    EXPECT_EQ(t->meetingNotesGeneratedAt(), QDateTime::fromMSecsSinceEpoch(100'500, Qt::UTC));
    EXPECT_EQ(t->mediaDurationSeconds(), 90);
}

TEST(TranscriptMetadata, EntriesFollowTheirValueRules)
{
    auto t = Transcript::make({}, test::defaultSettings());
    EXPECT_FALSE(t->meetingScratchNotes());
    EXPECT_FALSE(t->meetingNotesEditedAt());
    EXPECT_FALSE(t->hasAssignedMeetingType());

    t->setMeetingScratchNotes(QStringLiteral("Agenda"));
    EXPECT_EQ(documentOf(*t), QJsonObject({{"meetingScratchNotes", "Agenda"}}));
    // Notes of spaces alone count as cleared. They were the only key, so no document is left, not
    // even an empty object.
    t->setMeetingScratchNotes(QStringLiteral("   "));
    EXPECT_FALSE(t->metadataJson());

    t->setMeetingTypeID(QStringLiteral(" general "));
    EXPECT_EQ(documentOf(*t).value("meetingTypeID"), "general");
    EXPECT_EQ(t->meetingTypeID(), "general");
    t->setMeetingNotesEditedAt(QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    EXPECT_EQ(documentOf(*t).value("meetingNotesEditedAt"), 100);
    t->setMeetingNotesEditedAt(std::nullopt);
    EXPECT_FALSE(documentOf(*t).contains("meetingNotesEditedAt"));

    // Values of the wrong kind read as nothing and stay until set.
    t->setMetadataJson(QByteArray(R"({"meetingNotesGeneratedAt":"yesterday","meetingTypeID":7,"x":1})"));
    // The string and the number cannot be read as a date and an id, so both getters give nothing
    // without touching the document.
    EXPECT_FALSE(t->meetingNotesGeneratedAt());
    EXPECT_FALSE(t->meetingTypeID());
    // Writing a different key must not tidy up the unreadable date; it stays until its own setter
    // is called.
    t->setMeetingScratchNotes(QStringLiteral("n"));
    EXPECT_EQ(documentOf(*t).value("meetingNotesGeneratedAt"), "yesterday");

    // A document that is not an object reads as empty and is replaced whole.
    for (const char* bad : {"not json", "[1,2]"}) {
        // The second input is valid JSON, but an array has no keys to keep, so it is treated like
        // the unparsable one.
        t->setMetadataJson(QByteArray(bad));
        EXPECT_FALSE(t->meetingScratchNotes());
        t->setMeetingTypeNameSnapshot(QStringLiteral("Standup"));
        EXPECT_EQ(documentOf(*t), QJsonObject({{"meetingTypeNameSnapshot", "Standup"}})) << bad;
    }

    // A change that cannot be written is dropped and the bytes stay.
    const auto before = t->metadataJson();
    // JSON has no number for infinity. The raw bytes are compared, so even a rewrite with equal
    // content but other formatting would show.
    t->setMediaDurationSeconds(std::numeric_limits<double>::infinity());
    EXPECT_EQ(t->metadataJson(), before);
}

TEST(TranscriptMetadata, MediaDurationPrefersTheRecording)
{
    auto t = Transcript::make({}, test::defaultSettings());
    // Only positive numbers count as a duration. The boolean true reads as 1, while the string
    // "90" reads as nothing, so the conversion accepts booleans but does not parse text.
    struct Entry {
        const char* json;
        std::optional<double> seconds;
    } entries[] = {{R"({"mediaDurationSeconds":90})", 90}, {R"({"mediaDurationSeconds":0})", {}},
        {R"({"mediaDurationSeconds":-5})", {}}, {R"({"mediaDurationSeconds":true})", 1},
        {R"({"mediaDurationSeconds":"90"})", {}}};
    for (const auto& e : entries) {
        t->setMetadataJson(QByteArray(e.json));
        EXPECT_EQ(t->mediaDurationSeconds(), e.seconds) << e.json;
    }

    // Starting again without a document lets the check below prove that zero, a negative number
    // and NaN write nothing.
    t->setMetadataJson(std::nullopt);
    t->setMediaDurationSeconds(0);
    t->setMediaDurationSeconds(-1);
    t->setMediaDurationSeconds(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(t->metadataJson());
    t->setMediaDurationSeconds(90);
    EXPECT_EQ(t->mediaDurationSeconds(), 90);

    auto r = AudioRecording::make({.filename = "a.wav", .filePath = {}, .duration = 0, .audioFormat = "wav"});
    t->setAudioRecording(r);
    // A recording with duration 0 does not count as known, so the stored 90 still applies.
    EXPECT_EQ(t->mediaDurationSeconds(), 90);
    r->setDuration(12.5);
    // Once the recording has a positive duration it wins over the 90 in the metadata.
    EXPECT_EQ(t->mediaDurationSeconds(), 12.5);
    // The setter does not reach through to the recording, whose duration stays as it was.
    t->setMediaDurationSeconds(30);
    EXPECT_EQ(r->duration(), 12.5);

    // Fractions are cut, so 59.9 shows as 59s. The form changes at 60 and at 3600 seconds, and
    // hours run past a day: 90061 = 25 * 3600 + 1 * 60 + 1.
    struct Display {
        double seconds;
        const char* text;
    } displays[] = {{0.4, "0s"}, {59.9, "59s"}, {60, "1:00"}, {3599, "59:59"}, {3600, "1:00:00"}, {90061, "25:01:01"}};
    // A new transcript is needed because the recording attached to the other one would override
    // the durations written here.
    auto d = Transcript::make({}, test::defaultSettings());
    EXPECT_FALSE(d->formattedMediaDuration());
    for (const auto& c : displays) {
        // Writing the document directly replaces it whole, so nothing carries over between cases.
        d->setMetadataJson(QJsonDocument(QJsonObject{{"mediaDurationSeconds", c.seconds}}).toJson());
        EXPECT_EQ(d->formattedMediaDuration(), c.text) << c.seconds;
    }
}

TEST(TranscriptMetadata, MeetingTypesAndNotes)
{
    auto t = Transcript::make({}, test::defaultSettings());
    const auto standup = meetingType("standup", "Standup", "  Summarise blockers.  ");
    t->assignMeetingType(&standup);
    t->captureMeetingTypeSnapshot(standup);
    EXPECT_EQ(t->meetingTypeID(), "standup");
    EXPECT_EQ(t->meetingTypeNameSnapshot(), "Standup");
    EXPECT_EQ(t->meetingTypePromptSnapshot(), "Summarise blockers.");

    // Two entries share an id to show that the first match in list order is used.
    const QList<MeetingTypeDefinition> list{meetingType("general", "General", "a"),
        meetingType("standup", "First", "b"), meetingType("standup", "Second", "c")};
    EXPECT_EQ(t->resolvedMeetingType(list)->name, "First");
    // Ids are matched by exact case, so "Standup" finds nothing although "standup" is in the list.
    t->setMeetingTypeID(QStringLiteral("Standup"));
    EXPECT_FALSE(t->resolvedMeetingType(list));

    t->clearMeetingType();
    EXPECT_FALSE(t->hasAssignedMeetingType());
    // Clearing removes the id but leaves the snapshots, so the name and prompt captured earlier
    // can still be read.
    EXPECT_EQ(t->meetingTypeNameSnapshot(), "Standup");
    EXPECT_TRUE(t->meetingTypePromptSnapshot());
    // A null pointer is accepted and means no meeting type.
    t->assignMeetingType(nullptr);
    EXPECT_FALSE(t->hasAssignedMeetingType());

    // Notes count only for a meeting or a transcript with a meeting type.
    t->setProcessedText(std::optional<QString>(QStringLiteral("Notes")));
    EXPECT_EQ(t->meetingNotesText(), "Notes");
    // The text is there, but this transcript has neither a meeting type nor the segments and
    // completed status of a meeting. Setting a type below is enough to change the answer.
    EXPECT_FALSE(t->hasMeetingNotes());
    t->setMeetingTypeID(QStringLiteral("general"));
    EXPECT_TRUE(t->hasMeetingNotes());

    auto meeting = Transcript::make({}, test::defaultSettings());
    // Segments together with complete() make this a meeting, so its notes count without a meeting
    // type.
    meeting->setSpeakerSegments({SpeakerSegment::make("x", 0, 1, 1, 1, 0)});
    meeting->complete("x");
    meeting->setProcessedText(std::optional<QString>(QStringLiteral(" \n ")));
    // Processed text of whitespace alone is no notes. Text with content is returned with its outer
    // spaces kept, as the next case shows.
    EXPECT_FALSE(meeting->meetingNotesText());
    EXPECT_FALSE(meeting->hasMeetingNotes());
    meeting->setProcessedText(std::optional<QString>(QStringLiteral(" notes ")));
    EXPECT_EQ(meeting->meetingNotesText(), " notes ");
    EXPECT_TRUE(meeting->hasMeetingNotes());
}

// The mark of a dictation transcribed after a crash lives beside the other metadata: it survives the file, leaves
// the other keys alone, and a transcript without it (or with a value of the wrong kind) is an ordinary one.
TEST(TranscriptMetadata, TheRecoveredMarkKeepsTheOtherEntries)
{
    TempDir dir;
    const QString path = dir.filePath("records.store");
    // The 250 ms part makes the equality check after reopening fail if the date is cut to whole
    // seconds.
    const QDateTime recovered = QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC);
    {
        auto store = openStore(path);
        auto plain = Transcript::make(
            {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "plain"}, test::defaultSettings());
        auto marked = Transcript::make(
            {.audioRecording = nullptr, .transcriptionMode = nullptr, .text = "marked"}, test::defaultSettings());
        // The document already has an unknown key and a note when the mark is added, so the mark
        // has to join them.
        marked->setMetadataJson(QByteArray(R"({"futureKey":3})"));
        marked->setMeetingScratchNotes(QStringLiteral("notes"));
        marked->setRecoveredAt(recovered);
        store->mainContext().insert(plain);
        store->mainContext().insert(marked);
        store->mainContext().save();
    }
    auto store = openStore(path);
    for (const auto& t : store->mainContext().fetch<Transcript>()) {
        // The two transcripts are told apart by their text, so the test does not depend on the
        // order in which they are fetched.
        if (t->text() == "plain") {
            EXPECT_FALSE(t->isRecovered());
            // Saving and loading must not give an unmarked transcript an empty document.
            EXPECT_FALSE(t->metadataJson());
            continue;
        }
        EXPECT_TRUE(t->isRecovered());
        EXPECT_EQ(t->recoveredAt(), recovered);
        EXPECT_EQ(t->meetingScratchNotes(), "notes");
        EXPECT_EQ(documentOf(*t).value("futureKey"), 3);
        t->setRecoveredAt(std::nullopt);
        EXPECT_FALSE(t->isRecovered());
        // Clearing the mark takes out its own key only; the whole document is compared, so a
        // leftover null entry would fail.
        EXPECT_EQ(documentOf(*t), QJsonObject({{"futureKey", 3}, {"meetingScratchNotes", "notes"}}));
        t->setMetadataJson(QByteArray(R"({"recoveredAfterInterruptionAt":"yes"})"));
        EXPECT_FALSE(t->isRecovered());
    }
}
