#include "speechtotext/DeepgramResponse.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

DirectTranscriptionOptions deepgramResponseOptions(bool diarize, std::optional<QString> model = std::nullopt)
{
    DirectTranscriptionOptions options;
    options.enableDiarization = diarize;
    options.model = std::move(model);
    return options;
}

DeepgramResponse deepgramFixture(const char* json)
{
    return decodeJson<DeepgramResponse>(QByteArray(json));
}

// Speakers 2, 2, 0, 2 over four words, in two paragraphs of speaker 2 and one of speaker 0; a second channel
// that must be ignored.
const char* const deepgramDiarizedAnswer = R"({
  "metadata": {"transaction_key": "t", "request_id": "r", "sha256": "s", "created": "c", "duration": 99, "channels": 2},
  "results": {
    "channels": [
      {"detected_language": "en", "alternatives": [{
        "transcript": "Hello there. Hi! Bye",
        "confidence": 0.9,
        "words": [
          {"word": "hello", "punctuated_word": "Hello", "start": 0.0, "end": 0.5, "confidence": 0.8, "speaker": 2},
          {"word": "there", "punctuated_word": "there.", "start": 0.5, "end": 1.0, "confidence": 0.6, "speaker": 2},
          {"word": "hi", "start": 1.2, "end": 1.5, "confidence": 0.9, "speaker": 0},
          {"word": "bye", "start": 2.0, "end": 2.4, "confidence": 1.0, "speaker": 2}
        ],
        "paragraphs": {"transcript": "x", "paragraphs": [
          {"sentences": [{"text": "Hello", "start": 0, "end": 0.5}, {"text": "there.", "start": 0.5, "end": 1}],
           "start": 0.0, "end": 1.0, "num_words": 2, "speaker": 2},
          {"sentences": [{"text": "Hi!", "start": 1.2, "end": 1.5}], "start": 1.2, "end": 1.5, "num_words": 1, "speaker": 0},
          {"sentences": [], "start": 3.0, "end": 4.0, "num_words": 0, "speaker": 0},
          {"sentences": [{"text": "Bye", "start": 2, "end": 2.4}], "start": 2.0, "end": 2.4, "num_words": 1}
        ]}
      }]},
      {"detected_language": "de", "alternatives": [{"transcript": "other", "confidence": 0.1}]}
    ],
    "utterances": [{"start": 0, "end": 1, "confidence": 1, "channel": 0, "transcript": "x", "speaker": 2, "id": "u"}]
  }
})";

TEST(DeepgramResponse, RenumbersSpeakersInOrderOfAppearanceAcrossWordsAndParagraphSegments)
{
    const DirectTranscriptionResult result = makeTranscriptionResult(
        deepgramFixture(deepgramDiarizedAnswer), deepgramResponseOptions(true, QStringLiteral("Deepgram/Nova-3")));

    EXPECT_EQ(result.text, QStringLiteral("Hello there. Hi! Bye"));
    EXPECT_EQ(result.confidence, 0.9);
    EXPECT_EQ(result.language, QStringLiteral("en"));
    EXPECT_EQ(result.duration, std::nullopt); // no summary, whatever the metadata says
    EXPECT_EQ(result.wordCount, 4);
    EXPECT_EQ(result.metadata->value(QStringLiteral("model")).toString(), QStringLiteral("Deepgram/Nova-3"));
    EXPECT_EQ(result.metadata->value(QStringLiteral("provider")).toString(), QStringLiteral("deepgram"));

    ASSERT_TRUE(result.words);
    QStringList texts, speakers;
    for (const DirectTranscriptionWord& word : *result.words) {
        texts.append(word.text);
        speakers.append(word.speakerId.value_or(QStringLiteral("-")));
    }
    EXPECT_EQ(texts, (QStringList{"Hello", "there.", "hi", "bye"}));
    EXPECT_EQ(speakers, (QStringList{"0", "0", "1", "0"}));

    // The paragraph without a speaker gives none; the one without words keeps confidence 0 and no word list.
    ASSERT_TRUE(result.speakerSegments);
    const QList<DirectSpeakerSegment>& segments = *result.speakerSegments;
    ASSERT_EQ(segments.size(), 3);
    EXPECT_EQ(segments[0].speakerId, QStringLiteral("0"));
    EXPECT_EQ(segments[0].speakerName, QStringLiteral("Speaker 1"));
    EXPECT_EQ(segments[0].text, QStringLiteral("Hello there."));
    EXPECT_DOUBLE_EQ(*segments[0].confidence, 0.7);
    ASSERT_TRUE(segments[0].words);
    EXPECT_EQ(segments[0].words->size(), 2);
    EXPECT_EQ(segments[1].speakerId, QStringLiteral("1"));
    EXPECT_EQ(segments[1].speakerName, QStringLiteral("Speaker 2"));
    EXPECT_EQ(segments[1].words->first().speakerId, QStringLiteral("1"));
    EXPECT_EQ(segments[2].confidence, 0.0);
    EXPECT_EQ(segments[2].words, std::nullopt);
    EXPECT_EQ(segments[2].startTime, 3.0);
    EXPECT_EQ(segments[2].endTime, 4.0);
}

TEST(DeepgramResponse, SegmentsOnlyWhenDiarizationWasAskedForAndSomeParagraphHasASpeaker)
{
    const DirectTranscriptionResult plain
        = makeTranscriptionResult(deepgramFixture(deepgramDiarizedAnswer), deepgramResponseOptions(false));
    EXPECT_EQ(plain.speakerSegments, std::nullopt);
    EXPECT_EQ(plain.words->first().speakerId, QStringLiteral("0"));
    EXPECT_EQ(plain.metadata->value(QStringLiteral("model")).toString(), QStringLiteral("nova-2"));

    const DirectTranscriptionResult unlabelled = makeTranscriptionResult(deepgramFixture(R"({"results": {
        "summary": {"duration": 12.5, "num_channels": 1},
        "channels": [{"alternatives": [{"transcript": "a b c", "confidence": 1, "words": [],
          "paragraphs": {"transcript": "a b c", "paragraphs": [
            {"sentences": [{"text": "a b c", "start": 0, "end": 1}], "start": 0, "end": 1, "num_words": 3}]}}]}]}})"),
        deepgramResponseOptions(true));
    EXPECT_EQ(unlabelled.speakerSegments, std::nullopt);
    EXPECT_EQ(unlabelled.words, QList<DirectTranscriptionWord>{});
    EXPECT_EQ(unlabelled.duration, 12.5);
    EXPECT_EQ(unlabelled.wordCount, 3);
    EXPECT_EQ(unlabelled.language, std::nullopt);
}

TEST(DeepgramResponse, AnswersWithoutAnAlternativeAreInvalidAndIncompleteRecordsFailToDecode)
{
    for (const char* json :
        {R"({})", R"({"results": {"channels": []}})", R"({"results": {"channels": [{"alternatives": []}]}})"}) {
        SCOPED_TRACE(json);
        try {
            makeTranscriptionResult(deepgramFixture(json), deepgramResponseOptions(false));
            ADD_FAILURE() << "no error";
        } catch (const DirectTranscriptionError& error) {
            EXPECT_EQ(error.kind, DirectTranscriptionError::Kind::invalidResponse);
        }
    }
    for (const char* json :
        {R"({"metadata": {"transaction_key": "t", "request_id": "r", "created": "c", "duration": 1, "channels": 1}})",
            R"({"results": {"channels": [], "utterances": [{"start": 0, "end": 1, "confidence": 1, "channel": 0, "transcript": "x", "id": "u"}]}})",
            "not json"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(deepgramFixture(json), DecodingError);
    }
}

} // namespace
