/*
 * Checks an input device's icon, equality and hash on plain values, then what the PulseAudio
 * source reports in its snapshots. The first two tests need no sound server. The last two read a
 * source by its server address: one where a test server runs with a USB and a virtual microphone,
 * one where nothing listens.
 */
#include "PulseAudioInputDeviceSource.h"
#include "PulseAudioTestServer.h"
#include "TestSupport.h"

#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::TempDir;

TEST(AudioInputDeviceTest, IconFollowsTheFirstMatchingNameRow)
{
    struct Case {
        const char* name;
        const char* icon;
    };
    // Several names match more than one keyword, so these rows pin the order of the matching:
    // "AirPods Pro" also contains "AirPods" and must get the narrower icon, and "Scarlett 2i2 USB"
    // must not fall to the "mic" that "USB Audio Device" gets.
    const Case cases[] = {
        {"AirPods Pro", "airpodspro"},
        {"Jane's AirPods", "airpods"},
        {"MacBook Pro Microphone", "laptopcomputer"}, // before "microphone"
        {"Shure MV7", "mic.fill"}, // before "shure"
        {"Shure SM7B", "mic"},
        {"RODE NT-USB", "mic.fill"}, // before "rode" and "usb"
        {"Scarlett 2i2 USB", "hifispeaker"},
        {"Logitech BRIO", "video"},
        {"USB Audio Device", "mic"},
        {"Built-in Audio Analog Stereo", "laptopcomputer"},
        {"Line In", "waveform"},
        {"", "waveform"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AudioInputDevice{.name = c.name}.iconName(), c.icon) << c.name;
}

TEST(AudioInputDeviceTest, SameUidIsTheSameDeviceOtherwiseTheSameId)
{
    const AudioInputDevice a{.id = 1, .name = "Mic", .deviceID = 1, .uid = "alsa_input.usb"};
    const AudioInputDevice movedIndex{.id = 7, .name = "Mic (renamed)", .deviceID = 7, .uid = "alsa_input.usb"};
    EXPECT_EQ(a, movedIndex);
    EXPECT_EQ(qHash(a), qHash(movedIndex));
    EXPECT_NE(a, (AudioInputDevice{.id = 1, .name = "Mic", .deviceID = 1, .uid = "other"}));
    // One side without a UID: a different identity, so equality never disagrees with the hash.
    EXPECT_NE(a, (AudioInputDevice{.id = 1, .name = "Mic", .deviceID = 1}));
    // With no UID on either side the id alone decides, and a changed name doesn't matter.
    EXPECT_EQ((AudioInputDevice{.id = 2, .name = "Mic"}), (AudioInputDevice{.id = 2, .name = "Mic (renamed)"}));
    EXPECT_NE((AudioInputDevice{.id = 2, .name = "Mic"}), (AudioInputDevice{.id = 3, .name = "Mic"}));
    // Three go in and two stay: the first two share a UID, while the third has none and stays
    // apart despite its equal id and name.
    const QSet<AudioInputDevice> devices{a, movedIndex, AudioInputDevice{.id = 1, .name = "Mic"}};
    EXPECT_EQ(devices.size(), 2);
}

TEST(PulseAudioInputDeviceSourceTest, ListsSourcesWithTheDefaultAndWithoutMonitors)
{
    if (const QString missing = test::PulseAudioTestServer::missingPrograms(); !missing.isEmpty())
        GTEST_FAIL() << qPrintable(missing);
    orvix::test::PulseAudioTestServer server("usbmic");
    ASSERT_TRUE(server.started());
    PulseAudioInputDeviceSource source(server.address());
    InputDeviceRefreshSnapshot snapshot;
    // Polled, since the sources may appear only some time after the server starts. At least two,
    // not exactly two, so that a surplus source ends the wait and fails the name check below.
    ASSERT_TRUE(orvix::test::waitUntil([&] {
        snapshot = source.readInputDevicesSnapshot();
        return snapshot.devices.size() >= 2;
    })) << "the server did not come up";

    // In the server's order, which is not the order the devices were made in on PipeWire (the remapped
    // microphone's node comes after the null source made after it).
    QStringList names;
    for (const AudioInputDevice& device : snapshot.devices) {
        names << device.name;
        EXPECT_EQ(device.id, device.deviceID);
        EXPECT_FALSE(device.uid->endsWith(".monitor")) << qPrintable(*device.uid);
    }
    names.sort();
    // An assertion that ends the test, because the lines below index both devices.
    ASSERT_EQ(names, (QStringList{"USB Microphone", "Virtual Mic"}));
    const bool usbFirst = snapshot.devices[0].uid == "usbmic";
    const AudioInputDevice& usb = snapshot.devices[usbFirst ? 0 : 1];
    const AudioInputDevice& virtualMic = snapshot.devices[usbFirst ? 1 : 0];
    EXPECT_EQ(usb.uid, "usbmic");
    EXPECT_EQ(virtualMic.uid, "virtmic");
    EXPECT_TRUE(usb.isDefault);
    EXPECT_FALSE(virtualMic.isDefault);
    EXPECT_EQ(snapshot.defaultInputDeviceID, usb.deviceID);
}

TEST(PulseAudioInputDeviceSourceTest, NoServerGivesAnEmptyListPromptly)
{
    TempDir dir;
    PulseAudioInputDeviceSource source("unix:" + dir.path() + "/nothing-here");
    // Read once without polling: the first answer must already be the empty one.
    const auto snapshot = source.readInputDevicesSnapshot();
    EXPECT_TRUE(snapshot.devices.isEmpty());
    EXPECT_FALSE(snapshot.defaultInputDeviceID);
}
