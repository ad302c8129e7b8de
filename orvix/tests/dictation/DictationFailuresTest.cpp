/*
 * Checks how a captured exception becomes text for the user and a crash report, and how meeting
 * details are worked out for a mode. Errors are passed as exception pointers, so one table can
 * hold recorder errors, transcription errors and plain standard exceptions. The reports go to a
 * recording reporter whose events are then compared field by field. The meeting test feeds drafts
 * through the shared state store and reads back the type and notes, then checks how the file batch
 * flag is read from a variant map.
 */
#include "dictation/DictationFailures.h"
#include "FakePlatform.h"
#include "capture/AudioRecorder.h"
#include "dictation/SharedDictationState.h"
#include "meetings/MeetingTypeDefinition.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "transcription/TranscriptionError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace orvix;

namespace {

// Wraps the error without throwing it. The status matters for failedToStart, where -50 ends up in
// the message text; the other kinds used here leave it at 0.
std::exception_ptr recorderError(AudioRecordingServiceError::Kind kind, qint32 status = 0)
{
    return std::make_exception_ptr(AudioRecordingServiceError(kind, status));
}

} // namespace

// Each error goes through both message functions, because the two stages may word the same error
// differently.
TEST(DictationFailuresTest, UserFacingMessages)
{
    using Kind = AudioRecordingServiceError::Kind;
    // Permission and device errors get advice on the recording side and a short statement on the
    // transcription side. An invalid configuration loses its "Invalid configuration: " prefix in
    // the transcription text. The "rate_limit" type of the API error appears in neither text, and
    // a standard exception falls back to its own what() string.
    const struct {
        std::exception_ptr error;
        QString recording;
        QString transcription;
    } cases[] = {
        {recorderError(Kind::microphonePermissionDenied),
            "Microphone access is required to start recording. Please enable it in Settings and try again.",
            "Microphone permission denied."},
        {recorderError(Kind::systemAudioPermissionDenied),
            "System audio recording access is required to capture system audio. Please enable it in Settings and "
            "try again.",
            "System audio recording permission denied."},
        {recorderError(Kind::noInputDeviceAvailable),
            "No microphone is available. Check your audio input settings and try again.", "No input device available."},
        {recorderError(Kind::failedToStart, -50), "Failed to start AudioUnit: -50", "Failed to start AudioUnit: -50"},
        {std::make_exception_ptr(TranscriptionError::invalidConfiguration("Choose a speech model")),
            "Invalid configuration: Choose a speech model", "Choose a speech model"},
        {std::make_exception_ptr(TranscriptionError::apiError("Quota exceeded", "rate_limit")), "Quota exceeded",
            "Quota exceeded"},
        {std::make_exception_ptr(TranscriptionError::jobFailed("boom")), "Transcription job failed: boom",
            "Transcription job failed: boom"},
        {std::make_exception_ptr(std::runtime_error("disk gone")), "disk gone", "disk gone"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its expected recording text, since the rows have no label of
        // their own.
        SCOPED_TRACE(c.recording.toStdString());
        EXPECT_EQ(recordingFailureMessage(c.error), c.recording);
        EXPECT_EQ(transcriptionFailureMessage(c.error), c.transcription);
    }
}

TEST(DictationFailuresTest, ReportCarriesStageFingerprintAndContext)
{
    // Keeps the events in call order, so the indexes 0, 1 and 2 below match the three reports.
    test::RecordingCrashReporter reporter;
    const QString message
        = recordingFailureMessage(recorderError(AudioRecordingServiceError::Kind::noInputDeviceAvailable));
    // The extra context deliberately carries its own "stage" entry. The expected context below
    // shows that the real stage replaces it, while "previousState" passes through.
    reportDictationFailure(reporter, "recording_resume", "Recording Failed", message,
        recorderError(AudioRecordingServiceError::Kind::noInputDeviceAvailable),
        {{"previousState", "paused"}, {"stage", "overwritten"}});
    reportDictationFailure(reporter, "transcription", "Transcription Failed", "Quota exceeded",
        std::make_exception_ptr(TranscriptionError::apiError("Quota exceeded")), {});
    // A null exception pointer is valid input: it stands for a failure with a message but no
    // underlying error.
    reportDictationFailure(reporter, "transcription", "Transcription Failed", "No text", nullptr, {{"mode", "Email"}});
    // An assertion rather than an expectation, because the indexing below would run out of range
    // with fewer events.
    ASSERT_EQ(reporter.events.size(), 3);

    const CrashReportEvent& resume = reporter.events[0];
    EXPECT_EQ(resume.message, "Recording Failed: " + message);
    EXPECT_EQ(resume.level, CrashReportEvent::Level::error);
    // Comparing the whole hash also proves that no further tags are added.
    EXPECT_EQ(resume.tags, (QHash<QString, QString>{{"client_error_stage", "recording_resume"}}));
    // The fingerprint contains both stage and message, so the same message in another stage gives
    // a different fingerprint.
    EXPECT_EQ(resume.fingerprint, (QStringList{"macos-client", "recording_resume", message}));
    // The context name is built from the stage: "recording_resume" becomes
    // "recording_resume_failure".
    EXPECT_EQ(resume.contexts.keys(), QStringList{"recording_resume_failure"});
    // The wrapped description uses the short transcription-style wording, while userFacingMessage
    // keeps the longer text with its advice.
    EXPECT_EQ(resume.contexts.value("recording_resume_failure"),
        (QHash<QString, QString>{{"previousState", "paused"}, {"stage", "recording_resume"},
            {"userFacingMessage", message}, {"wrappedErrorType", "AudioRecordingServiceError"},
            {"wrappedErrorDescription", "No input device available."},
            {"localizedDescription", "No input device available."}}));

    // Transcription errors add their own type and description entries next to the generic wrapped
    // ones.
    const auto transcription = reporter.events[1].contexts.value("transcription_failure");
    EXPECT_EQ(transcription.value("transcriptionErrorType"), "unknown") << "an API error without a type";
    EXPECT_EQ(transcription.value("transcriptionErrorDescription"), "Quota exceeded");
    EXPECT_EQ(transcription.value("wrappedErrorType"), "TranscriptionError");

    // Without an error the wrapped and transcription error entries are left out altogether, not
    // filled with empty strings.
    EXPECT_EQ(reporter.events[2].contexts.value("transcription_failure"),
        (QHash<QString, QString>{{"mode", "Email"}, {"stage", "transcription"}, {"userFacingMessage", "No text"}}));
}

TEST(DictationFailuresTest, MeetingDetailsAndTheFileBatchFlag)
{
    test::FakePlatform fakes;
    SharedDictationStateStore shared(fakes.defaults, [] { return QDateTime::currentDateTimeUtc(); });
    // This mode and the two that must give no details differ in name alone.
    auto meeting = TranscriptionMode::make({.name = "Meeting Notes"});
    const struct {
        const char* name;
        std::optional<QString> typeId;
        std::optional<QString> notes;
        std::optional<MeetingDetails> expected;
    } cases[] = {
        {"chosen type and trimmed notes", "standup", "  agenda\n", MeetingDetails{"standup", "agenda"}},
        {"a type since deleted", "deleted-type", std::nullopt, MeetingDetails{"general", std::nullopt}},
        {"no type, blank notes", std::nullopt, " \n\t", MeetingDetails{"general", std::nullopt}},
    };
    // The same store is reused, so each draft update has to replace both values of the row before,
    // including with nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shared.updateMeetingDraft(c.typeId, c.notes);
        EXPECT_EQ(meetingDetailsForMode(*meeting, shared, fakes.settings), c.expected);
    }
    EXPECT_FALSE(meetingDetailsForMode(*TranscriptionMode::make({.name = "Dictation"}), shared, fakes.settings));
    EXPECT_FALSE(meetingDetailsForMode(*TranscriptionMode::make({.name = "My own"}), shared, fakes.settings));

    // The general type counts even when the user's list lacks it.
    fakes.settings.setValue(SettingsKeys::meetingTypes, {MeetingTypePalette::standupMeetingType()});
    // The settings list now holds just the standup type, so "general" cannot be found there.
    shared.updateMeetingDraft(QStringLiteral("general"), std::nullopt);
    EXPECT_EQ(meetingDetailsForMode(*meeting, shared, fakes.settings), (MeetingDetails{"general", std::nullopt}));

    const QString key = QStringLiteral("localStreamingFinalizationUsedFileBatch");
    EXPECT_TRUE(localStreamingFinalizationUsedFileBatch(QVariantMap{{key, true}}));
    EXPECT_FALSE(localStreamingFinalizationUsedFileBatch(QVariantMap{{key, false}}));
    // QVariant would convert the string "true" to a true bool, so this case shows that the stored
    // type has to be a bool.
    EXPECT_FALSE(localStreamingFinalizationUsedFileBatch(QVariantMap{{key, QStringLiteral("true")}}));
    EXPECT_FALSE(localStreamingFinalizationUsedFileBatch(QVariantMap{}));
    EXPECT_FALSE(localStreamingFinalizationUsedFileBatch(std::nullopt));
}
