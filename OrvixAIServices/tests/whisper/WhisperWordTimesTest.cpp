#include "whisper/WhisperWordTimes.h"

#include <gtest/gtest.h>

#include <cmath>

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
