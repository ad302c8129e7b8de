#pragma once

#include <QLatin1StringView>

// Names and values shared with the companion processes: heartbeat timings,
// the cross-process notification names, the key names of the shared dictation
// state in the application group's settings, and the older key names the
// one-time migration reads.

namespace orvix {

namespace DictationConstants {

namespace Timing {
// Seconds. Each pair is how often a process refreshes its heartbeat and the
// age past which that heartbeat counts as stale.
inline constexpr double dictationHeartbeatInterval = 2.0;
inline constexpr double dictationLeaseStaleThreshold = 6.0;
inline constexpr double standbyHeartbeatInterval = 2.0;
inline constexpr double standbyHeartbeatStaleThreshold = 5.0;
} // namespace Timing

namespace Notifications {
#define ORVIX_NOTIFICATION(name, suffix) inline constexpr QLatin1StringView name{"com.brentavox.orvix." suffix};
ORVIX_NOTIFICATION(sharedStateChanged, "sharedStateChanged")
ORVIX_NOTIFICATION(stopDictation, "stopDictation")
ORVIX_NOTIFICATION(pauseDictation, "pauseDictation")
ORVIX_NOTIFICATION(resumeDictation, "resumeDictation")
ORVIX_NOTIFICATION(startDictation, "startDictation")
ORVIX_NOTIFICATION(cancelDictation, "cancelDictation")
ORVIX_NOTIFICATION(textReadyForInsertion, "textReadyForInsertion")
ORVIX_NOTIFICATION(testObservableDefaultsNotif, "testnotif")
ORVIX_NOTIFICATION(transcriptionModeChanged, "transcriptionModeChanged")
ORVIX_NOTIFICATION(requestTranscriptionModeUpdate, "requestTranscriptionModeUpdate")
ORVIX_NOTIFICATION(terminateAudioSession, "terminateAudioSession")
ORVIX_NOTIFICATION(requestTokenRefresh, "requestTokenRefresh")
#undef ORVIX_NOTIFICATION
} // namespace Notifications

// Keys of the shared dictation state: "orvix_" and the constant's name, but
// for the three spelled out.
namespace UserDefaultsKeys {
#define ORVIX_KEY(name) inline constexpr QLatin1StringView name{"orvix_" #name};
ORVIX_KEY(dictationState)
ORVIX_KEY(dictationStartDate)
ORVIX_KEY(dictationPausedAt)
ORVIX_KEY(dictationPausedDuration)
ORVIX_KEY(dictationLastUpdated)
ORVIX_KEY(sharedStateRevision)
ORVIX_KEY(dictationSessionId)
ORVIX_KEY(dictationHeartbeatAt)
ORVIX_KEY(dictationInitiationSource)
ORVIX_KEY(stateTimestamp)
ORVIX_KEY(errorMessage)
ORVIX_KEY(dictationText)
ORVIX_KEY(latestCompletedTranscriptionId)
ORVIX_KEY(latestCompletedTranscriptionText)
ORVIX_KEY(latestCompletedTranscriptionAt)
ORVIX_KEY(latestFailedTranscriptionId)
ORVIX_KEY(latestErrorMessage)
ORVIX_KEY(transcribedText)
inline constexpr QLatin1StringView transcribedTextTimestamp{"orvix_transcribedTextTimeStamp"};
ORVIX_KEY(activeTranscriptionModeId)
ORVIX_KEY(activeTranscriptionModeName)
ORVIX_KEY(activeMeetingTypeId)
ORVIX_KEY(meetingScratchNotes)
inline constexpr QLatin1StringView transcriptionModeTimestamp{"orvix_transcriptionModeLastUpdated"};
ORVIX_KEY(availableTranscriptionModes)
ORVIX_KEY(widgetSelectedModeId)
ORVIX_KEY(widgetSelectedModeName)
ORVIX_KEY(lastKeyboardActivationTime)
ORVIX_KEY(standbyActive)
ORVIX_KEY(standbyActivatedAt)
ORVIX_KEY(standbyTimeout)
ORVIX_KEY(standbyLastUpdated)
ORVIX_KEY(selectedTextContext)
ORVIX_KEY(clipboardTextContext)
ORVIX_KEY(originAppBundleId)
ORVIX_KEY(manualDictationSessionId)
ORVIX_KEY(manualDictationSelectionText)
ORVIX_KEY(manualDictationSelectionTimestamp)
ORVIX_KEY(intentRuntimeRecordingActive)
ORVIX_KEY(intentRuntimeSessionID)
ORVIX_KEY(intentRuntimeRecordingFilePath)
ORVIX_KEY(intentRuntimeLastError)
inline constexpr QLatin1StringView didMigrateLegacyDictationKeys{"orvix_didMigrateLegacyDictationKeys_v1"};
#undef ORVIX_KEY

// Every key above, in declaration order.
inline constexpr QLatin1StringView all[] = {
    dictationState,
    dictationStartDate,
    dictationPausedAt,
    dictationPausedDuration,
    dictationLastUpdated,
    sharedStateRevision,
    dictationSessionId,
    dictationHeartbeatAt,
    dictationInitiationSource,
    stateTimestamp,
    errorMessage,
    dictationText,
    latestCompletedTranscriptionId,
    latestCompletedTranscriptionText,
    latestCompletedTranscriptionAt,
    latestFailedTranscriptionId,
    latestErrorMessage,
    transcribedText,
    transcribedTextTimestamp,
    activeTranscriptionModeId,
    activeTranscriptionModeName,
    activeMeetingTypeId,
    meetingScratchNotes,
    transcriptionModeTimestamp,
    availableTranscriptionModes,
    widgetSelectedModeId,
    widgetSelectedModeName,
    lastKeyboardActivationTime,
    standbyActive,
    standbyActivatedAt,
    standbyTimeout,
    standbyLastUpdated,
    selectedTextContext,
    clipboardTextContext,
    originAppBundleId,
    manualDictationSessionId,
    manualDictationSelectionText,
    manualDictationSelectionTimestamp,
    intentRuntimeRecordingActive,
    intentRuntimeSessionID,
    intentRuntimeRecordingFilePath,
    intentRuntimeLastError,
    didMigrateLegacyDictationKeys,
};
} // namespace UserDefaultsKeys

// Where earlier versions kept part of the same state.
namespace LegacyUserDefaultsKeys {
#define ORVIX_LEGACY_KEY(name) inline constexpr QLatin1StringView name{"com.brentavox.orvix." #name};
ORVIX_LEGACY_KEY(dictationState)
ORVIX_LEGACY_KEY(stateTimestamp)
ORVIX_LEGACY_KEY(errorMessage)
ORVIX_LEGACY_KEY(dictationText)
ORVIX_LEGACY_KEY(activeTranscriptionModeId)
ORVIX_LEGACY_KEY(activeTranscriptionModeName)
ORVIX_LEGACY_KEY(transcriptionModeTimestamp)
ORVIX_LEGACY_KEY(lastKeyboardActivationTime)
#undef ORVIX_LEGACY_KEY
} // namespace LegacyUserDefaultsKeys

} // namespace DictationConstants

// The shared containers. The misspelling IDENTIFER is the constant's name.
inline constexpr QLatin1StringView APP_GROUP_IDENTIFER{"group.com.brentavox.orvix"};
inline constexpr QLatin1StringView SHARED_KEYCHAIN_IDENTIFIER{"com.brentavox.orvix.shared"};
inline constexpr QLatin1StringView ICLOUD_CONTAINER_IDENTIFIER{"iCloud.com.brentavox.orvix"};

} // namespace orvix
