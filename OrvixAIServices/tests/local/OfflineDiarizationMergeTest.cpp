/*
 * Checks the steps that turn recogniser tokens and diarizer segments into words with speakers:
 * tokens are joined into words, each word is matched to a segment by time, segment labels become
 * numbered speakers, and meeting words are grouped under display names. The functions are called
 * directly with small hand-made lists, and the tests pin down ties, gaps, blank labels and empty
 * input.
 */
#include "local/OfflineDiarizationMerge.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::OfflineDiarizationMerge;

namespace {

// The confidence is fixed at 1.0; a test that needs another value changes it afterwards.
DirectTranscriptionWord mergeWord(QString text, double start, double end, std::optional<QString> speaker = std::nullopt)
{
    return {std::move(text), start, end, 1.0, std::move(speaker)};
}

} // namespace

TEST(OfflineDiarizationMergeTest, TokensBecomeWordsAtTheirMarks)
{
    // The mark opens a word and unmarked tokens extend it, so "▁Hel" and "lo" give "Hello" from
    // 0.0 to 0.5 with the mean confidence (0.8 + 0.6) / 2 = 0.7. The blank token is dropped:
    // neither its end of 0.6 nor its 0.1 counts.
    const auto words = makeWords(QList<LocalStreamingTokenTiming>{{"▁Hel", 0, 0.0, 0.2, 0.8f},
        {"lo", 0, 0.2, 0.5, 0.6f}, {"<blank>", 0, 0.5, 0.6, 0.1f}, {"▁world", 0, 0.7, 1.0, 1.0f}});
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 2);
    EXPECT_EQ(words->at(0).text, "Hello");
    EXPECT_NEAR(*words->at(0).confidence, 0.7, 1e-6);
    EXPECT_EQ(words->at(0).startTime, 0.0);
    EXPECT_EQ(words->at(0).endTime, 0.5);
    EXPECT_EQ(words->at(1).text, "world");
    EXPECT_EQ(words->at(1).confidence, 1.0);

    // When only special tokens are given the result is no value, not an empty list.
    EXPECT_EQ(
        makeWords(QList<LocalStreamingTokenTiming>{{"<pad>", 0, 0, 1, 1}, {"<blank>", 0, 1, 2, 1}}), std::nullopt);
    EXPECT_EQ(makeWords(std::nullopt), std::nullopt);
    // A bare mark opens an empty word; the next unmarked token opens its own at its start.
    const auto afterMark = makeWords(QList<LocalStreamingTokenTiming>{{"▁", 0, 0, 0.1, 1}, {"ok", 0, 0.3, 0.4, 1}});
    ASSERT_TRUE(afterMark);
    EXPECT_EQ(afterMark->at(0).text, "ok");
    EXPECT_EQ(afterMark->at(0).startTime, 0.3);
    // A leading blank marks a word too; an end before the start is raised to it.
    const auto blank = makeWords(QList<LocalStreamingTokenTiming>{{" a", 0, 2.0, 1.0, 1}, {" b", 0, 3.0, 3.5, 1}});
    EXPECT_EQ(blank->at(0).endTime, 2.0);
    EXPECT_EQ(blank->size(), 2);
}

TEST(OfflineDiarizationMergeTest, WordsGoToTheOverlappingContainingOrNearestSegment)
{
    const QList<OnDeviceDiarizerSegment> segments{{"A", 0.0f, 2.0f, 1}, {"B", 2.0f, 3.0f, 1}, {"C", 5.0f, 6.0f, 1}};
    // Overlap decides first: 1.5 to 2.8 shares 0.5 s with A and 0.8 s with B. A word without
    // length overlaps nothing, so a segment containing it is taken, then the nearest: 4.2 lies 1.2
    // s after B and 0.8 s before C.
    const struct {
        double start;
        double end;
        std::optional<qsizetype> expected;
    } cases[] = {
        {1.5, 2.8, 1}, // larger overlap with B
        {1.5, 2.5, 0}, // equal overlaps: the earlier
        {4.2, 4.2, 2}, // in the gap, nearer C
        {3.5, 3.5, 1}, // nearer B
        {4.0, 4.0, 1}, // exactly between B and C: the earlier
        {2.0, 2.0, 0}, // a point on a shared edge: the first containing segment
    };
    for (const auto& c : cases)
        EXPECT_EQ(segmentIndex(mergeWord("w", c.start, c.end), segments), c.expected) << c.start << "-" << c.end;
    EXPECT_EQ(segmentIndex(mergeWord("w", 0, 1), {}), std::nullopt);
}

TEST(OfflineDiarizationMergeTest, SpeakersAreNumberedInOrderOfAppearance)
{
    const QList<DirectTranscriptionWord> words{mergeWord("one", 0.1, 0.4), mergeWord("two", 10.1, 10.4),
        mergeWord("three", 20.1, 20.4), mergeWord("four", 30.1, 30.4)};
    // Given out of order: sorted by start first. The blank label keeps itself as id.
    const QList<OnDeviceDiarizerSegment> segments{{"speaker 2", 10.0f, 11.0f, 0.5f}, {"SPEAKER_01", 0.0f, 1.0f, 0.5f},
        {"A", 15.0f, 16.0f, 0.5f}, {"  ", 30.0f, 31.0f, 0.9f}, {"Z", 20.0f, 21.0f, 0.5f}};
    // Numbers follow the sorted starts and ignore digits in the labels: SPEAKER_01 at 0 s gets 0,
    // "speaker 2" at 10 s gets 1, A at 15 s gets 2 and Z at 20 s gets 3. The shown name is one
    // higher than the id.
    const DiarizedWords result = applyDiarization(segments, words);
    QStringList ids;
    for (const DirectTranscriptionWord& word : result.words)
        ids.append(word.speakerId.value_or("-"));
    EXPECT_EQ(ids, (QStringList{"0", "1", "3", "  "}));
    ASSERT_TRUE(result.speakerSegments);
    QStringList names;
    for (const DirectSpeakerSegment& segment : *result.speakerSegments)
        names.append(segment.speakerName.value_or("-"));
    // A, which received no word, still took number 2.
    EXPECT_EQ(names, (QStringList{"Speaker 1", "Speaker 2", "Speaker 4", "  "}));

    // Without segments the words come back unchanged and there is no speaker list.
    const DiarizedWords none = applyDiarization({}, words);
    EXPECT_EQ(none.words, words);
    EXPECT_EQ(none.speakerSegments, std::nullopt);
}

TEST(OfflineDiarizationMergeTest, SegmentConfidenceFallsBackToTheQualityScore)
{
    QList<DirectTranscriptionWord> words{mergeWord("a", 0.1, 0.2)};
    // With no word confidence to use, the segment takes the diarizer's quality score. 0.25 is
    // exact as a float, so it can be compared for equality.
    words[0].confidence = std::nullopt;
    const DiarizedWords result = applyDiarization({{"x y", 0.0f, 1.0f, 0.25f}}, words);
    ASSERT_TRUE(result.speakerSegments);
    EXPECT_EQ(result.speakerSegments->at(0).confidence, 0.25);
    EXPECT_EQ(result.speakerSegments->at(0).speakerId, "0");
}

TEST(OfflineDiarizationMergeTest, MeetingSegmentsNameTheMicrophoneMeAndTheRestUnknown)
{
    const QHash<QString, QString> names
        = meetingSpeakerNames(QList<DirectSpeakerSegment>{{"0", QString("Speaker 1"), "a", 0, 1, {}, {}},
            {"0", QString("Other"), "b", 2, 3, {}, {}}, {"1", std::nullopt, "c", 4, 5, {}, {}}});
    // The first name given for an id wins over the later "Other"; an id without a name is shown as
    // itself. "Me" is only the default for the microphone, and a name in the segments replaces it.
    EXPECT_EQ(names.value("0"), "Speaker 1");
    EXPECT_EQ(names.value("1"), "1");
    EXPECT_EQ(names.value("microphone"), "Me");
    EXPECT_EQ(meetingSpeakerNames(QList<DirectSpeakerSegment>{{"microphone", QString("Desk"), "", 0, 1, {}, {}}})
                  .value("microphone"),
        "Desk");

    const QList<DirectSpeakerSegment> segments = meetingSpeakerSegments(
        {mergeWord("hi", 0, 1, QString("microphone")), mergeWord("there", 1, 2, QString("microphone")),
            mergeWord("who", 60, 61), mergeWord("yes", 62, 63, QString("0"))},
        names);
    // Four words give three segments: neighbouring words of one speaker are joined, and the word
    // without a speaker forms its own segment as "unknown".
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].speakerName, "Me");
    EXPECT_EQ(segments[0].text, "hi there");
    EXPECT_EQ(segments[1].speakerId, "unknown");
    EXPECT_EQ(segments[1].speakerName, "unknown");
    EXPECT_EQ(segments[2].speakerName, "Speaker 1");
    EXPECT_TRUE(meetingSpeakerSegments({}, names).isEmpty());
}
