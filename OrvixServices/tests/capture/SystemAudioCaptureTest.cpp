/*
 * Drives system audio capture without audio hardware: the tests push blocks into a fake tap and a
 * fake microphone unit, then read back the files, frame streams and signals that come out. The
 * first tests call the conversion and rate functions directly, and the rest run a whole
 * AudioRecordingService from SystemTapRecorderFixture. Time is the fixture's own counter, which
 * moves when a test adds to it, so delivering audio does not advance it. Results from other
 * threads or the event loop are waited for before they are checked.
 */
#include "capture/SystemAudioCapture.h"
#include "capture/AudioRecordingService.h"
#include "capture/RecordingStemFiles.h"
#include "transcripts/AudioRecording.h"

#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/defaults/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

using namespace orvix;

namespace {

// Builds the description a tap would report at 48 kHz. Interleaved frames hold every channel, so
// stereo float takes 8 bytes a frame; with nonInterleaved each buffer carries one channel and the
// same format takes 4.
AudioStreamBasicDescription systemTapFormat(quint32 channels, bool isFloat, bool nonInterleaved = false)
{
    const quint32 bytes = isFloat ? 4 : 2;
    quint32 flags = isFloat ? AudioFormat::flagIsFloat : AudioFormat::flagIsSignedInteger;
    // Bit 5 is Core Audio's flag for one buffer per channel; the frame size below has to agree
    // with it.
    if (nonInterleaved)
        flags |= 1u << 5;
    const quint32 frameBytes = nonInterleaved ? bytes : bytes * channels;
    return {48000, AudioFormat::linearPCM, flags, frameBytes, 1, frameBytes, channels, bytes * 8, 0};
}

// Returns an empty vector when the file cannot be opened, so callers assert the size before they
// index. It reads as many items as there are frames, which covers the whole file for one channel
// only.
std::vector<qint16> readSystemTapWav(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return {};
    std::vector<qint16> samples(size_t(info.frames));
    sf_read_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// A coroutine that finishes without suspending, so the permission request is answered at once.
QCoro::Task<bool> systemTapGranted()
{
    co_return true;
}

struct SystemTapCrashReports final : CrashReporter {
    void capture(const CrashReportEvent&) override { }
};

// A recorder over the fake capture unit (48 kHz stereo) and the fake tap, with system audio allowed and a clock
// the test moves.
struct SystemTapRecorderFixture {
    // Members are built in this order and destroyed in reverse. Each one that takes another by
    // reference has to stay below it: settings after defaults and cloud, control after settings,
    // media and volumes.
    test::TempDir dir;
    FakeAudioCaptureUnit unit;
    FakeSystemAudioTap tap;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    std::shared_ptr<FakeAudioInputDeviceSource> devices = std::make_shared<FakeAudioInputDeviceSource>();
    InputDeviceSelection selection{devices, settings};
    FakeAudioDeviceMonitor monitor;
    SystemTapCrashReports crashReports;
    // Around the recording: its sounds (a 0.05 s start sound in the recordings folder's parent), a player
    // that plays, and the microphone's volume.
    FakeAudioDeviceVolumes volumes;
    FakeNowPlayingMedia media;
    RecordingSoundPlayer player;
    AudioFeedbackService feedback{settings, player, dir.path()};
    MediaControlManager control{settings, media, volumes};
    RecordingAudioSideEffectsCoordinator sideEffects{feedback, control};
    // Nanoseconds, starting at one second. The service reads this through a lambda, so a test can
    // step over a time limit by adding to it without sleeping.
    qint64 clockNanoseconds = 1'000'000'000;
    // Runs while the start asks for system audio, before it records; the permission is then granted.
    std::function<void()> whileStarting;
    std::unique_ptr<AudioRecordingService> service;

    SystemTapRecorderFixture()
    {
        // Device 7 is both the sole input and the default, and its volume starts at 0.5 so that a
        // boost and its undoing can be seen.
        devices->setSnapshot({{AudioInputDevice{.id = 7, .name = QStringLiteral("mic"), .deviceID = 7}}, 7});
        volumes.setDevice(AudioDeviceVolumes::Direction::input, 7, {.volumes = {0.5f}});
        volumes.setDefault(AudioDeviceVolumes::Direction::input, 7);
        // The dependencies hold references and pointers to this fixture's members, and the lambdas
        // capture this, so the fixture must not be moved or copied once it is built.
        service = std::make_unique<AudioRecordingService>(AudioRecordingService::Dependencies{
            .unit = unit,
            .recordingsDirectory = dir.filePath(QStringLiteral("Recordings")),
            .permissions = {.hasRecordPermission = [] { return true; },
                .requestRecordPermission = [] {},
                .hasSystemAudioPermission = [this] { return !whileStarting; },
                .requestSystemAudioPermission =
                    [this] {
                        // While a hook is set the permission check answers no, which makes the
                        // start come here. The hook is taken out before it runs, so it runs once
                        // and the check answers yes from then on.
                        std::exchange(whileStarting, nullptr)();
                        return systemTapGranted();
                    }},
            .inputDevices = selection,
            .deviceMonitor = monitor,
            .crashReporter = crashReports,
            .clock = [this] { return clockNanoseconds; },
            .systemAudioTap = &tap,
            .deviceVolumes = &volumes,
            .boostInputVolume = [] { return true; },
            .sideEffects = &sideEffects,
        });
    }
    // Ends the service while the fakes it points to are still alive.
    ~SystemTapRecorderFixture() { service.reset(); }

    SystemAudioCapture& capture() { return *service->systemAudioCapture(); }
    // One second of 10 ms blocks: the microphone at 0.4 and the system at 0.2 in both channels.
    // Blocks of 10 ms, the system's first, so that the writer never finds the system ring short.
    void feedOneSecond()
    {
        // Each block holds 480 interleaved stereo frames, 10 ms at 48 kHz, so 100 of them make the
        // second. The clock stays where it is; callers add the second themselves.
        std::vector<float> microphone(480 * 2, 0.4f);
        std::vector<float> system(480 * 2, 0.2f);
        for (int block = 0; block < 100; ++block) {
            tap.deliver(system.data(), 480);
            unit.render(microphone.data(), 480);
        }
    }
};

} // namespace

TEST(SystemAudioCapture, DownmixesEveryTapLayoutToMono)
{
    const std::vector<float> stereo{0.2f, 0.6f, -1.0f, 0.0f};
    const std::vector<float> mono{0.1f, 0.2f, 0.3f};
    const std::vector<qint16> sixteen{32767, 32767, -32767, 0};
    const std::vector<float> left{0.2f, 0.4f};
    const std::vector<float> right{0.6f, 0.0f};
    // The calls share this buffer, so each result is checked before the next call may overwrite
    // it.
    std::vector<float> scratch;

    // A buffer is given as data, size in bytes and channels. Here 16 bytes at 8 a frame make two
    // frames, with means (0.2 + 0.6) / 2 = 0.4 and (-1 + 0) / 2 = -0.5.
    const AudioTapBuffer interleaved{stereo.data(), 16, 2};
    auto [stereoOut, stereoFrames] = SystemAudioCapture::downmix(
        {&interleaved, 1, {}}, systemTapFormat(2, true), SystemAudioCapture::TapSampleFormat::float32, scratch);
    ASSERT_EQ(stereoFrames, 2);
    EXPECT_FLOAT_EQ(stereoOut[0], 0.4f) << "the mean of the two channels";
    EXPECT_FLOAT_EQ(stereoOut[1], -0.5f);

    const AudioTapBuffer single{mono.data(), 12, 1};
    auto [monoOut, monoFrames] = SystemAudioCapture::downmix(
        {&single, 1, {}}, systemTapFormat(1, true), SystemAudioCapture::TapSampleFormat::float32, scratch);
    // Comparing the pointers shows that nothing was copied, so this result lives only as long as
    // the caller's buffer.
    EXPECT_EQ(monoOut, mono.data()) << "mono float goes to the ring as it is";
    EXPECT_EQ(monoFrames, 3);

    // Two-byte samples: 8 bytes at 4 a frame make two frames, and -32767 with 0 averages to -0.5.
    const AudioTapBuffer shorts{sixteen.data(), 8, 2};
    auto [shortOut, shortFrames] = SystemAudioCapture::downmix(
        {&shorts, 1, {}}, systemTapFormat(2, false), SystemAudioCapture::TapSampleFormat::int16, scratch);
    ASSERT_EQ(shortFrames, 2);
    EXPECT_FLOAT_EQ(shortOut[0], 1.0f) << "32767 is full scale";
    EXPECT_FLOAT_EQ(shortOut[1], -0.5f);

    // One buffer per channel, 8 bytes of 4-byte samples each, so two frames. The mean is taken
    // across the buffers: 0.2 with 0.6, then 0.4 with 0.0.
    const AudioTapBuffer planes[] = {{left.data(), 8, 1}, {right.data(), 8, 1}};
    auto [planarOut, planarFrames] = SystemAudioCapture::downmix(
        {planes, 2, {}}, systemTapFormat(2, true, true), SystemAudioCapture::TapSampleFormat::float32, scratch);
    ASSERT_EQ(planarFrames, 2);
    EXPECT_FLOAT_EQ(planarOut[0], 0.4f);
    EXPECT_FLOAT_EQ(planarOut[1], 0.2f);

    // A stereo float frame needs 8 bytes and the buffer has 4, so the frame count rounds down to 0
    // and no half frame is read.
    const AudioTapBuffer tooShort{stereo.data(), 4, 2};
    EXPECT_EQ(SystemAudioCapture::downmix(
                  {&tooShort, 1, {}}, systemTapFormat(2, true), SystemAudioCapture::TapSampleFormat::float32, scratch)
                  .second,
        0)
        << "less than one frame";

    EXPECT_EQ(
        SystemAudioCapture::sampleFormatOf(systemTapFormat(2, true)), SystemAudioCapture::TapSampleFormat::float32);
    EXPECT_EQ(
        SystemAudioCapture::sampleFormatOf(systemTapFormat(2, false)), SystemAudioCapture::TapSampleFormat::int16);
    AudioStreamBasicDescription twentyFour = systemTapFormat(2, false);
    // The flags still say signed integer, so it is the bit depth that makes this format
    // unsupported.
    twentyFour.bitsPerChannel = 24;
    EXPECT_EQ(SystemAudioCapture::sampleFormatOf(twentyFour), SystemAudioCapture::TapSampleFormat::unsupported);
}

TEST(SystemAudioCapture, SnapsObservedRatesAndResolvesTheWritersRate)
{
    // Includes the close calls: 46000 lies 1900 from 44100 and 2000 from 48000, so it goes down. A
    // rate far above the list, such as 190000, ends at 48000.
    const struct {
        double observed;
        double snapped;
    } snaps[] = {{10000, 8000}, {24100, 24000}, {47000, 48000}, {46000, 44100}, {44000, 44100}, {190000, 48000}};
    for (const auto& c : snaps)
        EXPECT_EQ(SystemAudioCapture::snapToStandardRate(c.observed), c.snapped) << c.observed;

    using Rates = SystemAudioTap::OutputRates;
    // The rates are tried in the order of their fields: the default output's nominal rate, the
    // aggregate's, then the output format's. The tap's own 16000 is the last resort.
    EXPECT_EQ(SystemAudioCapture::resolveWriterSampleRate(Rates{44100.0, 48000.0, 32000.0}, 16000), 44100);
    EXPECT_EQ(SystemAudioCapture::resolveWriterSampleRate(Rates{std::nullopt, 48000.0, 32000.0}, 16000), 48000);
    EXPECT_EQ(SystemAudioCapture::resolveWriterSampleRate(Rates{std::nullopt, std::nullopt, 32000.0}, 16000), 32000);
    EXPECT_EQ(SystemAudioCapture::resolveWriterSampleRate(Rates{}, 16000), 16000);
    // A missing rate is written as n/a, so the log line keeps its four fields.
    EXPECT_EQ(SystemAudioCapture::describeResolution(48000, Rates{std::nullopt, 48000.0, std::nullopt}, 44100),
        QStringLiteral("🎚️ Resolved system writer sample rate 48000.0Hz (defaultOutputNominal=n/a "
                       "aggregateNominal=48000.0 defaultOutputFormat=n/a tapFormat=44100.0)"));
}

TEST(SystemAudioCapture, CorrectsTheWritersRateFromTheCadenceAfterTwelveMeasurements)
{
    SystemTapRecorderFixture f;
    test::await(f.service->startRecording(true, QStringLiteral("cadence.wav")));
    ASSERT_TRUE(f.capture().isRunning());
    // These times are handed straight to updateObservedTapRate and have nothing to do with the
    // fixture's clock; only the gaps between them count.
    qint64 now = 5'000'000'000;
    // Buffers 1 ms and 600 ms apart measure nothing but move the mark.
    f.capture().updateObservedTapRate(240, now);
    // The argument moves now forward and passes the new value, so each gap is counted from the
    // call before. One gap here is too short to measure and the other too long.
    f.capture().updateObservedTapRate(240, now += 1'000'000);
    f.capture().updateObservedTapRate(240, now += 600'000'000);
    EXPECT_EQ(f.capture().observedSampleCount(), 0);
    EXPECT_EQ(f.capture().observedSampleRate(), 0);

    // 240 frames every 10 ms is 24 kHz where the writer assumed 48 kHz.
    for (int i = 0; i < 11; ++i)
        f.capture().updateObservedTapRate(240, now += 10'000'000);
    // Eleven gaps give eleven measurements, because the last discarded call had already set the
    // mark that the first one is measured from.
    EXPECT_EQ(f.capture().observedSampleCount(), 11);
    EXPECT_NEAR(f.capture().observedSampleRate(), 24000, 1);
    // Lets a correction that was posted too early arrive, so the check below would catch it.
    test::handlePostedEvents();
    EXPECT_EQ(f.capture().systemWriterSampleRate(), 48000) << "not before the twelfth measurement";

    // The writer takes the correction at its next drain.
    f.capture().updateObservedTapRate(240, now += 10'000'000);
    // The twelfth measurement makes the correction due, but it is applied at a later drain, hence
    // the wait.
    ASSERT_TRUE(test::waitUntil([&] { return f.capture().systemWriterSampleRate() == 24000; }));
    f.service->stopRecording();
}

TEST(SystemAudioCapture, ATapWhoseRateIsExactKeepsItWhateverTheCadence)
{
    SystemTapRecorderFixture f;
    // Set before the start, so that the capture meets a tap that vouches for its own rate.
    f.tap.formatRateExact = true;
    AudioRecordingFrameStream microphoneFrames = f.service->makeFrameStream(
        AudioRecordingFrameSource::microphone, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    test::await(f.service->startRecording(true, QStringLiteral("cadence.wav")));
    qint64 now = 5'000'000'000;
    // Late callbacks on a loaded machine make a 48 kHz stream look like 24 kHz.
    for (int i = 0; i < 20; ++i)
        f.capture().updateObservedTapRate(240, now += 10'000'000);
    EXPECT_NEAR(f.capture().observedSampleRate(), 24000, 1) << "still measured";

    // A drain takes any correction before it writes the microphone (which waits the start hold for a system
    // stream that has not sent yet).
    std::vector<float> microphone(480 * 2, 0.4f);
    // The bound is inclusive, so one block more than the hold is sent: a hold of 100 ms would take
    // 11 blocks, or 110 ms. With less, the microphone would still be held back and the await below
    // would have nothing to receive.
    for (int i = 0; i * 10 <= MicrophoneCaptureWriter::systemStartHoldMs; ++i)
        f.unit.render(microphone.data(), 480);
    // A microphone frame proves that a drain has taken place. Without it, an unchanged rate could
    // simply mean that no correction had been looked at yet.
    ASSERT_TRUE(test::await(microphoneFrames.next()));
    EXPECT_EQ(f.capture().systemWriterSampleRate(), 48000);
    f.service->stopRecording();
}

TEST(SystemAudioCapture, AMeetingWritesBothStemsAndTheirMix)
{
    SystemTapRecorderFixture f;
    // The streams are opened before the start and read after the stop, so they must be unbounded
    // to keep their first frame until then.
    AudioRecordingFrameStream microphoneFrames = f.service->makeFrameStream(
        AudioRecordingFrameSource::microphone, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    AudioRecordingFrameStream systemFrames = f.service->makeFrameStream(
        AudioRecordingFrameSource::system, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    AudioRecordingFrameStream mixedFrames = f.service->makeFrameStream(
        AudioRecordingFrameSource::mixed, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    test::await(f.service->startRecording(true, QStringLiteral("meeting.wav")));
    ASSERT_TRUE(f.tap.running());
    EXPECT_EQ(f.tap.requestedBufferFrames, 1024u);
    f.feedOneSecond();
    // Brings the clock level with the second of audio just delivered.
    f.clockNanoseconds += 1'000'000'000;
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);
    // The stop must leave nothing behind: the tap no longer runs, its listener is gone and the one
    // tap that was made has been destroyed.
    EXPECT_FALSE(f.tap.running());
    EXPECT_FALSE(f.tap.listening);
    EXPECT_EQ(f.tap.tapsDestroyed, 1);

    const std::vector<qint16> mix = readSystemTapWav(recording->filePath());
    const std::vector<qint16> microphone
        = readSystemTapWav(RecordingStemFiles::path(recording->filePath(), RecordingStemKind::microphone));
    const std::vector<qint16> system
        = readSystemTapWav(RecordingStemFiles::path(recording->filePath(), RecordingStemKind::system));
    // One second at 48 kHz becomes 16000 samples at 16 kHz. The bound leaves room for a short tail
    // and keeps index 8000, half a second in, within range.
    ASSERT_GT(mix.size(), 15000u);
    EXPECT_EQ(microphone.size(), mix.size());
    EXPECT_EQ(system.size(), mix.size());
    // Past the first chunk, where the system ring may still have been short: (0.4 + 0.2) × 0.5 = 0.3.
    EXPECT_NEAR(microphone[8000], 0.4 * 32767, 2);
    EXPECT_NEAR(system[8000], 0.2 * 32767, 2);
    EXPECT_NEAR(mix[8000], 0.3 * 32767, 2);

    // Each source publishes at the 16 kHz of the files, not at the 48 kHz of the devices.
    for (auto* stream : {&microphoneFrames, &systemFrames, &mixedFrames}) {
        const std::optional<AudioRecordingFrame> frame = test::await(stream->next());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->sampleRate, 16000);
    }
}

TEST(SystemAudioCapture, TheLevelMeterLiftsAQuietVoiceFurtherWhenTheRecordingTakesSystemAudio)
{
    // A quiet 440 Hz voice for two seconds, the system silent: the meter's gain has settled by the end. Alone,
    // the microphone's gain stays low under its noise floor; with system audio, whose floor is lower, it rises
    // about four times as high, so the same voice reads clearly higher although it is mixed at equal power.
    const auto settledPeak = [](bool captureSystemAudio) {
        // A new fixture for each run, so the meter's gain from one run cannot carry over into the
        // other.
        SystemTapRecorderFixture f;
        const AudioRecordingFrameSource metered
            = captureSystemAudio ? AudioRecordingFrameSource::mixed : AudioRecordingFrameSource::microphone;
        AudioRecordingFrameStream frames
            = f.service->makeFrameStream(metered, AudioRecordingFrameStream::BufferingPolicy::unbounded());
        test::await(f.service->startRecording(captureSystemAudio, QStringLiteral("quiet.wav")));
        std::vector<float> microphone(480 * 2);
        const std::vector<float> system(480 * 2, 0.0f);
        for (int block = 0; block < 200; ++block) {
            for (int i = 0; i < 480; ++i) {
                // Time comes from the frame's index in the whole signal, not in its block, so the
                // sine runs on without a jump at block borders. A jump would add energy at other
                // frequencies.
                const double t = double(block * 480 + i) / 48000;
                // Both channels get the same value, so their mean keeps the amplitude at 0.02.
                microphone[size_t(2 * i)] = microphone[size_t(2 * i + 1)]
                    = 0.02f * float(std::sin(2 * std::numbers::pi * 440 * t));
            }
            f.unit.render(microphone.data(), 480);
            if (captureSystemAudio)
                f.tap.deliver(system.data(), 480);
        }
        // The meter takes each chunk before it is published: once the last frames are out, so is its spectrum.
        qint64 published = 0;
        // Two seconds at 16 kHz are 32000 samples, less 64 for a tail that may not come out before
        // the stop. A frame's data is counted in bytes, two to a sample.
        while (published < 32000 - 64) {
            const std::optional<AudioRecordingFrame> frame = test::await(frames.next());
            if (!frame)
                break;
            published += frame->pcm16Data.size() / 2;
        }
        // Delivers what is still queued, so the spectrum read next belongs to the end of the
        // signal. It is read before the stop, while the recording still runs.
        test::handlePostedEvents();
        const QList<float> spectrum = f.service->frequencySpectrum();
        f.clockNanoseconds += 2'000'000'000;
        f.service->stopRecording();
        return *std::max_element(spectrum.begin(), spectrum.end());
    };
    const float microphoneOnly = settledPeak(false);
    const float withSystemAudio = settledPeak(true);
    // Makes sure the voice registers at all; otherwise the comparison below could pass with a
    // microphone meter that shows nothing.
    EXPECT_GT(microphoneOnly, 0.2f) << "the voice shows";
    EXPECT_GT(withSystemAudio, microphoneOnly + 0.1f)
        << withSystemAudio << " with system audio, " << microphoneOnly << " alone";
}

TEST(SystemAudioCapture, TheStemsStayInStepWhenTheMicrophoneMovesToAnotherDevice)
{
    SystemTapRecorderFixture f;
    // Replaces the fixture's single device, since the second one must be known before it can be
    // selected.
    f.devices->setSnapshot({{AudioInputDevice{.id = 7, .name = QStringLiteral("mic"), .deviceID = 7},
                                AudioInputDevice{.id = 8, .name = QStringLiteral("usb"), .deviceID = 8}},
        7});
    // Blocks of 10 ms, the system's first, so that the writer never finds the system ring short.
    const auto feed = [&](int blocks, float microphone, float system) {
        const std::vector<float> microphoneBlock(480 * 2, microphone);
        const std::vector<float> systemBlock(480 * 2, system);
        for (int block = 0; block < blocks; ++block) {
            f.tap.deliver(systemBlock.data(), 480);
            f.unit.render(microphoneBlock.data(), 480);
        }
    };
    // The new device takes a quarter of a second to open; the computer plays on meanwhile.
    f.unit.onPrepare = [&](quint32 device) {
        if (device == 8) {
            const std::vector<float> systemBlock(480 * 2, 0.2f);
            for (int block = 0; block < 25; ++block)
                f.tap.deliver(systemBlock.data(), 480);
        }
    };
    test::await(f.service->startRecording(true, QStringLiteral("moved.wav")));
    feed(50, 0.4f, 0.2f);
    f.selection.selectInputDevice(AudioInputDevice{.id = 8, .name = QStringLiteral("usb"), .deviceID = 8});
    // Waits until the service reports the new device, so that the blocks that follow are rendered
    // after the switch.
    ASSERT_TRUE(test::waitUntil([&] { return f.service->currentDeviceID() == 8u; }));
    // Both sources change sign at the same moment.
    feed(50, 0.4f, 0.2f);
    feed(50, -0.4f, -0.2f);
    f.clockNanoseconds += 2'000'000'000;
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);

    const auto firstNegative = [](const std::vector<qint16>& samples) {
        // Gives the index of the first sample below zero, or the size if there is none. Silence
        // put in for the gap is zero and so does not count.
        return std::find_if(samples.begin(), samples.end(), [](qint16 s) { return s < 0; }) - samples.begin();
    };
    const std::vector<qint16> microphone
        = readSystemTapWav(RecordingStemFiles::path(recording->filePath(), RecordingStemKind::microphone));
    const std::vector<qint16> system
        = readSystemTapWav(RecordingStemFiles::path(recording->filePath(), RecordingStemKind::system));
    ASSERT_GT(microphone.size(), 20000u);
    ASSERT_EQ(system.size(), microphone.size());
    const qint64 microphoneChange = firstNegative(microphone);
    const qint64 systemChange = firstNegative(system);
    // An index equal to the size would mean that the sign change never reached the file.
    ASSERT_LT(microphoneChange, qint64(microphone.size()));
    EXPECT_NEAR(double(systemChange), double(microphoneChange), 160) << "within 10 ms of each other";
}

TEST(SystemAudioCapture, OutputChangesRebuildTheTapDebouncedSkippedOrAfterTheStart)
{
    SystemTapRecorderFixture f;
    test::await(f.service->startRecording(true, QStringLiteral("rebuild.wav")));
    ASSERT_TRUE(f.tap.listening);
    // Connected after the start, so the counts cover rebuilds alone and not the first tap.
    QSignalSpy rebuilt(&f.capture(), &SystemAudioCapture::rebuilt);
    QSignalSpy skipped(&f.capture(), &SystemAudioCapture::rebuildSkipped);

    // Nothing would change: the output's rate is the writer's.
    f.tap.listener.outputFormatChanged();
    ASSERT_TRUE(test::waitForSignal(skipped));
    // Still the tap made by the start: a skipped request creates nothing.
    EXPECT_EQ(f.tap.tapsCreated, 1);

    // A new default output at another rate: rebuilt at once.
    f.tap.rates = {44100.0, 44100.0, 44100.0};
    f.tap.listener.defaultOutputChanged();
    ASSERT_TRUE(test::waitForSignal(rebuilt));
    EXPECT_EQ(f.tap.tapsCreated, 2);
    EXPECT_TRUE(f.tap.running());

    // Another within 300 ms is owed and follows as a debounced request once the clock has passed them.
    f.tap.rates = {48000.0, 48000.0, 48000.0};
    // The clock has not moved since the last rebuild, so this change falls within the 300 ms
    // however long the test really took.
    f.tap.listener.defaultOutputChanged();
    test::handlePostedEvents();
    // The change is remembered, not dropped, and no third tap exists yet.
    EXPECT_TRUE(f.capture().hasPendingRebuild());
    EXPECT_EQ(f.tap.tapsCreated, 2);
    f.clockNanoseconds += 400'000'000;
    // The spy has already recorded one rebuild, so the total is awaited.
    ASSERT_TRUE(test::waitUntil([&] { return rebuilt.count() == 2; }));
    EXPECT_EQ(f.tap.tapsCreated, 3);

    // Audio keeps flowing through the rebuilt tap.
    f.feedOneSecond();
    f.clockNanoseconds += 1'000'000'000;
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);
    const std::vector<qint16> system
        = readSystemTapWav(RecordingStemFiles::path(recording->filePath(), RecordingStemKind::system));
    ASSERT_GT(system.size(), 8000u);
    // The level is right half a second in, which shows that the new tap feeds the same recording.
    EXPECT_NEAR(system[8000], 0.2 * 32767, 2);
    EXPECT_FALSE(f.capture().hasPendingRebuild());
}

TEST(SystemAudioCapture, AChangeDuringTheStartRebuildsOnceTheRecordingRuns)
{
    SystemTapRecorderFixture f;
    QSignalSpy rebuilt(&f.capture(), &SystemAudioCapture::rebuilt);
    // Runs inside the permission request, so the start is under way but no recording exists yet.
    f.whileStarting = [&] {
        // The start wants system audio and is not recording yet: the request waits for it.
        f.capture().requestRebuild(QStringLiteral("default output device changed"));
        test::handlePostedEvents();
        EXPECT_TRUE(f.capture().hasPendingRebuild());
    };
    // The start sees 44100 from both the output and the tap, so a later change to 48000 is a real
    // difference and not one to skip.
    f.tap.rates = {44100.0, 44100.0, 44100.0};
    f.tap.format.sampleRate = 44100;
    test::await(f.service->startRecording(true, QStringLiteral("starting.wav")));
    // The request made during the start has not added a second tap yet. The rates change before
    // the event loop gets to run it.
    EXPECT_EQ(f.tap.tapsCreated, 1);
    f.tap.rates = {48000.0, 48000.0, 48000.0};
    ASSERT_TRUE(test::waitForSignal(rebuilt));
    EXPECT_EQ(f.tap.tapsCreated, 2);

    AudioRecordingFrameStream systemFrames = f.service->makeFrameStream(
        AudioRecordingFrameSource::system, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    f.feedOneSecond();
    // Mixed before the tap goes: what its ring still holds then is dropped with it.
    for (qsizetype written = 0; written < 12000;) {
        const std::optional<AudioRecordingFrame> frame = test::await(systemFrames.next());
        ASSERT_TRUE(frame);
        written += frame->pcm16Data.size() / 2;
    }

    // A failed tap leaves the recording on the microphone alone, and the stems go on beside it: the
    // microphone's with the microphone, the system's silent.
    QSignalSpy failed(&f.capture(), &SystemAudioCapture::rebuildFailed);
    // Three things bring about the failure: the error set here, a new rate so that the rebuild is
    // not skipped, and 400 ms on the clock to pass the 300 ms limit.
    f.tap.createAggregateFailure = SystemAudioTapError(SystemAudioTapError::Step::createAggregateDevice, -2);
    f.tap.rates = {32000.0, 32000.0, 32000.0};
    f.clockNanoseconds += 400'000'000;
    f.tap.listener.defaultOutputChanged();
    ASSERT_TRUE(test::waitForSignal(failed));
    // The capture has ended but the recording has not; the two states are separate.
    EXPECT_FALSE(f.capture().isRunning());
    EXPECT_EQ(f.service->state(), AudioRecorderState::recording);
    // The fake tap is still given blocks, but its capture is over, so the system stem must show
    // silence for this second.
    f.feedOneSecond();
    f.clockNanoseconds += 1'000'000'000;
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);
    const std::vector<qint16> mix = readSystemTapWav(recording->filePath());
    const std::vector<qint16> microphone
        = readSystemTapWav(RecordingStemFiles::path(recording->filePath(), RecordingStemKind::microphone));
    const std::vector<qint16> system
        = readSystemTapWav(RecordingStemFiles::path(recording->filePath(), RecordingStemKind::system));
    // Two seconds are 32000 samples, so this bound keeps index 24000, one and a half seconds in,
    // within range.
    ASSERT_GT(mix.size(), 24000u) << "two seconds";
    EXPECT_EQ(microphone.size(), mix.size());
    EXPECT_EQ(system.size(), mix.size());
    // Half a second into each second: before the failure the mix, after it the microphone alone.
    EXPECT_NEAR(mix[8000], 0.3 * 32767, 2);
    EXPECT_NEAR(system[8000], 0.2 * 32767, 2);
    // The microphone is no longer halved for a mix: 0.4 comes through as 0.4, not 0.2.
    EXPECT_NEAR(mix[24000], 0.4 * 32767, 2);
    EXPECT_NEAR(microphone[24000], 0.4 * 32767, 2);
    EXPECT_EQ(system[24000], 0);
}

TEST(SystemAudioCapture, ARecordingPlaysItsSoundsAroundItsEffectsAndRaisesTheMicrophoneWhileItRuns)
{
    SystemTapRecorderFixture f;
    // 800 samples at 16 kHz last 0.05 seconds; silence will do, as the player is a fake.
    std::vector<float> tone(800, 0.0f);
    SF_INFO info{.frames = 0,
        .samplerate = 16000,
        .channels = 1,
        .format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
        .sections = 0,
        .seekable = 0};
    // The files go where the fixture pointed the feedback service, under the names it looks for.
    for (const char* name : {"dictation-start.wav", "dictation-stop.wav"}) {
        SNDFILE* file = sf_open(QFile::encodeName(f.dir.filePath(QLatin1String(name))).constData(), SFM_WRITE, &info);
        ASSERT_TRUE(file);
        sf_write_float(file, tone.data(), qint64(tone.size()));
        sf_close(file);
    }
    const NowPlayingMedia::Player music{QStringLiteral("org.mpris.MediaPlayer2.music"), QStringLiteral(":1.9")};
    // Something has to be playing beforehand, or there would be nothing to pause and later resume.
    f.media.setPlaying({music});
    f.control.setPlaybackDuckingMode(PlaybackDuckingMode::pause);

    test::await(f.service->startRecording(false, QStringLiteral("sounds.wav")));
    ASSERT_TRUE(test::waitUntil([&] { return !f.media.paused().isEmpty(); }));
    EXPECT_EQ(f.player.played.size(), 1) << "the start sound before the pause";
    ASSERT_TRUE(test::waitUntil([&] { return f.service->inputVolumeBoost()->inputVolumeBoostState().has_value(); }));
    // The boost raises the input from 0.5 to full volume, and waiting for its state first makes
    // sure it has happened.
    EXPECT_EQ(f.volumes.device(AudioDeviceVolumes::Direction::input, 7)->volumes, QList<float>{1.0f});

    f.clockNanoseconds += 1'000'000'000;
    f.service->stopRecording();
    ASSERT_TRUE(test::waitUntil([&] { return f.player.played.size() == 2; }));
    EXPECT_TRUE(f.player.played[1].endsWith(QLatin1String("dictation-stop.wav")));
    ASSERT_TRUE(test::waitUntil([&] { return !f.media.resumed().isEmpty(); }));
    // The volume is put back on a queue, so it may be read only after that queue has run empty.
    f.service->inputVolumeBoost()->waitForQueue();
    EXPECT_EQ(f.volumes.device(AudioDeviceVolumes::Direction::input, 7)->volumes, QList<float>{0.5f});

    // A silent cancel of a start whose sound was deferred plays neither sound.
    f.service->setStartFeedbackDeferred(true);
    test::await(f.service->startRecording(false, QStringLiteral("quiet.wav")));
    // Waits for the side effects to open their session, so the cancel has something to end.
    ASSERT_TRUE(test::waitUntil([&] { return f.sideEffects.activeSessionID().has_value(); }));
    f.service->cancelRecordingSilently();
    ASSERT_TRUE(test::waitUntil([&] { return !f.sideEffects.activeSessionID().has_value(); }));
    test::handlePostedEvents();
    // Still the two sounds of the first recording.
    EXPECT_EQ(f.player.played.size(), 2);
}
