#include "AudioRecordingService.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioDeviceMonitor.h"
#include "PulseAudioInputDeviceSource.h"
#include "transcripts/AudioRecording.h"

#include "PulseAudioTestServer.h"
#include "TestSupport.h"
#include "settings/Settings.h"
#include "settings/defaults/UserDefaults.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

using namespace orvix;

namespace {

bool writePulseTone(const QString& path, double seconds)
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
        samples[i] = 0.5f * float(std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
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

// How much of a recording carries a 440 Hz tone: loud 100 ms windows, and the frequency the median spacing of
// their zero crossings gives. A loaded machine may leave gaps in the stream; the few long spacings they make do
// not move the median.
struct PulseToneFound {
    int loudWindows = 0;
    double frequency = 0;
};

PulseToneFound findPulseTone(const std::vector<qint16>& samples)
{
    const size_t window = 1600; // 100 ms at 16 kHz
    PulseToneFound found;
    std::vector<double> spacings;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; ++i)
            sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / window) <= 0.2 * 16383 / std::numbers::sqrt2)
            continue;
        ++found.loudWindows;
        std::optional<double> previous;
        for (size_t i = start + 1; i < start + window; ++i) {
            if ((samples[i - 1] < 0) == (samples[i] < 0))
                continue;
            // Where the line between the two samples crosses zero.
            const double crossing = double(i - 1) + double(samples[i - 1]) / (double(samples[i - 1]) - samples[i]);
            if (previous)
                spacings.push_back(crossing - *previous);
            previous = crossing;
        }
    }
    if (!spacings.empty()) {
        const auto middle = spacings.begin() + std::ptrdiff_t(spacings.size() / 2);
        std::nth_element(spacings.begin(), middle, spacings.end());
        found.frequency = 16000 / (2 * *middle);
    }
    return found;
}

// At least two seconds of the 440 Hz tone in the recording.
void expectPulseToneIn(const std::shared_ptr<AudioRecording>& recording)
{
    ASSERT_TRUE(recording);
    const PulseToneFound found = findPulseTone(readPulseRecording(recording->filePath()));
    EXPECT_GE(found.loudWindows, 20) << "at least 2 s of the tone";
    if (found.loudWindows > 0) {
        EXPECT_NEAR(found.frequency, 440, 20);
    }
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

    void makeService()
    {
        service = std::make_unique<AudioRecordingService>(AudioRecordingService::Dependencies{
            .unit = unit,
            .recordingsDirectory = dir.filePath(QStringLiteral("Recordings")),
            .permissions = {.hasRecordPermission = [] { return true; },
                .requestRecordPermission = [] {},
                .hasSystemAudioPermission = [] { return false; },
                .requestSystemAudioPermission = {}},
            .inputDevices = selection,
            .deviceMonitor = monitor,
            .crashReporter = crashReports,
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
        return server.run(
            QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=micfeed"), tone});
    }
};

} // namespace

TEST(AudioRecordingPulseTest, RecordsAToneFromTheVirtualMicrophone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_FAIL() << "pulseaudio is missing: run scripts/setup";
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

TEST(AudioRecordingPulseTest, AChosenMicrophoneUnloadedMidRecordingLeavesTheRecordingOnTheDefault)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_FAIL() << "pulseaudio is missing: run scripts/setup";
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

    ASSERT_EQ(
        f.server.run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), QStringLiteral("module-null-source")}),
        0);
    // The monitor tells of the removal, the refreshed list lets the choice go, and the capture moves.
    ASSERT_TRUE(test::waitUntil([&] { return f.service->currentDeviceID() == virtualMic->deviceID; }));
    EXPECT_FALSE(f.selection.selectedInputDevice());
    EXPECT_EQ(f.service->state(), AudioRecorderState::recording);
    ASSERT_TRUE(f.unit.isStarted());

    ASSERT_EQ(f.playTone(), 0);
    // The tone played into the default microphone after the move is in the file.
    expectPulseToneIn(f.service->stopRecording());
}
