/*
 * Pins the value types of local streaming: how raw strings decode into reasons, strategies and
 * sources, how snapshots, events and segments compare, and how transcript text is trimmed. The
 * tests share no state and run no recogniser.
 */
#include "localstreaming/LocalStreamingTranscription.h"

#include "Coding.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(LocalStreamingTranscriptionTest, RawValuesAreExactAndListedInOrder)
{
    // The same unknown string is an empty optional through fromRawValue but an exception through
    // fromJson, so callers of the two handle failure differently.
    EXPECT_EQ(LocalStreamingLowConfidenceReason::fromRawValue(u"prefixdrift"), std::nullopt);
    EXPECT_THROW(fromJson<LocalStreamingLowConfidenceReason>(QJsonValue("prefixdrift")), DecodingError);
    EXPECT_THROW(fromJson<LocalStreamingRefinementStrategy>(QJsonValue("StreamingOnly")), DecodingError);
    EXPECT_THROW(fromJson<LocalStreamingFinalizationAuthoritativeSource>(QJsonValue("Live")), DecodingError);
    EXPECT_EQ(fromJson<LocalStreamingFinalizationAuthoritativeSource>(QJsonValue("fullBatch")),
        LocalStreamingFinalizationAuthoritativeSource::fullBatch);

    const QList<LocalStreamingLowConfidenceReason> reasons = LocalStreamingLowConfidenceReason::allCases();
    // Asserted rather than expected, because first() and last() below need a list that is not
    // empty.
    ASSERT_EQ(reasons.size(), 5);
    EXPECT_EQ(reasons.first(), LocalStreamingLowConfidenceReason::prefixDrift);
    EXPECT_EQ(reasons.last(), LocalStreamingLowConfidenceReason::finishOnlyFinalization);
    EXPECT_EQ(LocalStreamingRefinementStrategy::allCases(),
        (QList<LocalStreamingRefinementStrategy>{LocalStreamingRefinementStrategy::streamingOnly,
            LocalStreamingRefinementStrategy::confirmedSegmentBatch,
            LocalStreamingRefinementStrategy::speakerBlockBatch}));
}

TEST(LocalStreamingTranscriptionTest, SnapshotsAndEventsCompareByEveryField)
{
    LocalStreamingTranscriptSnapshot withoutSegments{"a", "a", "", true, std::nullopt, std::nullopt};
    LocalStreamingTranscriptSnapshot withEmptySegments = withoutSegments;
    // An optional holding an empty list is not the same as an empty optional, and equality must
    // keep the two apart.
    withEmptySegments.speakerSegments = QList<LocalStreamingSpeakerSegment>{};
    EXPECT_NE(withoutSegments, withEmptySegments);

    EXPECT_NE(LocalStreamingTranscriptionEvent::error(""), LocalStreamingTranscriptionEvent::partial({}));
    EXPECT_EQ(LocalStreamingTranscriptionEvent::error("x"), LocalStreamingTranscriptionEvent::error("x"));

    // NaN is unequal to itself, so a segment carrying one differs even from itself; a shortcut
    // that compares addresses or ids first would break this.
    LocalStreamingSpeakerSegment nan{QUuid(), {}, {}, "t", std::nan(""), 1, {}};
    EXPECT_NE(nan, nan);
}

TEST(LocalStreamingTranscriptionTest, TextProcessorTrimsWhateverTheStage)
{
    LocalTranscriptTextProcessor processor;
    // The two calls name different stages and are trimmed alike; only the ends are touched, so the
    // space inside "a b" stays.
    EXPECT_EQ(processor.process("  hello there \n", "batch.file.final"), "hello there");
    EXPECT_EQ(processor.process("\t a b ", "streaming.fullBatchFinalization"), "a b");
}
