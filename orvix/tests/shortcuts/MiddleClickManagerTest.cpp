#include "shortcuts/MiddleClickManager.h"

#include "FakePlatform.h"
#include "GlobalInputEvents.h"
#include "RecordingDictationCommands.h"
#include "dictation/DelayScheduler.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;

namespace {

struct MouseShortcutFixture {
    test::FakePlatform fakes;
    FakeGlobalInputEvents input;
    ManualDelayScheduler scheduler;
    test::RecordingDictationCommands dictation;
    std::unique_ptr<MiddleClickManager> manager;

    void create(std::optional<qint64> button)
    {
        fakes.settings.setValue(SettingsKeys::hasInitializedMouseShortcutDefaults, true);
        fakes.settings.setValue(SettingsKeys::mouseRecordingButtonNumber, button);
        manager = std::make_unique<MiddleClickManager>(fakes.settings, input, scheduler);
        manager->setDictationCommands(&dictation);
    }
};

} // namespace

TEST(MiddleClickManagerTest, TapTogglesAndHoldRecordsUntilRelease)
{
    struct Case {
        const char* name;
        DictationState initial;
        int button;
        std::chrono::milliseconds held;
        QStringList calls;
    };
    const Case cases[] = {
        {"a tap while idle starts", DictationState::idle, 3, 100ms, {"start"}},
        {"a tap while recording stops", DictationState::recording, 3, 100ms, {"stop"}},
        {"a tap while error starts", DictationState::error, 3, 100ms, {"start"}},
        {"a tap while paused does nothing", DictationState::paused, 3, 100ms, {}},
        {"a hold records until the release", DictationState::idle, 3, 500ms, {"start", "stop"}},
        {"a hold while transcribing neither starts nor toggles", DictationState::transcribing, 3, 600ms, {}},
        {"another button is ignored", DictationState::idle, 2, 100ms, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MouseShortcutFixture f;
        f.create(3);
        f.dictation.current = c.initial;
        f.input.button(c.button, true);
        f.scheduler.advance(c.held);
        f.input.button(c.button, false);
        f.scheduler.advance(1s);
        EXPECT_EQ(f.dictation.calls, c.calls);
    }
}

TEST(MiddleClickManagerTest, ButtonSettingAndNames)
{
    // A first run sets no button: the middle button pastes on this desktop.
    {
        MouseShortcutFixture f;
        f.manager = std::make_unique<MiddleClickManager>(f.fakes.settings, f.input, f.scheduler);
        EXPECT_EQ(f.manager->mouseButtonNumber(), std::nullopt);
        EXPECT_FALSE(f.manager->isMonitoring());
        EXPECT_TRUE(f.fakes.settings.value(SettingsKeys::hasInitializedMouseShortcutDefaults));
    }
    // The left or right button stored is cleared, in the setting too.
    for (qint64 stored : {0, 1}) {
        MouseShortcutFixture f;
        f.create(stored);
        EXPECT_EQ(f.manager->mouseButtonNumber(), std::nullopt);
        EXPECT_EQ(f.fakes.settings.value(SettingsKeys::mouseRecordingButtonNumber), std::nullopt);
    }
    // A change of the setting applies at once; a capture in the settings drops a pending hold.
    MouseShortcutFixture f;
    f.create(std::nullopt);
    f.fakes.settings.setValue(SettingsKeys::mouseRecordingButtonNumber, std::optional<qint64>(4));
    EXPECT_EQ(f.manager->mouseButtonNumber(), 4);
    EXPECT_TRUE(f.manager->isMonitoring());
    f.input.button(4, true);
    f.manager->setRecordingActive(true);
    f.scheduler.advance(1s);
    f.input.button(4, false);
    EXPECT_TRUE(f.dictation.calls.isEmpty());

    EXPECT_EQ(MiddleClickManager::displayName(2), "Scroll Wheel Click");
    EXPECT_EQ(MiddleClickManager::displayName(3), "Mouse Button 4");
}
