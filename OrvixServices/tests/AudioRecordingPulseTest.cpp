#include "AudioRecordingService.h"
#include "PulseAudioCaptureUnit.h"
#include "PulseAudioInputDeviceSource.h"
#include "transcripts/AudioRecording.h"

#include "PulseAudioTestServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace orvix;

namespace {

QCoro::Task<quint32> pulseRecorderDevice(quint32 device)
{
    co_return device;
}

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

} // namespace

TEST(AudioRecordingPulseTest, RecordsAToneFromTheVirtualMicrophone)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_FAIL() << "pulseaudio is missing: run scripts/setup";
    test::PulseAudioTestServer server(QStringLiteral("virtmic"));
    ASSERT_TRUE(server.ready());
    PulseAudioInputDeviceSource devices(server.address());
    std::optional<quint32> virtualMic;
    for (const AudioInputDevice& device : devices.readInputDevicesSnapshot().devices) {
        if (device.uid == QStringLiteral("virtmic"))
            virtualMic = device.deviceID;
    }
    ASSERT_TRUE(virtualMic);

    test::TempDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writePulseTone(tone, 3.0));
    PulseAudioCaptureUnit unit(server.address(), int(test::hangGuard.count()));
    const quint32 device = *virtualMic;
    AudioRecordingService service({
        .unit = unit,
        .recordingsDirectory = dir.filePath(QStringLiteral("Recordings")),
        .permissions = {.hasRecordPermission = [] { return true; },
            .requestRecordPermission = [] {},
            .hasSystemAudioPermission = [] { return false; },
            .requestSystemAudioPermission = {}},
        .resolveRecordingDeviceID = [device] { return pulseRecorderDevice(device); },
    });

    test::await(service.startRecording(false, QStringLiteral("tone.wav")));
    ASSERT_EQ(service.state(), AudioRecorderState::recording);
    // Recorded until the player has played it all; a first capture may start late, so only enough of it counts.
    ASSERT_EQ(server.run(QStringLiteral("paplay"),
                  {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=micfeed"), tone}),
        0);
    const std::shared_ptr<AudioRecording> recording = service.stopRecording();
    ASSERT_TRUE(recording);

    const std::vector<qint16> samples = readPulseRecording(recording->filePath());
    const size_t window = 1600; // 100 ms at 16 kHz
    int loudWindows = 0;
    qint64 crossings = 0;
    for (size_t start = 0; start + window <= samples.size(); start += window) {
        double sum = 0;
        int windowCrossings = 0;
        for (size_t i = start; i < start + window; ++i) {
            sum += double(samples[i]) * samples[i];
            if (i > start)
                windowCrossings += (samples[i - 1] < 0) != (samples[i] < 0);
        }
        if (std::sqrt(sum / window) > 0.2 * 16383 / std::numbers::sqrt2) {
            ++loudWindows;
            crossings += windowCrossings;
        }
    }
    EXPECT_GE(loudWindows, 20) << "at least 2 s of the tone";
    if (loudWindows > 0) {
        const double frequency = double(crossings) / 2 / (loudWindows * 0.1);
        EXPECT_NEAR(frequency, 440, 20);
    }
}
