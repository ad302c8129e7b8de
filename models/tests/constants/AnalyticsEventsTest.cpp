/*
 * Compares a selection of analytics event and property names with the exact strings they must
 * send. The expected texts are written out by hand, so renaming a constant's value shows up here.
 */
#include "constants/AnalyticsEvents.h"

#include <gtest/gtest.h>

using namespace orvix;
namespace A = orvix::AnalyticsEvents;

TEST(AnalyticsEvents, NamesThatFollowNoRule)
{
    struct Case {
        QLatin1StringView constant;
        const char* value;
    };
    // Several values cannot be worked out from the constant's group and name: UserStats::updated
    // is "transcription_stats_updated", TranscriptionMode::changed is just "mode_changed", and
    // APIKey::loaded uses the plural "api_keys_loaded". Others, such as "recording_started", do
    // follow their names.
    const Case cases[] = {
        {A::Preference::forceBuiltInMicToggled, "preference_force_builtin_mic_toggled"},
        {A::Preference::ForceBuiltInMicToggledProperties::enabled, "enabled"},
        {A::Preference::miniRecorderToggled, "mini_recorder_enabled_toggled"},
        {A::Language::changed, "transcription_language_changed"},
        {A::UserStats::updated, "transcription_stats_updated"},
        {A::APIKey::loaded, "api_keys_loaded"},
        {A::TranscriptionMode::changed, "mode_changed"},
        {A::DeepLink::audioImported, "audio_imported_via_share"},
        {A::Recording::started, "recording_started"},
        {A::Recording::StartedProperties::initiatedBy, "initiated_by"},
        {A::UserStats::UpdatedProperties::transcribedWpm, "transcribed_wpm"},
        {A::Recording::PausedProperties::durationSoFar, "duration_so_far"},
        {A::Provider::LLMChangedProperties::oldProvider, "old_provider"},
        {A::Provider::TranscriptionChangedProperties::oldProvider, "old_provider"},
        {A::TextReplacement::toggled, "text_replacement_toggled"},
        {A::Vocabulary::WordDeletedProperties::word, "word"},
        {A::Onboarding::CompletedProperties::stepsCompleted, "steps_completed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.constant, QLatin1StringView(c.value)) << c.value;
}
