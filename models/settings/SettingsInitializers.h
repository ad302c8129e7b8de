#pragma once

#include "settings/Settings.h"

#include <QCoroTask>

#include <chrono>

// Bring an installation's settings into shape once, each guarded by a flag or
// by what is already stored.

namespace orvix {

namespace AIChatFeatureFlagMigration {
// Switches the assistant chat on once for every install, including those
// whose user had turned it off before the switch existed; from then on the
// user's choice stands.
void enableForExistingUsersIfNeeded(Settings& settings);
} // namespace AIChatFeatureFlagMigration

namespace OnboardingStateInitializer {
// An install that already has a stored profile but never stored the
// onboarding flag has been through onboarding.
void ensureMacOSOnboardingInitialized(Settings& settings);
} // namespace OnboardingStateInitializer

namespace UserProfileInitializer {
struct Waits {
    // Time given to a profile made on another machine to arrive by sync,
    // before and after asking the sync store to synchronise.
    std::chrono::milliseconds beforeSync{1500};
    std::chrono::milliseconds afterSync{500};
};

// Creates the first profile of this machine unless one is stored already,
// then marks the machine as initialised. Runs on the main thread; never fails.
QCoro::Task<> ensureInitialized(Settings& settings, Waits waits = {});
} // namespace UserProfileInitializer

} // namespace orvix
