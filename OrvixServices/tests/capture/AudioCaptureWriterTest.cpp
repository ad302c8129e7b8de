#include "capture/AudioCaptureWriter.h"
#include "audio/AudioFileReader.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

using namespace orvix;

namespace {

// Writes a float WAV of a sine (or silence at amplitude 0), every channel alike.
void writeCaptureTestWav(const QString& path, int rate, int channels, double seconds, double frequency, float amplitude)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    const qint64 frames = qint64(seconds * rate);
    std::vector<float> samples(size_t(frames * channels));
    for (qint64 i = 0; i < frames; ++i) {
        const float value = amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = value;
    }
    ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
    sf_close(file);
}

std::vector<qint16> readCaptureTestPcm(const QString& path, SF_INFO& info)
{
    info = {};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<qint16> samples(size_t(info.frames * info.channels));
    sf_read_short(file, samples.data(), qint64(samples.size()));
    sf_close(file);
    return samples;
}

int zeroCrossings(const std::vector<qint16>& samples)
{
    int crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    return crossings;
}

} // namespace

TEST(MicrophoneCaptureWriter, RecordsGeneratedWavsAsSixteenKilohertzMonoWithTheirSoundAndLength)
{
    const struct {
        const char* name;
        int rate;
        int channels;
        float amplitude;
        int renderFrames; // the size of one capture callback
    } cases[] = {
        {"48 kHz stereo tone", 48000, 2, 0.5f, 480},
        {"44.1 kHz mono tone", 44100, 1, 0.5f, 441},
        {"16 kHz mono tone", 16000, 1, 0.5f, 160},
        {"48 kHz silence", 48000, 1, 0.0f, 512},
    };
    const double seconds = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString input = dir.filePath(QStringLiteral("input.wav"));
        writeCaptureTestWav(input, c.rate, c.channels, seconds, 440, c.amplitude);

        auto hub = std::make_shared<AudioRecordingFrameStreamHub>(AudioRecordingFrameSource::microphone);
        AudioRecordingFrameStream frames = hub->makeStream(AudioRecordingFrameStream::BufferingPolicy::unbounded());
        MicrophoneCaptureWriter writer(16000, hub);
        writer.configure(c.rate, c.channels);
        const QString output = dir.filePath(QStringLiteral("recording.wav"));
        writer.setFile(RecordingAudioFile::create(output, 16000));

        AudioFileReader reader(input);
        std::vector<float> render(size_t(c.renderFrames * c.channels));
        qint64 written = 0;
        int renders = 0;
        while (qint64 got = reader.read(render.data(), c.renderFrames)) {
            ASSERT_EQ(writer.pushInterleaved(render.data(), got), got);
            if (++renders % 7 == 0) // the writer wakes now and then, not per render
                written += writer.drain();
        }
        written += writer.drain();
        hub->finishAll();

        // The header is current before the file is closed: a killed recorder leaves a readable file.
        SF_INFO info{};
        const std::vector<qint16> samples = readCaptureTestPcm(output, info);
        EXPECT_EQ(info.samplerate, 16000);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(info.frames, written);
        EXPECT_LE(std::abs(double(written) - seconds * 16000), 1.0) << "no fraction lost per chunk";
        EXPECT_EQ(writer.droppedSampleCount(), 0);

        if (c.amplitude == 0) {
            EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](qint16 s) { return s == 0; }));
        } else {
            const auto peak = *std::max_element(samples.begin(), samples.end());
            EXPECT_NEAR(peak, 16383, 200);
            EXPECT_NEAR(zeroCrossings(samples), 2 * 440 * seconds, 4) << "the tone keeps its pitch";
        }

        qint64 published = 0;
        while (std::optional<AudioRecordingFrame> frame = test::await(frames.next())) {
            EXPECT_EQ(frame->sampleRate, 16000);
            EXPECT_EQ(frame->source, AudioRecordingFrameSource::microphone);
            published += frame->pcm16Data.size() / 2;
        }
        EXPECT_EQ(published, written) << "every written sample was published";
    }
}

TEST(MicrophoneCaptureWriter, ConvertsClampsAndDropsWhatTheRingCannotHold)
{
    EXPECT_EQ(pcm16Sample(0.5f), 16383);
    EXPECT_EQ(pcm16Sample(1.2f), 32767);
    EXPECT_EQ(pcm16Sample(-1.5f), -32768);
    EXPECT_EQ(pcm16Sample(std::numeric_limits<float>::quiet_NaN()), 0);

    // A 48 kHz stereo chunk of 2048 frames becomes 682 or 683 samples, its channels averaged.
    test::TempDir dir;
    MicrophoneCaptureWriter writer(16000, nullptr);
    writer.configure(48000, 2);
    writer.setFile(RecordingAudioFile::create(dir.filePath(QStringLiteral("a.wav")), 16000));
    std::vector<float> render(4096 * 2);
    for (size_t i = 0; i < render.size(); ++i)
        render[i] = i % 2 ? 0.25f : 0.75f;
    EXPECT_EQ(writer.pushInterleaved(render.data(), 2048), 2048);
    const qint64 written = writer.drain();
    EXPECT_GE(written, 682);
    EXPECT_LE(written, 683);
    SF_INFO info{};
    const std::vector<qint16> samples = readCaptureTestPcm(dir.filePath(QStringLiteral("a.wav")), info);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.back(), 16383);

    // Three seconds of ring at 48 kHz: what does not fit is counted, not written.
    EXPECT_EQ(writer.pushInterleaved(render.data(), 4097), 0) << "larger than a render";
    qint64 stored = 0;
    for (int i = 0; i < 40; ++i)
        stored += writer.pushInterleaved(render.data(), 4096);
    EXPECT_EQ(stored, 144000);
    EXPECT_EQ(writer.droppedSampleCount(), 40 * 4096 - 144000);
}

TEST(StreamingResampler, CarriesItsPhaseAcrossChunksOfAnySize)
{
    // One output sample per three input samples, whatever the chunking: the same as resampling in one piece.
    std::vector<float> ramp(10007);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    for (const qint64 inputRate : {48000, 44100, 22050}) {
        SCOPED_TRACE(inputRate);
        StreamingResampler whole(inputRate, 16000);
        std::vector<float> expected;
        whole.process(ramp.data(), qint64(ramp.size()), expected);

        StreamingResampler chunked(inputRate, 16000);
        std::vector<float> got;
        qint64 offset = 0;
        for (qint64 size = 1; offset < qint64(ramp.size()); size = size % 97 + 1) {
            const qint64 take = std::min<qint64>(size, qint64(ramp.size()) - offset);
            chunked.process(ramp.data() + offset, take, got);
            offset += take;
        }
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], double(i) * double(inputRate) / 16000, 1e-2) << i;
    }
}
