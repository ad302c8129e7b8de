#include "whisper/WhisperWordTimes.h"
#include "WhisperSpeechSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvix;

namespace {

// Quiet but for a tone over [from, to) seconds, at 16 kHz.
QList<float> toneBetween(double seconds, double from, double to)
{
    QList<float> samples(qsizetype(seconds * 16000), 0.0f);
    for (qsizetype i = qsizetype(from * 16000); i < qsizetype(to * 16000); ++i)
        samples[i] = 0.3f * float(std::sin(double(i) * 0.2));
    return samples;
}

} // namespace

// A segment's words share the sounding part of its span by their length, in order and without gaps; the quiet
// before and after the speech gets none; a later segment keeps its own span.
TEST(WhisperWordTimesTest, WordsShareTheSoundingPartOfTheirSegmentByLength)
{
    QList<float> samples = toneBetween(10.0, 1.0, 3.0);
    const QList<float> later = toneBetween(10.0, 6.0, 8.0);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] += later[i];
    WhisperTranscript transcript;
    transcript.segments = {{0.0, 5.0, QStringLiteral("Hi there, friends."), {}},
        {5.0, 10.0, QStringLiteral("Bye."), {}}, {9.0, 9.5, QStringLiteral("  "), {}}};

    const QList<LocalStreamingTokenTiming> words
        = whisperWordTimings(transcript, samples.constData(), samples.size(), 0.8f);
    ASSERT_EQ(words.size(), 4);
    EXPECT_EQ(words[0].token, QStringLiteral("\u2581Hi"));
    EXPECT_EQ(words[2].token, QStringLiteral("\u2581friends."));
    EXPECT_NEAR(words[0].startTime, 1.0, 0.011);
    EXPECT_NEAR(words[2].endTime, 3.0, 0.011);
    // "Hi" is 2 of the 16 characters of the 2 s.
    EXPECT_NEAR(words[0].endTime - words[0].startTime, 2.0 * 2 / 16, 0.01);
    for (qsizetype i = 1; i < 3; ++i)
        EXPECT_DOUBLE_EQ(words[i].startTime, words[i - 1].endTime);
    EXPECT_NEAR(words[3].startTime, 6.0, 0.011);
    EXPECT_NEAR(words[3].endTime, 8.0, 0.011);
    EXPECT_FLOAT_EQ(words[3].confidence, 0.8f);

    // All quiet: the words share the whole span; a span past the samples keeps its own times.
    const QList<float> quiet(16000, 0.0f);
    transcript.segments = {{0.0, 1.0, QStringLiteral("a b"), {}}, {2.0, 3.0, QStringLiteral("c"), {}}};
    const QList<LocalStreamingTokenTiming> spread = whisperWordTimings(transcript, quiet.constData(), quiet.size(), 1);
    ASSERT_EQ(spread.size(), 3);
    EXPECT_DOUBLE_EQ(spread[0].startTime, 0.0);
    EXPECT_DOUBLE_EQ(spread[1].endTime, 1.0);
    EXPECT_DOUBLE_EQ(spread[2].startTime, 2.0);
    EXPECT_DOUBLE_EQ(spread[2].endTime, 3.0);
}

namespace {

// Two LibriVox sentences 14 s apart, the pause a faint hiss, and where each one's sound ends.
struct WordTimesPause {
    QList<float> samples;
    QString first, second; // their texts
    double firstEnd = 0, secondStart = 0;
};

WordTimesPause wordTimesPause()
{
    const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    WordTimesPause pause;
    if (utterances.size() < 3)
        return pause;
    // As whisper-tiny writes them.
    pause.first = QStringLiteral("He was not an ill-disposed young man.");
    pause.second = QStringLiteral("Unless to be rather cold-hearted and rather selfish is to be ill-disposed.");
    pause.samples = utterances[1].samples;
    pause.firstEnd = double(pause.samples.size()) / 16000;
    pause.samples.append(test::whisperTestNoise(0.0005f, 14 * 16000, false, 5));
    pause.secondStart = double(pause.samples.size()) / 16000;
    pause.samples.append(utterances[2].samples);
    return pause;
}

} // namespace

// Words go to the loud frames of their segment only: a long pause inside or after a segment's span takes none,
// however the segment's times lie, and neither does the next sentence's start that the span reaches into, a
// click in the pause, or samples there that are not numbers.
TEST(WhisperWordTimesTest, APauseInsideOrAfterASegmentTakesNoWords)
{
    const WordTimesPause recording = wordTimesPause();
    ASSERT_FALSE(recording.samples.isEmpty());
    const double end = double(recording.samples.size()) / 16000;
    // Whisper often ends a segment where the next begins, a little into the next speech.
    const double late = recording.secondStart + 0.5;
    QList<float> clicked = recording.samples;
    for (qsizetype i = 0; i < 160; ++i)
        clicked[qsizetype((recording.firstEnd + 7) * 16000) + i] = i % 2 == 0 ? 0.5f : -0.5f;
    QList<float> infinite = recording.samples;
    for (qsizetype i = qsizetype((recording.firstEnd + 3) * 16000); i < qsizetype((recording.firstEnd + 4) * 16000);
         ++i)
        infinite[i] = std::numeric_limits<float>::infinity();
    const QString both = recording.first + u' ' + recording.second;
    const struct {
        const char* name;
        const QList<float>& samples;
        QList<WhisperSegment> segments;
    } cases[] = {
        {"a segment over the pause into the next sentence's start", recording.samples,
            {{0.0, late, recording.first, {}}, {late, end, recording.second, {}}}},
        {"both sentences in one segment", recording.samples, {{0.0, end, both, {}}}},
        {"a click in the pause", clicked, {{0.0, recording.secondStart, recording.first, {}}}},
        {"+Inf in the pause", infinite, {{0.0, recording.secondStart, recording.first, {}}}},
    };
    const qsizetype firstWords = recording.first.split(u' ', Qt::SkipEmptyParts).size();
    for (const auto& c : cases) {
        WhisperTranscript transcript;
        transcript.segments = c.segments;
        const QList<LocalStreamingTokenTiming> words
            = whisperWordTimings(transcript, c.samples.constData(), c.samples.size(), 1);
        qsizetype expected = 0;
        for (const WhisperSegment& segment : c.segments)
            expected += segment.text.split(u' ', Qt::SkipEmptyParts).size();
        ASSERT_EQ(words.size(), expected) << c.name;
        for (qsizetype i = 0; i < words.size(); ++i) {
            const bool ofFirst = i < firstWords;
            // The first sentence's words within its sound, the second's within the second's.
            EXPECT_GE(words[i].startTime, ofFirst ? 0.0 : recording.secondStart)
                << c.name << ": " << qPrintable(words[i].token);
            EXPECT_LE(words[i].endTime, ofFirst ? recording.firstEnd : end)
                << c.name << ": " << qPrintable(words[i].token);
            EXPECT_LT(words[i].startTime, words[i].endTime) << c.name << ": " << qPrintable(words[i].token);
        }
        // The first sentence's words fill its sound, not a little of it.
        EXPECT_GT(words[firstWords - 1].endTime, recording.firstEnd - 0.5) << c.name;
    }
}

// Room tone between two sentences takes no word, whatever a segment's times say: a segment of no length or one
// wholly over the room tone is timed in the sound about it, its words evenly over it and in order with the rest.
TEST(WhisperWordTimesTest, NoWordIsPlacedInAQuietStretch)
{
    // Speech over [0.5, 2) and [6, 7.5) s; faint room tone (about 40 dB under it) everywhere else.
    QList<float> samples = test::whisperTestNoise(0.003f, 9 * 16000, false, 5);
    const QList<float> first = toneBetween(9.0, 0.5, 2.0);
    const QList<float> second = toneBetween(9.0, 6.0, 7.5);
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] += first[i] + second[i];
    const auto inSound
        = [](double start, double end) { return (start >= 0.49 && end <= 2.01) || (start >= 5.99 && end <= 7.51); };
    const struct {
        const char* name;
        QList<WhisperSegment> segments;
    } cases[] = {
        {"a segment of no length in the room tone",
            {{0.0, 2.5, "She spoke first.", {}}, {4.0, 4.0, "She carried the quiet kitchen.", {}},
                {5.5, 8.0, "Then the rest.", {}}}},
        {"a segment wholly over the room tone",
            {{0.0, 2.5, "She spoke first.", {}}, {2.5, 5.5, "She carried the quiet kitchen.", {}},
                {5.5, 8.0, "Then the rest.", {}}}},
        {"a first segment over the room tone", {{2.5, 5.0, "Made up.", {}}, {5.5, 8.0, "Then the rest.", {}}}},
        {"a last segment past the speech", {{0.0, 2.5, "She spoke first.", {}}, {8.0, 9.0, "Made up.", {}}}},
    };
    for (const auto& c : cases) {
        WhisperTranscript transcript;
        transcript.segments = c.segments;
        const QList<LocalStreamingTokenTiming> words
            = whisperWordTimings(transcript, samples.constData(), samples.size(), 1);
        qsizetype expected = 0;
        for (const WhisperSegment& segment : c.segments)
            expected += segment.text.split(u' ', Qt::SkipEmptyParts).size();
        ASSERT_EQ(words.size(), expected) << c.name;
        for (qsizetype i = 0; i < words.size(); ++i) {
            EXPECT_TRUE(inSound(words[i].startTime, words[i].endTime))
                << c.name << ": " << qPrintable(words[i].token) << " at " << words[i].startTime << "–"
                << words[i].endTime;
            EXPECT_LT(words[i].startTime, words[i].endTime) << c.name << ": " << qPrintable(words[i].token);
            if (i > 0)
                EXPECT_GE(words[i].startTime, words[i - 1].endTime - 1e-9)
                    << c.name << ": " << qPrintable(words[i].token);
        }
    }
}
