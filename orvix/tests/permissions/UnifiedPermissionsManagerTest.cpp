/*
 * Checks how the permission manager turns what the desktop layers report into flags, signals,
 * alerts and answers to its callers. The fixture's fakes hold the desktop's state, and the manager
 * reads them when it is constructed, when it is asked to check, and at the ticks of its
 * accessibility monitor. A test therefore prepares the fakes before it makes the manager, then
 * changes them and triggers a check or waits for a tick. Unlike the clock in the onboarding tests,
 * the monitor's timer here is real, so these tests wait for events.
 */
#include "permissions/UnifiedPermissionsManager.h"
#include "DesktopAccessibility.h"
#include "MicrophoneAccess.h"

#include "FakePlatform.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;
using Permission = MicrophoneAccess::RecordPermission;

namespace {

using RecordingPrompter = test::RecordingPermissionPrompter;

// The manager is made from these members, so in each test the fixture is declared before the
// manager and outlives it.
struct PermissionsFixture {
    FakeDesktopAccessibility accessibility;
    FakeMicrophoneAccess microphone;
    RecordingPrompter prompter;

    // An empty SystemAudioAccess means that there is no permission layer for system audio.
    // underTest is off unless a test asks for it, because with it on the monitor would not start.
    std::unique_ptr<UnifiedPermissionsManager> make(SystemAudioAccess systemAudio = {}, bool underTest = false)
    {
        return std::make_unique<UnifiedPermissionsManager>(
            UnifiedPermissionsManager::Dependencies{.accessibility = accessibility,
                .microphone = microphone,
                .prompter = prompter,
                .systemAudio = std::move(systemAudio),
                .runningUnderTests = underTest,
                .accessibilityPollIntervalMs = pollMs});
    }

    // Short, because the monitor runs in real time and the tests wait for several ticks.
    static constexpr int pollMs = 20;

    // Each tick of the accessibility monitor asks once whether the process is trusted.
    bool waitForMonitorTicks(int ticks)
    {
        // Counts from the queries made so far, since construction and requests may have asked
        // already. The result has to be checked, or a monitor that stands still would go
        // unnoticed.
        const int asked = accessibility.trustQueries;
        return test::waitUntil([&] { return accessibility.trustQueries >= asked + ticks; });
    }
};

} // namespace

TEST(UnifiedPermissionsManagerTest, StartsFromTheCurrentStateAndRefreshes)
{
    PermissionsFixture f;
    f.accessibility.trusted = true;
    auto manager = f.make();
    EXPECT_TRUE(manager->hasAccessibilityPermission());
    EXPECT_FALSE(manager->hasRecordPermission());
    EXPECT_TRUE(manager->hasSystemAudioRecordingPermission()) << "no permission layer counts as granted";

    QSignalSpy record(manager.get(), &UnifiedPermissionsManager::hasRecordPermissionChanged);
    QSignalSpy access(manager.get(), &UnifiedPermissionsManager::hasAccessibilityPermissionChanged);
    // Changing the fake alone tells the manager nothing. The flag follows at the check.
    f.microphone.state = Permission::granted;
    manager->checkAllPermissions();
    EXPECT_TRUE(manager->hasRecordPermission());
    EXPECT_EQ(record.count(), 1);
    EXPECT_EQ(access.count(), 1) << "observers hear of every refresh, changed or not";
}

TEST(UnifiedPermissionsManagerTest, AccessibilityMonitorReportsTheGrantOnce)
{
    PermissionsFixture f;
    auto manager = f.make();
    QSignalSpy granted(manager.get(), &UnifiedPermissionsManager::accessibilityPermissionsGranted);
    // Asked twice on purpose: the second request meets a monitor that is already running, and the
    // grant must still be announced just once.
    EXPECT_FALSE(manager->requestAccessibilityPermissions());
    EXPECT_FALSE(manager->requestAccessibilityPermissions());
    EXPECT_TRUE(manager->listeningForAccessibilityChanges());

    // Unchanged ticks report nothing; the first change to granted stops the monitor.
    ASSERT_TRUE(f.waitForMonitorTicks(3));
    // A quiet spy proves something only after ticks have really passed, which is why the wait
    // comes first.
    EXPECT_EQ(granted.count(), 0);
    f.accessibility.trusted = true;
    ASSERT_TRUE(test::waitUntil([&] { return granted.count() == 1; }));
    EXPECT_TRUE(manager->hasAccessibilityPermission());
    EXPECT_FALSE(manager->listeningForAccessibilityChanges());
    const int asked = f.accessibility.trustQueries;
    // Gives a monitor that is still running time for three more ticks, 60 ms, before the query
    // count is compared.
    test::runTimersDueWithin(std::chrono::milliseconds(3 * PermissionsFixture::pollMs));
    EXPECT_EQ(f.accessibility.trustQueries, asked) << "the stopped monitor looks no more";
    EXPECT_EQ(granted.count(), 1);

    // Already trusted: no monitor.
    EXPECT_TRUE(manager->requestAccessibilityPermissions());
    EXPECT_FALSE(manager->listeningForAccessibilityChanges());
}

TEST(UnifiedPermissionsManagerTest, AGrantSeenByAnotherCheckFirstIsNotAnnounced)
{
    PermissionsFixture f;
    auto manager = f.make();
    manager->startListeningForAccessibilityChanges();
    f.accessibility.trusted = true;
    // This check raises the flag before the monitor looks. At its next tick the monitor finds the
    // flag already set, so for it there is no change to granted: it announces nothing and goes on
    // running until it is stopped by hand.
    manager->checkAllPermissions();
    QSignalSpy granted(manager.get(), &UnifiedPermissionsManager::accessibilityPermissionsGranted);
    ASSERT_TRUE(f.waitForMonitorTicks(2)) << "the monitor sees the change";
    EXPECT_EQ(granted.count(), 0);
    EXPECT_TRUE(manager->listeningForAccessibilityChanges());
    manager->stopListeningForAccessibilityChanges();
    EXPECT_FALSE(manager->listeningForAccessibilityChanges());
}

TEST(UnifiedPermissionsManagerTest, UnderTestNobodyIsPromptedAndNoMonitorStarts)
{
    PermissionsFixture f;
    // The same untrusted desktop as above, with only the flag for running under tests added.
    auto manager = f.make({}, true);
    EXPECT_FALSE(manager->requestAccessibilityPermissions());
    EXPECT_FALSE(manager->listeningForAccessibilityChanges());
}

TEST(UnifiedPermissionsManagerTest, MicrophoneRequests)
{
    // state is what the microphone reports beforehand and answer what a request would get.
    // expected holds for both the returned value and the flag, and the last three columns count
    // what the user and the observers notice.
    struct Case {
        const char* name;
        Permission state;
        bool answer;
        bool expected;
        int requests;
        QStringList alerts;
        int denials;
    };
    // The answers in the first and last row are the opposite of the result, to show that no
    // request was made: a granted microphone needs none, and an unrecognised state is refused
    // without one. An alert comes when the microphone had been denied before, while a first
    // refusal is announced by the signal alone.
    const Case cases[] = {
        {"already granted", Permission::granted, false, true, 0, {}, 0},
        {"first time, granted", Permission::undetermined, true, true, 1, {}, 0},
        {"first time, refused", Permission::undetermined, false, false, 1, {}, 1},
        {"denied before, refused again", Permission::denied, false, false, 1, {"Microphone Access Required"}, 1},
        {"unrecognised", Permission::unknown, true, false, 0, {}, 0},
    };
    for (const Case& c : cases) {
        // Signals, requests and alerts are counted per row, so each row has its own fixture.
        PermissionsFixture f;
        f.microphone.state = c.state;
        f.microphone.answerGranted = c.answer;
        auto manager = f.make();
        QSignalSpy denied(manager.get(), &UnifiedPermissionsManager::recordPermissionsDenied);
        EXPECT_EQ(test::await(manager->requestAudioPermissions()), c.expected) << c.name;
        EXPECT_EQ(manager->hasRecordPermission(), c.expected) << c.name;
        EXPECT_EQ(f.microphone.requests, c.requests) << c.name;
        EXPECT_EQ(f.prompter.alerts, c.alerts) << c.name;
        EXPECT_EQ(denied.count(), c.denials) << c.name;
    }
}

TEST(UnifiedPermissionsManagerTest, ALateAnswerStillResumesTheCaller)
{
    PermissionsFixture f;
    f.microphone.deferAnswer = true;
    auto manager = f.make();
    auto task = manager->requestAudioPermissions();
    // The task is still waiting for the answer when its manager goes. The answer must wake it all
    // the same, and what runs after the wait cannot rely on the manager being there, or the caller
    // would hang or touch a destroyed object.
    manager.reset();
    f.microphone.answer(true);
    EXPECT_TRUE(test::await(std::move(task)));
}

TEST(UnifiedPermissionsManagerTest, SystemAudioAndSettings)
{
    PermissionsFixture f;
    int requests = 0;
    // The first entry looks without asking, and its 1 is read as not granted. The second asks and
    // passes the answer to the callback, here a refusal given at once.
    SystemAudioAccess refusing{[] { return 1; },
        [&](std::function<void(bool)> done) {
            ++requests;
            done(false);
        }};
    auto manager = f.make(refusing);
    EXPECT_FALSE(manager->hasSystemAudioRecordingPermission());
    // Stands for the user choosing to open the settings in the alert. The fixture g below leaves
    // it unset, and there no instructions follow.
    f.prompter.openSettings = true;
    EXPECT_FALSE(test::await(manager->requestSystemAudioRecordingPermissions()));
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(f.prompter.alerts, QStringList{"System Audio Recording Access Required"});
    EXPECT_EQ(f.prompter.instructions, QStringList{"System Audio Recording"}) << "Open System Settings shows how";

    // A preflight without a request entry refuses with the alert, without asking.
    PermissionsFixture g;
    // A layer that can look but has no entry to ask with. The empty function must be noticed
    // before it is called, since calling an empty std::function throws.
    auto noRequest = g.make(SystemAudioAccess{[] { return 1; }, {}});
    EXPECT_FALSE(test::await(noRequest->requestSystemAudioRecordingPermissions()));
    EXPECT_EQ(g.prompter.alerts.size(), 1);
    EXPECT_TRUE(g.prompter.instructions.isEmpty()) << "Cancel opens nothing";

    // No permission layer at all: granted without asking.
    PermissionsFixture h;
    auto none = h.make();
    EXPECT_TRUE(test::await(none->requestSystemAudioRecordingPermissions()));
    EXPECT_TRUE(h.prompter.alerts.isEmpty());
}

// The microphone counts as granted when capture works: learned quietly (no alert, no grant or refusal announced),
// one probe at a time, the flag kept meanwhile; a failing probe leaves it missing, and a later recheck finds it.
TEST(UnifiedPermissionsManagerTest, TheMicrophoneIsLearnedFromCaptureQuietlyAndRecheckedLater)
{
    PermissionsFixture f;
    // Holds the answer back, so that the probe is still open when the second call comes.
    f.microphone.deferAnswer = true;
    auto manager = f.make();
    QSignalSpy changes(manager.get(), &UnifiedPermissionsManager::hasRecordPermissionChanged);
    QSignalSpy granted(manager.get(), &UnifiedPermissionsManager::recordPermissionsGranted);
    QSignalSpy denied(manager.get(), &UnifiedPermissionsManager::recordPermissionsDenied);
    EXPECT_FALSE(manager->hasRecordPermission());

    manager->learnMicrophonePermission();
    // Finds the probe of the line above under way and starts no second one, so the request count
    // stays at 1.
    manager->recheck();
    EXPECT_EQ(f.microphone.requests, 1) << "one probe at a time";
    EXPECT_TRUE(manager->isLearningMicrophonePermission());
    f.microphone.answer(false);
    // The answer continues the waiting probe through the event loop, so the flag is looked at
    // after that has run.
    test::handlePostedEvents();
    EXPECT_FALSE(manager->hasRecordPermission());
    EXPECT_EQ(changes.count(), 0) << "still missing: nothing changed";

    manager->recheck(); // the application became active again, a microphone plugged in meanwhile
    EXPECT_EQ(f.microphone.requests, 2);
    f.microphone.answer(true);
    test::handlePostedEvents();
    EXPECT_TRUE(manager->hasRecordPermission());
    EXPECT_EQ(changes.count(), 1);
    // The change signal came once, yet neither of the signals that answer a request did: learning
    // is not a reply to anyone.
    EXPECT_EQ(granted.count() + denied.count(), 0);
    EXPECT_TRUE(f.prompter.alerts.isEmpty()) << "nobody is asked anything";

    // A capture that opened since: no probe needed.
    f.microphone.state = Permission::granted;
    // The reported state is read first, and a probe follows only when it does not already say
    // granted.
    manager->recheck();
    EXPECT_EQ(f.microphone.requests, 2);
}

TEST(UnifiedPermissionsManagerTest, ARecheckFollowsAccessibilityBothWaysAndAnnouncesOnlyChanges)
{
    PermissionsFixture f;
    f.microphone.state = Permission::granted;
    auto manager = f.make();
    // Lets what construction posted run out before the spy is attached, so that it counts the
    // rechecks alone.
    test::handlePostedEvents(3);
    QSignalSpy changes(manager.get(), &UnifiedPermissionsManager::hasAccessibilityPermissionChanged);
    manager->recheck();
    // An unchanged recheck is silent, whereas checkAllPermissions() signals even when nothing
    // changed.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(manager->hasRecordPermission());
    // Accessibility starts out off, so each of the three values differs from the one before and
    // each recheck brings one signal.
    for (const bool on : {true, false, true}) {
        f.accessibility.trusted = on;
        manager->recheck();
        EXPECT_EQ(manager->hasAccessibilityPermission(), on);
    }
    EXPECT_EQ(changes.count(), 3);
}
