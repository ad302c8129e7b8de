#pragma once

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

namespace orvix {

class CrashReporter;
class Settings;
class SharedDictationStateStore;
class TranscriptionMode;

// What the user is told when a recording cannot start or resume: fixed texts for a missing permission or
// microphone, else the error's own description.
QString recordingFailureMessage(std::exception_ptr error);
// What the user is told when a transcription fails: a provider's or a configuration's message as it is,
// else the error's description.
QString transcriptionFailureMessage(std::exception_ptr error);

// Sends one error-level event for a failed dictation: "<title>: <message>", tagged with its stage,
// grouped by ("macos-client", stage, message), with a context "<stage>_failure" holding `context` plus
// the stage, the message and, with an error, its type and descriptions.
void reportDictationFailure(CrashReporter& reporter, const QString& stage, const QString& title,
    const QString& userFacingMessage, std::exception_ptr error, QHash<QString, QString> context = {});

// The meeting type and the notes typed during a recording in the meeting mode.
struct MeetingDetails {
    QString meetingTypeId;
    std::optional<QString> scratchNotes;
    bool operator==(const MeetingDetails&) const = default;
};

// Nothing unless `mode` is the meeting system mode. The type chosen in the shared state counts only while
// the user still has it; else the general type's.
std::optional<MeetingDetails> meetingDetailsForMode(
    const TranscriptionMode& mode, const SharedDictationStateStore& sharedState, Settings& settings);

// Whether an on-device streaming finalization fell back to transcribing the whole file, as the
// transcription service marks it in a result's metadata.
bool localStreamingFinalizationUsedFileBatch(const std::optional<QVariantMap>& metadata);

} // namespace orvix
