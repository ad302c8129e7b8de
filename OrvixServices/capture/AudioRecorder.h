#pragma once

#include "Error.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace orvix {

class AudioRecording;

enum class AudioRecorderState { recording, paused, ready, idle };

// Why a recording could not start or go on, with the sound server's status where it gave one.
class AudioRecordingServiceError : public Error {
public:
    enum class Kind {
        failedToCreateAudioUnit,
        failedToEnableInput,
        failedToDisableOutput,
        failedToSetDevice,
        failedToGetDeviceFormat,
        failedToSetFormat,
        failedToSetCallback,
        failedToInitialize,
        failedToStart,
        failedToCreateFile,
        failedToSetFileFormat,
        failedToCreateProcessTap,
        failedToCreateAggregateDevice,
        failedToCreateTapIOProc,
        failedToStartTapDevice,
        audioUnitNotFound,
        microphonePermissionDenied,
        systemAudioPermissionDenied,
        failedToGetTapFormat,
        unsupportedSystemAudioFormat,
        noInputDeviceAvailable,
    };
    explicit AudioRecordingServiceError(Kind kind, qint32 status = 0) : m_kind(kind), m_status(status) { }

    Kind kind() const { return m_kind; }
    qint32 status() const { return m_status; }
    QString errorDescription() const override;

private:
    Kind m_kind;
    qint32 m_status;
};

// What the dictation holds of the recorder. Calling order: startRecording, any number of pause/resume pairs,
// then one of stopRecording or cancelRecording; the state, duration and diagnostics may be read at any time.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;

    virtual AudioRecorderState state() const = 0;
    virtual void setState(AudioRecorderState state) = 0;
    // Seconds captured so far, pauses left out.
    virtual double currentRecordingDuration() const = 0;
    virtual QVariantMap recordingDiagnosticsSnapshot() const = 0;
    // Returns normally when the recording runs, and also when a stop or cancel superseded it (callers check
    // their state after); throws AudioRecordingServiceError when it failed, having undone what it began.
    virtual QCoro::Task<void> startRecording(bool captureSystemAudio, std::optional<QString> filename) = 0;
    // The finished record, or none when nothing was recording or the recording was too short to keep.
    virtual std::shared_ptr<AudioRecording> stopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0; // throws AudioRecordingServiceError
    virtual void cancelRecording() = 0;
    // A cancel that ends the recording without its stop sound.
    virtual void cancelRecordingSilently() { cancelRecording(); }
    // Whether the next start holds its start sound back until playDeferredStartFeedback().
    virtual void setStartFeedbackDeferred(bool) { }
    virtual void playDeferredStartFeedback() { }
};

} // namespace orvix
