/*
 * Runs the property service against a throwaway sound server started by each test. Reads go
 * through AudioObjectProperties, which is handed the service and an object ID, so the checks cover
 * both the values returned and the AudioPropertyError thrown when a read fails. The server has to
 * be ready before its address is passed to the service.
 */
#include "PulseAudioObjectPropertyService.h"
#include "PulseAudioInputDeviceSource.h"
#include "PulseAudioTestServer.h"
#include "TestSupport.h"

#include <QStandardPaths>

#include <functional>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Turns a failed read into a comparable value: the status of the AudioPropertyError it throws, or
// 0 if it completes. Any other exception type passes through and fails the test.
qint32 pulsePropertyFailure(const std::function<void()>& read)
{
    try {
        read();
    } catch (const AudioPropertyError& error) {
        return error.status;
    }
    return 0;
}

} // namespace

TEST(PulseAudioObjectPropertyServiceTest, ReadsTheDefaultOutputNamesAndFormats)
{
    // GTEST_FAIL returns from the test, so no server is started when a program it needs is absent.
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    test::PulseAudioTestServer server("virtmic");
    ASSERT_TRUE(server.ready());
    PulseAudioObjectPropertyService service(server.address());

    const AudioObjectID output = AudioObjectProperties::readDefaultSystemOutputDevice(service);
    ASSERT_TRUE(AudioObject::isValid(output));
    const AudioObjectProperties speakers(service, output);
    EXPECT_EQ(speakers.readDeviceUID(), "speakers");
    // The test server's output plays 16-bit signed little-endian stereo at 48 kHz; PipeWire's null sinks take
    // only the rate and channels asked for and play 32-bit floats.
    const auto format = speakers.read(AudioProperty::streamFormat, AudioProperty::scopeInput,
        AudioProperty::elementMain, AudioStreamBasicDescription{});
    const bool floats = server.isPipeWire();
    EXPECT_EQ(format.formatID, AudioFormat::linearPCM);
    EXPECT_EQ(format.formatFlags,
        (floats ? AudioFormat::flagIsFloat : AudioFormat::flagIsSignedInteger) | AudioFormat::flagIsPacked);
    EXPECT_EQ(format.bitsPerChannel, floats ? 32u : 16u);
    EXPECT_EQ(format.channelsPerFrame, 2u);
    EXPECT_EQ(format.sampleRate, 48000.0);
    // Channels times bytes per sample: 2 x 4 = 8 for floats, 2 x 2 = 4 for 16-bit integers.
    // Uncompressed PCM carries one frame per packet, hence the equal packet size below.
    EXPECT_EQ(format.bytesPerFrame, floats ? 8u : 4u);
    EXPECT_EQ(format.bytesPerPacket, format.bytesPerFrame);
    // The output's monitor, what a system-audio capture would record, has the output's format.
    EXPECT_EQ(speakers.readAudioTapStreamBasicDescription(), format);

    // A microphone's device ID names its source object.
    const InputDeviceRefreshSnapshot inputs = PulseAudioInputDeviceSource(server.address()).readInputDevicesSnapshot();
    // Fatal, because the optional is dereferenced next.
    ASSERT_TRUE(inputs.defaultInputDeviceID);
    const AudioObjectProperties microphone(
        service, PulseAudioObjectPropertyService::sourceObject(*inputs.defaultInputDeviceID));
    EXPECT_EQ(microphone.readDeviceUID(), "virtmic");

    // After the default output changes, the next read names the new one.
    ASSERT_EQ(server.run("pactl", {"set-default-sink", "micfeed"}), 0);
    // The same service object answered "speakers" earlier, so a default remembered from that read
    // would fail here.
    EXPECT_EQ(
        AudioObjectProperties(service, AudioObjectProperties::readDefaultSystemOutputDevice(service)).readDeviceUID(),
        "micfeed");
}

TEST(PulseAudioObjectPropertyServiceTest, UnknownObjectsPropertiesAndServersFailWithTheirStatus)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    test::PulseAudioTestServer server("virtmic");
    ASSERT_TRUE(server.ready());
    PulseAudioObjectPropertyService service(server.address());

    EXPECT_EQ(pulsePropertyFailure([&] {
        AudioObjectProperties(service, PulseAudioObjectPropertyService::sinkObject(4000)).readDeviceUID();
    }),
        AudioObjectStatus::badObject);
    EXPECT_EQ(pulsePropertyFailure([&] { AudioObjectProperties(service, 77).readDeviceUID(); }),
        AudioObjectStatus::badObject);
    // The system object is a known one, so the failure is about the property and not the object.
    EXPECT_EQ(pulsePropertyFailure([&] { AudioObjectProperties(service, AudioObject::system).readDeviceUID(); }),
        AudioObjectStatus::unknownProperty);

    test::TempDir dir;
    // Constructed outside the try: a missing server must surface at the first read, not here. The
    // path lies in a fresh temporary folder, so nothing listens on it.
    PulseAudioObjectPropertyService absent("unix:" + dir.path() + "/nothing-here");
    try {
        AudioObjectProperties::readDefaultSystemOutputDevice(absent);
        ADD_FAILURE() << "read without a server";
    } catch (const AudioPropertyError& error) {
        // The read already fails while asking for the data's size, before any value is fetched.
        EXPECT_EQ(error.kind, AudioPropertyError::Kind::invalidPropertyDataSize);
        EXPECT_EQ(error.errorDescription(), "Error reading data size for sOut/glob/main: 1937010544");
    }
}
