/*
 * Checks how recordings become waveform values: the count a duration gets, the key that makes
 * requests for one file equal, the sharing of one analysis between requests, and the results for
 * real and missing files. The cache tests need no audio, because GatedOperation stands in for the
 * analysis and its semaphore keeps a run open while more requests arrive. The generator tests
 * write a WAV with writeSine into the fixture's folder and read it through the real path.
 */
#include "audio/WaveformGenerator.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioProcessor.h"

#include "AwaitWithin.h"
#include "TestSupport.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSemaphore>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <stdexcept>

using namespace orvix;

namespace {

// Writes a mono 16-bit WAV whose amplitude climbs linearly from 0 towards 0.5, so start and end
// differ in loudness. At the default rate 35 seconds make 280000 samples. The path comes back even
// when opening fails; the failure is then only recorded.
QString writeSine(const QString& path, double seconds, int sampleRate = 8000)
{
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = sampleRate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    QList<float> samples(qint64(seconds * sampleRate));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = float(0.5 * std::sin(double(i) / 40) * (double(i) / double(samples.size())));
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // EXPECT_NE does not leave the function, so a null handle needs its own guard here.
    if (file) {
        sf_writef_float(file, samples.constData(), samples.size());
        sf_close(file);
    }
    return path;
}

class WaveformGeneratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.AudioProcessor=false\n"
                                                        "com.brentavox.orvix.WaveformGenerator=false"));
    }
    // Filter rules apply to the whole process, so the ones from SetUp are replaced before other
    // tests run.
    void TearDown() override { QLoggingCategory::setFilterRules(QString()); }

    test::TempDir dir;
};

// An operation that counts its runs and holds until released (or a deadline
// passes, so a broken test cannot hang).
struct GatedOperation {
    // Counter and gate are shared pointers because the callable copies them: the test and each
    // callable made from this object then see the same count and permits.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    QList<float> values{0.25f, 0.5f};
    bool fails = false;

    // Copies values and fails at the moment of the call, so set both before asking for the
    // callable.
    WaveformGenerationTaskCache::Operation operator()() const
    {
        return [runs = runs, gate = gate, values = values, fails = fails] {
            ++*runs;
            // One permit lets one run through. An unexpected second run would wait out the 5000 ms
            // and then still show up in runs.
            gate->tryAcquire(1, 5000);
            if (fails)
                throw std::runtime_error("unreadable");
            return values;
        };
    }
};

TEST(WaveformTargetCountTest, CountFollowsTheDuration)
{
    // The rows sit on and just past the range limits. From 10 to 60 seconds the counts rise by 4 a
    // second (35 gives 100 + 25 * 4 = 200). The count may also fall as the duration grows: 600
    // gives 632, 600.001 gives 500. NaN shares the count of durations over an hour.
    const struct {
        double seconds;
        qint64 count;
    } cases[] = {
        {-3, 100},
        {0, 100},
        {5, 100},
        {10, 100},
        {35, 200},
        {60, 300},
        {120, 400},
        {600, 632},
        {600.001, 500},
        {1200, 530},
        {3600, 577},
        {3600.5, 2000},
        {7200, 2000},
        {std::nan(""), 2000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WaveformGenerator::targetSampleCount(c.seconds), c.count) << c.seconds;
}

TEST_F(WaveformGeneratorTest, RequestsForOneFileShareAKeyWhateverTheSpelling)
{
    const QString real = writeSine(dir.filePath(QStringLiteral("take.wav")), 0.1);
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("link.wav"))));
    const auto key = WaveformGenerator::requestKey(QUrl::fromLocalFile(real), 100);
    EXPECT_EQ(WaveformGenerator::requestKey(QUrl::fromLocalFile(dir.filePath(QStringLiteral("link.wav"))), 100), key);
    EXPECT_EQ(
        WaveformGenerator::requestKey(QUrl::fromLocalFile(dir.path() + QStringLiteral("/sub/../take.wav")), 100), key);
    EXPECT_NE(WaveformGenerator::requestKey(QUrl::fromLocalFile(real), 200), key);
    // A count of 0 is raised to 1 in the key itself.
    EXPECT_EQ(WaveformGenerator::requestKey(QUrl::fromLocalFile(real), 0).targetSampleCount, 1);
}

TEST(WaveformGenerationTaskCacheTest, ConcurrentRequestsForOneKeyShareOneAnalysis)
{
    WaveformGenerationTaskCache cache;
    GatedOperation operation;
    const WaveformGenerationRequestKey key{QStringLiteral("/r/a.wav"), 100};
    QCoro::Task<QList<float>> first = cache.waveform(key, operation());
    // The gate has no permit yet, so the first analysis cannot have finished normally when this
    // request joins it.
    QCoro::Task<QList<float>> second = cache.waveform(key, operation());
    // Another count of the same file is another analysis.
    GatedOperation other;
    other.values = {1.0f};
    QCoro::Task<QList<float>> third = cache.waveform({key.normalizedPath, 200}, other());
    operation.gate->release();
    other.gate->release();

    EXPECT_EQ(test::awaitWithin(std::move(first)), operation.values);
    EXPECT_EQ(test::awaitWithin(std::move(second)), operation.values);
    EXPECT_EQ(test::awaitWithin(std::move(third)), other.values);
    EXPECT_EQ(*operation.runs, 1);
    EXPECT_EQ(*other.runs, 1);
    // The next request starts a new run only if the old entry is gone, so wait for that instead of
    // assuming it went when the results arrived.
    ASSERT_TRUE(test::waitUntil([&] { return cache.inFlightCount() == 0; }));

    // Once it has ended, the next request analyses again.
    operation.gate->release();
    EXPECT_EQ(test::awaitWithin(cache.waveform(key, operation())), operation.values);
    EXPECT_EQ(*operation.runs, 2);
}

TEST(WaveformGenerationTaskCacheTest, AFailureReachesEveryJoinedRequestAndTheNextOneRetries)
{
    WaveformGenerationTaskCache cache;
    GatedOperation failing;
    failing.fails = true;
    const WaveformGenerationRequestKey key{QStringLiteral("/r/b.wav"), 10};
    QCoro::Task<QList<float>> first = cache.waveform(key, failing());
    QCoro::Task<QList<float>> joined = cache.waveform(key, failing());
    failing.gate->release();
    EXPECT_THROW(test::awaitWithin(std::move(first)), std::runtime_error);
    EXPECT_THROW(test::awaitWithin(std::move(joined)), std::runtime_error);
    EXPECT_EQ(*failing.runs, 1);
    ASSERT_TRUE(test::waitUntil([&] { return cache.inFlightCount() == 0; }));

    GatedOperation working;
    working.gate->release();
    // The same key now succeeds, which shows that the earlier exception was not kept as its
    // result.
    EXPECT_EQ(test::awaitWithin(cache.waveform(key, working())), working.values);
}

TEST_F(WaveformGeneratorTest, GeneratesFromTheRecordingsDuration)
{
    const QString real = writeSine(dir.filePath(QStringLiteral("dictation.wav")), 35);
    ASSERT_TRUE(QFile::link(real, dir.filePath(QStringLiteral("alias.wav"))));
    const QUrl url = QUrl::fromLocalFile(real);

    QCoro::Task<QList<float>> direct = WaveformGenerator::generateWaveform(url);
    QCoro::Task<QList<float>> throughLink
        = WaveformGenerator::generateWaveform(QUrl::fromLocalFile(dir.filePath(QStringLiteral("alias.wav"))));
    const QList<float> values = test::awaitWithin(std::move(direct));
    ASSERT_EQ(values.size(), 200);
    EXPECT_EQ(test::awaitWithin(std::move(throughLink)), values);
    // Exact float equality: the generator must match a sequential extraction value for value.
    EXPECT_EQ(values, AudioProcessor::extractSamplesBlocking(url, 200, AudioProcessor::ProcessingStrategy::sequential));
    // The signal swells, so the end of the waveform is louder than its start.
    EXPECT_LT(values.front(), values.back());

    EXPECT_EQ(test::awaitWithin(WaveformGenerator::generateWaveform(url, 0)).size(), 1);
}

TEST_F(WaveformGeneratorTest, AMissingFileFailsPromptly)
{
    const QUrl missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.wav")));
    EXPECT_THROW(test::awaitWithin(WaveformGenerator::generateWaveform(missing)), AudioFileError);
    // With the count given, no duration is needed to choose one, yet the error type must be the
    // same.
    EXPECT_THROW(test::awaitWithin(WaveformGenerator::generateWaveform(missing, 100)), AudioFileError);
    // The shared cache outlives this test, so a failed request must leave no entry; unlike the
    // tests above, this is checked at once, without polling.
    EXPECT_EQ(WaveformGenerationTaskCache::shared().inFlightCount(), 0);
}

} // namespace
