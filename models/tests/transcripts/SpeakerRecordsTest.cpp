/*
 * Checks how diarization results turn into speaker and segment records on a transcript, with exact
 * expected values for names, colours, times and counts. Input takes two routes: finished speaker
 * segments go through setDiarizedTranscript, and single words go through createSegmentsFromWords,
 * which groups them first. Both leave linked speakers and segments behind, and a later call
 * replaces what an earlier one built. The tests run in memory except for the rebuild test, which
 * needs a store to count the rows left after saving.
 */
#include "DefaultSettings.h"
#include "RecordTestSchema.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace recordtest;
using orvix::test::TempDir;

namespace {
// The word count is fixed at 2 and the confidence at 0.5, so tests using this helper can only tell
// segments apart by speaker, text and times.
SpeakerSegmentData segmentData(std::optional<qint64> speaker, QString name, QString text, double start, double end)
{
    return SpeakerSegmentData{.speakerId = speaker,
        .speakerName = std::move(name),
        .text = std::move(text),
        .startTime = start,
        .endTime = end,
        .wordCount = 2,
        .avgConfidence = 0.5};
}
// Confidence defaults to 1.0, and passing std::nullopt makes a word with no confidence at all,
// which is a different case from 0.
WordData word(QString text, std::optional<qint64> speaker, std::optional<double> confidence = 1.0)
{
    return WordData{std::move(text), 0, 1, confidence, speaker};
}
} // namespace

TEST(Speaker, DefaultsOfASpeakerNumber)
{
    // Names count from one while numbers count from zero, so 8 becomes "Speaker 9". Colours
    // repeat: 0 and 10 share one, as do 2 and 8. The negative number gets a colour of its own
    // instead of the one for 1, so the colour lookup must not simply drop the sign.
    struct Case {
        qint64 number;
        const char* name;
        const char* color;
    } cases[] = {{0, "Speaker 1", "#007AFF"}, {1, "Speaker 2", "#34C759"}, {8, "Speaker 9", "#FF9500"},
        {2, "Speaker 3", "#FF9500"}, {10, "Speaker 11", "#007AFF"}, {-1, "Speaker 0", "#32D74B"}};
    for (const auto& c : cases) {
        auto s = Speaker::make(c.number);
        EXPECT_EQ(s->displayName(), c.name);
        EXPECT_EQ(s->colorHex(), c.color);
        EXPECT_EQ(s->displayOrder(), c.number);
    }
    // An explicit display order wins over the speaker number: number 3 is placed at 0.
    EXPECT_EQ(Speaker::make(3, std::nullopt, std::nullopt, 0)->displayOrder(), 0);
    // The largest qint64 plus one does not fit in qint64, and signed overflow is undefined, so the
    // name has to be computed without that addition in the signed type.
    EXPECT_EQ(Speaker::defaultName(std::numeric_limits<qint64>::max()), "Speaker 9223372036854775808");

    auto t = Transcript::make({}, test::defaultSettings());
    // createFromBackend also attaches the speaker to the transcript, which is why the list has one
    // entry below without a separate add.
    auto s = Speaker::createFromBackend(1, t);
    EXPECT_EQ(s->displayName(), "Speaker 2");
    EXPECT_TRUE(s->isActive());
    EXPECT_FALSE(s->isPrimary());
    EXPECT_EQ(t->speakers().size(), 1);

    s->toggleActive();
    s->toggleActive();
    EXPECT_TRUE(s->isActive());
    EXPECT_EQ(s->color(), Color::fromHex("#34C759"));
    // Five hex digits do not form a colour, so color() falls back to the system gray.
    s->setColorHex("#12345");
    EXPECT_EQ(s->color(), Color::systemGray());
}

TEST(Speaker, StatisticsFromSegments)
{
    auto t = Transcript::make({}, test::defaultSettings());
    auto s = Speaker::createFromBackend(0, t);
    // 99 is a marker: with no segments updateStatistics must leave existing totals alone instead
    // of writing zeros.
    s->setTotalWordCount(99);
    s->updateStatistics(); // no segments: nothing is reset
    EXPECT_EQ(s->totalWordCount(), 99);
    EXPECT_FALSE(s->firstSpeakingTime());

    auto a = SpeakerSegment::make("a", 0, 10, 5, 0.9, 0);
    auto b = SpeakerSegment::make("b", 20, 25, 50, 0.5, 1);
    auto c = SpeakerSegment::make("c", 0, 5, 0, 0.7, 2);
    // Fixed creation times well apart let the checks below tell exactly which segment a date was
    // taken from.
    a->setCreatedAt(QDateTime::fromSecsSinceEpoch(100, Qt::UTC));
    b->setCreatedAt(QDateTime::fromSecsSinceEpoch(200, Qt::UTC));
    c->setCreatedAt(QDateTime::fromSecsSinceEpoch(300, Qt::UTC));
    a->updateSpeaker(s);
    b->updateSpeaker(s);
    s->updateStatistics();
    // The times add up as 10 + 5 = 15 and the words as 5 + 50 = 55. The confidence is the plain
    // mean (0.9 + 0.5) / 2 = 0.7; weighting by words would give about 0.54.
    EXPECT_DOUBLE_EQ(s->totalSpeakingTime(), 15);
    EXPECT_EQ(s->totalWordCount(), 55);
    EXPECT_DOUBLE_EQ(s->averageConfidence(), 0.7);
    EXPECT_EQ(s->firstDetected(), a->createdAt());
    EXPECT_EQ(s->lastActive(), b->createdAt());
    // Equal start times: the first in the list wins.
    c->updateSpeaker(s);
    s->updateStatistics();
    EXPECT_EQ(s->firstDetected(), a->createdAt());
    EXPECT_EQ(s->firstSpeakingTime(), 0);
    EXPECT_EQ(s->lastSpeakingTime(), 25);
    // The third segment adds 5 seconds to the 15 from before, giving 20.
    EXPECT_EQ(s->formattedSpeakingTime(), "00:20");

    EXPECT_EQ(s->speakingTimePercentage(), 0); // no diarized value
    // A total duration of zero yields 0 percent instead of a division by zero.
    t->setDiarizedTranscriptValue(DiarizedTranscript{{}, 1, 0, 0});
    EXPECT_EQ(s->speakingTimePercentage(), 0);
    t->setDiarizedTranscriptValue(DiarizedTranscript{{}, 1, 10, 0});
    // 20 seconds spoken out of a total of 10 gives 200, so the percentage is not capped at 100.
    EXPECT_DOUBLE_EQ(s->speakingTimePercentage(), 200);
}

TEST(SpeakerSegment, DerivedValues)
{
    // The segment ends before it starts, and the duration stays negative (10 - 12.5) instead of
    // being clamped to zero.
    auto segment = SpeakerSegment::make("Hello world", 12.5, 10, 2, 0.5, 0);
    EXPECT_DOUBLE_EQ(segment->duration(), -2.5);
    EXPECT_EQ(segment->speakerName(), "Unknown Speaker");
    EXPECT_FALSE(segment->speakerId());
    EXPECT_FALSE(segment->hasIdentifiedSpeaker());
    EXPECT_EQ(segment->speakerColor(), Color::systemGray());
    auto red = Speaker::make(7, "Red", "#FF3B30");
    segment->updateSpeaker(red);
    // The hex pairs FF, 3B and 30 are 255, 59 and 48, each divided by 255. The extra parentheses
    // keep the macro from splitting the braces at their commas.
    EXPECT_EQ(segment->speakerColor(), (Color{1, 59 / 255.0, 48 / 255.0, 1}));
    EXPECT_EQ(segment->speakerId(), 7);

    // Seconds are cut, not rounded, so 599.9 stays at 09:59. Minutes do not roll over into hours:
    // 4500 seconds is 75:00.
    struct Time {
        double seconds;
        const char* label;
    } times[] = {{0, "00:00"}, {59.99, "00:59"}, {61.5, "01:01"}, {599.9, "09:59"}, {600, "10:00"}, {4500, "75:00"}};
    for (const auto& c : times)
        EXPECT_EQ(SpeakerSegment::formatTime(c.seconds), c.label);

    EXPECT_EQ(segment->truncatedText(5), "Hello...");
    // The text is exactly 11 characters long, so the limit is inclusive and no dots are added.
    EXPECT_EQ(segment->truncatedText(11), "Hello world");
    EXPECT_EQ(segment->truncatedText(0), "...");
    // The family emoji is one visible character made of several joined code points, 8 UTF-16 units
    // in a QString. Cutting by QString index would split it, so the limit must count visible
    // characters.
    segment->setText(QStringLiteral("👩‍👩‍👧ab"));
    EXPECT_EQ(segment->truncatedText(1), QStringLiteral("👩‍👩‍👧..."));
}

TEST(TranscriptDiarization, ResultBecomesSpeakersAndSegments)
{
    auto t = Transcript::make({}, test::defaultSettings());
    t->setDiarizedTranscript({{segmentData(1, "Host", "a", 0, 1), segmentData(0, "Guest", "b", 1, 2),
                                  segmentData(1, "Other", "c", 2, 4), segmentData(std::nullopt, "", "d", 4, 5)},
        2, 5, 8});
    const auto speakers = t->speakers();
    // ASSERT ends the test here on a wrong size, before the indexing below could run past the
    // list.
    ASSERT_EQ(speakers.size(), 2);
    // Speakers are listed in order of first appearance, and the first name seen for a number
    // stays: "Other" on the third segment does not rename Host.
    EXPECT_EQ(speakers[0]->displayName(), "Host");
    EXPECT_EQ(speakers[0]->displayOrder(), 1);
    EXPECT_EQ(speakers[0]->colorHex(), "#34C759");
    EXPECT_EQ(speakers[1]->displayName(), "Guest");
    EXPECT_EQ(speakers[1]->colorHex(), "#007AFF");
    // Sorting goes by display order, so number 0 comes first although it spoke second.
    EXPECT_EQ(t->sortedSpeakers().first()->displayName(), "Guest");
    EXPECT_DOUBLE_EQ(speakers[0]->totalSpeakingTime(), 3);

    const auto grouped = t->getTextGroupedBySpeaker();
    ASSERT_EQ(grouped.size(), 4);
    EXPECT_EQ(grouped[0], (Transcript::SpeakerText{"Host", "a", 0, 1}));
    EXPECT_EQ(grouped[2].speaker, "Host");
    // A segment without a speaker number keeps its place in the text under the fallback name but
    // creates no speaker.
    EXPECT_EQ(grouped[3], (Transcript::SpeakerText{"Unknown Speaker", "d", 4, 5}));
    EXPECT_EQ(t->sortedSpeakerSegments()[3]->orderIndex(), 3);
    EXPECT_TRUE(t->hasDiarizationData());
    EXPECT_EQ(t->uniqueSpeakerIds(), QStringList({"speaker_0", "speaker_1"}));
}

TEST(TranscriptDiarization, WordsBecomeSegmentsJoinedWithSpaces)
{
    auto t = Transcript::make({}, test::defaultSettings());
    t->createSegmentsFromWords({word("Hello", 0, 0.8), word("world", 0, std::nullopt), word("lost", std::nullopt),
        word("Bye", 1), word(" now", 1)});
    const auto segments = t->sortedSpeakerSegments();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), "Hello world");
    // A missing confidence counts as zero and still takes part in the mean: (0.8 + 0) / 2 = 0.4.
    // The word "lost" has no speaker and ends up in neither segment.
    EXPECT_DOUBLE_EQ(segments[0]->avgConfidence(), 0.4);
    EXPECT_EQ(segments[0]->orderIndex(), 0);
    EXPECT_EQ(segments[0]->speakerId(), 0);
    EXPECT_EQ(segments[1]->text(), "Bye now"); // a word's own leading space is not doubled
    EXPECT_EQ(segments[1]->orderIndex(), 1);
    EXPECT_EQ(t->speakers().size(), 2);
    EXPECT_EQ(t->speakers().first()->totalWordCount(), 2);

    auto empty = Transcript::make({}, test::defaultSettings());
    empty->createSegmentsFromWords({});
    EXPECT_FALSE(empty->hasDiarizationData());
}

TEST(TranscriptDiarization, RebuildDeletesTheEarlierSpeakersAndSegments)
{
    // Locals are destroyed in reverse order, so declaring the directory first keeps it in place
    // until the store is gone.
    TempDir dir;
    auto store = openStore(dir.filePath("records.store"));
    auto& context = store->mainContext();
    auto t = Transcript::make({}, test::defaultSettings());
    context.insert(t);
    t->setDiarizedTranscript({{segmentData(0, "A", "x", 0, 1), segmentData(1, "B", "y", 1, 2)}, 2, 2, 4});
    context.save();
    EXPECT_EQ(countOf<Speaker>(context), 2);

    t->createSegmentsFromWords({word("only", 3)});
    context.save();
    // Only speaker 3 is left. Detaching the old records from the transcript without deleting them
    // would leave three rows here.
    EXPECT_EQ(countOf<Speaker>(context), 1);
    EXPECT_EQ(countOf<SpeakerSegment>(context), 1);

    t->setDiarizedTranscript({{segmentData(5, "E", "z", 0, 1)}, 1, 1, 1});
    context.save();
    EXPECT_EQ(countOf<Speaker>(context), 1);
    // The count alone could not tell a new speaker from a leftover, so the name is checked too.
    EXPECT_EQ(context.fetch<Speaker>().first()->displayName(), "E");
    EXPECT_EQ(countOf<SpeakerSegment>(context), 1);
}

TEST(TranscriptDiarization, RenamingAndFindingSpeakers)
{
    auto t = Transcript::make({}, test::defaultSettings());
    auto first = t->findOrCreateSpeaker(0);
    EXPECT_EQ(first->displayName(), "Speaker 1");
    EXPECT_EQ(first->colorHex(), "#007AFF");
    EXPECT_EQ(t->findOrCreateSpeaker(0), first);
    t->findOrCreateSpeaker(2);
    t->findOrCreateSpeaker(10);

    // A label is accepted as a plain number, with or without a sign or the exact prefix
    // "speaker_". The display name "Speaker 2" does not match, nor does a number followed by other
    // characters.
    struct Case {
        const char* label;
        bool renamesTwo;
    } cases[] = {{"speaker_2", true}, {"2", true}, {"+2", true}, {"Speaker 2", false}, {"", false}, {"speaker_", false},
        {"2x", false}};
    for (const auto& c : cases) {
        auto two = t->findOrCreateSpeaker(2);
        // The name is reset on every pass; otherwise "after" from an earlier match would hide a
        // label that renamed nothing.
        two->setDisplayName("before");
        t->updateSpeakerName(QString::fromUtf8(c.label), "after");
        EXPECT_EQ(two->displayName() == "after", c.renamesTwo) << c.label;
    }
    // The ids are sorted as text, which puts "speaker_10" before "speaker_2".
    EXPECT_EQ(t->uniqueSpeakerIds(), QStringList({"speaker_0", "speaker_10", "speaker_2"}));
    EXPECT_FALSE(t->primarySpeaker());
    t->findOrCreateSpeaker(10)->markAsPrimary();
    EXPECT_EQ(t->primarySpeaker()->speakerId(), 10);
}
