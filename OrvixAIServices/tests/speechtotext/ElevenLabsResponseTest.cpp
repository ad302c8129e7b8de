#include "speechtotext/ElevenLabsResponse.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace orvix;

namespace {

ElevenLabsWord elevenLabsToken(const char* text, const char* type, double start, std::optional<QString> speaker = {},
    std::optional<double> logprob = {})
{
    return ElevenLabsWord{QString::fromUtf8(text), start, start + 0.5, QString::fromUtf8(type), logprob, speaker};
}

TEST(ElevenLabsTranscriptCleaner, RemovesNonSpeechAnnotationsAndNormalisesSpacing)
{
    const struct {
        const char* text;
        const char* cleaned;
    } cases[] = {
        {"Hello [laughter] world", "Hello world"},
        {"Thanks <Applause>.", "Thanks."},
        {"(music playing) Welcome", "Welcome"},
        {"[Speaker 2] Hi", "[Speaker 2] Hi"},
        {"Hi (musi", "Hi"},
        {"Hi (mus", "Hi (mus"},
        {"ughter] yes", "yes"},
        {"Hello , world !", "Hello, world!"},
        {"- Hello", "Hello"},
        {"Wait - what", "Wait - what"},
        {"Note [\u266A] here", "Note [\u266A] here"},
        {"a\n\n b [COUGH]  (keyboard-clicking) c", "a b c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ElevenLabsTranscriptCleaner::clean(QString::fromUtf8(c.text)), QString::fromUtf8(c.cleaned));
    }
    EXPECT_EQ(ElevenLabsTranscriptCleaner::nonSpeechKeywords().size(), 28);
    EXPECT_FALSE(ElevenLabsTranscriptCleaner::isNonSpeechAnnotation(QStringLiteral("  ")));
}

TEST(ElevenLabsResponse, TextWordsAndSegmentsComeFromTheTokens)
{
    const QList<ElevenLabsWord> tokens{
        elevenLabsToken("Hi", "word", 0, QStringLiteral("speaker_1"), std::log(0.5)),
        elevenLabsToken(" ", "spacing", 0.5),
        elevenLabsToken("(laughs)", "audio_event", 0.6, QStringLiteral("speaker_1")),
        elevenLabsToken(" ", "spacing", 1.0, QStringLiteral("speaker_1")),
        elevenLabsToken("there", "word", 1.1, QStringLiteral("speaker_1"), std::log(1.0)),
        elevenLabsToken("stray", "word", 1.3),
        elevenLabsToken(" ", "spacing", 1.6),
        elevenLabsToken("Yes.", "word", 2.0, QStringLiteral("speaker_0")),
        elevenLabsToken(" ", "spacing", 2.5, QStringLiteral("speaker_3")),
        elevenLabsToken("[cough]", "word", 3.0, QStringLiteral("speaker_3")),
        elevenLabsToken("ok", "word", 4.0, QStringLiteral(" Speaker 1 ")),
    };
    DirectTranscriptionOptions options;
    options.enableDiarization = true;
    const DirectTranscriptionResult result
        = makeTranscriptionResult(ElevenLabsTranscriptionResponse{.text = QStringLiteral("ignored"),
                                      .language_code = QStringLiteral("en"),
                                      .language_probability = 0.97,
                                      .transcription_id = QStringLiteral("tx-1"),
                                      .words = tokens},
            options);

    EXPECT_EQ(result.text, QStringLiteral("Hi therestray Yes. ok"));
    EXPECT_EQ(result.confidence, 0.97);
    EXPECT_EQ(result.language, QStringLiteral("en"));
    EXPECT_EQ(result.duration, 4.5);
    EXPECT_EQ(result.wordCount, 4);
    EXPECT_EQ(result.metadata->value(QStringLiteral("model")).toString(), QStringLiteral("scribe_v2"));
    EXPECT_EQ(result.metadata->value(QStringLiteral("transcription_id")).toString(), QStringLiteral("tx-1"));
    ASSERT_TRUE(result.words);
    QStringList speakers;
    for (const DirectTranscriptionWord& word : *result.words)
        speakers.append(word.speakerId.value_or(QStringLiteral("-")));
    // "speaker_1" and " Speaker 1 " normalise alike; "stray" has none.
    EXPECT_EQ(speakers, (QStringList{"0", "0", "-", "1", "2", "0"}));
    EXPECT_DOUBLE_EQ(*result.words->first().confidence, 0.5);

    ASSERT_TRUE(result.speakerSegments);
    const QList<DirectSpeakerSegment>& segments = *result.speakerSegments;
    ASSERT_EQ(segments.size(), 3); // speaker_3's group cleans to nothing
    EXPECT_EQ(segments[0].speakerId, QStringLiteral("speaker_1"));
    EXPECT_EQ(segments[0].speakerName, QStringLiteral("Speaker 1"));
    EXPECT_EQ(segments[0].text, QStringLiteral("Hi there"));
    EXPECT_EQ(segments[0].words->size(), 2);
    EXPECT_DOUBLE_EQ(*segments[0].confidence, 0.75);
    EXPECT_EQ(segments[0].startTime, 0.0);
    EXPECT_EQ(segments[0].endTime, 1.6);
    EXPECT_EQ(segments[1].text, QStringLiteral("Yes."));
    EXPECT_EQ(segments[1].confidence, std::nullopt);
    EXPECT_EQ(segments[2].speakerId, QStringLiteral("Speaker 1"));

    options.enableDiarization = false;
    EXPECT_EQ(makeTranscriptionResult(ElevenLabsTranscriptionResponse{.text = QString(), .words = tokens}, options)
                  .speakerSegments,
        std::nullopt);
}

TEST(ElevenLabsResponse, WithoutTokensTheCleanedTextStandsAlone)
{
    DirectTranscriptionOptions options;
    options.enableDiarization = true;
    options.model = QStringLiteral("scribe_v1");
    for (const std::optional<QList<ElevenLabsWord>>& words :
        {std::optional<QList<ElevenLabsWord>>(), std::optional<QList<ElevenLabsWord>>(QList<ElevenLabsWord>{})}) {
        const DirectTranscriptionResult result = makeTranscriptionResult(
            ElevenLabsTranscriptionResponse{.text = QStringLiteral(" Hello  [music] world ."), .words = words},
            options);
        EXPECT_EQ(result.text, QStringLiteral("Hello world."));
        EXPECT_EQ(result.confidence, 0.9);
        EXPECT_EQ(result.words, std::nullopt);
        EXPECT_EQ(result.duration, std::nullopt);
        EXPECT_EQ(result.speakerSegments, std::nullopt);
        EXPECT_EQ(result.metadata->value(QStringLiteral("model")).toString(), QStringLiteral("scribe_v1"));
        EXPECT_EQ(result.metadata->value(QStringLiteral("transcription_id")).toString(), QString());
    }
    EXPECT_THROW(
        decodeJson<ElevenLabsTranscriptionResponse>(R"({"text": "x", "words": [{"text": "a", "start": 0, "end": 1}]})"),
        DecodingError);
}

} // namespace
