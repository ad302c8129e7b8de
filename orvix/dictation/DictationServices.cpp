/*
 * Assembles the services a dictation runs on and wires them into the orchestrator. The constructor
 * hands each service the platform objects or earlier members it needs, then fills the
 * orchestrator's service table with pointers to those members, the shell's objects and the shell's
 * callbacks. Two helpers supply closures the orchestrator can call later: one names the target
 * application, the other opens live audio frame streams. These closures hold references or raw
 * pointers, so the recorder, the application monitor and the context gatherer must outlive the
 * orchestrator.
 */
#include "dictation/DictationServices.h"

#include "ActiveApplicationMonitor.h"
#include "capture/AudioRecordingService.h"
#include "settings/Settings.h"
#include "store/ModelContainer.h"

namespace orvix {

namespace {

// The application brought to the front last, else the one in front now.
std::function<std::optional<QString>()> frontmostBundleIdentifierOf(
    ContextGathererService& contexts, ActiveApplicationMonitor& applications)
{
    // Both captures bind to the objects behind the parameters, not to the parameters themselves,
    // so the closure stays usable after this helper returns.
    return [&contexts, &applications]() -> std::optional<QString> {
        if (const auto last = contexts.lastFrontmostApplication(); last && last->bundleIdentifier)
            return last->bundleIdentifier;
        // Also reached when the remembered application has no bundle identifier; the current front
        // application is asked on each such call.
        const auto front = applications.frontmostApplication();
        return front ? front->bundleIdentifier : std::nullopt;
    };
}

// Live frames straight from the recorder, unbounded so that a slow streaming session loses none.
std::function<AudioRecordingFrameStream(AudioRecordingFrameSource)> frameStreamsOf(AudioRecordingService* recorder)
{
    // Without a recorder the result is an empty function, which a caller can test for, rather than
    // a closure over a null pointer.
    if (!recorder)
        return {};
    return [recorder](AudioRecordingFrameSource source) {
        return recorder->makeFrameStream(source, AudioRecordingFrameStream::BufferingPolicy::unbounded());
    };
}

} // namespace

// Members are built in the order the header declares them, not the order written here, so
// scheduler exists before the services that take it, and the orchestrator must stay last because
// it receives the addresses of the others. Moving shell.preview out first leaves the remaining
// Shell fields intact. The designated initialisers have to follow the declaration order of the
// orchestrator's structs, or the code does not compile.
DictationServices::DictationServices(const Platform& platform, Shell shell)
    : modeContexts(platform.settings.get().userDefaults())
    , clipboardTracking(platform.pasteboard, platform.settings, scheduler)
    , keyboardSimulator(platform.pasteboard, platform.keys, &clipboardTracking, scheduler)
    , contextGatherer(platform.accessibility, platform.applications, platform.pasteboard)
    , snippetExpander(platform.modelContainer)
    , previewDisplay(std::move(shell.preview))
    , orchestrator(DictationOrchestrator::Services{
          .audioRecordingService = shell.recorder,
          .contextService = modeContexts,
          .modelContext = platform.modelContainer.get().mainContext(),
          .crashReporter = platform.crashReporter,
          .sharedUserDefaults = platform.settings.get().userDefaults(),
          .settings = platform.settings,
          .keyboardSimulator = &keyboardSimulator,
          .contextGatherer = &contextGatherer,
          .clipboardTracking = &clipboardTracking,
          .accessibility = &platform.accessibility.get(),
          .applications = &platform.applications.get(),
          .scheduler = &scheduler,
          .userCriticalWork = shell.userCriticalWork,
          .previewDisplay = &previewDisplay,
          .snippetExpander = &snippetExpander,
          .frameStreams = frameStreamsOf(shell.recorder),
          .delivery = {.notifications = shell.notifications,
              .appState = shell.appState,
              .showPasteFallback = std::move(shell.showPasteFallback),
              .postNotification = std::move(shell.postNotification),
              .updateTranscriptionStats = std::move(shell.updateTranscriptionStats),
              .saveTranscriptionFiles = std::move(shell.saveTranscriptionFiles),
              .runCompletionCommand = std::move(shell.runCompletionCommand),
              .offerModelForLanguage = std::move(shell.offerModelForLanguage),
              .languageModelOffer = std::move(shell.languageModelOffer),
              .showLanguageModelOffer = std::move(shell.showLanguageModelOffer)},
          .frontmostApplicationProvider = frontmostBundleIdentifierOf(contextGatherer, platform.applications),
      })
{
}

} // namespace orvix
