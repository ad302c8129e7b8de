/*
 * Checks how a DiarizedTranscript is read from and written to JSON, and what it derives from its
 * segments. Document keys are lenient about absence and null, while a segment must decode whole or
 * the document fails with a path to the faulty key. Helpers supply one valid segment and wrap
 * segment text in a document, so each failing case differs from a good one in a single place. The
 * last test builds documents directly and checks durations, grouping by speaker name and colours.
 */
#include "transcripts/DiarizedTranscript.h"
#include "CodingTestSupport.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {
// A complete, valid segment. The failure cases put it first, so that the bad one sits at index 1
// and the reported path has to name the right element.
const char* const kFullDiarizedSegment = R"({"speaker_id": 2, "speaker_name": "Ana", "text": "hi", "start_time": 1.5,
    "end_time": 3, "start_formatted": "00:01", "end_formatted": "00:03", "word_count": 1, "avg_confidence": 0.9})";

// The segment text is pasted between the brackets as it is, so callers supply the commas. The
// bytes are copied into the result, which is why callers may pass constData() of a temporary.
QByteArray diarizedDocumentWith(const char* segments)
{
    return QByteArray(R"({"segments": [)") + segments + R"(], "speaker_count": 1, "total_duration": 3,
        "total_words": 1})";
}
} // namespace

TEST(DiarizedTranscript, DocumentKeysFallBackWhenAbsentOrNull)
{
    // Absent and null keys give the same empty list or zero. Unknown keys such as "extra" are
    // ignored.
    const struct {
        const char* json;
        qsizetype segments;
        qint64 speakerCount;
        double totalDuration;
        qint64 totalWords;
    } cases[] = {
        {"{}", 0, 0, 0, 0},
        {R"({"segments": null, "speaker_count": null, "total_duration": null, "total_words": null})", 0, 0, 0, 0},
        {R"({"speaker_count": 4, "total_duration": 65.5, "total_words": 12, "extra": true})", 0, 4, 65.5, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto document = fromJson<DiarizedTranscript>(test::jsonObject(c.json));
        EXPECT_EQ(document.segments.size(), c.segments);
        EXPECT_EQ(document.speakerCount, c.speakerCount);
        EXPECT_EQ(document.totalDuration, c.totalDuration);
        EXPECT_EQ(document.totalWords, c.totalWords);
    }
    EXPECT_EQ(toJson(DiarizedTranscript{}).toObject(),
        test::jsonObject(R"({"segments": [], "speaker_count": 0, "total_duration": 0, "total_words": 0})"))
        << "every document key is written";
}

TEST(DiarizedTranscript, SegmentsDecodeWholeOrFailTheDocument)
{
    // Totals are kept as supplied, never recomputed from the segments.
    const auto document = decodeJson<DiarizedTranscript>(diarizedDocumentWith(
        (QByteArray(kFullDiarizedSegment) + ", " + R"({"speaker_id": null, "speaker_name": "B", "text": "x",
        "start_time": 0, "end_time": 0, "start_formatted": "", "end_formatted": "", "word_count": 0,
        "avg_confidence": 0})"
            + ", " + R"({"speaker_name": "C", "text": "y", "start_time": 5, "end_time": 3,
        "start_formatted": "", "end_formatted": "", "word_count": 0, "avg_confidence": 0})")
            .constData()));
    // Later lines index into the list, so a wrong size has to end the test here.
    ASSERT_EQ(document.segments.size(), 3);
    EXPECT_EQ(document.speakerCount, 1);
    EXPECT_EQ(document.segments[0].speakerId, 2);
    EXPECT_EQ(document.segments[0].startTime, 1.5);
    // Segment 1 has a null speaker_id and segment 2 has no such key, and both read as no speaker.
    EXPECT_EQ(document.segments[1].speakerId, std::nullopt);
    EXPECT_EQ(document.segments[2].speakerId, std::nullopt);
    // The segment starts at 5 and ends at 3. Reversed times are neither rejected nor clamped, so a
    // duration can be negative.
    EXPECT_EQ(document.segments[2].duration(), -2);

    // An absent speaker number writes no key, never null.
    const QJsonObject written = toJson(document).toObject();
    const QJsonArray segments = written.value("segments").toArray();
    EXPECT_TRUE(segments[0].toObject().contains("speaker_id"));
    EXPECT_FALSE(segments[1].toObject().contains("speaker_id"));
    // QJsonObject returns its keys sorted, so this list must stay alphabetical when a key is
    // added.
    EXPECT_EQ(segments[0].toObject().keys(),
        (QStringList{"avg_confidence", "end_formatted", "end_time", "speaker_id", "speaker_name", "start_formatted",
            "start_time", "text", "word_count"}));

    // Ids are never coded: each decode makes new ones, so a document with
    // segments never equals its own second reading; one without does.
    const QByteArray stored = encodeJson(document);
    EXPECT_NE(decodeJson<DiarizedTranscript>(stored), decodeJson<DiarizedTranscript>(stored));
    EXPECT_NE(decodeJson<DiarizedTranscript>(stored).segments[0].id, document.segments[0].id);
    // The counts have no segments behind them, and nothing ties the two together. Without segments
    // there are no ids to differ, so two readings compare equal.
    const QByteArray empty = encodeJson(DiarizedTranscript{{}, 3, 1, 2});
    EXPECT_EQ(decodeJson<DiarizedTranscript>(empty), decodeJson<DiarizedTranscript>(empty));

    // A bad second segment fails the whole document.
    const QByteArray second = QByteArray(kFullDiarizedSegment) + ", ";
    // A required key that is missing gives keyNotFound, while one present with null, as in the
    // next document, gives valueNotFound.
    const QByteArray missingName = diarizedDocumentWith((second + R"({"text": "x", "start_time": 0, "end_time": 0,
        "start_formatted": "", "end_formatted": "", "word_count": 0, "avg_confidence": 0})")
                                                            .constData());
    const QByteArray nullText = diarizedDocumentWith((second + R"({"speaker_name": "B", "text": null,
        "start_time": 0, "end_time": 0, "start_formatted": "", "end_formatted": "", "word_count": 0,
        "avg_confidence": 0})")
                                                         .constData());
    const QByteArray textCount = diarizedDocumentWith((second + R"({"speaker_name": "B", "text": "x",
        "start_time": 0, "end_time": 0, "start_formatted": "", "end_formatted": "", "word_count": "3",
        "avg_confidence": 0})")
                                                          .constData());
    // Falling back covers only absent and null document keys. A value of the wrong type is still
    // an error, as is an object in place of the segments list.
    const QByteArray wrongTotal = R"({"segments": [], "speaker_count": "2"})";
    // The last column is the path to the failing value, from the document key through the
    // zero-based element to the segment key.
    test::expectDecodingFailures<DiarizedTranscript>({
        {missingName.constData(), DecodingError::Kind::keyNotFound, "segments.Index 1.speaker_name"},
        {nullText.constData(), DecodingError::Kind::valueNotFound, "segments.Index 1.text"},
        {textCount.constData(), DecodingError::Kind::typeMismatch, "segments.Index 1.word_count"},
        {wrongTotal.constData(), DecodingError::Kind::typeMismatch, "speaker_count"},
        {R"({"segments": {}})", DecodingError::Kind::typeMismatch, "segments"},
    });
}

TEST(DiarizedTranscript, DerivedValues)
{
    // Fractions of a second are dropped, so 65.9 gives "01:05", and minutes keep counting past 59.
    // Negative input is not clamped: -5.5 is cut to -5 and the sign appears in the seconds part.
    const struct {
        double seconds;
        const char* text;
    } durations[] = {{0, "00:00"}, {65.9, "01:05"}, {3725, "62:05"}, {6000, "100:00"}, {-5.5, "00:-5"}};
    for (const auto& d : durations)
        EXPECT_EQ((DiarizedTranscript{{}, 0, d.seconds, 0}.formattedDuration()), d.text) << d.seconds;

    const auto segment = [](const char* name, double start, double end) {
        return SpeakerSegmentData{
            .speakerId = {}, .speakerName = name, .text = "t", .startTime = start, .endTime = end};
    };
    // Every segment lacks a speaker number, so grouping has to go by name. "A" speaks for 2.5 and
    // then 2 seconds, 4.5 in all, and its two segments stay in document order although "B" comes
    // between them.
    const DiarizedTranscript document{{segment("A", 0, 2.5), segment("B", 2.5, 4), segment("A", 10, 12)}, 2, 12, 3};
    const auto groups = document.segmentsBySpeaker();
    ASSERT_EQ(groups.size(), 2);
    // The expected lists reuse the document's own segments because equality takes ids into
    // account.
    EXPECT_EQ(groups["A"], (QList<SpeakerSegmentData>{document.segments[0], document.segments[2]}));
    EXPECT_EQ(groups["B"], (QList<SpeakerSegmentData>{document.segments[1]}));
    const auto times = document.speakingTimePerSpeaker();
    EXPECT_EQ(times["A"], 4.5);
    EXPECT_EQ(times["B"], 1.5);
    EXPECT_TRUE(DiarizedTranscript{}.segmentsBySpeaker().isEmpty());

    // No speaker number gives gray. The colours repeat, with number 8 starting again at the blue
    // of number 0, so high numbers still get a colour.
    const struct {
        std::optional<qint64> speakerId;
        Color colour;
    } colours[] = {{std::nullopt, Color::systemGray()}, {0, Color::systemBlue()}, {7, Color::systemRed()},
        {8, Color::systemBlue()}, {13, Color::systemTeal()}};
    for (const auto& c : colours) {
        SpeakerSegmentData data;
        data.speakerId = c.speakerId;
        EXPECT_EQ(data.speakerColor(), c.colour) << c.speakerId.value_or(-1);
    }
}
