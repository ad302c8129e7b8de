/*
 * Gives analytics events and their property keys compile-time names, so that callers share one
 * spelling. A feature namespace holds its event names directly, and a nested namespace named after
 * the event, with "Properties" added, holds the keys meant for it. That pairing is by name alone:
 * all constants have the same type, so the compiler accepts a key from the wrong event. The
 * constants are views of string literals; they own nothing, stay valid for the whole run and need
 * no start-up code. Changing a text changes the identifier that is reported, while renaming a
 * member does not.
 */
#pragma once

#include <QLatin1StringView>

// Analytics event names and their property keys, by feature area. A property
// key is its member name in snake case; event names are given one by one.

namespace orvix::AnalyticsEvents {

namespace Onboarding {
// The namespace supplies the area in C++, but the text must carry it itself: Onboarding::completed
// is "onboarding_completed" and AudioPlayback::completed is "audio_playback_completed". Without
// the prefix the two events would have the same name.
inline constexpr QLatin1StringView stepViewed{"onboarding_step_viewed"};
inline constexpr QLatin1StringView completed{"onboarding_completed"};
namespace StepViewedProperties {
// The step is a property value and not part of the event name, so a new onboarding step needs no
// new constant here.
inline constexpr QLatin1StringView stepName{"step_name"};
} // namespace StepViewedProperties
namespace CompletedProperties {
inline constexpr QLatin1StringView stepsCompleted{"steps_completed"};
// The same text is declared again in the three Authentication property sets. These are separate
// constants, so changing one leaves the other three as they were and splits the data between two
// keys.
inline constexpr QLatin1StringView userId{"user_id"};
inline constexpr QLatin1StringView deviceId{"device_id"};
} // namespace CompletedProperties
} // namespace Onboarding

namespace Authentication {
// The event texts spell out "authentication_", while the key for the method is the shorter
// "auth_method". A search for one form does not find the other.
inline constexpr QLatin1StringView configured{"authentication_configured"};
inline constexpr QLatin1StringView refreshed{"authentication_refreshed"};
inline constexpr QLatin1StringView reset{"authentication_reset"};
namespace ConfiguredProperties {
inline constexpr QLatin1StringView authMethod{"auth_method"};
inline constexpr QLatin1StringView clientSecretGenerated{"client_secret_generated"};
inline constexpr QLatin1StringView userId{"user_id"};
} // namespace ConfiguredProperties
namespace RefreshedProperties {
// The refreshed event has a success key, so its name alone does not say that the refresh worked; a
// reader of the data has to look at this value. The namespace has no separate name for a failed
// refresh.
inline constexpr QLatin1StringView success{"success"};
inline constexpr QLatin1StringView userId{"user_id"};
} // namespace RefreshedProperties
namespace ResetProperties {
inline constexpr QLatin1StringView reason{"reason"};
inline constexpr QLatin1StringView userId{"user_id"};
} // namespace ResetProperties
} // namespace Authentication

namespace Recording {
// Stopping, cancelling and failing are three different events with different keys. Word count,
// provider, model and processing time belong to the stopped event, so figures built on those keys
// leave out cancelled and failed recordings.
inline constexpr QLatin1StringView started{"recording_started"};
inline constexpr QLatin1StringView paused{"recording_paused"};
inline constexpr QLatin1StringView resumed{"recording_resumed"};
inline constexpr QLatin1StringView stopped{"recording_stopped"};
inline constexpr QLatin1StringView cancelled{"recording_cancelled"};
inline constexpr QLatin1StringView failed{"recording_failed"};
namespace StartedProperties {
inline constexpr QLatin1StringView initiatedBy{"initiated_by"};
// The mode is called "transcription_mode_name" here but "mode_name" in the TranscriptionMode
// events that create, edit, delete, select or save context for a mode. Grouping recordings
// together with those events has to map one key to the other.
inline constexpr QLatin1StringView transcriptionModeName{"transcription_mode_name"};
inline constexpr QLatin1StringView diarizationEnabled{"diarization_enabled"};
inline constexpr QLatin1StringView language{"language"};
} // namespace StartedProperties
namespace PausedProperties {
// Recording has four length keys with different texts: "duration_so_far", "pause_duration",
// "duration" and "duration_before_cancel". None of them names a unit, so callers have to agree on
// one before the values can be compared or added.
inline constexpr QLatin1StringView durationSoFar{"duration_so_far"};
} // namespace PausedProperties
namespace ResumedProperties {
inline constexpr QLatin1StringView pauseDuration{"pause_duration"};
} // namespace ResumedProperties
namespace StoppedProperties {
inline constexpr QLatin1StringView duration{"duration"};
inline constexpr QLatin1StringView fileSize{"file_size"};
inline constexpr QLatin1StringView wordCount{"word_count"};
inline constexpr QLatin1StringView provider{"provider"};
inline constexpr QLatin1StringView model{"model"};
inline constexpr QLatin1StringView processingTime{"processing_time"};
} // namespace StoppedProperties
namespace CancelledProperties {
inline constexpr QLatin1StringView durationBeforeCancel{"duration_before_cancel"};
} // namespace CancelledProperties
namespace FailedProperties {
// The message and type keys have the same texts as those in Error::OccurredProperties, so failures
// from both events can be grouped by "error_type". The stage key is declared for recording
// failures alone.
inline constexpr QLatin1StringView errorMessage{"error_message"};
inline constexpr QLatin1StringView errorType{"error_type"};
inline constexpr QLatin1StringView stage{"stage"};
} // namespace FailedProperties
} // namespace Recording

namespace TranscriptionMode {
inline constexpr QLatin1StringView created{"transcription_mode_created"};
inline constexpr QLatin1StringView edited{"transcription_mode_edited"};
inline constexpr QLatin1StringView deleted{"transcription_mode_deleted"};
inline constexpr QLatin1StringView selected{"transcription_mode_selected"};
// The last two events drop the "transcription_" prefix: their texts are "mode_context_saved" and
// "mode_changed". A filter on "transcription_mode_" therefore matches four of the six events in
// this group.
inline constexpr QLatin1StringView contextSaved{"mode_context_saved"};
inline constexpr QLatin1StringView changed{"mode_changed"};
namespace CreatedProperties {
inline constexpr QLatin1StringView modeName{"mode_name"};
// App and web targets are each described by a flag and a count under separate keys. Nothing here
// derives one from the other, so the caller has to keep them in step: a count of 0 belongs with a
// false flag.
inline constexpr QLatin1StringView hasAppTargets{"has_app_targets"};
inline constexpr QLatin1StringView appIdentifiersCount{"app_identifiers_count"};
inline constexpr QLatin1StringView hasWebTargets{"has_web_targets"};
inline constexpr QLatin1StringView webDomainsCount{"web_domains_count"};
inline constexpr QLatin1StringView toolsCount{"tools_count"};
inline constexpr QLatin1StringView diarizationEnabled{"diarization_enabled"};
inline constexpr QLatin1StringView deviceOutputEnabled{"device_output_enabled"};
inline constexpr QLatin1StringView customShortcutSet{"custom_shortcut_set"};
inline constexpr QLatin1StringView isDefault{"is_default"};
} // namespace CreatedProperties
namespace EditedProperties {
inline constexpr QLatin1StringView modeName{"mode_name"};
// An edit reports the changed fields and their new values under two keys, with no key for the old
// values. The mode_changed event differs in this, as it names both the old and the new mode.
inline constexpr QLatin1StringView fieldsChanged{"fields_changed"};
inline constexpr QLatin1StringView newValues{"new_values"};
} // namespace EditedProperties
namespace DeletedProperties {
inline constexpr QLatin1StringView modeName{"mode_name"};
inline constexpr QLatin1StringView wasUsed{"was_used"};
inline constexpr QLatin1StringView transcriptsCount{"transcripts_count"};
} // namespace DeletedProperties
namespace SelectedProperties {
inline constexpr QLatin1StringView modeName{"mode_name"};
inline constexpr QLatin1StringView isUserInitiated{"is_user_initiated"};
// The selection event uses "context_bundle_id" and "context_domain", whereas saving a context uses
// "application_bundle_id" and "browser_domain". The two sets do not join by key text, so constants
// from one cannot stand in for the other.
inline constexpr QLatin1StringView contextBundleId{"context_bundle_id"};
inline constexpr QLatin1StringView contextDomain{"context_domain"};
inline constexpr QLatin1StringView selectionMethod{"selection_method"};
} // namespace SelectedProperties
namespace ContextSavedProperties {
inline constexpr QLatin1StringView modeName{"mode_name"};
inline constexpr QLatin1StringView applicationBundleId{"application_bundle_id"};
inline constexpr QLatin1StringView browserDomain{"browser_domain"};
} // namespace ContextSavedProperties
namespace ChangedProperties {
// Old and new values go under two keys of one event, so a change can be read without looking up
// the event before it. The provider, language and shortcut change events follow the same pattern.
inline constexpr QLatin1StringView oldModeName{"old_mode_name"};
inline constexpr QLatin1StringView newModeName{"new_mode_name"};
inline constexpr QLatin1StringView isContextSpecific{"is_context_specific"};
} // namespace ChangedProperties
} // namespace TranscriptionMode

namespace Keyboard {
// These texts begin with "keyboard_", and so do those in the KeyboardShortcut namespace, such as
// "keyboard_shortcut_changed". A filter on the bare prefix picks up both groups; match the full
// event names to keep them apart.
inline constexpr QLatin1StringView opened{"keyboard_opened"};
inline constexpr QLatin1StringView textInserted{"keyboard_text_inserted"};
namespace OpenedProperties {
// The opened event reports the mode as "active_mode_name", while the text insertion event below
// uses "mode_name".
inline constexpr QLatin1StringView activeModeName{"active_mode_name"};
} // namespace OpenedProperties
namespace TextInsertedProperties {
// Length is measured in characters here but in words in the Transcript events, so the two figures
// cannot be compared directly. There is no key for the inserted text itself.
inline constexpr QLatin1StringView characterCount{"character_count"};
inline constexpr QLatin1StringView modeName{"mode_name"};
} // namespace TextInsertedProperties
} // namespace Keyboard

namespace APIKey {
inline constexpr QLatin1StringView added{"api_key_added"};
inline constexpr QLatin1StringView removed{"api_key_removed"};
// The text is plural, "api_keys_loaded", unlike the singular form in the two events above. A
// filter on "api_key_" misses it, because an "s" follows "key".
inline constexpr QLatin1StringView loaded{"api_keys_loaded"};
namespace AddedProperties {
inline constexpr QLatin1StringView provider{"provider"};
} // namespace AddedProperties
namespace RemovedProperties {
inline constexpr QLatin1StringView provider{"provider"};
} // namespace RemovedProperties
namespace LoadedProperties {
// Loading is reported as one event for a set of keys, with a count and a provider list, whereas
// adding and removing name a single provider.
inline constexpr QLatin1StringView keysLoadedCount{"keys_loaded_count"};
inline constexpr QLatin1StringView providersList{"providers_list"};
} // namespace LoadedProperties
} // namespace APIKey

namespace CustomModel {
inline constexpr QLatin1StringView added{"custom_model_added"};
inline constexpr QLatin1StringView deleted{"custom_model_deleted"};
namespace AddedProperties {
inline constexpr QLatin1StringView provider{"provider"};
// A custom model has separate id and name keys, while recording_stopped has the single key
// "model". Matching the two events needs a rule for which of the two identifiers that key holds.
inline constexpr QLatin1StringView modelId{"model_id"};
inline constexpr QLatin1StringView modelName{"model_name"};
inline constexpr QLatin1StringView modelType{"model_type"};
inline constexpr QLatin1StringView accessType{"access_type"};
} // namespace AddedProperties
namespace DeletedProperties {
// Deletion repeats three of the five keys used when a model is added. Provider and access type are
// left out, so they have to be found through the matching "model_id" of the added event.
inline constexpr QLatin1StringView modelId{"model_id"};
inline constexpr QLatin1StringView modelName{"model_name"};
inline constexpr QLatin1StringView modelType{"model_type"};
} // namespace DeletedProperties
} // namespace CustomModel

namespace Provider {
// Both events carry the same four key texts, so the event name is the sole sign of whether the
// transcription provider or the language-model provider changed. Keep the name with the values
// when storing them.
inline constexpr QLatin1StringView transcriptionChanged{"transcription_provider_changed"};
inline constexpr QLatin1StringView llmChanged{"llm_provider_changed"};
namespace TranscriptionChangedProperties {
inline constexpr QLatin1StringView oldProvider{"old_provider"};
inline constexpr QLatin1StringView newProvider{"new_provider"};
inline constexpr QLatin1StringView oldModel{"old_model"};
inline constexpr QLatin1StringView newModel{"new_model"};
} // namespace TranscriptionChangedProperties
namespace LLMChangedProperties {
inline constexpr QLatin1StringView oldProvider{"old_provider"};
inline constexpr QLatin1StringView newProvider{"new_provider"};
inline constexpr QLatin1StringView oldModel{"old_model"};
inline constexpr QLatin1StringView newModel{"new_model"};
} // namespace LLMChangedProperties
} // namespace Provider

namespace AudioDevice {
inline constexpr QLatin1StringView selected{"audio_device_selected"};
namespace SelectedProperties {
inline constexpr QLatin1StringView deviceId{"device_id"};
inline constexpr QLatin1StringView deviceName{"device_name"};
// The text "is_default" is also a key of transcription_mode_created, where it belongs to a mode
// and not to an audio device. Its meaning depends on the event it comes with.
inline constexpr QLatin1StringView isDefault{"is_default"};
} // namespace SelectedProperties
} // namespace AudioDevice

namespace Language {
// The text has a "transcription_" prefix that the C++ name does not show, so searching the data
// for "language_changed" as a whole name finds nothing.
inline constexpr QLatin1StringView changed{"transcription_language_changed"};
namespace ChangedProperties {
inline constexpr QLatin1StringView oldLanguage{"old_language"};
inline constexpr QLatin1StringView newLanguage{"new_language"};
inline constexpr QLatin1StringView isAutoDetect{"is_auto_detect"};
} // namespace ChangedProperties
} // namespace Language

namespace Preference {
// One event covers switching on and switching off; the enabled key in the matching property set
// tells the two apart. Counting these events by name gives the number of changes, not the number
// of users who have the setting on.
inline constexpr QLatin1StringView autoInsertToggled{"auto_insert_toggled"};
inline constexpr QLatin1StringView copyToClipboardToggled{"copy_to_clipboard_toggled"};
inline constexpr QLatin1StringView launchAtLoginToggled{"launch_at_login_toggled"};
// This text starts with "mini_recorder_", as the MiniRecorder events do, and has an extra
// "enabled" that its member name lacks. A prefix filter for recorder usage therefore catches this
// settings change too.
inline constexpr QLatin1StringView miniRecorderToggled{"mini_recorder_enabled_toggled"};
inline constexpr QLatin1StringView autoDeleteToggled{"auto_delete_toggled"};
// The sole text in this group with a "preference_" prefix. It also writes "builtin" as one word,
// so deriving the text from the member name would give a different event.
inline constexpr QLatin1StringView forceBuiltInMicToggled{"preference_force_builtin_mic_toggled"};
namespace AutoInsertToggledProperties {
inline constexpr QLatin1StringView enabled{"enabled"};
// Among the six toggles, auto-insert alone has a platform key; the others cannot be split by
// platform through the keys declared here.
inline constexpr QLatin1StringView platform{"platform"};
} // namespace AutoInsertToggledProperties
namespace CopyToClipboardToggledProperties {
inline constexpr QLatin1StringView enabled{"enabled"};
} // namespace CopyToClipboardToggledProperties
namespace LaunchAtLoginToggledProperties {
inline constexpr QLatin1StringView enabled{"enabled"};
} // namespace LaunchAtLoginToggledProperties
namespace MiniRecorderToggledProperties {
inline constexpr QLatin1StringView enabled{"enabled"};
} // namespace MiniRecorderToggledProperties
namespace AutoDeleteToggledProperties {
inline constexpr QLatin1StringView enabled{"enabled"};
} // namespace AutoDeleteToggledProperties
namespace ForceBuiltInMicToggledProperties {
inline constexpr QLatin1StringView enabled{"enabled"};
} // namespace ForceBuiltInMicToggledProperties
} // namespace Preference

namespace Permission {
inline constexpr QLatin1StringView requested{"permission_requested"};
inline constexpr QLatin1StringView granted{"permission_granted"};
inline constexpr QLatin1StringView denied{"permission_denied"};
inline constexpr QLatin1StringView alertShown{"permission_alert_shown"};
namespace RequestedProperties {
// The type key is shared by all four permission events, so one name per outcome is enough for
// every kind of permission. The platform key is absent from the alert event, which has a context
// key in its place.
inline constexpr QLatin1StringView permissionType{"permission_type"};
inline constexpr QLatin1StringView platform{"platform"};
} // namespace RequestedProperties
namespace GrantedProperties {
inline constexpr QLatin1StringView permissionType{"permission_type"};
inline constexpr QLatin1StringView platform{"platform"};
// Declared for the granted event alone, so waiting times cover requests that were granted and not
// those that were denied. The key names no unit.
inline constexpr QLatin1StringView timeToGrant{"time_to_grant"};
} // namespace GrantedProperties
namespace DeniedProperties {
inline constexpr QLatin1StringView permissionType{"permission_type"};
inline constexpr QLatin1StringView platform{"platform"};
} // namespace DeniedProperties
namespace AlertShownProperties {
inline constexpr QLatin1StringView permissionType{"permission_type"};
inline constexpr QLatin1StringView context{"context"};
} // namespace AlertShownProperties
} // namespace Permission

namespace TextReplacement {
// These three events have no property namespace, so they are told apart by name alone. New keys
// would go in a nested namespace such as CreatedProperties, to match the other groups.
inline constexpr QLatin1StringView created{"text_replacement_created"};
inline constexpr QLatin1StringView applied{"text_replacement_applied"};
inline constexpr QLatin1StringView toggled{"text_replacement_toggled"};
} // namespace TextReplacement

namespace Vocabulary {
// Adding a word has no property keys, while deleting one has "word". Additions can be counted
// through this header's names but not matched with later deletions.
inline constexpr QLatin1StringView wordAdded{"vocabulary_word_added"};
inline constexpr QLatin1StringView wordDeleted{"vocabulary_word_deleted"};
namespace WordDeletedProperties {
inline constexpr QLatin1StringView word{"word"};
} // namespace WordDeletedProperties
} // namespace Vocabulary

namespace KeyboardShortcut {
inline constexpr QLatin1StringView registered{"keyboard_shortcut_registered"};
inline constexpr QLatin1StringView triggered{"keyboard_shortcut_triggered"};
inline constexpr QLatin1StringView changed{"keyboard_shortcut_changed"};
namespace RegisteredProperties {
// The registered and triggered events share their first three key texts, so use of a shortcut can
// be matched with its registration. The changed event keeps the name but replaces "shortcut_keys"
// with an old and a new value.
inline constexpr QLatin1StringView shortcutName{"shortcut_name"};
inline constexpr QLatin1StringView shortcutKeys{"shortcut_keys"};
inline constexpr QLatin1StringView actionType{"action_type"};
} // namespace RegisteredProperties
namespace TriggeredProperties {
inline constexpr QLatin1StringView shortcutName{"shortcut_name"};
inline constexpr QLatin1StringView shortcutKeys{"shortcut_keys"};
inline constexpr QLatin1StringView actionType{"action_type"};
inline constexpr QLatin1StringView context{"context"};
} // namespace TriggeredProperties
namespace ChangedProperties {
inline constexpr QLatin1StringView shortcutName{"shortcut_name"};
inline constexpr QLatin1StringView oldKeys{"old_keys"};
inline constexpr QLatin1StringView newKeys{"new_keys"};
} // namespace ChangedProperties
} // namespace KeyboardShortcut

namespace Transcript {
inline constexpr QLatin1StringView viewed{"transcript_viewed"};
inline constexpr QLatin1StringView edited{"transcript_edited"};
inline constexpr QLatin1StringView deleted{"transcript_deleted"};
inline constexpr QLatin1StringView copied{"transcript_copied"};
inline constexpr QLatin1StringView exported{"transcript_exported"};
inline constexpr QLatin1StringView shared{"transcript_shared"};
namespace ViewedProperties {
// Word count is a key of five transcript events; the edited event is the exception and counts
// changes instead. The version key appears for viewing and deleting alone.
inline constexpr QLatin1StringView wordCount{"word_count"};
inline constexpr QLatin1StringView hasDiarization{"has_diarization"};
inline constexpr QLatin1StringView version{"version"};
} // namespace ViewedProperties
namespace EditedProperties {
inline constexpr QLatin1StringView changesCount{"changes_count"};
inline constexpr QLatin1StringView editType{"edit_type"};
} // namespace EditedProperties
namespace DeletedProperties {
inline constexpr QLatin1StringView wordCount{"word_count"};
// The unit is part of this key: a transcript made three days ago is reported as 3. The duration
// keys elsewhere in this header leave the unit out.
inline constexpr QLatin1StringView ageDays{"age_days"};
inline constexpr QLatin1StringView version{"version"};
} // namespace DeletedProperties
namespace CopiedProperties {
inline constexpr QLatin1StringView wordCount{"word_count"};
inline constexpr QLatin1StringView copyType{"copy_type"};
} // namespace CopiedProperties
namespace ExportedProperties {
inline constexpr QLatin1StringView exportFormat{"export_format"};
inline constexpr QLatin1StringView wordCount{"word_count"};
} // namespace ExportedProperties
namespace SharedProperties {
inline constexpr QLatin1StringView shareMethod{"share_method"};
inline constexpr QLatin1StringView wordCount{"word_count"};
} // namespace SharedProperties
} // namespace Transcript

namespace AudioPlayback {
// Playback has no resumed event, unlike Recording, so a pause followed by more listening cannot be
// seen from a name of its own. The start and completion events share "audio_duration", while a
// pause reports the position reached.
inline constexpr QLatin1StringView started{"audio_playback_started"};
inline constexpr QLatin1StringView paused{"audio_playback_paused"};
inline constexpr QLatin1StringView completed{"audio_playback_completed"};
namespace StartedProperties {
inline constexpr QLatin1StringView audioDuration{"audio_duration"};
inline constexpr QLatin1StringView hasWaveform{"has_waveform"};
} // namespace StartedProperties
namespace PausedProperties {
inline constexpr QLatin1StringView playbackPosition{"playback_position"};
} // namespace PausedProperties
namespace CompletedProperties {
inline constexpr QLatin1StringView audioDuration{"audio_duration"};
} // namespace CompletedProperties
} // namespace AudioPlayback

namespace Error {
inline constexpr QLatin1StringView occurred{"error_occurred"};
inline constexpr QLatin1StringView recovered{"error_recovered"};
// This text lacks the "error_" prefix of the two above, so a filter on that prefix leaves
// validation failures out even though they share the namespace and the "error_message" key.
inline constexpr QLatin1StringView validationFailed{"validation_failed"};
namespace OccurredProperties {
inline constexpr QLatin1StringView errorType{"error_type"};
inline constexpr QLatin1StringView errorMessage{"error_message"};
// The text "context" is also a key of the permission alert and the triggered shortcut. The key is
// free-form as far as this header goes, so read its value together with the event name.
inline constexpr QLatin1StringView context{"context"};
inline constexpr QLatin1StringView service{"service"};
inline constexpr QLatin1StringView recoverable{"recoverable"};
} // namespace OccurredProperties
namespace RecoveredProperties {
// Shares its text with the occurred event, which allows recoveries to be compared with errors by
// type. No key identifies a single error, so one recovery cannot be tied to one occurrence through
// these names.
inline constexpr QLatin1StringView errorType{"error_type"};
inline constexpr QLatin1StringView recoveryMethod{"recovery_method"};
inline constexpr QLatin1StringView timeToRecover{"time_to_recover"};
} // namespace RecoveredProperties
namespace ValidationFailedProperties {
inline constexpr QLatin1StringView validationType{"validation_type"};
inline constexpr QLatin1StringView field{"field"};
inline constexpr QLatin1StringView errorMessage{"error_message"};
} // namespace ValidationFailedProperties
} // namespace Error

namespace Context {
inline constexpr QLatin1StringView gathered{"context_gathered"};
inline constexpr QLatin1StringView browserUrlDetected{"browser_url_detected"};
namespace GatheredProperties {
inline constexpr QLatin1StringView contextType{"context_type"};
// This key and "browser_domain" have the same texts as in mode_context_saved, so gathered contexts
// and saved ones can be matched directly.
inline constexpr QLatin1StringView applicationBundleId{"application_bundle_id"};
inline constexpr QLatin1StringView browserDomain{"browser_domain"};
inline constexpr QLatin1StringView hasScreenContent{"has_screen_content"};
} // namespace GatheredProperties
namespace BrowserUrlDetectedProperties {
// The browser event uses "browser_bundle_id" and plain "domain", not the texts of the gathered
// event above. Its success key means that the event name does not by itself prove that an address
// was found.
inline constexpr QLatin1StringView browserBundleId{"browser_bundle_id"};
inline constexpr QLatin1StringView domain{"domain"};
inline constexpr QLatin1StringView success{"success"};
} // namespace BrowserUrlDetectedProperties
} // namespace Context

namespace Storage {
inline constexpr QLatin1StringView integrityVerified{"storage_integrity_verified"};
namespace IntegrityVerifiedProperties {
// Checked files, issues and recovered files are three independent figures. With 10 files checked,
// 2 issues and 1 recovery, the event reports 10, 2 and 1; nothing here subtracts one from another.
inline constexpr QLatin1StringView filesChecked{"files_checked"};
inline constexpr QLatin1StringView issuesFound{"issues_found"};
inline constexpr QLatin1StringView filesRecovered{"files_recovered"};
} // namespace IntegrityVerifiedProperties
} // namespace Storage

namespace Cleanup {
// One name serves all cleanup tasks and the type key separates them, so a new kind of task needs a
// new value and not a new event.
inline constexpr QLatin1StringView taskExecuted{"cleanup_task_executed"};
namespace TaskExecutedProperties {
inline constexpr QLatin1StringView taskType{"task_type"};
inline constexpr QLatin1StringView itemsCleaned{"items_cleaned"};
inline constexpr QLatin1StringView spaceFreed{"space_freed"};
} // namespace TaskExecutedProperties
} // namespace Cleanup

namespace UserStats {
// The two texts have different prefixes, "transcription_stats_" and "user_stats_", although they
// share a namespace. Filter on both to see the whole group.
inline constexpr QLatin1StringView updated{"transcription_stats_updated"};
inline constexpr QLatin1StringView viewed{"user_stats_viewed"};
namespace UpdatedProperties {
inline constexpr QLatin1StringView totalWordCount{"total_word_count"};
inline constexpr QLatin1StringView transcribedWpm{"transcribed_wpm"};
inline constexpr QLatin1StringView totalTranscriptionTime{"total_transcription_time"};
inline constexpr QLatin1StringView timeSaved{"time_saved"};
} // namespace UpdatedProperties
namespace ViewedProperties {
inline constexpr QLatin1StringView statsShown{"stats_shown"};
} // namespace ViewedProperties
} // namespace UserStats

namespace Notification {
inline constexpr QLatin1StringView shown{"notification_shown"};
namespace ShownProperties {
// Apart from the type key, the notification and toast events use the same key texts. A constant
// taken from the wrong set would go unnoticed for message or duration, but would report the type
// under the wrong key.
inline constexpr QLatin1StringView notificationType{"notification_type"};
inline constexpr QLatin1StringView message{"message"};
inline constexpr QLatin1StringView duration{"duration"};
} // namespace ShownProperties
} // namespace Notification

namespace Toast {
inline constexpr QLatin1StringView shown{"toast_shown"};
namespace ShownProperties {
inline constexpr QLatin1StringView toastType{"toast_type"};
inline constexpr QLatin1StringView message{"message"};
inline constexpr QLatin1StringView duration{"duration"};
} // namespace ShownProperties
} // namespace Toast

namespace MiniRecorder {
inline constexpr QLatin1StringView opened{"mini_recorder_opened"};
inline constexpr QLatin1StringView closed{"mini_recorder_closed"};
namespace OpenedProperties {
inline constexpr QLatin1StringView triggerSource{"trigger_source"};
inline constexpr QLatin1StringView position{"position"};
} // namespace OpenedProperties
namespace ClosedProperties {
// Measures the time from a recorder session's own event, under a text different from the
// "duration" of a recording, so that the two are not summed by mistake. One session can report
// several recordings.
inline constexpr QLatin1StringView sessionDuration{"session_duration"};
inline constexpr QLatin1StringView recordingsMade{"recordings_made"};
} // namespace ClosedProperties
} // namespace MiniRecorder

namespace DeepLink {
inline constexpr QLatin1StringView opened{"deep_link_opened"};
// The text names the share route and has no "deep_link_" prefix, so deep-link filters have to list
// it separately.
inline constexpr QLatin1StringView audioImported{"audio_imported_via_share"};
namespace OpenedProperties {
inline constexpr QLatin1StringView linkType{"link_type"};
inline constexpr QLatin1StringView parameters{"parameters"};
inline constexpr QLatin1StringView source{"source"};
} // namespace OpenedProperties
namespace AudioImportedProperties {
inline constexpr QLatin1StringView fileSize{"file_size"};
inline constexpr QLatin1StringView fileFormat{"file_format"};
// An import names its origin "source_app", while an opened link uses "source" and the mini
// recorder "trigger_source". The three texts are distinct keys and do not combine into one column.
inline constexpr QLatin1StringView sourceApp{"source_app"};
} // namespace AudioImportedProperties
} // namespace DeepLink
} // namespace orvix::AnalyticsEvents
