/*
 * Checks when the offer to start at login is shown and what an answer changes. The question
 * depends on the settings and passes a yes on to a LaunchAtLogin, so each test prepares both,
 * answers, and looks at the result. Completing the first run opens the question, and an answer
 * that takes effect closes it for later instances too.
 */
#include "tray/LaunchAtLoginQuestion.h"
#include "LaunchAtLogin.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Refuses each switch and stays off, which makes the failure path reachable.
class RefusingLaunchAtLogin final : public LaunchAtLogin {
public:
    bool isEnabled() const override { return false; }
    bool setEnabled(bool) override { return false; }
};

// Members are built in the order they are declared, so defaults and cloud have to stand before
// settings, which is built from them.
struct LaunchQuestionFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    FakeLaunchAtLogin launch;
};

} // namespace

TEST(LaunchAtLoginQuestionTest, ShowsAfterTheFirstRunUntilAnsweredAndOnlyYesSwitchesItOn)
{
    struct Case {
        const char* name;
        bool accept;
    };
    for (const Case c : {Case{"yes", true}, Case{"not now", false}}) {
        SCOPED_TRACE(c.name);
        LaunchQuestionFixture f;
        LaunchAtLoginQuestion question(f.settings, f.launch);
        QSignalSpy shown(&question, &LaunchAtLoginQuestion::isShownChanged);
        EXPECT_FALSE(question.isShown()) << "never during the first run";
        c.accept ? question.accept() : question.decline();
        EXPECT_EQ(f.launch.changes, 0) << "an answer before the question shows does nothing";

        f.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        EXPECT_TRUE(question.isShown());
        // Only a lower bound: a repeated signal is accepted, a missing one is not.
        EXPECT_GE(shown.count(), 1);
        c.accept ? question.accept() : question.decline();
        EXPECT_FALSE(question.isShown());
        EXPECT_EQ(f.launch.enabled, c.accept);
        // Declining must not touch the login entry at all, not even to write it as off, hence the
        // count beside the state.
        EXPECT_EQ(f.launch.changes, c.accept ? 1 : 0);

        // A later launch does not ask again, even once the user has switched it off in the settings.
        f.launch.setEnabled(false);
        LaunchAtLoginQuestion later(f.settings, f.launch);
        EXPECT_FALSE(later.isShown());
    }
}

TEST(LaunchAtLoginQuestionTest, ASwitchThatFailsSaysSoAndKeepsTheQuestion)
{
    LaunchQuestionFixture f;
    RefusingLaunchAtLogin refusing;
    f.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    LaunchAtLoginQuestion question(f.settings, refusing);
    question.accept();
    EXPECT_TRUE(question.isShown());
    EXPECT_FALSE(question.failure().isEmpty());
    // A refused switch leaves hasInitializedDefaults unset, as the question is still open.
    EXPECT_FALSE(f.settings.value(SettingsKeys::hasInitializedDefaults));
    question.decline();
    EXPECT_FALSE(question.isShown());
    EXPECT_TRUE(question.failure().isEmpty());

    // Already starting at login: nothing to ask.
    LaunchQuestionFixture on;
    on.launch.enabled = true;
    on.settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    EXPECT_FALSE(LaunchAtLoginQuestion(on.settings, on.launch).isShown());
}
