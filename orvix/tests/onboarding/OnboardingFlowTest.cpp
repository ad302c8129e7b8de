/*
 * Drives the onboarding flow through appearance, step moves, completion and disappearance, with
 * settings and defaults held in memory and a clock set by hand. Visibility writes go through the
 * same settings object that the fixture observes, so setting changes and pill updates land in one
 * list whose order can be compared. The visibility in force and the saved copy of the user's
 * choice are separate: appearing forces the first and keeps the second, and disappearing puts the
 * choice back. Flows built one after another over one fixture share its stores, which is how a
 * relaunch is played.
 */
#include "onboarding/OnboardingFlow.h"

#include "account/UserProfile.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// The settings, the standard defaults and a pill whose updates are written down in order, beside the settings'
// own changes of the keys the flow writes.
struct OnboardingFlowFixture {
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    InMemoryUserDefaults standardDefaults;
    QStringList events;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    // Declared last, so it is destroyed before the list and the settings that the callbacks
    // registered with it use.
    QObject observer;

    OnboardingFlowFixture()
    {
        // The bool is formatted as a number, so completion is noted as "completed=1", not
        // "completed=true".
        settings.observe(SettingsKeys::hasCompletedMacOSOnboarding, &observer,
            [this](bool completed, const auto&) { events << QStringLiteral("completed=%1").arg(completed); });
        settings.observe(
            SettingsKeys::miniRecorderVisibility, &observer, [this](MiniRecorderVisibility visibility, const auto&) {
                events << QStringLiteral("visibility=%1").arg(visibility.rawValue());
            });
    }

    // The flow's callbacks capture this fixture, so the fixture has to outlive every flow made
    // here; the tests declare it first for that reason.
    std::unique_ptr<OnboardingFlow> makeFlow()
    {
        return std::make_unique<OnboardingFlow>(OnboardingFlow::Dependencies{
            .settings = settings,
            .standardDefaults = standardDefaults,
            .miniRecorder = {
                .visibility = [this] { return settings.value(SettingsKeys::miniRecorderVisibility); },
                .setVisibility
                = [this](MiniRecorderVisibility v) { settings.setValue(SettingsKeys::miniRecorderVisibility, v); },
                .updateImmediately = [this] { events << QStringLiteral("update now"); },
                .updateBasedOnSettings = [this] { events << QStringLiteral("update soon"); },
            },
            .now = [this] { return clock; },
        });
    }
    MiniRecorderVisibility visibility() const { return settings.value(SettingsKeys::miniRecorderVisibility); }
};

} // namespace

TEST(OnboardingFlowTest, EveryAppearanceStartsAtWelcomeWhateverWasStored)
{
    // An invalid QVariant stands for a key that was never stored.
    struct Case {
        QVariant stored;
        OnboardingStep readsAs;
    };
    const Case cases[] = {
        {QVariant(), OnboardingStep::welcome},
        {QStringLiteral("demo"), OnboardingStep::demo},
        {QStringLiteral("permissions"), OnboardingStep::permissions},
        {QStringLiteral("nonsense"), OnboardingStep::welcome},
        {QStringLiteral("Demo"), OnboardingStep::welcome},
    };
    // A new fixture for each row keeps the "welcome" written by one appearance from being read by
    // the next row.
    for (const Case& c : cases) {
        OnboardingFlowFixture f;
        if (c.stored.isValid())
            f.standardDefaults.setObject(OnboardingFlow::currentStepKey.toString(), c.stored);
        // The key is stored before the flow is made, so the first check shows how the stored text
        // reads: matching is case-sensitive, and unknown text falls back to welcome. appeared()
        // then resets both the step and the stored key.
        auto flow = f.makeFlow();
        EXPECT_EQ(flow->currentStep(), c.readsAs) << c.stored.toString().toStdString();
        flow->appeared();
        EXPECT_EQ(flow->currentStep(), OnboardingStep::welcome) << c.stored.toString().toStdString();
        EXPECT_EQ(f.standardDefaults.string(OnboardingFlow::currentStepKey), QStringLiteral("welcome"));
        EXPECT_FALSE(flow->showsHeader());
    }
}

TEST(OnboardingFlowTest, NextAndBackWalkTheStepsInOrder)
{
    OnboardingFlowFixture f;
    auto flow = f.makeFlow();
    flow->appeared();
    // The spy starts after appeared(), so a signal from the reset to welcome cannot enter the
    // count.
    QSignalSpy changes(flow.get(), &OnboardingFlow::currentStepChanged);

    flow->goBack();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::welcome) << "no way back from welcome";

    flow->next();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::permissions);
    EXPECT_TRUE(flow->showsHeader());
    EXPECT_TRUE(flow->lastMoveWasForward());
    EXPECT_FALSE(flow->disableMeshAnimation());

    flow->next();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::demo);
    EXPECT_TRUE(flow->disableMeshAnimation()) << "the mesh rests while the user dictates";

    flow->goBack();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::permissions);
    EXPECT_FALSE(flow->lastMoveWasForward()) << "the permissions step is told it was entered through Back";
    EXPECT_EQ(f.standardDefaults.string(OnboardingFlow::currentStepKey), QStringLiteral("permissions"));

    flow->goBack();
    EXPECT_EQ(flow->currentStep(), OnboardingStep::welcome);
    EXPECT_FALSE(flow->showsHeader());
    // Four real moves: to permissions, to demo, back to permissions, back to welcome. The first
    // goBack(), which had nowhere to go, emitted nothing.
    EXPECT_EQ(changes.count(), 4);
    EXPECT_FALSE(f.settings.value(SettingsKeys::hasCompletedMacOSOnboarding));
}

TEST(OnboardingFlowTest, TheProgressHeaderMarksStepsBeforeAtAndAfterTheCurrentOne)
{
    OnboardingFlowFixture f;
    auto flow = f.makeFlow();
    EXPECT_EQ(OnboardingFlow::stepTitles(), (QStringList{"Welcome", "Setup", "Try Orvix"}));
    // The arguments are the step's index and the current index, so with 1 as current, index 0 is
    // completed and index 2 upcoming. The flow itself has not moved from its starting step.
    const QStringList states{flow->progressState(0, 1), flow->progressState(1, 1), flow->progressState(2, 1)};
    EXPECT_EQ(states, (QStringList{"completed", "current", "upcoming"}));
}

TEST(OnboardingFlowTest, ThePillShowsOnlyWhileRecordingDuringTheFlowAndTheUsersChoiceComesBack)
{
    OnboardingFlowFixture f;
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide));
    // Setting the user's choice above was itself observed; clearing drops that entry, so the list
    // starts with what the flow does.
    f.events.clear();
    auto flow = f.makeFlow();

    flow->appeared();
    EXPECT_EQ(f.visibility(), MiniRecorderVisibility::showWhileRecording);
    EXPECT_EQ(flow->savedVisibility(), MiniRecorderVisibility::alwaysHide) << "kept on disk before forcing";
    // The setting has to change before the pill is told to update, since an update that came first
    // would still find the old visibility.
    EXPECT_EQ(f.events, (QStringList{"visibility=showWhileRecording", "update now"}));

    flow->disappeared();
    EXPECT_EQ(f.visibility(), MiniRecorderVisibility::alwaysHide);
    EXPECT_EQ(flow->savedVisibility(), std::nullopt) << "removed once restored";
    EXPECT_EQ(f.events.last(), QStringLiteral("update soon"));

    // A second appearance keeps the user's value, not the forced one.
    flow->appeared();
    // At this call the setting already holds the forced showWhileRecording. Saving it again would
    // overwrite alwaysHide, and disappeared() would then restore the wrong value.
    flow->appeared();
    flow->disappeared();
    EXPECT_EQ(f.visibility(), MiniRecorderVisibility::alwaysHide);
}

TEST(OnboardingFlowTest, CompletionWritesTheSettingBeforeAnyVisibilityChange)
{
    OnboardingFlowFixture f;
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide));
    auto flow = f.makeFlow();
    flow->appeared();
    flow->next();
    flow->next();
    // The two moves have reached the demo step; from here the list holds completion and what
    // follows it.
    f.events.clear();

    flow->next(); // the demo step's way on
    // No visibility entry appears yet: completing leaves the forced value in place until the flow
    // disappears.
    EXPECT_EQ(f.events, (QStringList{"completed=1", "update soon"}));
    EXPECT_TRUE(f.settings.value(SettingsKeys::hasCompletedMacOSOnboarding));

    // The window shows the main view: the flow disappears and gives the user's choice back.
    flow->disappeared();
    EXPECT_EQ(f.events, (QStringList{"completed=1", "update soon", "visibility=alwaysHide", "update soon"}));
}

TEST(OnboardingFlowTest, AFlowGoneWithoutDisappearingIsMendedByTheNextOne)
{
    OnboardingFlowFixture f;
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysHide));
    {
        // Leaving the block destroys the flow without disappeared(). Destruction restores nothing,
        // so the forced value and the saved choice both stay in the shared stores.
        auto crashed = f.makeFlow();
        crashed->appeared();
        crashed->next();
    } // a quit or a crash: no disappearance
    EXPECT_EQ(f.visibility(), MiniRecorderVisibility::showWhileRecording);

    auto relaunched = f.makeFlow();
    // This appearance finds a saved choice already there and keeps it, although the setting now
    // reads showWhileRecording.
    relaunched->appeared();
    EXPECT_EQ(relaunched->currentStep(), OnboardingStep::welcome);
    EXPECT_EQ(relaunched->savedVisibility(), MiniRecorderVisibility::alwaysHide) << "not the forced value";
    relaunched->disappeared();
    EXPECT_EQ(f.visibility(), MiniRecorderVisibility::alwaysHide);
}

TEST(OnboardingFlowTest, AStartAfterCompletionGivesBackAVisibilityLeftForced)
{
    OnboardingFlowFixture f;
    f.settings.setValue(
        SettingsKeys::miniRecorderVisibility, MiniRecorderVisibility(MiniRecorderVisibility::alwaysShow));
    {
        auto crashed = f.makeFlow();
        crashed->appeared();
        // Completion is called straight from the welcome step; it does not depend on having walked
        // through the others.
        crashed->completeOnboarding();
    }
    EXPECT_EQ(f.visibility(), MiniRecorderVisibility::showWhileRecording);
    // Making the flow is enough to restore the choice here, with no appeared() or disappeared():
    // once onboarding is completed, a start cannot count on the flow being shown again to do it.
    auto next = f.makeFlow();
    EXPECT_EQ(f.visibility(), MiniRecorderVisibility::alwaysShow);
    EXPECT_EQ(next->savedVisibility(), std::nullopt);
}

TEST(OnboardingFlowTest, EachAppearanceBeforeCompletionStampsTheFirstSeenDate)
{
    OnboardingFlowFixture f;
    auto flow = f.makeFlow();
    flow->appeared();
    EXPECT_EQ(f.settings.value(SettingsKeys::userProfile).firstSeen, f.clock);

    // Moving the clock a day makes the second stamp differ from the first, so the check proves
    // that the date is overwritten and not just kept.
    f.clock = f.clock.addDays(1);
    flow->appeared();
    EXPECT_EQ(f.settings.value(SettingsKeys::userProfile).firstSeen, f.clock);

    // Keeps the last date stamped before completion, because the clock moves on once more before
    // the final appearance.
    const QDateTime stamped = f.clock;
    flow->completeOnboarding();
    f.clock = f.clock.addDays(1);
    flow->appeared();
    EXPECT_EQ(f.settings.value(SettingsKeys::userProfile).firstSeen, stamped) << "left alone after completion";
}
