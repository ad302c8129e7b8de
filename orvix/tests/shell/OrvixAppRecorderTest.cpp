/*
 * Runs OrvixApp on a FakePlatform and reads back from the fake capture unit which input device was
 * prepared. Each test fills in the fake devices and the microphone state, then builds the app,
 * checks permissions and awaits a warm-up, in that order.
 */
#include "FakePlatform.h"
#include "TestSupport.h"
#include "capture/AudioRecordingService.h"
#include "capture/InputDeviceSelection.h"
#include "permissions/UnifiedPermissionsManager.h"
#include "shell/OrvixApp.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// One number serves as both id and deviceID, and one string as both name and uid, so an
// expectation can name a device by its number alone.
AudioInputDevice appRecorderDevice(quint32 id, const char* uid)
{
    return {.id = id, .name = QString::fromUtf8(uid), .deviceID = id, .uid = QString::fromUtf8(uid)};
}

} // namespace

TEST(OrvixAppRecorderTest, TheMicrophoneChosenInTheTrayIsPreparedForTheNextRecording)
{
    test::FakePlatform fakes;
    fakes.inputDevices->setSnapshot({{appRecorderDevice(3, "laptop"), appRecorderDevice(5, "usb")}, 3});
    fakes.microphone.state = MicrophoneAccess::RecordPermission::granted;
    OrvixApp app(fakes.platform());
    app.permissions()->checkAllPermissions();
    ASSERT_TRUE(fakes.deviceMonitor.isInstalled()) << "the recorder listens for device changes";

    test::await(app.recorder().warmUpLowLatencyCapture(QStringLiteral("app-launch")));
    EXPECT_EQ(fakes.captureUnit.preparedDeviceID(), 3u) << "the system default";
    // The whole list is compared, so a second noted result would fail here as well as a missing
    // one.
    EXPECT_EQ(fakes.microphone.captureResults, QList<bool>{true}) << "opening the microphone is noted";

    // What the tray's picker does with a choice.
    test::await(app.inputDevices().refreshInputDevices());
    app.inputDevices().selectInputDevice(appRecorderDevice(5, "usb"));
    // The selection gives nothing to await, so the switch from device 3 to 5 is polled for.
    EXPECT_TRUE(test::waitUntil([&] { return fakes.captureUnit.preparedDeviceID() == 5u; }));
}

// No desktop prompt stands before the microphone: one never tried is opened to learn the answer, so a fresh
// install's first dictation does not fail; one that failed to open stays refused until asked again.
TEST(OrvixAppRecorderTest, AMicrophoneNeverTriedIsOpenedAndARefusedOneIsNot)
{
    const struct {
        MicrophoneAccess::RecordPermission state;
        bool prepared;
    } cases[] = {
        {MicrophoneAccess::RecordPermission::undetermined, true},
        {MicrophoneAccess::RecordPermission::granted, true},
        {MicrophoneAccess::RecordPermission::denied, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.state));
        // Fresh fakes for each case keep a device prepared in one from counting in the next.
        test::FakePlatform fakes;
        fakes.inputDevices->setSnapshot({{appRecorderDevice(3, "laptop")}, 3});
        fakes.microphone.state = c.state;
        OrvixApp app(fakes.platform());
        app.permissions()->checkAllPermissions();

        test::await(app.recorder().warmUpLowLatencyCapture(QStringLiteral("app-launch")));
        // One comparison covers both outcomes: for denied, any prepared ID other than 3 gives
        // false == false and passes.
        EXPECT_EQ(fakes.captureUnit.preparedDeviceID() == 3u, c.prepared);
    }
}
