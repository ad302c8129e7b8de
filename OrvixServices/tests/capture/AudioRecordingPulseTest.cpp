#include "PulseAudioCaptureUnit.h"
#include "PulseAudioDeviceMonitor.h"
#include "PulseAudioInputDeviceSource.h"
#include "PulseAudioSystemTap.h"
#include "capture/AudioRecordingService.h"
#include "capture/RecordingStemFiles.h"
#include "transcripts/AudioRecording.h"

#include "PulseAudioTestServer.h"
#include "PulseTimedClickPlayer.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/defaults/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

using namespace orvix;

namespace {

bool writePulseTone(const QString& path, double seconds, double frequency = 440)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> samples(size_t(seconds * 48000));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * frequency * double(i) / 48000));
    const bool written = sf_write_float(file, samples.data(), qint64(samples.size())) == qint64(samples.size());
    sf_close(file);
    return written;
}

std::vector<qint16> readPulseRecording(const QString& path)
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

// The 440 Hz tone in a recording, read sample by sample over its span (its first to its last loud sample): each
// spacing of its zero crossings, and its quiet runs. A whole tone has every half period 16000 / 880 = 18.18
// samples long; silence the stream let in (a player or a capture that ran dry) makes a quiet run, and frames the
// capture lost make a spacing of another length where the tone's two ends meet.
struct PulseToneFound {
    qint64 span = 0;
    qint64 halfPeriods = 0;
    double shortestHalfPeriod = 0;
    double longestHalfPeriod = 0;
    qint64 longestQuietRun = 0;
};

PulseToneFound findPulseTone(const std::vector<qint16>& samples)
{
    const int loud = int(0.2 * 16383);
    const auto isLoud = [&](qint16 sample) { return std::abs(int(sample)) > loud; };
    const auto first = std::find_if(samples.begin(), samples.end(), isLoud);
    if (first == samples.end())
        return {};
    const auto last = std::find_if(samples.rbegin(), samples.rend(), isLoud).base();
    const size_t begin = size_t(first - samples.begin());
    const size_t end = size_t(last - samples.begin());
    PulseToneFound found;
    found.span = qint64(end - begin);
    found.shortestHalfPeriod = 1e9;
    std::optional<double> previous;
    qint64 quietRun = 0;
    for (size_t i = begin; i < end; ++i) {
        // The tone moves by some 2800 a sample at its crossings: more than one quiet sample in a row is no tone.
        quietRun = std::abs(int(samples[i])) < 0.05 * 16383 ? quietRun + 1 : 0;
        found.longestQuietRun = std::max(found.longestQuietRun, quietRun);
        if (i == begin || (samples[i - 1] < 0) == (samples[i] < 0))
            continue;
        // Where the line between the two samples crosses zero.
        const double crossing = double(i - 1) + double(samples[i - 1]) / (double(samples[i - 1]) - samples[i]);
        if (previous) {
            const double spacing = crossing - *previous;
            ++found.halfPeriods;
            found.shortestHalfPeriod = std::min(found.shortestHalfPeriod, spacing);
            found.longestHalfPeriod = std::max(found.longestHalfPeriod, spacing);
        }
        previous = crossing;
    }
    return found;
}

// The 440 Hz tone in the recording, at least two seconds of it, whole: no silence inside it and no frame lost.
void expectPulseToneIn(const std::shared_ptr<AudioRecording>& recording)
{
    ASSERT_TRUE(recording);
    const PulseToneFound found = findPulseTone(readPulseRecording(recording->filePath()));
    EXPECT_GE(found.span, 2 * 16000) << "at least 2 s of the tone";
    EXPECT_GE(found.halfPeriods, 2 * 880);
    EXPECT_LE(found.longestQuietRun, 2) << "silence inside the tone";
    const double halfPeriod = 16000.0 / 880;
    EXPECT_NEAR(found.shortestHalfPeriod, halfPeriod, 0.1) << "the tone is broken";
    EXPECT_NEAR(found.longestHalfPeriod, halfPeriod, 0.1) << "the tone is broken";
}

// A private server whose default source is the virtual microphone, and a recorder that follows its devices.
struct PulseRecorderFixture {
    test::PulseAudioTestServer server{QStringLiteral("virtmic")};
    test::TempDir dir;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    std::shared_ptr<PulseAudioInputDeviceSource> source
        = std::make_shared<PulseAudioInputDeviceSource>(server.address());
    InputDeviceSelection selection{source, settings};
    PulseAudioDeviceMonitor monitor{server.address()};
    PulseAudioCaptureUnit unit{server.address(), int(test::hangGuard.count())};
    FileCrashReporter crashReports{dir.filePath(QStringLiteral("events.jsonl"))};
    std::unique_ptr<AudioRecordingService> service;

    // With a tap, meetings record what the outputs play too.
    void makeService(SystemAudioTap* tap = nullptr)
    {
        service = std::make_unique<AudioRecordingService>(AudioRecordingService::Dependencies{
            .unit = unit,
            .recordingsDirectory = dir.filePath(QStringLiteral("Recordings")),
            .permissions = {.hasRecordPermission = [] { return true; },
                .requestRecordPermission = [] {},
                .hasSystemAudioPermission = [tap] { return tap != nullptr; },
                .requestSystemAudioPermission = {}},
            .inputDevices = selection,
            .deviceMonitor = monitor,
            .crashReporter = crashReports,
            .systemAudioTap = tap,
        });
    }
    std::optional<AudioInputDevice> device(const QString& uid) const
    {
        for (const AudioInputDevice& device : selection.availableInputDevices()) {
            if (device.uid == uid)
                return device;
        }
        return std::nullopt;
    }
    // Plays three seconds of the tone into the virtual microphone and waits until the player is done.
    int playTone()
    {
        const QString tone = dir.filePath(QStringLiteral("tone.wav"));
        if (!writePulseTone(tone, 3.0))
            return -1;
        return server.play(tone, QStringLiteral("micfeed"));
    }
};

} // namespace

TEST(AudioRecordingPulseTest, RecordsAToneFromTheVirtualMicrophone)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    PulseRecorderFixture f;
    ASSERT_TRUE(f.server.ready());
    f.makeService();

    // Nothing chosen: the first start reads the list and records the system default.
    test::await(f.service->startRecording(false, QStringLiteral("tone.wav")));
    ASSERT_EQ(f.service->state(), AudioRecorderState::recording);
    ASSERT_TRUE(f.device(QStringLiteral("virtmic")));
    EXPECT_EQ(f.service->currentDeviceID(), f.device(QStringLiteral("virtmic"))->deviceID);
    // Recorded until the player has played it all; a first capture may start late, so only enough of it counts.
    ASSERT_EQ(f.playTone(), 0);
    expectPulseToneIn(f.service->stopRecording());
}

// A microphone whose source posts nothing while it is idle (this server's virtual one, a source the sound server
// suspends, a virtual microphone fed by a player) still leaves the recording as long as the time it took: each
// stretch of sound lands at the time it came, so that another source recorded beside it keeps its own times.
TEST(AudioRecordingPulseTest, StretchesAMicrophoneDeliveredNothingForStayInTheRecordingAsSilence)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    PulseRecorderFixture f;
    ASSERT_TRUE(f.server.ready());
    f.makeService();
    const QString tone = f.dir.filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(writePulseTone(tone, 1.0));

    test::await(f.service->startRecording(false, QStringLiteral("gaps.wav")));
    ASSERT_EQ(f.service->state(), AudioRecorderState::recording);
    // At least this long passes before each tone plays; a slow machine only makes it longer.
    QTest::qWait(1500);
    ASSERT_EQ(f.server.play(tone, QStringLiteral("micfeed")), 0);
    QTest::qWait(1500);
    ASSERT_EQ(f.server.play(tone, QStringLiteral("micfeed")), 0);
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);

    const std::vector<qint16> samples = readPulseRecording(recording->filePath());
    const int loud = int(0.2 * 16383);
    std::vector<size_t> starts; // where each run of the tone begins, a run ending at 0.1 s of quiet
    size_t lastLoud = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) <= loud)
            continue;
        if (starts.empty() || i - lastLoud > 1600)
            starts.push_back(i);
        lastLoud = i;
    }
    ASSERT_EQ(starts.size(), 2u) << samples.size() / 16000.0 << " s recorded";
    // Less than the waits by a little: the stream may have taken some of the first one to start.
    EXPECT_GE(starts[0], size_t(1.2 * 16000)) << "the first tone at " << starts[0] / 16000.0 << " s";
    EXPECT_GE(starts[1] - starts[0], size_t((1.0 + 1.4) * 16000))
        << "the tones " << (starts[1] - starts[0]) / 16000.0 << " s apart";
}

TEST(AudioRecordingPulseTest, AChosenMicrophoneUnloadedMidRecordingLeavesTheRecordingOnTheDefault)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    PulseRecorderFixture f;
    ASSERT_TRUE(f.server.ready());
    f.makeService();
    test::await(f.selection.refreshInputDevices());
    const std::optional<AudioInputDevice> usb = f.device(QStringLiteral("usbmic"));
    const std::optional<AudioInputDevice> virtualMic = f.device(QStringLiteral("virtmic"));
    ASSERT_TRUE(usb && virtualMic);
    f.selection.selectInputDevice(usb);

    test::await(f.service->startRecording(false, QStringLiteral("moved.wav")));
    ASSERT_EQ(f.service->state(), AudioRecorderState::recording);
    EXPECT_EQ(f.service->currentDeviceID(), usb->deviceID);

    ASSERT_TRUE(f.server.unloadDevice(QStringLiteral("usbmic")));
    // The monitor tells of the removal, the refreshed list lets the choice go, and the capture moves.
    ASSERT_TRUE(test::waitUntil([&] { return f.service->currentDeviceID() == virtualMic->deviceID; }));
    EXPECT_FALSE(f.selection.selectedInputDevice());
    EXPECT_EQ(f.service->state(), AudioRecorderState::recording);
    ASSERT_TRUE(f.unit.isStarted());

    ASSERT_EQ(f.playTone(), 0);
    // The tone played into the default microphone after the move is in the file.
    expectPulseToneIn(f.service->stopRecording());
}

namespace {

// The tone of each 100 ms window of a recording: the frequency its zero crossings give over the part of the
// window that holds sound, 0 for a quiet window. Digital silence (a run of zero samples: a tone that begins or
// ends inside the window, a chunk the mix found no system audio for) is no part of the sound, so a window that
// is only partly a 1000 Hz tone does not read as a lower one. A window more than half silent is not read.
std::vector<double> pulseWindowTones(const std::vector<qint16>& samples)
{
    const size_t window = 1600;
    const size_t silentRun = 8; // no tone here has this many zero samples in a row
    std::vector<double> tones;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        std::vector<bool> silent(window, false);
        for (size_t i = 0; i < window;) {
            size_t end = i;
            while (end < window && samples[start + end] == 0)
                ++end;
            if (end - i >= silentRun)
                std::fill(silent.begin() + std::ptrdiff_t(i), silent.begin() + std::ptrdiff_t(end), true);
            i = std::max(end, i + 1);
        }
        double sum = 0;
        size_t sounding = 0;
        int crossings = 0;
        for (size_t i = 0; i < window; ++i) {
            if (silent[i])
                continue;
            ++sounding;
            sum += double(samples[start + i]) * samples[start + i];
            if (i > 0 && !silent[i - 1] && (samples[start + i - 1] < 0) != (samples[start + i] < 0))
                ++crossings;
        }
        const bool loud
            = sounding * 2 >= window && std::sqrt(sum / double(sounding)) > 0.1 * 16383 / std::numbers::sqrt2;
        tones.push_back(loud ? crossings / 2.0 / (double(sounding) / 16000) : 0);
    }
    return tones;
}

// How many of the windows [from, to) carry `frequency` within 10 %.
int pulseToneWindows(const std::vector<double>& tones, double frequency, size_t from = 0, size_t to = SIZE_MAX)
{
    int windows = 0;
    for (size_t i = from; i < std::min(to, tones.size()); ++i) {
        if (std::abs(tones[i] - frequency) < 0.1 * frequency)
            ++windows;
    }
    return windows;
}

// A recorder whose meetings also take the default output's monitor, with a speech and a music tone to play.
struct PulseMeetingFixture : PulseRecorderFixture {
    PulseAudioSystemTap tap{server.address(), int(test::hangGuard.count())};
    QString speech = dir.filePath(QStringLiteral("speech.wav"));
    QString music = dir.filePath(QStringLiteral("music.wav"));

    explicit PulseMeetingFixture(double toneSeconds)
    {
        makeService(&tap);
        tonesWritten = writePulseTone(music, toneSeconds, 440) && writePulseTone(speech, toneSeconds, 1000);
    }
    // The service lets the tap go before the tap itself goes.
    ~PulseMeetingFixture() { service.reset(); }
    bool tonesWritten = false;
};

std::vector<qint16> readPulseStem(const std::shared_ptr<AudioRecording>& recording, RecordingStemKind kind)
{
    return readPulseRecording(RecordingStemFiles::path(recording->filePath(), kind));
}

} // namespace

TEST(AudioRecordingPulseTest, AMeetingRecordsTheOutputsMonitorBesideTheMicrophoneAndFollowsANewDefaultOutput)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    PulseMeetingFixture f(3.0);
    ASSERT_TRUE(f.server.ready());
    ASSERT_TRUE(f.tonesWritten);
    const QString& speech = f.speech;
    const QString& music = f.music;
    auto play = [&](const QString& file, const char* sink) { return f.server.play(file, QLatin1String(sink)); };

    test::await(f.service->startRecording(true, QStringLiteral("meeting.wav")));
    ASSERT_EQ(f.service->state(), AudioRecorderState::recording);
    ASSERT_TRUE(f.service->systemAudioCapture()->isRunning());
    ASSERT_EQ(play(music, "speakers"), 0);
    ASSERT_EQ(play(speech, "micfeed"), 0);

    // Another output becomes the default: the tap is built again around it and the recording goes on.
    QSignalSpy rebuilt(f.service->systemAudioCapture(), &SystemAudioCapture::rebuilt);
    ASSERT_EQ(
        f.server.run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("headphones")}), 0);
    ASSERT_TRUE(test::waitForSignal(rebuilt));
    EXPECT_EQ(f.service->systemAudioCapture()->tapIOFormat().sampleRate, 44100);
    ASSERT_EQ(play(music, "headphones"), 0);
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);

    const std::vector<qint16> system = readPulseStem(recording, RecordingStemKind::system);
    const std::vector<qint16> microphone = readPulseStem(recording, RecordingStemKind::microphone);
    const std::vector<qint16> mix = readPulseRecording(recording->filePath());
    const std::vector<double> systemTones = pulseWindowTones(system);
    const std::vector<double> microphoneTones = pulseWindowTones(microphone);
    const std::vector<double> mixTones = pulseWindowTones(mix);
    // Each stem holds its own source only.
    EXPECT_EQ(pulseToneWindows(systemTones, 1000), 0);
    EXPECT_EQ(pulseToneWindows(microphoneTones, 440), 0);
    // The stems run side by side, so the speech on the microphone parts the music on the speakers from the
    // music on the headphones, played after the rebuild. The mix may lose a piece of system audio that came
    // later than the microphone's, so only enough of each tone counts: 2 s of each of the three plays.
    const auto firstSpeech = std::find_if(
        microphoneTones.begin(), microphoneTones.end(), [](double tone) { return std::abs(tone - 1000) < 100; });
    ASSERT_NE(firstSpeech, microphoneTones.end()) << "no speech on the microphone";
    const size_t speechStart = size_t(firstSpeech - microphoneTones.begin());
    const size_t speechEnd = speechStart + 30;
    EXPECT_GE(pulseToneWindows(microphoneTones, 1000, speechStart, speechEnd), 20);
    EXPECT_GE(pulseToneWindows(systemTones, 440, 0, speechStart), 20) << "the music on the speakers";
    EXPECT_GE(pulseToneWindows(systemTones, 440, speechEnd), 20) << "the music on the headphones";
    EXPECT_GE(pulseToneWindows(mixTones, 440), 40);
    EXPECT_GE(pulseToneWindows(mixTones, 1000), 20);
    // While the tap starts or is rebuilt the microphone goes on alone and the stems beside it, so however long
    // a loaded machine takes over the tap, the three files keep in step.
    EXPECT_EQ(system.size(), microphone.size());
    EXPECT_LE(system.size(), mix.size());
    EXPECT_GT(system.size() + 8000, mix.size());
}

// A sink that the server suspends while nothing plays (as PipeWire does, and PulseAudio with suspend-on-idle)
// delivers nothing on its monitor meanwhile: the speakers' stretches come back to back on the tap. Each must
// still land in the system stem at the time it played, after the speech the microphone took while the speakers
// were quiet, so that a transcript of the stems keeps each source's words at their own times.
TEST(AudioRecordingPulseTest, SpeakersStretchesAfterASuspendedSinkLandAtTheirOwnTimesInTheSystemStem)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    if (test::PulseAudioTestServer::kindFromEnvironment() == test::PulseAudioTestServer::Kind::pipeWire)
        GTEST_SKIP() << "PipeWire's pulse server keeps a suspended sink's monitor running while a recording reads it "
                        "(94 buffers came in the 2 s it was suspended, where a silent monitor brings at most 4), so "
                        "the speakers cannot be made to fall quiet";
    PulseMeetingFixture f(2.0);
    ASSERT_TRUE(f.server.ready());
    ASSERT_TRUE(f.tonesWritten);
    const auto suspendSpeakers = [&](bool suspended) {
        return f.server.run(QStringLiteral("pactl"),
            {QStringLiteral("suspend-sink"), QStringLiteral("speakers"),
                suspended ? QStringLiteral("1") : QStringLiteral("0")});
    };

    test::await(f.service->startRecording(true, QStringLiteral("meeting.wav")));
    ASSERT_EQ(f.service->state(), AudioRecorderState::recording);
    ASSERT_TRUE(f.service->systemAudioCapture()->isRunning());
    // Twice: the speakers fall quiet while someone speaks, then play.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(suspendSpeakers(true), 0);
        const qint64 buffersBefore = f.service->systemAudioCapture()->tapProcessedBufferCount();
        ASSERT_EQ(f.server.play(f.speech, QStringLiteral("micfeed")), 0);
        // The monitor really fell silent: no more than the buffers in flight at the suspension came meanwhile,
        // where 2 s of a running sink bring some ninety.
        EXPECT_LE(f.service->systemAudioCapture()->tapProcessedBufferCount() - buffersBefore, 4) << "round " << round;
        ASSERT_EQ(suspendSpeakers(false), 0);
        ASSERT_EQ(f.server.play(f.music, QStringLiteral("speakers")), 0);
    }
    const std::shared_ptr<AudioRecording> recording = f.service->stopRecording();
    ASSERT_TRUE(recording);

    const std::vector<qint16> system = readPulseStem(recording, RecordingStemKind::system);
    const std::vector<qint16> microphone = readPulseStem(recording, RecordingStemKind::microphone);
    EXPECT_EQ(system.size(), microphone.size());
    const std::vector<double> systemTones = pulseWindowTones(system);
    const std::vector<double> microphoneTones = pulseWindowTones(microphone);
    // The runs of 100 ms windows holding a tone: [first, last] of each run longer than half a second.
    const auto runsOf = [](const std::vector<double>& tones, double frequency) {
        std::vector<std::pair<size_t, size_t>> runs;
        for (size_t i = 0; i < tones.size();) {
            if (std::abs(tones[i] - frequency) >= 0.1 * frequency) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end + 1 < tones.size() && std::abs(tones[end + 1] - frequency) < 0.1 * frequency)
                ++end;
            if (end - i >= 5)
                runs.emplace_back(i, end);
            i = end + 1;
        }
        return runs;
    };
    const auto speechRuns = runsOf(microphoneTones, 1000);
    const auto musicRuns = runsOf(systemTones, 440);
    ASSERT_EQ(speechRuns.size(), 2u) << "the speech on the microphone";
    ASSERT_EQ(musicRuns.size(), 2u) << "the music on the speakers";
    for (size_t round = 0; round < 2; ++round) {
        // Each stretch of music played after the speech before it had ended; nothing played while the speakers
        // were suspended, so the music starts no earlier than that speech's end.
        EXPECT_GE(musicRuns[round].first + 1, speechRuns[round].second)
            << "music " << round << " at " << musicRuns[round].first / 10.0 << " s, before the end of speech " << round
            << " at " << speechRuns[round].second / 10.0 << " s";
        EXPECT_GE(musicRuns[round].second - musicRuns[round].first, 15u) << "music " << round << " is cut";
    }
    // And the second speech came after the first music.
    EXPECT_GE(speechRuns[1].first + 1, musicRuns[0].second);
}

namespace {

// When each click a stream carried was captured, by the times its pieces came with: the capture time of each
// piece's first frame, counted on to the click's first loud sample. Fed on the stream's own thread.
class PulseClickTimes {
public:
    // Before the stream starts.
    void setRate(int rate) { m_rate = rate; }
    void take(const float* interleaved, qint64 frames, int channels, AudioCaptureTime captured)
    {
        const std::lock_guard lock(m_mutex);
        for (qint64 i = 0; i < frames; ++i) {
            const bool loud = std::abs(interleaved[i * channels]) > 0.3f;
            // A click is 2 ms long; whatever is loud within 100 ms of its start is the same click.
            if (loud && captured
                && (m_clicks.empty() || *captured + i * 1'000'000'000 / m_rate > m_clicks.back() + 100'000'000))
                m_clicks.push_back(*captured + i * 1'000'000'000 / m_rate);
        }
    }
    std::vector<qint64> clicks() const
    {
        const std::lock_guard lock(m_mutex);
        return m_clicks;
    }

private:
    mutable std::mutex m_mutex;
    int m_rate = 48000;
    std::vector<qint64> m_clicks;
};

// The index of a source of the server, by its name; none when it has none of that name.
std::optional<quint32> pulseSourceIndex(test::PulseAudioTestServer& server, const QString& name)
{
    const QString sources = server.output(
        QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    for (const QString& line : sources.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() > 1 && fields[1] == name)
            return fields[0].toUInt();
    }
    return std::nullopt;
}

} // namespace

// What the speakers play reaches their monitor as soon as the sink has mixed it, which is its latency before it is
// heard; a microphone hands over what its device captured some time before. Each stream's times are those of the
// capture itself, as the server tells: here the speakers run 100 ms ahead (for the tap's large fragments), and the
// microphone (the monitor of the sink that feeds it) some 10 ms. Each sink is played a click, and each stream must
// hold it at the moment its sink played it, as the player's own stream tells (PulseTimedClickPlayer.h): timed as
// the blocks came, each lay its sink's latency early. Again after both sinks were suspended a while (as a
// desktop's server does with an idle one), when what the server told before maps none of the frames that follow.
TEST(AudioRecordingPulseTest, EachStreamsCaptureTimesCountTheServersLatencySoAClickLandsWhenItsSinkPlayedIt)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    if (test::PulseAudioTestServer::kindFromEnvironment() == test::PulseAudioTestServer::Kind::pipeWire)
        GTEST_SKIP() << "PipeWire's pulse server reads a playback stream in whole requests (of a graph cycle): "
                        "the click's stream is never read to its end (its last 128 frames wait for more), and "
                        "drained, its timing replies disagree on when the sink played the click by more than their "
                        "round trips, so that moment cannot be measured to compare the captures with";
    test::PulseAudioTestServer server{QStringLiteral("virtmic")};
    ASSERT_TRUE(server.ready());
    const std::optional<quint32> microphoneSource = pulseSourceIndex(server, QStringLiteral("micfeed.monitor"));
    ASSERT_TRUE(microphoneSource);

    PulseAudioCaptureUnit unit{server.address(), int(test::hangGuard.count())};
    PulseClickTimes microphone;
    int microphoneChannels = 1;
    const AudioCaptureFormat format
        = unit.prepare(*microphoneSource, [&](const float* samples, qint64 frames, AudioCaptureTime captured) {
              microphone.take(samples, frames, microphoneChannels, captured);
          });
    microphone.setRate(format.sampleRate);
    microphoneChannels = format.channels;
    unit.start();

    PulseAudioSystemTap tap{server.address(), int(test::hangGuard.count())};
    PulseClickTimes speakers;
    const AudioObjectID tapID = tap.createProcessTap();
    const AudioObjectID aggregate = tap.createAggregateDevice(tapID);
    ASSERT_EQ(tap.tapFormat(tapID).sampleRate, 48000);
    // Fragments of 100 ms: the speakers' sink renders that far ahead.
    ASSERT_TRUE(tap.setBufferFrameSize(aggregate, 4800));
    tap.startIO(aggregate, [&](const AudioTapBufferList& list) {
        if (list.count < 1)
            return;
        const AudioTapBuffer& buffer = list.buffers[0];
        const int channels = int(std::max<quint32>(1, buffer.channels));
        speakers.take(static_cast<const float*>(buffer.data), qint64(buffer.byteSize / sizeof(float)) / channels,
            channels, list.captured);
    });

    const auto suspendSinks = [&](bool suspended) {
        for (const QString& sink : {QStringLiteral("speakers"), QStringLiteral("micfeed")}) {
            if (server.run(QStringLiteral("pactl"),
                    {QStringLiteral("suspend-sink"), sink, suspended ? QStringLiteral("1") : QStringLiteral("0")})
                != 0)
                return false;
        }
        return true;
    };
    test::PulseTimedClickPlayer player{server.address()};
    // What the server may take to tell a moment it measured, on two busy cores: far below either sink's latency.
    constexpr double slackMs = 2;
    for (size_t round = 0; round < 2; ++round) {
        const std::string when = round == 0 ? "as the streams run" : "after the sinks were suspended";
        if (round == 0) {
            QTest::qWait(1500);
        } else {
            ASSERT_TRUE(suspendSinks(true));
            QTest::qWait(1000);
            ASSERT_TRUE(suspendSinks(false));
        }
        std::string failure;
        const std::optional<test::PulseHeardClick> onSpeakers = player.play(QStringLiteral("speakers"), failure);
        ASSERT_TRUE(onSpeakers) << when << ": the speakers' click: " << failure;
        const std::optional<test::PulseHeardClick> onMicrophone = player.play(QStringLiteral("micfeed"), failure);
        ASSERT_TRUE(onMicrophone) << when << ": the microphone's click: " << failure;
        ASSERT_TRUE(test::waitUntil([&] {
            return speakers.clicks().size() > round && microphone.clicks().size() > round;
        })) << when;
        ASSERT_EQ(speakers.clicks().size(), round + 1) << when;
        ASSERT_EQ(microphone.clicks().size(), round + 1) << when;
        const double speakersOffMs = double(speakers.clicks()[round] - onSpeakers->at) / 1e6;
        const double microphoneOffMs = double(microphone.clicks()[round] - onMicrophone->at) / 1e6;
        // The figures, for a run that writes its results (--gtest_output).
        const std::string figures = QStringLiteral("%1 (within %2) / %3 (within %4) ms")
                                        .arg(speakersOffMs, 0, 'f', 3)
                                        .arg(double(onSpeakers->within) / 1e6, 0, 'f', 3)
                                        .arg(microphoneOffMs, 0, 'f', 3)
                                        .arg(double(onMicrophone->within) / 1e6, 0, 'f', 3)
                                        .toStdString();
        RecordProperty("round" + std::to_string(round), figures);
        EXPECT_NEAR(speakersOffMs, 0, double(onSpeakers->within) / 1e6 + slackMs)
            << when << ": the tap's click against when the speakers played it";
        EXPECT_NEAR(microphoneOffMs, 0, double(onMicrophone->within) / 1e6 + slackMs)
            << when << ": the microphone's click against when its sink played it";
    }
    tap.stopIO(aggregate);
    tap.destroyAggregateDevice(aggregate);
    tap.destroyProcessTap(tapID);
    unit.dispose();
}
