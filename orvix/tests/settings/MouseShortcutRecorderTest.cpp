/*
 * Feeds button events to a recorder and to the application's own trigger from one fake input
 * source, and checks which of the two reacts. The fixture ties them through one recording object,
 * so starting the recorder makes the manager report an active recording, and taking a button,
 * disabling the recorder or destroying it ends that state. The last test leaves the recorder out
 * and follows the button number from the page model through the stored key to the manager.
 */
#include "settings/MouseShortcutRecorder.h"

#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "KeyboardGrab.h"
#include "RecordingDictationCommands.h"
#include "dictation/DelayScheduler.h"
#include "notifications/ToastManager.h"
#include "settings/SettingsKeys.h"
#include "settings/ShortcutsSettingsModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The recorder over fake session buttons, with the application's mouse-button trigger on the middle button.
struct MouseRecorderFixture {
    test::FakePlatform fakes;
    FakeGlobalInputEvents input;
    FakeKeyboardGrabber grabber;
    ToastManager toasts;
    ManualDelayScheduler scheduler;
    test::RecordingDictationCommands dictation;
    std::unique_ptr<MiddleClickManager> manager;
    // Members are destroyed in reverse order, so the recorder goes before the recording it points
    // to, and the manager and the fakes outlast both.
    ShortcutRecording recording{{.input = input, .grabber = grabber, .toasts = toasts}};
    MouseShortcutRecorder recorder;
    QList<int> recorded;

    MouseRecorderFixture()
    {
        // Stored before the manager is built over the same settings, so the trigger's button is
        // there whenever the manager reads it.
        fakes.settings.setValue(SettingsKeys::mouseRecordingButtonNumber, std::optional<qint64>(2));
        manager = std::make_unique<MiddleClickManager>(fakes.settings, input, scheduler);
        manager->setDictationCommands(&dictation);
        recording.setMouseShortcutManager(manager.get());
        recorder.setRecording(&recording);
        QObject::connect(
            &recorder, &MouseShortcutRecorder::recorded, &recorder, [this](int number) { recorded.append(number); });
    }
    void click(int number)
    {
        input.button(number, true);
        input.button(number, false);
    }
};

} // namespace

TEST(MouseShortcutRecorderTest, TheNextExtraButtonIsRecordedWhileTheTriggerStaysQuiet)
{
    const struct {
        int button;
        QString label;
    } cases[] = {{2, "Scroll Wheel Click"}, {3, "Mouse Button 4"}, {6, "Mouse Button 7"}};
    for (const auto& c : cases) {
        // A new fixture for each case, so the count of one at the end covers this button's clicks
        // alone.
        MouseRecorderFixture f;
        f.recorder.setIsRecording(true);
        EXPECT_TRUE(f.manager->isRecordingActive());
        EXPECT_EQ(f.recorder.labelText(), "Click a mouse button");
        f.click(c.button);
        EXPECT_EQ(f.recorded, QList<int>{c.button});
        EXPECT_FALSE(f.recorder.isRecording());
        EXPECT_FALSE(f.manager->isRecordingActive());
        EXPECT_TRUE(f.dictation.calls.isEmpty()) << "the middle button's own trigger did not fire";
        // The label follows the value handed to the recorder, not the click. Numbers count from
        // zero and labels from one, so 3 reads "Mouse Button 4"; 2 has a name of its own.
        f.recorder.setButtonNumberValue(c.button);
        EXPECT_EQ(f.recorder.labelText(), c.label);
        // Later clicks reach no recorder.
        f.click(c.button);
        EXPECT_EQ(f.recorded.size(), 1);
    }
}

TEST(MouseShortcutRecorderTest, LeftAndRightAreNeverTakenAndDisablingOrDestroyingEndsRecording)
{
    MouseRecorderFixture f;
    f.recorder.setIsRecording(true);
    // Refused buttons leave the recording running, so the user can still click another one.
    f.recorder.handleMouseButton(0);
    f.recorder.handleMouseButton(1);
    EXPECT_TRUE(f.recorded.isEmpty());
    EXPECT_TRUE(f.recorder.isRecording());

    f.recorder.setIsEnabled(false);
    EXPECT_FALSE(f.recorder.isRecording());
    EXPECT_FALSE(f.manager->isRecordingActive());
    f.recorder.setIsRecording(true);
    EXPECT_FALSE(f.recorder.isRecording()) << "a disabled recorder does not start";

    f.recorder.setIsEnabled(true);
    {
        // Destroyed at the closing brace while still recording, with no call to stop it.
        MouseShortcutRecorder second;
        second.setRecording(&f.recording);
        second.setIsRecording(true);
        EXPECT_TRUE(f.manager->isRecordingActive());
    }
    EXPECT_FALSE(f.manager->isRecordingActive());
}

TEST(MouseShortcutRecorderTest, ThePageStoresTheRecordedButtonAndClearsIt)
{
    MouseRecorderFixture f;
    ShortcutsSettingsModel page(f.fakes.settings);
    QSignalSpy changes(&page, &ShortcutsSettingsModel::mouseButtonNumberChanged);
    page.setMouseButtonNumber(3);
    EXPECT_EQ(f.fakes.settings.value(SettingsKeys::mouseRecordingButtonNumber), std::optional<qint64>(3));
    EXPECT_EQ(page.mouseButtonNumber(), QVariant(3));
    EXPECT_EQ(f.manager->mouseButtonNumber(), 3) << "the trigger follows the key";
    // A null variant empties the stored optional instead of storing a zero, which is the left
    // button's number.
    page.setMouseButtonNumber(QVariant::fromValue(nullptr));
    EXPECT_FALSE(f.fakes.settings.value(SettingsKeys::mouseRecordingButtonNumber).has_value());
    EXPECT_TRUE(page.mouseButtonNumber().isNull());
    EXPECT_EQ(changes.size(), 2);
}
