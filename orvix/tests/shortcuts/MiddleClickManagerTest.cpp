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
    // How far the clock has run ahead of the timers: a main thread too busy to run one that fell due.
    std::chrono::milliseconds lateBy{0};

    void create(std::optional<qint64> button)
    {
        fakes.settings.setValue(SettingsKeys::hasInitializedMouseShortcutDefaults, true);
        fakes.settings.setValue(SettingsKeys::mouseRecordingButtonNumber, button);
        manager = std::make_unique<MiddleClickManager>(fakes.settings, input, scheduler);
        manager->setDictationCommands(&dictation);
        // Time moves only as the test moves it, for the timers and a press's length alike.
        manager->setClock([this] { return scheduler.now() + lateBy; });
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

// A release that comes while the main thread is too busy to run the hold's timer is handled first: the press was a
// hold that never began, and taken for a tap it would start a recording that nothing stops.
TEST(MiddleClickManagerTest, AHoldLetGoBeforeItsDueTimerHasRunStartsNothing)
{
    // What the same hold does with its timer on time, for each state the press finds.
    struct Case {
        const char* name;
        DictationState initial;
        QStringList calls;
    };
    const Case cases[] = {
        {"from rest nothing starts", DictationState::idle, {}},
        {"a recording under way is ended, as the hold's release ends it", DictationState::recording, {"stop"}},
        {"a transcription is left alone", DictationState::transcribing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MouseShortcutFixture f;
        f.create(3);
        f.dictation.current = c.initial;
        f.input.button(3, true);
        f.lateBy = 700ms;
        f.input.button(3, false);
        f.scheduler.advance(1s);
        EXPECT_EQ(f.dictation.calls, c.calls) << "a press held 700 ms, its timer not yet run";
    }
    MouseShortcutFixture f;
    f.create(3);
    f.dictation.current = DictationState::idle;
    f.input.button(3, true);
    f.lateBy = 700ms;
    f.input.button(3, false);
    f.scheduler.advance(1s);
    EXPECT_EQ(f.dictation.calls, QStringList()) << "a press held 700 ms was taken for a tap";
    // The next tap, on time, is a tap.
    f.lateBy = 0ms;
    f.input.button(3, true);
    f.scheduler.advance(100ms);
    f.input.button(3, false);
    f.scheduler.advance(1s);
    EXPECT_EQ(f.dictation.calls, QStringList({"start"}));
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
