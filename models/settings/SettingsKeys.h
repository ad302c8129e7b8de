/*
 * Keeps one table of settings and expands it twice: first into a typed constant per row, which
 * Settings takes to read, write and observe a value, then into an array of names and cloud flags
 * that can be walked without knowing the value types. The constants hold a function for the
 * default and not the default itself, so no default value is built until that function is called.
 * Nothing is registered or joined to cloud sync here; Settings does that on a key's first use.
 * Because both expansions come from the same rows, a key added to the table reaches both, in the
 * same order.
 */
#pragma once

#include "account/UserProfile.h"
#include "dictation/GlobalShortcut.h"
#include "meetings/MeetingTypeDefinition.h"
#include "modes/SummarizerSettings.h"
#include "providers/ModelConfig.h"
#include "settings/Settings.h"
#include "settings/SettingsValueTypes.h"
#include "transcripts/FileTranscriptionWatchedFolder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Every persistent preference and one-time flag: its key string (also its
// member name), value type, default and whether it syncs through the cloud.
// Read and write them through Settings: settings.value(SettingsKeys::playbackDuckingMode).

namespace orvix {

// A row's first word becomes both the C++ name and the stored key string, so renaming it leaves
// values saved under the old name unread. Changing a type can have a similar effect: a stored
// value that no longer converts stays in place and reads give the default, as when a stored text
// meets a bool key. A changed default shows only where nothing readable is stored. Comments
// between rows have to be the block kind, because the backslashes join the rows into one line and
// a double-slash comment would swallow all that follow. The last row ends the macro by having no
// backslash.
#define ORVIX_SETTINGS_KEYS(X, COMPUTED)                                                                         \
    /* Providers and model choice */                                                                             \
    X(hasOpenAIAPIKey, bool, true, false)                                                                        \
    X(hasOpenAICompatibleAPIKey, bool, true, false)                                                              \
    X(hasAnthropicAPIKey, bool, true, false)                                                                     \
    X(hasGoogleAPIKey, bool, true, false)                                                                        \
    X(hasDeepgramAPIKey, bool, true, false)                                                                      \
    X(hasElevenLabsAPIKey, bool, true, false)                                                                    \
    X(hasOpenRouterAPIKey, bool, true, false)                                                                    \
    X(hasGroqAPIKey, bool, true, false)                                                                          \
    X(hasCerebrasAPIKey, bool, true, false)                                                                      \
    X(selectedLLMProvider, QString, true, QStringLiteral("openai"))                                              \
    X(selectedTranscriptionProvider, QString, true, QStringLiteral("openai"))                                    \
    X(selectedLLMModel, QString, true, QString())                                                                \
    X(selectedTranscriptionModel, QString, true, QString())                                                      \
    X(useProductionAPI, bool, true, false)                                                                       \
    X(defaultLLMModelConfig, std::optional<ModelConfig>, true, std::nullopt)                                     \
    X(defaultSTTModelConfig, std::optional<ModelConfig>, true, std::nullopt)                                     \
    X(aiChatLLMModelConfig, std::optional<ModelConfig>, true, std::nullopt)                                      \
    X(customOpenAIEndpointProtocolPreferences, (QHash<QString, QString>), true, {})                              \
    X(customOpenAIKeychainModelIds, QStringList, false, {})                                                      \
    X(localEmbeddingModelId, QString, true, QStringLiteral("sentence-transformers/multi-qa-MiniLM-L6-cos-v1"))   \
    /* The on-device language model chosen (a LocalLanguageModelId raw value), per computer; empty when none */  \
    /* is: the default for the computer's memory */                                                              \
    X(localLanguageModelId, QString, false, QString())                                                           \
    /* Minutes without a recognition before the on-device models leave memory; 0 keeps them loaded */            \
    X(localModelIdleUnloadMinutes, qint64, false, 15)                                                            \
    /* Identity and profile */                                                                                   \
    X(deviceID, QString, false, QString())                                                                       \
    COMPUTED(userProfile, UserProfile, true)                                                                     \
    X(hasInitializedProfileOnDevice, bool, false, false)                                                         \
    /* Language */                                                                                               \
    X(transcriptionLanguage, std::optional<QString>, true, std::nullopt)                                         \
    X(autoDetectLanguage, bool, true, false)                                                                     \
    X(fallbackLanguage, QString, true, QStringLiteral("en"))                                                     \
    /* The languages the user speaks (codes), which detection prefers; none: the desktop's and English */        \
    X(spokenLanguages, QStringList, true, {})                                                                    \
    /* Application and one-time flags */                                                                         \
    X(userColorSchemeMacOS, QString, true, QStringLiteral("system"))                                             \
    X(userColorSchemeiOS, QString, true, QStringLiteral("system"))                                               \
    X(hideDockIconMacOS, bool, true, false)                                                                      \
    COMPUTED(hasCompletedMacOSOnboarding, bool, false)                                                           \
    X(hasCompletedIOSOnboarding, bool, false, false)                                                             \
    X(hasInitializedDefaults, bool, false, false)                                                                \
    X(hasInitializedDefaultModes, bool, true, false)                                                             \
    X(hasSeededWritingTools, bool, true, false)                                                                  \
    X(aiChatFeatureEnabled, bool, false, true)                                                                   \
    X(didEnableAIChatFeatureFlagForExistingUsers, bool, false, false)                                            \
    /* Audio and recording */                                                                                    \
    X(enableAudioFeedback, bool, true, true)                                                                     \
    X(audioFeedbackVolume, double, true, 0.5)                                                                    \
    X(preferredAudioInputDeviceID, std::optional<quint32>, true, std::nullopt)                                   \
    X(preferredAudioInputDeviceUID, std::optional<QString>, false, std::nullopt)                                 \
    X(autoBoostInputVolumeEnabled, bool, true, true)                                                             \
    X(playbackDuckingMode, PlaybackDuckingMode, true, PlaybackDuckingMode::disabled)                             \
    X(disableMicAfterDuration, double, true, 30.0)                                                               \
    X(systemAudioTapDebugCaptureEnabled, bool, false, false)                                                     \
    X(forceBuiltInMicrophone, bool, false, true)                                                                 \
    X(pauseMediaPlayback, bool, false, false)                                                                    \
    X(muteMediaDuringRecording, bool, false, false)                                                              \
    /* Dictation output and captured context */                                                                  \
    X(captureFocusedInputContext, bool, true, true)                                                              \
    X(useSelectedTextContext, bool, true, false)                                                                 \
    X(useClipboardContextMacOS, bool, true, false)                                                               \
    X(contextToModeMapping, (QHash<QString, QString>), true, {})                                                 \
    X(autoInsertTranscribedText, bool, true, true)                                                               \
    X(autoSubmitAfterInsertTranscribedText, bool, true, false)                                                   \
    X(autoTranscribeAfterRecording, bool, true, true)                                                            \
    X(useClipboardContextiOS, bool, true, false)                                                                 \
    X(copyToClipboardOnTranscriptionCompletioniOS, bool, true, true)                                             \
    X(enableKeyboardHapticFeedback, bool, true, true)                                                            \
    X(enableKeyboardSoundFeedback, bool, true, true)                                                             \
    X(enableKeyboardAutocorrect, bool, true, true)                                                               \
    /* Shortcuts */                                                                                              \
    X(toggleRecordingShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                                \
    X(holdToRecordShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                                   \
    X(cancelDictationShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                                \
    X(pasteLastTranscriptionShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                         \
    X(goToLatestTranscriptShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                           \
    X(showWritingToolsMenuShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                           \
    X(contextDebugShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                                   \
    X(showTranscriptionModeSelectorShortcut, std::optional<GlobalShortcut>, true, std::nullopt)                  \
    X(transcriptionModeShortcuts, (QHash<QString, GlobalShortcut>), true, {})                                    \
    X(writingToolShortcuts, (QHash<QString, GlobalShortcut>), true, {})                                          \
    X(hasInitializedShortcutDefaults, bool, true, false)                                                         \
    X(mouseRecordingButtonNumber, std::optional<qint64>, true, std::nullopt)                                     \
    X(hasInitializedMouseShortcutDefaults, bool, true, false)                                                    \
    /* Recorder windows */                                                                                       \
    X(miniRecorderVisibility, MiniRecorderVisibility, true, MiniRecorderVisibility::alwaysShow)                  \
    X(miniRecorderWindowPlacement, MiniRecorderWindowPlacement, true, MiniRecorderWindowPlacement::bottomCenter) \
    X(miniRecorderSavedPosition, std::optional<MiniRecorderSavedPosition>, false, std::nullopt)                  \
    X(dictationPreviewWindowPosition, std::optional<DictationPreviewWindowPosition>, false, std::nullopt)        \
    X(hideMiniRecorder, bool, true, false)                                                                       \
    /* Transcript files and storage */                                                                           \
    X(transcriptionStorageEnabled, bool, false, true)                                                            \
    X(transcriptionStorageFolderPath, std::optional<QString>, false, std::nullopt)                               \
    X(transcriptionStorageFolderBookmark, std::optional<QByteArray>, false, std::nullopt)                        \
    X(transcriptionOutputFormat, QString, false, QStringLiteral("markdown"))                                     \
    X(transcriptionSplitFiles, bool, false, false)                                                               \
    X(transcriptionGroupByMode, bool, false, true)                                                               \
    X(transcriptionAddModeTag, bool, false, true)                                                                \
    X(automaticallyDeleteData, bool, true, false)                                                                \
    X(fileTranscriptionDefaultModeId, std::optional<QString>, true, std::nullopt)                                \
    X(fileTranscriptionWatchedFolders, QList<FileTranscriptionWatchedFolder>, false, {})                         \
    /* Meetings */                                                                                               \
    X(meetingTypes, QList<MeetingTypeDefinition>, true, MeetingTypePalette::defaultMeetingTypes())               \
    X(automaticMeetingDetection, bool, true, true)                                                               \
    X(automaticMeetingDetectionIgnoredBundleIDs, QStringList, true, {})                                          \
    /* Summariser */                                                                                             \
    X(summarizerSummaryLength, SummarizerSummaryLength, true, SummarizerSummaryLength::medium)                   \
    X(summarizerWindowPosition, SummarizerWindowPosition, true, SummarizerWindowPosition::center)                \
    X(summarizerLLMModelConfig, std::optional<ModelConfig>, true, std::nullopt)                                  \
    X(summarizerSTTModelConfig, std::optional<ModelConfig>, true, std::nullopt)                                  \
    X(summarizerCustomSystemPrompt, std::optional<QString>, true, std::nullopt)

namespace settings_detail {
// Declared without a body, so that anything other than a void function type with one parameter
// stops the build instead of giving a wrong value type.
template <class T>
struct Unparen;
// Recovers the type from a function's parameter, which works with or without the extra
// parentheses. For bool the argument is void(bool), so T is bool. For a parenthesised
// QHash<QString, QString> it is void((QHash<QString, QString>)), where the outer pair merely
// groups and the inner pair is the parameter list, so T is the plain hash. Parameter types are
// adjusted by the language: an outer const is dropped and an array turns into a pointer, so such
// types would not come through unchanged.
template <class T>
struct Unparen<void(T)> {
    using type = T;
};
} // namespace settings_detail

namespace SettingsKeys {

// Types with a comma are written in parentheses in the table above.
#define ORVIX_SETTING_TYPE(Type) typename ::orvix::settings_detail::Unparen<void(Type)>::type
// The fallbackLanguage row, for example, becomes a SettingsKey<QString> holding the text
// "fallbackLanguage", a function returning "en" and a cloud flag of true; computedDefault is not
// given and stays false. The default is taken as variable arguments, so one containing a bare
// comma still arrives whole. The lambda captures nothing and therefore converts to the plain
// function pointer the key stores, which lets the key be constexpr even when its value type cannot
// be. Each call builds a new value. The type must be one that Storage can convert, but a missing
// conversion shows up only where Settings first uses the key.
#define ORVIX_DECLARE_SETTING(name, Type, cloud, ...)            \
    inline constexpr SettingsKey<ORVIX_SETTING_TYPE(Type)> name{ \
        #name, []() -> ORVIX_SETTING_TYPE(Type) { return ORVIX_SETTING_TYPE(Type)(__VA_ARGS__); }, cloud};
// The final true sets computedDefault, which keeps the default out of the registered ones. The
// onboarding and profile initialisers depend on this: they ask whether an object is stored, and a
// registered default would answer yes. The function gives Type(), so hasCompletedMacOSOnboarding
// defaults to false. For userProfile Settings calls UserProfile::create instead and this function
// goes unused, yet it must still compile, so the type needs a default constructor. The type is
// used here without unwrapping, so a COMPUTED row cannot take a parenthesised one.
#define ORVIX_DECLARE_COMPUTED_SETTING(name, Type, cloud) \
    inline constexpr SettingsKey<Type> name{#name, []() -> Type { return Type(); }, cloud, true};

// The two macros are passed by bare name and expand only when the table's rows are rescanned, each
// row calling the one it was written with. Value types must be complete at this point, since every
// default function returns its type by value; a row with a new type therefore needs that type's
// header included above.
ORVIX_SETTINGS_KEYS(ORVIX_DECLARE_SETTING, ORVIX_DECLARE_COMPUTED_SETTING)

#undef ORVIX_DECLARE_SETTING
#undef ORVIX_DECLARE_COMPUTED_SETTING

// Every key's name and cloud flag, in catalogue order.
struct KeyInfo {
    // Points at the string literal made from the row's first word, so it lives as long as the
    // program and needs no freeing. It is the same text the typed key turns into a QString, and
    // must stay within Latin-1 for that conversion.
    const char* name;
    // The same flag the typed key carries. It states what the table asks for, not whether the key
    // has already joined the sync set, which happens when Settings first uses the key.
    bool syncsWithCloud;
};
// Takes the same arguments as the declaring macro so that the rows fit both, but drops the type
// and default. A parenthesised type needs no unwrapping here, as it is never used.
#define ORVIX_SETTING_INFO(name, Type, cloud, ...) KeyInfo{#name, cloud},
// Computed rows have no default argument, hence the separate macro; the resulting entry looks like
// any other, so the array does not tell which defaults are computed.
#define ORVIX_COMPUTED_SETTING_INFO(name, Type, cloud) KeyInfo{#name, cloud},
// Each row ends in a comma, including the last, which a braced initialiser allows. The array's
// length follows from the number of rows, and an entry's index is its row's position, so inserting
// a row shifts those after it: look entries up by name and do not keep indexes. For instance
// hasOpenAIAPIKey is entry 0 and hasOpenAICompatibleAPIKey entry 1, both with a cloud flag of
// true.
inline constexpr KeyInfo all[] = {ORVIX_SETTINGS_KEYS(ORVIX_SETTING_INFO, ORVIX_COMPUTED_SETTING_INFO)};
#undef ORVIX_SETTING_INFO
#undef ORVIX_COMPUTED_SETTING_INFO

} // namespace SettingsKeys

} // namespace orvix
