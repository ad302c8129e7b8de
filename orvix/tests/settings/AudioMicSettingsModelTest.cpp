/*
 * Checks the microphone settings model against a real InputDeviceSelection that runs on fake
 * devices and fake settings. A choice enters through the model, reaches the selection and shows up
 * as an inputDeviceChosen signal and as a uid in the settings, and the tests read both ends. The
 * switches and the playback mode are read back from the same fake settings.
 */
#include "settings/AudioMicSettingsModel.h"

#include "FakePlatform.h"
#include "capture/InputDeviceSelection.h"
#include "settings/SettingsKeys.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

struct AudioMicFixture {
    test::FakePlatform fakes;
    // Members are built in this order: the selection needs the fakes, and the model and the spy
    // need the selection.
    InputDeviceSelection devices{fakes.inputDevices, fakes.settings};
    AudioMicSettingsModel model{fakes.settings, devices};
    QSignalSpy chosen{&devices, &InputDeviceSelection::inputDeviceChosen};

    AudioMicFixture()
    {
        // The USB device has id 2 but deviceID 7, so the key "7" in the test below shows that rows
        // are keyed by deviceID.
        devices.applyInputDeviceRefreshSnapshot(
            {.devices = {{.id = 1, .name = "Built-in", .deviceID = 1, .uid = "pa:1"},
                 {.id = 2, .name = "USB Mic", .deviceID = 7, .uid = "pa:usb"}},
                .defaultInputDeviceID = 1});
    }
};

} // namespace

TEST(AudioMicSettingsModelTest, TheListIsTheCapturesAsItStoodAndChoosingTheDeviceInUseDoesNothing)
{
    AudioMicFixture f;
    f.devices.selectInputDevice(f.devices.availableInputDevices()[1]);
    // Drops the signal from the setup selection, so the counts below start at zero.
    f.chosen.clear();
    f.model.appear();
    QStringList names;
    for (const QVariant& row : f.model.microphones())
        names << row.toMap().value("name").toString();
    EXPECT_EQ(names, (QStringList{"System Default", "Built-in", "USB Mic"}));
    EXPECT_EQ(f.model.selectedMicrophone(), "7");

    f.model.chooseMicrophone(QStringLiteral("7"));
    EXPECT_EQ(f.chosen.size(), 0) << "the device in use is not selected again";

    f.model.chooseMicrophone(QStringLiteral("1"));
    ASSERT_EQ(f.chosen.size(), 1);
    EXPECT_EQ(f.devices.selectedInputDevice()->name, "Built-in");
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::preferredAudioInputDeviceUID), "pa:1");

    f.model.chooseMicrophone(QString());
    EXPECT_FALSE(f.devices.selectedInputDevice().has_value()) << "System Default";
    // The total of 2 is Built-in plus System Default; "99" matches no row and adds nothing.
    f.model.chooseMicrophone(QStringLiteral("99"));
    EXPECT_EQ(f.chosen.size(), 2) << "an unknown key changes nothing";
}

TEST(AudioMicSettingsModelTest, SwitchesAndPlaybackWriteTheirKeys)
{
    AudioMicFixture f;
    f.model.setAutoBoost(false);
    EXPECT_FALSE(f.fakes.settings.value(SettingsKeys::autoBoostInputVolumeEnabled));
    f.model.setRecordingSounds(false);
    EXPECT_FALSE(f.fakes.settings.value(SettingsKeys::enableAudioFeedback));
    EXPECT_FALSE(f.model.recordingSounds());
    f.model.setDuckingMode(QStringLiteral("lowerVolume"));
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::playbackDuckingMode), PlaybackDuckingMode::lowerVolume);
    // An unknown mode is ignored, so the value set before it stays.
    f.model.setDuckingMode(QStringLiteral("loud"));
    EXPECT_EQ(f.model.duckingMode(), "lowerVolume");
    QStringList labels;
    for (const QVariant& row : f.model.duckingModes())
        labels << row.toMap().value("title").toString();
    EXPECT_EQ(labels, (QStringList{"Keep Playing", "Pause", "Mute", "Lower Volume"}));
}
