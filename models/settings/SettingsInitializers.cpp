/*
 * Three one-time steps over the stored settings, each of which tests a flag or a stored object
 * before it writes, so that a step already completed is not repeated.
 */
#include "settings/SettingsInitializers.h"

#include "settings/SettingsKeys.h"

#include <QCoroTimer>

namespace orvix {

void AIChatFeatureFlagMigration::enableForExistingUsersIfNeeded(Settings& settings)
{
    if (settings.value(SettingsKeys::didEnableAIChatFeatureFlagForExistingUsers))
        return;
    settings.setValue(SettingsKeys::aiChatFeatureEnabled, true);
    // Written after the switch itself: a run cut off between the two writes repeats the step
    // instead of skipping it.
    settings.setValue(SettingsKeys::didEnableAIChatFeatureFlagForExistingUsers, true);
}

void OnboardingStateInitializer::ensureMacOSOnboardingInitialized(Settings& settings)
{
    // This relies on the key having a computed default, which is never registered; a registered
    // false would count as present and end the step here.
    if (settings.hasStoredObject(SettingsKeys::hasCompletedMacOSOnboarding.key()))
        return;
    if (settings.hasStoredObject(SettingsKeys::userProfile.key()))
        settings.setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
}

QCoro::Task<> UserProfileInitializer::ensureInitialized(Settings& settings, Waits waits)
{
    if (settings.value(SettingsKeys::hasInitializedProfileOnDevice))
        co_return;
    co_await QCoro::sleepFor(waits.beforeSync);
    settings.cloudStore().synchronize();
    co_await QCoro::sleepFor(waits.afterSync);
    // The stored object itself: the setting's computed default must not count.
    if (!settings.userDefaults().persistentObject(SettingsKeys::userProfile.key()).isValid())
        settings.setValue(SettingsKeys::userProfile, UserProfile::create(settings.userDefaults()));
    settings.setValue(SettingsKeys::hasInitializedProfileOnDevice, true);
}

} // namespace orvix
