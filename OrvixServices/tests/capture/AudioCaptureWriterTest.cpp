#include "capture/AudioCaptureWriter.h"
#include "audio/AudioFileReader.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <utility>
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
    // Down, up or at one rate, untrimmed or trimmed as far as a drifting clock takes it, whatever the chunking:
    // the same as resampling in one piece.
    std::vector<float> ramp(10007);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i);
    for (const double trim : {0.0, MicrophoneCaptureWriter::systemTrimLimit, -MicrophoneCaptureWriter::systemTrimLimit})
        for (const qint64 inputRate : {48000, 44100, 22050, 16000, 8000}) {
            SCOPED_TRACE(inputRate);
            SCOPED_TRACE(trim);
            StreamingResampler whole(inputRate, 16000);
            whole.setTrim(trim);
            std::vector<float> expected;
            whole.process(ramp.data(), qint64(ramp.size()), expected);

            StreamingResampler chunked(inputRate, 16000);
            chunked.setTrim(trim);
            std::vector<float> got;
            qint64 offset = 0;
            for (qint64 size = 1; offset < qint64(ramp.size()); size = size % 97 + 1) {
                const qint64 take = std::min<qint64>(size, qint64(ramp.size()) - offset);
                // The writer sizes a chunk's system part by the count before it resamples the microphone.
                const qint64 predicted = chunked.outputCount(take);
                // It writes the part of a chunk that its system audio covers: the most input whose output fits.
                ASSERT_EQ(chunked.inputCountFor(predicted, take), take) << "at " << offset;
                if (predicted > 0) {
                    const qint64 part = chunked.inputCountFor(predicted - 1, take);
                    ASSERT_LE(chunked.outputCount(part), predicted - 1) << "at " << offset;
                    ASSERT_GT(chunked.outputCount(part + 1), predicted - 1) << "at " << offset;
                }
                ASSERT_LE(predicted, chunked.maximumOutput(take)) << "at " << offset;
                const size_t before = got.size();
                chunked.process(ramp.data() + offset, take, got);
                ASSERT_EQ(qint64(got.size() - before), predicted) << "at " << offset;
                offset += take;
            }
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], double(i) * double(inputRate) * (1 + trim) / 16000, 1e-2) << i;
        }
}

TEST(CaptureClockFilter, TakesTheLeastLateTimeOfItsWindowFollowsADriftAndStartsAgainAfterASkip)
{
    // 10 ms blocks at 48 kHz, told up to 18 ms late (on time every seventh), one 150 ms late; then the stream
    // held still for 5 s (its count stood still, its time went on); then its clock 1000 ppm slow of its rate.
    CaptureClockFilter filter;
    filter.reset(48000);
    EXPECT_FALSE(filter.timeAt(0));
    const qint64 origin = 7'000'000'000;
    qint64 skipped = 0;
    double slowFrom = std::numeric_limits<double>::infinity();
    const auto captured = [&](qint64 index) {
        const double seconds = double(index) / 48000;
        return double(origin + skipped) + seconds * 1e9 + std::max(0.0, seconds - slowFrom) * 1e6;
    };
    const auto expectOnTime = [&](qint64 index, double withinMs, const char* what) {
        const std::optional<double> time = filter.timeAt(double(index));
        ASSERT_TRUE(time) << what;
        EXPECT_NEAR((*time - captured(index)) / 1e6, 0, withinMs) << what << " at " << index;
    };
    qint64 block = 0;
    const auto tell = [&](qint64 lateMs) {
        const qint64 index = 480 * block++;
        filter.add({index, qint64(captured(index)) + lateMs * 1'000'000});
        return index;
    };
    for (int i = 0; i < 300; ++i) {
        const qint64 index = tell(i == 200 ? 150 : (i % 7) * 3);
        if (i >= 7)
            expectOnTime(index, 0.001, i == 200 ? "the 150 ms late time" : "the late times");
    }
    skipped = 5'000'000'000;
    expectOnTime(tell(6), 6.001, "the first time after the skip");
    for (int i = 0; i < 7; ++i)
        expectOnTime(tell((i % 7) * 3), 0.001, "after the skip, on time once");
    slowFrom = double(480 * block) / 48000;
    for (int i = 0; i < 3000; ++i)
        expectOnTime(tell((i % 7) * 3), 2 * CaptureClockFilter::blockMs * 1e-3 + 0.001, "the slow clock");
}

namespace {

// What the computer plays in the meeting tests: a rising tone, so that no shift of it matches another.
double speakersSignal(double seconds)
{
    return 0.5 * std::cos(2 * std::numbers::pi * (300 * seconds + 100 * seconds * seconds));
}

constexpr float meetingMicrophoneLevel = 0.25f;

// A meeting recording's three files in a folder of their own: the mix and the microphone's and system's stems.
struct MeetingFiles {
    test::TempDir dir;
    QString mix = dir.filePath(QStringLiteral("meeting.wav"));
    QString microphone = dir.filePath(QStringLiteral("microphone.wav"));
    QString system = dir.filePath(QStringLiteral("system.wav"));

    // All three, or the system stem alone, as the writer's files at 16 kHz.
    void open(MicrophoneCaptureWriter& writer, bool all = true) const
    {
        if (all)
            writer.setFile(RecordingAudioFile::create(mix, 16000));
        writer.setStemFiles(
            all ? RecordingAudioFile::create(microphone, 16000) : nullptr, RecordingAudioFile::create(system, 16000));
    }
};

// One meeting through the writer, driven in steps of 1 ms as the service's threads would: the microphone gives
// 10 ms at 48 kHz every 10 ms, the system the speakers' signal over `played` stretches in fragments of 1024
// frames, each handed over at the time `deliverAt` gives for the millisecond it finished playing (never
// earlier, and in order; a fragment given no time never comes); the writer drains after every hand-over, as the
// woken writer thread does, and finishes the recording once the last fragment has come. Both producers tell
// when their blocks were captured (the microphone's from the recording's start at 0, the system's from the
// moment the speakers played it), unless `captureTimes` is off; a producer's `…StampLateNs` makes each time it
// tells that much late, as a thread that woke late tells it. A device's clock may run off its nominal rate by
// `…ClockPpm` (the microphone's 10 ms blocks and the monitor's 1024 frames then take that much less real time).
// The speakers' signal at real time t is speakersSignal(t): a system stem kept at its capture time holds, at
// each sample, the signal at the real time its microphone sample was captured (recordingSeconds).
struct MeetingRun {
    int systemRate = 48000;
    qint64 durationMs = 4000;
    bool captureTimes = true;
    double systemClockPpm = 0;
    double microphoneClockPpm = 0;
    std::function<qint64()> systemStampLateNs;
    std::function<qint64()> microphoneStampLateNs;
    std::vector<std::pair<qint64, qint64>> played; // [from, to) in ms
    std::function<std::optional<qint64>(qint64 playedMs)> deliverAt;
    std::function<double(double seconds)> speakers = speakersSignal;
    // Whether the three files are read back whole; otherwise only the system stem is written, and read back
    // in probes of probeLength samples every probeEveryMs (a long recording's files are large).
    bool keepStems = true;
    qint64 probeEveryMs = 10'000;
    static constexpr size_t probeLength = 320;

    std::vector<qint16> mix;
    std::vector<qint16> microphone;
    std::vector<qint16> system;
    // Where each probe begins in the system stem, and its samples.
    std::vector<std::pair<size_t, std::vector<qint16>>> probes;
    // The most microphone audio, in output samples, that a drain left unwritten.
    qint64 mostHeldBack = 0;

    double microphoneRate() const { return 48000 * (1 + microphoneClockPpm * 1e-6); }
    // When the microphone sample beside output sample `slot` was captured, in real seconds.
    double recordingSeconds(double slot) const { return slot * 3 / microphoneRate(); }

    void run()
    {
        struct Fragment {
            std::vector<float> samples;
            qint64 deliverMs = 0;
            qint64 capturedNs = 0;
        };
        // The fragments are made as they fall due: an hour of them would not fit in memory.
        const double speakersRate = systemRate * (1 + systemClockPpm * 1e-6);
        size_t stretch = 0;
        std::optional<qint64> start;
        qint64 lastDelivery = 0;
        const auto nextFragment = [&]() -> std::optional<Fragment> {
            while (stretch < played.size()) {
                const auto [from, to] = played[stretch];
                const qint64 end = qint64(double(to) * speakersRate / 1000);
                if (!start)
                    start = qint64(double(from) * speakersRate / 1000);
                if (*start >= end) {
                    ++stretch;
                    start.reset();
                    continue;
                }
                Fragment fragment;
                fragment.samples.resize(size_t(std::min<qint64>(end - *start, 1024)));
                for (size_t i = 0; i < fragment.samples.size(); ++i)
                    fragment.samples[i] = float(speakers(double(*start + qint64(i)) / speakersRate));
                const qint64 first = *start;
                *start += 1024;
                const qint64 playedMs
                    = qint64(double(first + qint64(fragment.samples.size())) * 1000 / speakersRate) + 1;
                const std::optional<qint64> at = deliverAt(playedMs);
                if (!at)
                    continue;
                lastDelivery = std::max({lastDelivery, playedMs, *at});
                fragment.deliverMs = lastDelivery;
                fragment.capturedNs = qint64(double(first) * 1e9 / speakersRate);
                return fragment;
            }
            return std::nullopt;
        };

        const MeetingFiles files;
        MicrophoneCaptureWriter writer(16000, nullptr);
        writer.configure(48000, 1);
        files.open(writer, keepStems);
        writer.setRecordDeviceOutput(true);
        writer.configureSystem(systemRate);

        const std::vector<float> render(480, meetingMicrophoneLevel);
        qint64 pushed = 0;
        qint64 written = 0;
        const auto drain = [&] {
            written += writer.drain();
            mostHeldBack = std::max(mostHeldBack, pushed / 3 - written);
        };
        std::optional<Fragment> pending = nextFragment();
        qint64 block = 0;
        const auto blockDueMs = [&] { return qint64(std::ceil(double(480 * (block + 1)) * 1000 / microphoneRate())); };
        // Past the end the microphone is quiet and what the system still owes comes before the recording stops.
        for (qint64 ms = 1; ms <= durationMs || pending; ++ms) {
            if (ms <= durationMs && blockDueMs() <= ms) {
                const qint64 late = microphoneStampLateNs ? microphoneStampLateNs() : 0;
                const std::optional<qint64> captured = captureTimes
                    ? std::optional<qint64>(qint64(double(480 * block) * 1e9 / microphoneRate()) + late)
                    : std::nullopt;
                ASSERT_EQ(writer.pushInterleaved(render.data(), 480, captured), 480);
                ++block;
                pushed += 480;
                drain();
            }
            for (; pending && pending->deliverMs <= ms; pending = nextFragment()) {
                const qint64 late = systemStampLateNs ? systemStampLateNs() : 0;
                const std::optional<qint64> captured
                    = captureTimes ? std::optional<qint64>(pending->capturedNs + late) : std::nullopt;
                ASSERT_EQ(writer.pushSystem(pending->samples.data(), qint64(pending->samples.size()), captured),
                    qint64(pending->samples.size()));
                drain();
            }
        }
        writer.flush();
        writer.takeFile();
        writer.closeStemFiles();
        SF_INFO info{};
        if (keepStems) {
            mix = readCaptureTestPcm(files.mix, info);
            microphone = readCaptureTestPcm(files.microphone, info);
            system = readCaptureTestPcm(files.system, info);
            for (size_t at = size_t(16 * probeEveryMs); at + probeLength <= system.size();
                 at += size_t(16 * probeEveryMs))
                probes.emplace_back(
                    at, std::vector<qint16>(system.begin() + qint64(at), system.begin() + qint64(at + probeLength)));
            return;
        }
        SNDFILE* file = sf_open(QFile::encodeName(files.system).constData(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        for (qint64 at = 16 * probeEveryMs; at + qint64(probeLength) <= info.frames; at += 16 * probeEveryMs) {
            std::vector<qint16> samples(probeLength);
            sf_seek(file, at, SEEK_SET);
            ASSERT_EQ(sf_read_short(file, samples.data(), qint64(probeLength)), qint64(probeLength));
            probes.emplace_back(size_t(at), std::move(samples));
        }
        sf_close(file);
    }
};

// The first system stem sample at or after `from` that is not silence.
size_t firstSound(const std::vector<qint16>& samples, size_t from = 0)
{
    while (from < samples.size() && samples[from] == 0)
        ++from;
    return from;
}

// Checks system[from, to) against the speakers' signal as it played `playedFrom` seconds in, sample by sample,
// and that the mix of each sample is the half-gain sum of the microphone's and that system sample.
void expectSpeakersInStem(
    const MeetingRun& run, size_t from, size_t to, double playedFrom, int tolerance, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_LE(to, run.system.size());
    ASSERT_LE(to, run.mix.size());
    qint64 wrong = 0;
    std::optional<size_t> firstWrong;
    for (size_t i = from; i < to; ++i) {
        const double expected = 32767 * speakersSignal(playedFrom + double(i - from) / 16000);
        if (std::abs(double(run.system[i]) - expected) > tolerance) {
            ++wrong;
            firstWrong = firstWrong.value_or(i);
        }
    }
    EXPECT_EQ(wrong, 0) << "system stem samples off the speakers' signal, the first at " << firstWrong.value_or(0)
                        << " (" << run.system[firstWrong.value_or(0)] << ")";
    qint64 wrongMix = 0;
    for (size_t i = from; i < to; ++i) {
        const double expected = 0.5 * (meetingMicrophoneLevel * 32767 + run.system[i]);
        wrongMix += std::abs(double(run.mix[i]) - expected) > 2;
    }
    EXPECT_EQ(wrongMix, 0) << "mix samples not made of the stems' samples at the same time";
}

// The shift, in output samples within ±`range`, at which system[from, from + length) best matches the speakers'
// signal as it played at recording time (positive: the stem lags), and how far off it is then (root mean square).
std::pair<qint64, double> speakersShift(const MeetingRun& run, size_t from, size_t length, qint64 range)
{
    double best = 1e300;
    qint64 shift = 0;
    for (qint64 d = -range; d <= range; ++d) {
        double error = 0;
        for (size_t i = from; i < from + length && i < run.system.size(); ++i) {
            const double expected = 32767 * speakersSignal((double(i) - double(d)) / 16000);
            error += (run.system[i] - expected) * (run.system[i] - expected);
        }
        if (error < best) {
            best = error;
            shift = d;
        }
    }
    return {shift, std::sqrt(best / double(length))};
}

} // namespace

TEST(MicrophoneCaptureWriter, SystemAudioThatComesLateLandsWholeAndInStepInTheSystemStem)
{
    // Under load the monitor's fragments come late, by up to 80 ms, and now and then held back 200 ms and then
    // handed over together; the microphone keeps its steady 10 ms. The first fragment comes as soon as it has
    // played (at rest) or later; until it comes the microphone waits the start hold, then goes on with a silent
    // system part.
    const struct {
        const char* name;
        int systemRate;
        int tolerance; // linear interpolation from 44.1 kHz is a little off the signal itself
        qint64 firstLateness;
        bool captureTimes;
    } cases[] = {
        {"48 kHz speakers", 48000, 2, 0, true},
        {"44.1 kHz speakers", 44100, 64, 0, true},
        {"48 kHz speakers, the first fragment 30 ms late", 48000, 2, 30, true},
        {"48 kHz speakers, the first fragment 150 ms late", 48000, 2, 150, true},
        {"44.1 kHz speakers, the first fragment 150 ms late", 44100, 64, 150, true},
        // Without capture times the system audio starts beside the next microphone chunk and stays so.
        {"48 kHz speakers without capture times, the first fragment 150 ms late", 48000, 2, 150, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::uniform_int_distribution<qint64> lateness(0, 80);
        MeetingRun run;
        run.systemRate = c.systemRate;
        run.captureTimes = c.captureTimes;
        run.played = {{0, run.durationMs}};
        int fragment = 0;
        std::optional<qint64> firstDelivery;
        run.deliverAt = [&](qint64 playedMs) -> std::optional<qint64> {
            const qint64 late = ++fragment % 25 == 0 ? 200 : lateness(random);
            if (!firstDelivery)
                return *(firstDelivery = playedMs + c.firstLateness);
            return playedMs + late;
        };
        run.run();
        if (HasFatalFailure())
            return;
        ASSERT_NEAR(double(run.microphone.size()), 4 * 16000, 1);
        EXPECT_EQ(run.system.size(), run.microphone.size());
        EXPECT_EQ(run.mix.size(), run.microphone.size());
        // The system part starts where the microphone had got to when the first fragment came: the audio played
        // before that has had its time written already. The microphone waits the start hold (and the 10 ms of
        // its latest chunk) for it, so that a first fragment that came within it lands whole.
        const size_t onset = firstSound(run.system);
        const qint64 hold = MicrophoneCaptureWriter::systemStartHoldMs;
        EXPECT_LE(onset, size_t(16 * *firstDelivery));
        EXPECT_GE(onset, size_t(16 * std::max<qint64>(0, *firstDelivery - hold - 10)));
        if (*firstDelivery < hold) {
            EXPECT_EQ(onset, 0u) << "the first fragment came within the start hold";
        }
        if (!c.captureTimes) {
            expectSpeakersInStem(run, onset, run.system.size() - 2, 0, c.tolerance, "the whole meeting, late");
            continue;
        }
        // From there on each sample is the speakers' as they played at that moment of the recording.
        const auto [shift, error] = speakersShift(run, onset, 1600, 16 * 300);
        EXPECT_EQ(shift, 0) << "the system stem lags the recording by " << double(shift) / 16 << " ms";
        expectSpeakersInStem(
            run, onset, run.system.size() - 2, double(onset) / 16000, c.tolerance, "the whole meeting");
    }
}

TEST(MicrophoneCaptureWriter, ASystemStreamThatStopsIsSilenceAtItsTimeWhileTheMicrophoneGoesOn)
{
    // A suspended monitor sends nothing between the two stretches the speakers play; the recording then ends
    // while they are quiet again.
    std::mt19937 random(11);
    std::uniform_int_distribution<qint64> lateness(0, 30);
    MeetingRun run;
    run.played = {{0, 1000}, {2500, 3500}};
    run.deliverAt = [&](qint64 playedMs) -> std::optional<qint64> { return playedMs + lateness(random); };
    run.run();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NEAR(double(run.microphone.size()), 4 * 16000, 1);
    EXPECT_EQ(run.system.size(), run.microphone.size());
    EXPECT_EQ(run.mix.size(), run.microphone.size());
    EXPECT_LE(run.mostHeldBack, 16 * (MicrophoneCaptureWriter::systemJitterAllowanceMs + 50))
        << "the microphone waits no longer than the allowance for a system stream that sends nothing";

    // Each stretch lies at the time it played, from where the microphone had got to when its first fragment
    // came (what played before has had its time written as silence) to its end.
    const size_t onset = firstSound(run.system);
    EXPECT_LE(onset, size_t(16 * 60));
    expectSpeakersInStem(run, onset, 16 * 1000 - 2, double(onset) / 16000, 2, "the first stretch");
    const size_t resumed = firstSound(run.system, 16 * 1000);
    EXPECT_GE(resumed, size_t(16 * 2500)) << "the second stretch does not start before it played";
    EXPECT_LE(resumed, size_t(16 * (2500 + 70))) << "nor later than its first fragment came";
    expectSpeakersInStem(run, resumed, 16 * 3500 - 2, double(resumed) / 16000, 2, "the second stretch");
    EXPECT_EQ(firstSound(run.system, 16 * 3500), run.system.size()) << "silence after the second stretch";
}

TEST(MicrophoneCaptureWriter, SystemAudioHeldBackPastTheAllowanceLeavesSilenceAndTheRestInStep)
{
    // The monitor's fragments stop coming for 600 ms, the audio of that time handed over at once at its end,
    // then run as before; the recording ends while the system still owes its last 200 ms.
    MeetingRun run;
    run.played = {{0, run.durationMs}};
    run.deliverAt = [&](qint64 playedMs) -> std::optional<qint64> {
        if (playedMs > run.durationMs - 200)
            return std::nullopt;
        return playedMs >= 1500 && playedMs < 2100 ? 2100 : playedMs + 5;
    };
    run.run();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NEAR(double(run.microphone.size()), 4 * 16000, 1);
    EXPECT_EQ(run.system.size(), run.microphone.size()) << "the end writes out what the microphone queued";
    EXPECT_EQ(run.mix.size(), run.microphone.size());

    const size_t onset = firstSound(run.system);
    // Up to the hold-up the stem is whole: what had come when the microphone could wait no longer is kept (the
    // fragments that had played by 1493 ms), the rest silence until the hand-over.
    expectSpeakersInStem(run, onset, 16 * 1493 - 2, double(onset) / 16000, 2, "before the hold-up");
    // The microphone went on without it, waiting no more than the start hold (and its latest 10 ms chunk)
    // once it had taken the system stream to have stopped: of what was handed over, the part whose time had
    // not been written yet is kept.
    const size_t back = firstSound(run.system, 16 * 1494);
    EXPECT_GE(back, size_t(16 * (2100 - MicrophoneCaptureWriter::systemStartHoldMs - 10)));
    EXPECT_LE(back, size_t(16 * 2100));
    // From there on the system stem is in step with the microphone's time: each sample is the signal as it
    // played then.
    const auto [shift, error] = speakersShift(run, back, 3200, 16 * 60);
    EXPECT_LE(error, 4) << "the stem after the hand-over is the signal at a shift of " << shift;
    EXPECT_EQ(shift, 0) << "the system stem lags its time by " << double(shift) / 16 << " ms";
    expectSpeakersInStem(run, back, size_t(16 * 3770), double(back) / 16000, 2, "after the hand-over");
    EXPECT_EQ(firstSound(run.system, 16 * 3850), run.system.size()) << "what never came is silence at the end";
}

TEST(MicrophoneCaptureWriter, AudioHandedOverWhileADrainLooksAtTheQueuesKeepsBothStreamsInStep)
{
    // The producers hand over on threads of their own, so more of either stream may come between a drain's look at
    // the microphone queue and its pull of the system ring (a writer thread held up there on a loaded machine).
    // System audio found then is not audio that came after its time (to be dropped, the rest placed too early and
    // the microphone audio it belongs beside left waiting for it), nor is microphone audio found then audio whose
    // system part is late. Without capture times, from the start: the microphone's first 10 ms wait the start hold.
    constexpr int blocks = 30;
    const auto systemBlock = [](int block) {
        std::vector<float> samples(480);
        for (int i = 0; i < 480; ++i)
            samples[size_t(i)] = float(speakersSignal(double(block * 480 + i) / 48000));
        return samples;
    };
    const std::vector<float> microphone(480, meetingMicrophoneLevel);
    const struct {
        const char* name;
        // Whether the system's blocks come during the look too (each after the microphone's of its 10 ms) or
        // only after the drain.
        bool bothDuringTheLook;
    } cases[] = {
        {"the two streams' blocks handed over while the drain looks", true},
        {"the microphone's alone while it looks, the system's after the drain", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MeetingFiles files;
        MicrophoneCaptureWriter writer(16000, nullptr);
        writer.configure(48000, 1);
        files.open(writer);
        writer.setRecordDeviceOutput(true);
        writer.configureSystem(48000);

        ASSERT_EQ(writer.pushInterleaved(microphone.data(), 480), 480);
        bool looked = false;
        writer.setBeforeSystemPull([&] {
            if (std::exchange(looked, true))
                return;
            if (c.bothDuringTheLook)
                writer.pushSystem(systemBlock(0).data(), 480);
            for (int block = 1; block < blocks; ++block) {
                writer.pushInterleaved(microphone.data(), 480);
                if (c.bothDuringTheLook)
                    writer.pushSystem(systemBlock(block).data(), 480);
            }
        });
        qint64 written = writer.drain();
        ASSERT_TRUE(looked);
        if (!c.bothDuringTheLook) {
            EXPECT_EQ(written, 0) << "the microphone waits for its system part";
            for (int block = 0; block < blocks; ++block)
                writer.pushSystem(systemBlock(block).data(), 480);
        }
        written += writer.drain();
        EXPECT_EQ(writer.systemDroppedSampleCount(), 0);
        // Both streams have come whole: every output sample of their 300 ms is written (a third of the input's).
        EXPECT_EQ(written, blocks * 160) << "microphone audio still waits for system audio that has come";
        writer.takeFile();
        writer.closeStemFiles();

        // The stems and the mix as a meeting run's, to be checked as one.
        MeetingRun recorded;
        SF_INFO info{};
        recorded.system = readCaptureTestPcm(files.system, info);
        recorded.mix = readCaptureTestPcm(files.mix, info);
        ASSERT_EQ(qint64(recorded.system.size()), written);
        EXPECT_EQ(readCaptureTestPcm(files.microphone, info).size(), recorded.system.size());
        expectSpeakersInStem(recorded, 0, recorded.system.size(), 0, 2, "the speakers at their time");
    }
}

namespace {

// In the long runs the speakers play a time code: a ramp over nearly the whole range, once every two seconds, so
// that each sample of the system stem tells when it played (to some 30 µs), within a second either way. Linear
// interpolation keeps a ramp exact but where it falls back.
constexpr double timeCodePeriod = 2;

double speakersTimeCode(double seconds)
{
    const double phase = seconds / timeCodePeriod - std::floor(seconds / timeCodePeriod);
    return 0.99 * (2 * phase - 1);
}

// Where a probe finds the system stem against the recording's time: the median of what its samples tell, none
// where they tell no one time (silence, or the ramp not there).
struct DriftProbe {
    double seconds = 0; // recording time
    std::optional<double> lagMs;
};

std::vector<DriftProbe> driftProbes(const MeetingRun& run)
{
    std::vector<DriftProbe> probes;
    for (const auto& [slot, samples] : run.probes) {
        std::vector<double> lags;
        for (size_t i = 0; i < samples.size(); ++i) {
            const double played = (double(samples[i]) / 32767 / 0.99 + 1) / 2 * timeCodePeriod;
            const double at = run.recordingSeconds(double(slot + i));
            const double within = at - timeCodePeriod * std::floor(at / timeCodePeriod);
            double lag = within - played;
            lag -= timeCodePeriod * std::round(lag / timeCodePeriod);
            lags.push_back(lag * 1000);
        }
        std::sort(lags.begin(), lags.end());
        DriftProbe probe{.seconds = double(slot) / 16000, .lagMs = std::nullopt};
        // Nine in ten samples within a tenth of a millisecond: the ramp, shifted as one.
        const size_t tenth = lags.size() / 20;
        if (lags[lags.size() - 1 - tenth] - lags[tenth] < 0.1)
            probe.lagMs = lags[lags.size() / 2];
        probes.push_back(probe);
    }
    return probes;
}

// Stamps late as the threads that tell them wake late: by up to `mostMs`, every `spikeEvery`th by 150 ms, and the
// `veryLateAt`th by 400 ms (a thread held up that long).
std::function<qint64()> lateStamps(unsigned seed, qint64 mostMs, int spikeEvery, int veryLateAt)
{
    auto random = std::make_shared<std::mt19937>(seed);
    auto count = std::make_shared<int>(0);
    return [=] {
        if (++*count == veryLateAt)
            return qint64(400'000'000);
        if (*count % spikeEvery == 0)
            return qint64(150'000'000);
        return std::uniform_int_distribution<qint64>(0, mostMs * 1'000'000)(*random);
    };
}

// A long meeting whose devices' clocks run off their nominal rates, each by `…Ppm` of real time (the monotonic
// clock the capture times are told on), and whose producers' times come late by up to `lateMs`, now and then by
// 150 ms; the monitor may send nothing for 20 s half-way (a suspended sink).
struct DriftingMeeting {
    const char* name;
    double systemPpm;
    double microphonePpm;
    qint64 minutes;
    qint64 lateMs = 20;
    bool suspended = false;
    // Which time each producer tells 400 ms late, if one; the stems are then read back whole, and the system stem
    // must hold no silence put in where that time was taken at its word.
    int veryLateAt = -1;
};

// The system stem must stay beside the microphone sample captured at its time over the whole recording: within
// the tolerance, plus what the trim leaves at that drift (drift × time constant), plus the filter's window at
// that drift, plus 1 ms for the earliest stamp of a window still being late. A placement (the first, and the
// first after the monitor comes back) takes the one stamp there is as it comes, up to `lateMs` late, which the
// trim then takes back: within a minute.
void expectSystemStemKeepsItsTime(const DriftingMeeting& meeting)
{
    SCOPED_TRACE(meeting.name);
    MeetingRun run;
    run.durationMs = meeting.minutes * 60'000;
    run.systemClockPpm = meeting.systemPpm;
    run.microphoneClockPpm = meeting.microphonePpm;
    run.keepStems = meeting.veryLateAt >= 0;
    run.speakers = speakersTimeCode;
    run.systemStampLateNs = lateStamps(3, meeting.lateMs, 37, meeting.veryLateAt);
    run.microphoneStampLateNs = lateStamps(5, meeting.lateMs, 53, meeting.veryLateAt);
    const qint64 half = run.durationMs / 2;
    if (meeting.suspended)
        run.played = {{0, half}, {half + 20'000, run.durationMs}};
    else
        run.played = {{0, run.durationMs}};
    std::mt19937 random(9);
    std::uniform_int_distribution<qint64> lateness(0, 30);
    run.deliverAt = [&](qint64 playedMs) -> std::optional<qint64> { return playedMs + lateness(random); };
    run.run();
    if (testing::Test::HasFatalFailure())
        return;

    // The clocks differ by this much, in parts of the microphone's.
    const double drift = std::abs(meeting.systemPpm - meeting.microphonePpm) * 1e-6;
    const double bound = MicrophoneCaptureWriter::systemDriftToleranceMs
        + drift * MicrophoneCaptureWriter::systemDriftTimeConstantMs + drift * 2 * CaptureClockFilter::blockMs + 1;
    const double settling = 60;
    int unmatched = 0;
    std::optional<DriftProbe> firstPast;
    DriftProbe worst;
    for (const DriftProbe& probe : driftProbes(run)) {
        const double real = run.recordingSeconds(probe.seconds * 16000);
        // Within a second of a stretch's ends the probe may hold the last audio or the start's silence.
        const auto within = std::find_if(run.played.begin(), run.played.end(), [&](const auto& stretch) {
            return real > double(stretch.first) / 1000 + 1 && real < double(stretch.second) / 1000 - 1;
        });
        if (within == run.played.end())
            continue;
        if (!probe.lagMs) {
            ++unmatched;
            continue;
        }
        const bool settled = real > double(within->first) / 1000 + settling;
        const double allowed = settled ? bound : double(meeting.lateMs) + 1;
        if (std::abs(*probe.lagMs) > allowed && !firstPast)
            firstPast = probe;
        if (!worst.lagMs || std::abs(*probe.lagMs) > std::abs(*worst.lagMs))
            worst = probe;
    }
    EXPECT_EQ(unmatched, 0) << "probes where the system stem holds no time code";
    if (run.keepStems && run.system.size() > 32'000) {
        // The time code is never 0 for more than a sample or two.
        size_t longest = 0;
        size_t where = 0;
        for (size_t i = 16'000, zeros = 0; i < run.system.size() - 16'000; ++i) {
            zeros = run.system[i] == 0 ? zeros + 1 : 0;
            if (zeros > longest) {
                longest = zeros;
                where = i + 1 - zeros;
            }
        }
        EXPECT_LE(longest, 4u) << "silence of " << longest << " samples in the system stem at " << double(where) / 16000
                               << " s";
    }
    EXPECT_FALSE(firstPast) << "the system stem lags the recording by " << firstPast->lagMs.value_or(0) << " ms at "
                            << firstPast->seconds << " s, past the bound of " << bound << " ms; by "
                            << worst.lagMs.value_or(0) << " ms at " << worst.seconds << " s at the most";
}

} // namespace

TEST(MicrophoneCaptureWriter, TheSystemStemKeepsToTheMicrophonesTimeWhileTheClocksDrift)
{
    // A thousand parts per million, the most seen, either way, and the microphone's clock off instead of the
    // monitor's: the microphone's capture times, not its nominal rate, are the recording's time.
    for (const DriftingMeeting& meeting : {
             DriftingMeeting{"speakers 1000 ppm fast", 1000, 0, 5},
             DriftingMeeting{"speakers 1000 ppm slow", -1000, 0, 5},
             DriftingMeeting{"microphone 1000 ppm slow of the monotonic clock", 0, -1000, 5},
         })
        expectSystemStemKeepsItsTime(meeting);
}

TEST(MicrophoneCaptureWriter, TheSystemStemKeepsToTheMicrophonesTimeOverLongMeetingsAtCommonDrift)
{
    // A few hundred parts per million, as common devices differ: 0.36 s in half an hour.
    for (const DriftingMeeting& meeting : {
             DriftingMeeting{"speakers 200 ppm fast", 200, 0, 30},
             DriftingMeeting{"speakers 200 ppm slow", -200, 0, 30},
         })
        expectSystemStemKeepsItsTime(meeting);
}

TEST(MicrophoneCaptureWriter, LateCaptureTimesDoNotMoveTheSystemStem)
{
    // Clocks alike and both threads loaded: every time told up to 40 ms late, now and then 150 ms, once 400 ms (the
    // microphone's 30 s in, the monitor's 64 s in). Once the first placement is taken back, the stem stays within
    // the tolerance however late a single time comes.
    expectSystemStemKeepsItsTime({"clocks alike, times up to 40 ms late", 0, 0, 5, 40, false, 3000});
}

TEST(MicrophoneCaptureWriter, ADriftingSystemStreamThatStopsComesBackAtItsTimeAndKeepsToIt)
{
    // The monitor is suspended for 20 s half-way: its count stands still meanwhile, its capture times jump.
    expectSystemStemKeepsItsTime(
        {"speakers 1000 ppm fast, the monitor suspended for 20 s half-way", 1000, 0, 6, 20, true});
}
