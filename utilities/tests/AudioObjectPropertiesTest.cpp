#include "AudioObjectProperties.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {
const AudioObjectPropertyAddress outputAddress{AudioProperty::defaultSystemOutputDevice};
const AudioObjectPropertyAddress uidAddress{AudioProperty::deviceUID};
} // namespace

TEST(AudioObjectPropertiesTest, ReadsTypedValuesAndTextFromTheService)
{
    FakeAudioObjectPropertyService service;
    service.setValue<AudioObjectID>(AudioObject::system, outputAddress, 42);
    service.setString(42, uidAddress, QStringLiteral("alsa_output.pci-0000.analog-stereo"));
    AudioStreamBasicDescription format;
    format.sampleRate = 48000;
    format.channelsPerFrame = 2;
    service.setValue(42, {AudioProperty::tapFormat}, format);

    const AudioObjectID device = AudioObjectProperties::readDefaultSystemOutputDevice(service);
    EXPECT_EQ(device, 42u);
    AudioObjectProperties properties(service, device);
    EXPECT_EQ(properties.readDeviceUID(), QStringLiteral("alsa_output.pci-0000.analog-stereo"));
    EXPECT_EQ(properties.readAudioTapStreamBasicDescription(), format);
    // A value shorter than the caller's type leaves the rest at the initial value.
    service.setValue<quint16>(42, {AudioProperty::streamFormat, AudioProperty::scopeInput, 0}, 7);
    EXPECT_EQ(
        properties.read<quint32>(AudioProperty::streamFormat, AudioProperty::scopeInput, 0, 0xFFFF0000u), 0xFFFF0007u);
}

TEST(AudioObjectPropertiesTest, FailuresCarryTheAddressAndSignedStatus)
{
    FakeAudioObjectPropertyService service;
    service.setValue<AudioObjectID>(AudioObject::system, outputAddress, 42);
    service.failData(AudioObject::system, outputAddress, -50);
    service.failSize(7, uidAddress, 2003332927);
    try {
        AudioObjectProperties::readDefaultSystemOutputDevice(service);
        FAIL();
    } catch (const AudioPropertyError& error) {
        EXPECT_EQ(error.kind, AudioPropertyError::Kind::invalidPropertyData);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Error reading data for sOut/glob/main: -50"));
    }
    try {
        AudioObjectProperties(service, 7).readDeviceUID();
        FAIL();
    } catch (const AudioPropertyError& error) {
        EXPECT_EQ(error.kind, AudioPropertyError::Kind::invalidPropertyDataSize);
        EXPECT_EQ(error.errorDescription(), QStringLiteral("Error reading data size for uid /glob/main: 2003332927"));
    }
}

TEST(AudioObjectPropertiesTest, AddressTextAndIdentifiers)
{
    // An element whose first byte is zero renders as empty text.
    EXPECT_EQ(
        (AudioObjectPropertyAddress{AudioProperty::streamFormat, AudioProperty::scopeInput, 0x00616263}).description(),
        QStringLiteral("sfmt/inpt/"));
    EXPECT_EQ(
        (AudioObjectPropertyAddress{AudioProperty::streamFormat, AudioProperty::scopeInput, fourCharCode("ab\0d")})
            .description(),
        QStringLiteral("sfmt/inpt/ab"));
    EXPECT_TRUE(AudioObject::isUnknown(AudioObject::unknown));
    EXPECT_FALSE(AudioObject::isValid(AudioObject::unknown));
    EXPECT_TRUE(AudioObject::isValid(AudioObject::system));
}
