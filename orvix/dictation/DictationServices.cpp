#include "dictation/DictationServices.h"

#include "ActiveApplicationMonitor.h"
#include "settings/Settings.h"
#include "store/ModelContainer.h"

namespace orvix {

namespace {

// The application brought to the front last, else the one in front now.
std::function<std::optional<QString>()> frontmostBundleIdentifierOf(
    ContextGathererService& contexts, ActiveApplicationMonitor& applications)
{
    return [&contexts, &applications]() -> std::optional<QString> {
        if (const auto last = contexts.lastFrontmostApplication(); last && last->bundleIdentifier)
            return last->bundleIdentifier;
        const auto front = applications.frontmostApplication();
        return front ? front->bundleIdentifier : std::nullopt;
    };
}

} // namespace

DictationServices::DictationServices(const Platform& platform)
    : modeContexts(platform.settings.get().userDefaults())
    , clipboardTracking(platform.pasteboard, platform.settings, scheduler)
    , keyboardSimulator(platform.pasteboard, platform.keys, platform.accessibility, &clipboardTracking, scheduler)
    , contextGatherer(platform.accessibility, platform.applications, platform.pasteboard)
    , orchestrator(DictationOrchestrator::Services{
          .contextService = modeContexts,
          .modelContext = platform.modelContainer.get().mainContext(),
          .crashReporter = platform.crashReporter,
          .sharedUserDefaults = platform.settings.get().userDefaults(),
          .keyboardSimulator = &keyboardSimulator,
          .frontmostApplicationProvider = frontmostBundleIdentifierOf(contextGatherer, platform.applications),
      })
{
}

} // namespace orvix
