#include "audio/AudioProcessor.h"
#include "audio/AudioFileReader.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QFile>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <sndfile.h>

using namespace orvix;
using namespace orvix::AudioProcessor;

namespace {

// Writes interleaved float samples as a 32-bit float WAV, so values read back exactly.
QString writeWav(const QString& path, int channels, const QList<float>& samples, int sampleRate = 8000)
{
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file) {
        sf_writef_float(file, samples.constData(), samples.size() / channels);
        sf_close(file);
    }
    return path;
}

// A deterministic signal with varied peaks, in [-1, 1].
QList<float> signal(qint64 frames, int channels)
{
    QList<float> samples(frames * channels);
    quint32 state = 12345;
    for (auto& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = float(int(state >> 8) % 2001 - 1000) / 1000.0f;
    }
    return samples;
}

class AudioProcessorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.AudioProcessor=false"));
    }
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    QUrl wav(const QString& name, int channels, const QList<float>& samples)
    {
        return QUrl::fromLocalFile(writeWav(dir.filePath(name), channels, samples));
    }

    test::TempDir dir;
};

TEST_F(AudioProcessorTest, PeaksPerShareOfFramesWithMixedChannels)
{
    const struct {
        const char* name;
        int channels;
        QList<float> samples;
        qint64 target;
        QList<float> expected;
    } cases[] = {
        // Ten frames in five bins of two.
        {"pairs", 1, {0.1f, -0.3f, 0.2f, 0.25f, -0.9f, 0.0f, 0.5f, -0.5f, 0.05f, 0.04f}, 5,
            {0.3f, 0.25f, 0.9f, 0.5f, 0.05f}},
        // Uneven shares: bin b ends at ceil((b + 1) × 5 ÷ 3), so 2, 4, 5.
        {"uneven", 1, {0.1f, 0.2f, 0.7f, 0.3f, 0.6f}, 3, {0.2f, 0.7f, 0.6f}},
        // Zero and negative counts ask for one value, the peak of the file.
        {"zero target", 1, {0.1f, -0.8f, 0.3f}, 0, {0.8f}},
        {"negative target", 1, {0.1f, -0.8f, 0.3f}, -7, {0.8f}},
        // Opposite stereo channels cancel out.
        {"opposites", 2, {0.5f, -0.5f, -0.9f, 0.9f}, 2, {0.0f, 0.0f}},
        {"stereo mean", 2, {0.2f, 0.6f, -1.0f, 0.2f}, 2, {0.4f, 0.4f}},
        // Three channels: the mean of all before the absolute value.
        {"three channels", 3, {0.3f, -0.9f, 0.3f, 0.6f, 0.6f, 0.0f}, 2, {0.1f, 0.4f}},
        // More bins than frames: frames land in bins 0, 2 and 4; the gaps
        // between take interpolated values, the tail the last value.
        {"more bins than frames", 1, {0.2f, 0.8f, 0.5f}, 7, {0.2f, 0.5f, 0.8f, 0.65f, 0.5f, 0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = wav(QString::fromLatin1(c.name) + QStringLiteral(".wav"), c.channels, c.samples);
        for (auto strategy : ProcessingStrategy::allCases()) {
            SCOPED_TRACE(strategy.rawValue().toStdString());
            const QList<float> values = extractSamplesBlocking(url, c.target, strategy);
            ASSERT_EQ(values.size(), c.expected.size());
            for (qsizetype i = 0; i < values.size(); ++i)
                EXPECT_NEAR(values[i], c.expected[i], 1e-6) << "bin " << i;
        }
    }
}

TEST_F(AudioProcessorTest, ParallelAndSequentialAgreeAcrossBlockBoundaries)
{
    // Three full blocks and one frame more, mono and stereo; counts that do
    // and do not divide the length, and more bins than one block holds.
    for (int channels : {1, 2}) {
        const QUrl url
            = wav(QStringLiteral("long%1.wav").arg(channels), channels, signal(3 * blockFrameCount + 1, channels));
        for (qint64 target : {1, 777, 100'000}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, target " << target);
            const QList<float> sequential = extractSamplesBlocking(url, target, ProcessingStrategy::sequential);
            const QList<float> parallel = extractSamplesBlocking(url, target, ProcessingStrategy::parallel);
            ASSERT_EQ(sequential.size(), target);
            EXPECT_EQ(sequential, parallel);
            EXPECT_EQ(extractSamplesBlocking(url, target, ProcessingStrategy::adaptive), sequential);
        }
    }
}

TEST(AudioProcessorStrategyTest, AdaptiveGoesParallelPastTwoBlocksWithTwoProcessors)
{
    const struct {
        ProcessingStrategy strategy;
        qint64 frames;
        int processors;
        ProcessingStrategy expected;
    } cases[] = {
        {ProcessingStrategy::adaptive, 131'072, 8, ProcessingStrategy::sequential},
        {ProcessingStrategy::adaptive, 131'073, 2, ProcessingStrategy::parallel},
        {ProcessingStrategy::adaptive, 131'073, 1, ProcessingStrategy::sequential},
        {ProcessingStrategy::sequential, 10'000'000, 8, ProcessingStrategy::sequential},
        {ProcessingStrategy::parallel, 10, 1, ProcessingStrategy::parallel},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolvedStrategy(c.strategy, c.frames, c.processors), c.expected) << c.frames << " " << c.processors;

    EXPECT_EQ(makeChunkRanges(131'073), (QList<ChunkRange>{{0, 65'536}, {65'536, 65'536}, {131'072, 1}}));
    EXPECT_EQ(makeChunkRanges(65'536), (QList<ChunkRange>{{0, 65'536}}));
    EXPECT_TRUE(makeChunkRanges(0).isEmpty());
}

TEST(AudioProcessorFillTest, EmptyBinsTakeNeighboursOrInterpolate)
{
    const struct {
        const char* name;
        QList<float> peaks;
        QList<qint64> counts;
        QList<float> expected;
    } cases[] = {
        {"nothing counted stays zero", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"leading, inner and trailing gaps", {0, 0, 0.4f, 0, 0, 0, 0.8f, 0}, {0, 0, 3, 0, 0, 0, 1, 0},
            {0.4f, 0.4f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.8f}},
        {"falling between neighbours", {0.9f, 0, 0.3f}, {1, 0, 1}, {0.9f, 0.6f, 0.3f}},
        // A counted bin whose peak is zero is a real value, not a gap.
        {"counted silence is kept", {0.5f, 0, 0}, {1, 2, 0}, {0.5f, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<float> values = fillEmptyBins(c.peaks, c.counts);
        ASSERT_EQ(values.size(), c.expected.size());
        for (qsizetype i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.expected[i], 1e-6) << "bin " << i;
    }
}

TEST_F(AudioProcessorTest, FailuresAreReportedPromptly)
{
    // An empty file is the analysis' own error.
    const QUrl empty = wav(QStringLiteral("empty.wav"), 1, {});
    try {
        test::awaitWithin(extractSamples(empty, 10, ProcessingStrategy::adaptive));
        FAIL() << "an empty file must fail";
    } catch (const AudioProcessorError& error) {
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Audio file is empty"));
    }

    // A missing file or one that is not audio is the reader's error.
    QFile text(dir.filePath(QStringLiteral("notes.wav")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are not samples");
    text.close();
    for (const QString& name : {QStringLiteral("missing.wav"), QStringLiteral("notes.wav")}) {
        SCOPED_TRACE(name.toStdString());
        const QUrl url = QUrl::fromLocalFile(dir.filePath(name));
        for (auto strategy : ProcessingStrategy::allCases()) {
            EXPECT_THROW(test::awaitWithin(extractSamples(url, 10, strategy)), AudioFileError);
        }
    }
}

TEST_F(AudioProcessorTest, AsynchronousExtractionReturnsTheSameValues)
{
    const QUrl url = wav(QStringLiteral("a.wav"), 2, signal(5000, 2));
    EXPECT_EQ(test::awaitWithin(extractSamples(url, 50, ProcessingStrategy::adaptive)),
        extractSamplesBlocking(url, 50, ProcessingStrategy::sequential));
}

} // namespace
