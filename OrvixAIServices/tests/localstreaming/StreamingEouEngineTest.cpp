#include "localstreaming/StreamingEouEngine.h"

#include "local/PocketSphinxToolkit.h"

#include "AwaitWithin.h"
#include "SpeechFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace orvix;

namespace {

// What one engine heard of a recording fed in steps of 100 ms: its partials with the step each came in, and
// the texts of its stretches (the last one from the finish).
struct HeardRecording {
    QList<std::pair<qsizetype, QString>> partials;
    QStringList stretches;
};

HeardRecording hear(OnDeviceStreamingEngine& engine, const QList<float>& audio, int sampleRate = 16000)
{
    HeardRecording heard;
    qsizetype step = 0;
    test::awaitWithin(engine.setHandlers(
        [&](QString text, QList<LocalStreamingTokenTiming>) -> QCoro::Task<void> {
            heard.partials.append({step, text});
            co_return;
        },
        [&](QString text, QList<LocalStreamingTokenTiming>) -> QCoro::Task<void> {
            heard.stretches.append(text);
            co_return;
        }));
    test::awaitWithin(engine.loadModels(PocketSphinxToolkit::defaultPackageModelDirectory()));
    const qsizetype stepSamples = sampleRate / 10;
    for (qsizetype at = 0; at < audio.size(); at += stepSamples, ++step)
        test::awaitWithin(engine.process(audio.mid(at, stepSamples), sampleRate));
    const QString last = test::awaitWithin(engine.finish());
    if (!last.isEmpty())
        heard.stretches.append(last);
    return heard;
}

} // namespace

// The real recogniser on a spoken sentence after half a second of quiet. An engine warmed on silence and gone,
// as the prewarm's, leaves its decoder loaded: the next engine takes it instead of reading the model again and
// hears the sentence as an engine that loaded its own does. A decoder that has heard speech is not passed on.
TEST(StreamingEouEngineTest, TheNextEngineTakesTheDecoderOfAnEngineThatHeardNothing)
{
    test::TempDir dir;
    ASSERT_FALSE(test::writeSpeechFixtureManifests(dir.path(), 1).spoken.isEmpty()) << "espeak-ng or sox failed";
    const QList<float> audio = readAudioFileAs16kMono(dir.filePath("spoken-01.wav"));
    const QString model = PocketSphinxToolkit::defaultPackageModelDirectory();

    // Two engines that load their own while both are held.
    const std::shared_ptr<OnDeviceStreamingEngine> own = makeStreamingEngine(EouChunkSize::chunk320ms, 640);
    const std::shared_ptr<OnDeviceStreamingEngine> other = makeStreamingEngine(EouChunkSize::chunk320ms, 640);
    const HeardRecording fresh = hear(*own, audio);
    hear(*other, audio);
    ASSERT_FALSE(fresh.partials.isEmpty());
    ASSERT_FALSE(fresh.stretches.isEmpty());

    const qint64 beforeWarming = streamingDecoderLoadCount();
    {
        const std::shared_ptr<OnDeviceStreamingEngine> warming = makeStreamingEngine(EouChunkSize::chunk320ms, 640);
        const auto ignore = [](QString, QList<LocalStreamingTokenTiming>) -> QCoro::Task<void> { co_return; };
        test::awaitWithin(warming->setHandlers(ignore, ignore));
        test::awaitWithin(warming->loadModels(model));
        test::awaitWithin(warming->process(QList<float>(10080, 0.0f), 16000));
        test::awaitWithin(warming->reset());
    }
    EXPECT_EQ(streamingDecoderLoadCount(), beforeWarming + 1);
    {
        const std::shared_ptr<OnDeviceStreamingEngine> session = makeStreamingEngine(EouChunkSize::chunk1280ms, 640);
        const HeardRecording heard = hear(*session, audio);
        EXPECT_EQ(streamingDecoderLoadCount(), beforeWarming + 1);
        EXPECT_EQ(heard.stretches, fresh.stretches);
        EXPECT_EQ(heard.partials, fresh.partials);
    }
    const std::shared_ptr<OnDeviceStreamingEngine> next = makeStreamingEngine(EouChunkSize::chunk320ms, 640);
    EXPECT_EQ(hear(*next, audio).partials, fresh.partials);
    EXPECT_EQ(streamingDecoderLoadCount(), beforeWarming + 2);

    // The first partial waits for the voice detection to open a stretch (100 ms of voice), not for the
    // decoder to work through the 300 ms held before it: it comes within 300 ms of the speech's onset.
    const auto onsetStep = qsizetype(test::spokenFixtureLeadingQuietSeconds * 10);
    EXPECT_LE(fresh.partials.first().first, onsetStep + 2) << fresh.partials.first().second.toStdString();
}

namespace {

// The recording at 48 kHz, each sample held three times: the engine converts it back to 16 kHz.
QList<float> eouTripled(const QList<float>& audio)
{
    QList<float> tripled;
    tripled.reserve(audio.size() * 3);
    for (const float sample : audio)
        tripled << sample << sample << sample;
    return tripled;
}

} // namespace

// Samples that are not numbers are silence and those past full scale are clipped, before the rate conversion
// too: a recording with a full-scale square wave of ±infinity in its leading quiet, NaN scattered through its
// speech and its speech a million times too loud is heard as the same recording with silence there and its
// speech clipped, at 16 kHz and at 48 kHz.
TEST(StreamingEouEngineTest, NonFiniteSamplesAreSilenceAndHugeOnesClipped)
{
    test::TempDir dir;
    ASSERT_FALSE(test::writeSpeechFixtureManifests(dir.path(), 1).spoken.isEmpty()) << "espeak-ng or sox failed";
    const QList<float> audio = readAudioFileAs16kMono(dir.filePath("spoken-01.wav"));
    const auto quietEnd = qsizetype(test::spokenFixtureLeadingQuietSeconds * 16000);
    QList<float> broken = audio;
    QList<float> heardAs = audio;
    for (qsizetype i = 0; i < audio.size(); ++i) {
        if (i >= 800 && i < quietEnd - 800) {
            // 400 Hz at full scale, were infinity read as full scale.
            broken[i] = (i / 20) % 2 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
            heardAs[i] = 0.0f;
        } else if (i >= quietEnd && i % 97 == 0) {
            broken[i] = std::numeric_limits<float>::quiet_NaN();
            heardAs[i] = 0.0f;
        } else if (i >= quietEnd) {
            broken[i] = audio[i] * 1e6f;
            heardAs[i] = std::clamp(audio[i] * 1e6f, -1.0f, 1.0f);
        }
    }
    for (const int rate : {16000, 48000}) {
        const auto fed = [&](const QList<float>& samples) { return rate == 16000 ? samples : eouTripled(samples); };
        const std::shared_ptr<OnDeviceStreamingEngine> reference = makeStreamingEngine(EouChunkSize::chunk320ms, 640);
        const HeardRecording expected = hear(*reference, fed(heardAs), rate);
        ASSERT_FALSE(expected.stretches.isEmpty()) << rate;
        const std::shared_ptr<OnDeviceStreamingEngine> engine = makeStreamingEngine(EouChunkSize::chunk320ms, 640);
        const HeardRecording heard = hear(*engine, fed(broken), rate);
        EXPECT_EQ(heard.stretches, expected.stretches) << rate;
        EXPECT_EQ(heard.partials, expected.partials) << rate;
    }
}
