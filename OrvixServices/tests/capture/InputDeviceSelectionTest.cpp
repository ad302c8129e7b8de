/*
 * Tests how a chosen audio input is remembered, restored and turned into the device ID to record
 * with, using a fake device source and settings kept in memory. A snapshot handed to the source
 * holds the listed devices and the index of the default one, and has to be set before the refresh
 * or resolve that should see it. Settings belong to the fixture and outlive a selection, so a
 * second selection built on the same fixture plays the part of a restarted program.
 */
#include "capture/InputDeviceSelection.h"
#include "TestSupport.h"
#include "capture/AudioRecorder.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The stores are declared before the settings that refer to them, since members are built in this
// order and destroyed in reverse.
struct DeviceSelectionFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    std::shared_ptr<FakeAudioInputDeviceSource> source = std::make_shared<FakeAudioInputDeviceSource>();

    void refresh(InputDeviceSelection& selection) { test::await(selection.refreshInputDevices()); }
};

// The index serves as both id and deviceID, so expectations can use one number for either. An
// empty uid stands for a device that can be matched by index alone.
AudioInputDevice listedDevice(quint32 index, QString name, std::optional<QString> uid)
{
    return {.id = index, .name = std::move(name), .deviceID = index, .uid = std::move(uid)};
}

} // namespace

TEST(InputDeviceSelectionTest, TheChoiceSurvivesARestartAndANewIndex)
{
    DeviceSelectionFixture f;
    {
        InputDeviceSelection selection(f.source, f.settings);
        f.source->setSnapshot({{listedDevice(1, "Laptop", "builtin"), listedDevice(2, "Headset", "usb-headset")}, 1});
        f.refresh(selection);
        ASSERT_EQ(selection.availableInputDevices().size(), 2);
        EXPECT_FALSE(selection.selectedInputDevice()) << "nothing chosen: the system default";
        // The choice reaches the settings here. The selection then ends with its scope, so the
        // next runs can learn of the headset from the settings alone.
        selection.selectInputDevice(selection.availableInputDevices()[1]);
    }
    {
        // A run without the headset, where another source took its old index: that one is not taken
        // for it, and the headset stays remembered.
        InputDeviceSelection selection(f.source, f.settings);
        f.source->setSnapshot({{listedDevice(1, "Laptop", "builtin"), listedDevice(2, "Webcam", "usb-webcam")}, 1});
        f.refresh(selection);
        EXPECT_FALSE(selection.selectedInputDevice());
        EXPECT_EQ(f.settings.value(SettingsKeys::preferredAudioInputDeviceUID), "usb-headset");
    }
    // The next run: the sound server gave the headset another index and name.
    InputDeviceSelection selection(f.source, f.settings);
    f.source->setSnapshot({{listedDevice(4, "Laptop", "builtin"), listedDevice(9, "USB Headset", "usb-headset")}, 4});
    // Attached before the refresh, so that it counts the signal sent when the headset is restored.
    QSignalSpy selected(&selection, &InputDeviceSelection::selectedInputDeviceChanged);
    f.refresh(selection);
    ASSERT_TRUE(selection.selectedInputDevice());
    EXPECT_EQ(selection.selectedInputDevice()->deviceID, 9u);
    EXPECT_EQ(selection.selectedInputDevice()->name, "USB Headset");
    EXPECT_EQ(selected.count(), 1);
    // Restoring by UID also renews the stored index, which was 2 when the headset was chosen.
    EXPECT_EQ(f.settings.value(SettingsKeys::preferredAudioInputDeviceID), 9u);

    // Unplugged: back to the system default, and the remembered device is let go.
    f.source->setSnapshot({{listedDevice(4, "Laptop", "builtin")}, 4});
    // The headset was selected in this run, so its loss clears both keys. In the second run it was
    // never selected, and its UID stayed.
    f.refresh(selection);
    EXPECT_FALSE(selection.selectedInputDevice());
    EXPECT_FALSE(f.settings.value(SettingsKeys::preferredAudioInputDeviceID));
    EXPECT_FALSE(f.settings.value(SettingsKeys::preferredAudioInputDeviceUID));
}

TEST(InputDeviceSelectionTest, PreferredDeviceByUidElseByIndex)
{
    DeviceSelectionFixture f;
    InputDeviceSelection selection(f.source, f.settings);
    const QList<AudioInputDevice> devices{
        listedDevice(1, "A", "a"), listedDevice(2, "B", std::nullopt), listedDevice(3, "C", "c")};
    struct Case {
        std::optional<quint32> id;
        std::optional<QString> uid;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {1, "c", "C"}, // the UID wins over the index
        {2, "gone", std::nullopt}, // the index of a device that is gone names another one now
        {2, std::nullopt, "B"},
        {std::nullopt, "gone", std::nullopt},
        {7, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both keys are written every round because the cases share one settings object. An empty
        // value must clear its key: "gone" left over from the third case would keep the fourth
        // from finding "B" by index 2.
        f.settings.setValue(SettingsKeys::preferredAudioInputDeviceID, c.id);
        f.settings.setValue(SettingsKeys::preferredAudioInputDeviceUID, c.uid);
        const auto preferred = selection.preferredInputDevice(devices);
        EXPECT_EQ(preferred ? std::optional(preferred->name) : std::nullopt, c.expected)
            << c.uid.value_or("-").toStdString();
    }
}

TEST(InputDeviceSelectionTest, ResolvesTheChosenDeviceWhileListedElseTheDefault)
{
    const AudioInputDevice laptop = listedDevice(1, "Laptop", "builtin");
    const AudioInputDevice headset = listedDevice(2, "Headset", "usb-headset");
    struct Case {
        const char* name;
        bool listReadFirst;
        std::optional<AudioInputDevice> chosen;
        std::optional<QString> rememberedUid;
        InputDeviceRefreshSnapshot server;
        std::optional<quint32> expected; // none: noInputDeviceAvailable
        // Whether a device is selected after the resolve, be it chosen or restored from the
        // settings.
        bool keepsChoice;
    };
    // In the second case device 5 is not in the server's list, so the default, 1, is resolved, yet
    // the choice stays selected.
    const Case cases[] = {
        {"chosen and listed", true, headset, std::nullopt, {{laptop, headset}, 1}, 2, true},
        {"chosen but gone from a list not yet read again", true, listedDevice(5, "Old", "old"), std::nullopt,
            {{laptop, headset}, 1}, 1, true},
        {"nothing chosen", true, std::nullopt, std::nullopt, {{laptop, headset}, 1}, 1, false},
        {"first start: the remembered device is restored", false, std::nullopt, "usb-headset", {{laptop, headset}, 1},
            2, true},
        {"first start: remembered but absent", false, std::nullopt, "gone", {{laptop}, 1}, 1, false},
        {"no device at all", false, std::nullopt, std::nullopt, {{}, std::nullopt}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceSelectionFixture f;
        InputDeviceSelection selection(f.source, f.settings);
        f.source->setSnapshot(c.server);
        if (c.listReadFirst)
            f.refresh(selection);
        // Chosen after the refresh, because a refresh drops a selected device that is no longer
        // listed, as "Old" would be.
        if (c.chosen)
            selection.selectInputDevice(c.chosen);
        if (c.rememberedUid)
            f.settings.setValue(SettingsKeys::preferredAudioInputDeviceUID, c.rememberedUid);
        const int readsBefore = f.source->reads();
        // Stays empty when the resolve throws, which is how the case without devices matches its
        // empty expectation.
        std::optional<quint32> resolved;
        try {
            resolved = test::await(selection.resolveRecordingDeviceID());
        } catch (const AudioRecordingServiceError& error) {
            EXPECT_EQ(int(error.kind()), int(AudioRecordingServiceError::Kind::noInputDeviceAvailable));
        }
        EXPECT_EQ(resolved, c.expected);
        EXPECT_EQ(selection.selectedInputDevice().has_value(), c.keepsChoice);
        // True for the first case only: headset 2 is expected and chosen, while the second case
        // expects 1 but chose 5.
        if (c.listReadFirst && c.chosen && c.expected == c.chosen->deviceID) {
            EXPECT_EQ(f.source->reads(), readsBefore) << "a listed choice asks the server nothing";
        }
    }
}
