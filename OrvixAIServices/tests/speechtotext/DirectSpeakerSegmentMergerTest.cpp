/*
 * Checks how neighbouring segments of one speaker are joined into longer blocks, and how raw
 * speaker labels become numbers and display names. The merger tests go from single pairs, which
 * isolate the joining rule, to a long run that shows when a block stops growing, and then to the
 * contents of a joined segment. The merger is called through static functions, so each call stands
 * alone; the identity mapper keeps state, and its results depend on the order in which labels are
 * first seen.
 */
#include "speechtotext/DirectSpeakerSegmentMerger.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Name and words are left unset; a test that needs them fills them in afterwards.
DirectSpeakerSegment speakerSegment(
    const char* speaker, const char* text, double start, double end, std::optional<double> confidence = std::nullopt)
{
    return {QString::fromUtf8(speaker), std::nullopt, QString::fromUtf8(text), start, end, confidence, std::nullopt};
}

// Ten words are enough not to count as a micro segment, and there is no closing punctuation, so
// this text never ends a sentence.
const char* const tenWords = "one two three four five six seven eight nine ten";

} // namespace

TEST(DirectSpeakerSegmentMerger, DecidesEachPairByGapLengthAndSentenceEnd)
{
    // The gap is the second start minus the first end. At 1 s the pair joins even after a full
    // stop. A negative gap is an overlap: 1.9 - 2 = -0.1 is still tolerated, 1.8 - 2 = -0.2 is
    // not.
    const struct {
        const char* what;
        DirectSpeakerSegment first;
        DirectSpeakerSegment second;
        // At 2 s and 3 s the end of the first text decides: a full stop or question mark keeps the
        // pair apart, a comma or plain word lets it join. Closing quotes, brackets and spaces
        // after the full stop are looked through. A three-word second segment joins at 2 s in
        // spite of the full stop.
        bool merged;
    } cases[] = {
        {"a gap of 1 s", speakerSegment("A", "Hello there.", 0, 2), speakerSegment("A", "Again.", 3, 4), true},
        {"an overlap of 0.2 s", speakerSegment("A", "Hello", 0, 2), speakerSegment("A", "again", 1.8, 3), false},
        {"an overlap of 0.1 s", speakerSegment("A", "Hello.", 0, 2), speakerSegment("A", "again", 1.9, 3), true},
        {"2 s after a full stop", speakerSegment("A", "one two three four five six seven eight nine ten.", 0, 4),
            speakerSegment("A", tenWords, 6, 10), false},
        {"2 s after a comma", speakerSegment("A", "one two three four five six seven eight nine ten,", 0, 4),
            speakerSegment("A", tenWords, 6, 10), true},
        {"2 s before a micro segment", speakerSegment("A", "one two three four five six seven eight nine ten.", 0, 4),
            speakerSegment("A", "just three words", 6, 10), true},
        {"3 s after a word", speakerSegment("A", tenWords, 0, 4), speakerSegment("A", tenWords, 7, 10), true},
        {"3 s after a question", speakerSegment("A", "one two three four five six seven eight nine ten?", 0, 4),
            speakerSegment("A", tenWords, 7, 10), false},
        {"3 s after a quoted full stop", speakerSegment("A", "He said \u201Cstop.\u201D)  ", 0, 4),
            speakerSegment("A", tenWords, 7, 10), false},
        {"ids that differ by white space", speakerSegment(" A ", "Hi", 0, 1), speakerSegment("A", "there", 1.2, 2),
            true},
        {"different speakers", speakerSegment("A", "Hi", 0, 1), speakerSegment("B", "there", 1.2, 2), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments({c.first, c.second});
        EXPECT_EQ(result.segments.size(), c.merged ? 1 : 2);
        EXPECT_EQ(result.statistics.mergeOperations, c.merged ? 1 : 0);
        if (c.merged) {
            // Speaker ids are compared without surrounding white space, but the joined segment
            // keeps " A " untrimmed.
            EXPECT_EQ(result.segments[0].speakerId, c.first.speakerId) << "the first segment's id as written";
        }
    }
}

TEST(DirectSpeakerSegmentMerger, GrowsPastTheBlockLimitsOnlyUntilASentenceEnds)
{
    QList<DirectSpeakerSegment> segments;
    // Each segment lasts 4.9 s and starts 5 s after the one before, leaving gaps of 0.1 s. The
    // nine make 90 words over 44.9 s without a sentence end, so the block has no good place to
    // stop.
    for (int i = 0; i < 9; ++i)
        segments.append(speakerSegment("A", tenWords, i * 5.0, i * 5.0 + 4.9));
    segments.append(speakerSegment("A", "and it ends here.", 45, 46));
    // The gap is only 0.2 s, which would join in a short block. It stays apart because the block
    // has outgrown its limits and the text before it has just ended a sentence.
    segments.append(speakerSegment("A", "A new start", 46.2, 47));
    const auto result = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments(segments);
    ASSERT_EQ(result.segments.size(), 2);
    EXPECT_TRUE(result.segments[0].text.endsWith(QStringLiteral("ends here.")));
    EXPECT_EQ(result.segments[1].text, QStringLiteral("A new start"));
    // Eleven segments go in and two come out; joining the first ten takes nine merges.
    EXPECT_EQ(result.statistics, (DirectSpeakerSegmentMergeStatistics{11, 2, 9, 10, 1}));

    const auto single = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments({segments[0]});
    EXPECT_EQ(single.segments, QList<DirectSpeakerSegment>{segments[0]});
    EXPECT_EQ(single.statistics, (DirectSpeakerSegmentMergeStatistics{1, 1, 0, 0, 0}));
    // Empty input is allowed and gives untouched statistics.
    EXPECT_EQ(DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments({}).statistics,
        DirectSpeakerSegmentMergeStatistics{});
}

TEST(DirectSpeakerSegmentMerger, CombinesTextWordsNamesAndConfidence)
{
    auto first = speakerSegment("A", "one two three", 0, 1, 0.8);
    auto second = speakerSegment("A", " four ", 1.1, 2, 0.5);
    second.speakerName = QStringLiteral("Ada");
    auto merged = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments({first, second}).segments;
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged[0].text, QStringLiteral("one two three four"));
    // Confidence is weighted by word count: (3 * 0.8 + 1 * 0.5) / 4 = 0.725.
    EXPECT_DOUBLE_EQ(*merged[0].confidence, 0.725);
    // The first segment has no name, so the second one's is taken over.
    EXPECT_EQ(merged[0].speakerName, QStringLiteral("Ada"));
    EXPECT_EQ(merged[0].words, std::nullopt);
    EXPECT_EQ(merged[0].startTime, 0);
    EXPECT_EQ(merged[0].endTime, 2);

    // Now neither segment has a confidence but both have word lists, whose texts replace the
    // segments' own.
    first.confidence.reset();
    second.confidence.reset();
    first.words = QList<DirectTranscriptionWord>{{QStringLiteral("Hello"), 0, 0.5, 0.9, std::nullopt}};
    second.words = QList<DirectTranscriptionWord>{{QStringLiteral("world"), 1.1, 1.5, 0.9, std::nullopt}};
    merged = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments({first, second}).segments;
    EXPECT_EQ(merged[0].text, QStringLiteral("Hello world")) << "the words' texts when there are words";
    // With words to weigh by, missing confidences count as zero, and the words' own 0.9 is not
    // used instead.
    EXPECT_EQ(merged[0].confidence, 0.0);
    ASSERT_TRUE(merged[0].words);
    EXPECT_EQ(merged[0].words->size(), 2);

    const auto empty = DirectSpeakerSegmentMerger::mergeAdjacentSameSpeakerSegments(
        {speakerSegment("A", "  ", 0, 1), speakerSegment("A", "", 1, 2)});
    // Blank texts give a total weight of zero, so there is no average to form and the confidence
    // stays unset.
    EXPECT_EQ(empty.segments[0].confidence, std::nullopt);
    EXPECT_EQ(empty.segments[0].text, QString());
}

TEST(DirectSpeakerIdentityMapper, GivesStableIdsAndDisplayNames)
{
    // Ids are handed out from 0 in order of first appearance. Case, outer spaces and the separator
    // after "speaker" do not matter, and a bare number means the same speaker as the labelled one.
    DirectSpeakerIdentityMapper mapper;
    EXPECT_EQ(mapper.speakerId(QStringLiteral("Speaker 1")), 0);
    EXPECT_EQ(mapper.speakerId(QStringLiteral("B")), 1);
    EXPECT_EQ(mapper.speakerId(QStringLiteral("speaker_1")), 0);
    EXPECT_EQ(mapper.speakerId(QStringLiteral(" SPEAKER-1 ")), 0);
    EXPECT_EQ(mapper.speakerId(QStringLiteral("1")), 0);
    EXPECT_EQ(mapper.speakerId(QStringLiteral("b")), 1);
    EXPECT_EQ(mapper.speakerId(QStringLiteral("speaker")), 2) << "a bare label is SPEAKER";
    EXPECT_EQ(mapper.speakerId(QStringLiteral("  ")), std::nullopt);
    EXPECT_EQ(mapper.speakerId(std::nullopt), std::nullopt);
    // Three distinct speakers were seen; blank and missing labels must not use up an id.
    EXPECT_EQ(mapper.nextId, 3);

    // Display names keep the number in the label and do not use the mapper's ids. Numbers are
    // parsed, so +07 shows as 7. With no number after "speaker_" the label is only capitalised,
    // and other labels are capitalised word by word with the rest lowered.
    const struct {
        std::optional<QString> label;
        std::optional<QString> name;
    } names[] = {
        {QStringLiteral(" 2 "), QStringLiteral("Speaker 2")},
        {QStringLiteral("0"), QStringLiteral("Speaker 0")},
        {QStringLiteral("+07"), QStringLiteral("Speaker 7")},
        {QStringLiteral("speaker_3"), QStringLiteral("Speaker 3")},
        {QStringLiteral("speaker_x"), QStringLiteral("Speaker_x")},
        {QStringLiteral("dr. JONES smith"), QStringLiteral("Dr. Jones Smith")},
        {QStringLiteral(" "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& n : names)
        EXPECT_EQ(DirectSpeakerIdentityMapper::speakerDisplayName(n.label), n.name)
            << n.label.value_or("<none>").toStdString();
}
