#pragma once

#include "Error.h"

#include <QString>

namespace orvix {

// A failure of the recorder, with the text a user may see. The first fifteen cases carry the status the
// audio system answered with; their text ends in it.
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

} // namespace orvix
