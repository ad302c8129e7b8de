/*
 * Turns a recorder failure into the text shown for it, by a switch over its kind that appends the
 * status number where the kind carries one.
 */
#include "audio/AudioRecordingServiceError.h"

namespace orvix {

// Kinds up to failedToStartTapDevice end in the status: failedToStart with -50 gives "Failed to
// start AudioUnit: -50". One of these built without a status ends in 0, the constructor's default.
QString AudioRecordingServiceError::errorDescription() const
{
    const QString status = QString::number(m_status);
    // There is no default case, so a compiler that checks switches over enums can warn when a new
    // kind has no text here.
    switch (m_kind) {
    case Kind::failedToCreateAudioUnit:
        return QStringLiteral("Failed to create AudioUnit: ") + status;
    case Kind::failedToEnableInput:
        return QStringLiteral("Failed to enable input: ") + status;
    case Kind::failedToDisableOutput:
        return QStringLiteral("Failed to disable output: ") + status;
    case Kind::failedToSetDevice:
        return QStringLiteral("Failed to set input device: ") + status;
    case Kind::failedToGetDeviceFormat:
        return QStringLiteral("Failed to get device format: ") + status;
    case Kind::failedToSetFormat:
        return QStringLiteral("Failed to set stream format: ") + status;
    case Kind::failedToSetCallback:
        return QStringLiteral("Failed to set input callback: ") + status;
    case Kind::failedToInitialize:
        return QStringLiteral("Failed to initialize AudioUnit: ") + status;
    case Kind::failedToStart:
        return QStringLiteral("Failed to start AudioUnit: ") + status;
    case Kind::failedToCreateFile:
        return QStringLiteral("Failed to create audio file: ") + status;
    case Kind::failedToSetFileFormat:
        return QStringLiteral("Failed to set audio file format: ") + status;
    case Kind::failedToCreateProcessTap:
        return QStringLiteral("Failed to create system audio process tap: ") + status;
    case Kind::failedToCreateAggregateDevice:
        return QStringLiteral("Failed to create aggregate device for system audio: ") + status;
    case Kind::failedToCreateTapIOProc:
        return QStringLiteral("Failed to create system audio IOProc: ") + status;
    case Kind::failedToStartTapDevice:
        return QStringLiteral("Failed to start system audio device: ") + status;
    // From here on the text is a fixed sentence, and a status passed to the constructor shows only
    // through status().
    case Kind::audioUnitNotFound:
        return QStringLiteral("HAL Output AudioUnit not found.");
    case Kind::microphonePermissionDenied:
        return QStringLiteral("Microphone permission denied.");
    case Kind::systemAudioPermissionDenied:
        return QStringLiteral("System audio recording permission denied.");
    case Kind::failedToGetTapFormat:
        return QStringLiteral("Failed to read system audio tap format.");
    case Kind::unsupportedSystemAudioFormat:
        return QStringLiteral("Unsupported system audio tap format.");
    case Kind::noInputDeviceAvailable:
        return QStringLiteral("No input device available.");
    }
    // Reached only if the kind holds a value outside the enumerators; the result is then a null
    // string.
    return {};
}

} // namespace orvix
