#include "dictation/DictationFailures.h"

#include "capture/AudioRecorder.h"
#include "dictation/SharedDictationState.h"
#include "logging/CrashReporter.h"
#include "meetings/MeetingTypeDefinition.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "transcription/TranscriptionError.h"

#include <cxxabi.h>

#include <typeinfo>

namespace orvix {

namespace {

QString descriptionOf(std::exception_ptr error)
{
    return describeError(error);
}

// The class name of the thrown object, without its namespace ("TranscriptionError").
QString thrownTypeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
        QString name = QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(e).name());
        if (name.startsWith(u"orvix::"))
            name = name.mid(7);
        return name;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// The plain text of the thrown object, as its type states it.
QString plainDescriptionOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString recordingFailureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioRecordingServiceError& e) {
        switch (e.kind()) {
        case AudioRecordingServiceError::Kind::microphonePermissionDenied:
            return QStringLiteral("Microphone access is required to start recording. Please enable it in "
                                  "Settings and try again.");
        case AudioRecordingServiceError::Kind::systemAudioPermissionDenied:
            return QStringLiteral("System audio recording access is required to capture system audio. Please "
                                  "enable it in Settings and try again.");
        case AudioRecordingServiceError::Kind::noInputDeviceAvailable:
            return QStringLiteral("No microphone is available. Check your audio input settings and try again.");
        default:
            return e.errorDescription();
        }
    } catch (...) {
        return descriptionOf(std::current_exception());
    }
}

QString transcriptionFailureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TranscriptionError& e) {
        switch (e.kind()) {
        case TranscriptionError::Kind::invalidConfiguration:
        case TranscriptionError::Kind::apiError:
            return e.text();
        default:
            return e.errorDescription();
        }
    } catch (...) {
        return descriptionOf(std::current_exception());
    }
}

void reportDictationFailure(CrashReporter& reporter, const QString& stage, const QString& title,
    const QString& userFacingMessage, std::exception_ptr error, QHash<QString, QString> context)
{
    context.insert(QStringLiteral("stage"), stage);
    context.insert(QStringLiteral("userFacingMessage"), userFacingMessage);
    if (error) {
        context.insert(QStringLiteral("wrappedErrorType"), thrownTypeName(error));
        context.insert(QStringLiteral("wrappedErrorDescription"), plainDescriptionOf(error));
        context.insert(QStringLiteral("localizedDescription"), descriptionOf(error));
        try {
            std::rethrow_exception(error);
        } catch (const TranscriptionError& e) {
            context.insert(QStringLiteral("transcriptionErrorType"),
                e.kind() == TranscriptionError::Kind::apiError && e.code() ? *e.code() : QStringLiteral("unknown"));
            context.insert(QStringLiteral("transcriptionErrorDescription"), e.errorDescription());
        } catch (...) {
        }
    }
    CrashReportEvent event;
    event.message = title + QStringLiteral(": ") + userFacingMessage;
    event.errorDescription = error ? descriptionOf(error) : QString();
    event.level = CrashReportEvent::Level::error;
    event.tags.insert(QStringLiteral("client_error_stage"), stage);
    // The first element groups these with the other clients' reports; it names the platform of the
    // first client, not this one.
    event.fingerprint = {QStringLiteral("macos-client"), stage, userFacingMessage};
    event.contexts.insert(stage + QStringLiteral("_failure"), context);
    reporter.capture(event);
}

std::optional<MeetingDetails> meetingDetailsForMode(
    const TranscriptionMode& mode, const SharedDictationStateStore& sharedState, Settings& settings)
{
    if (TranscriptionMode::systemModeDescriptor(mode.name()) != SystemModeDescriptor(SystemModeDescriptor::meeting))
        return std::nullopt;
    const SharedDictationStateSnapshot snapshot = sharedState.currentState();
    const QList<MeetingTypeDefinition> types = meetingTypesIncludingGeneral(settings.value(SettingsKeys::meetingTypes));
    const MeetingTypeDefinition general = MeetingTypePalette::generalMeetingType();
    const auto hasType = [&types](const QString& id) {
        return std::any_of(types.begin(), types.end(), [&id](const auto& type) { return type.id == id; });
    };
    MeetingDetails details{general.id, std::nullopt};
    if (snapshot.activeMeetingTypeId && hasType(*snapshot.activeMeetingTypeId))
        details.meetingTypeId = *snapshot.activeMeetingTypeId;
    if (snapshot.meetingScratchNotes) {
        const QString notes = snapshot.meetingScratchNotes->trimmed();
        if (!notes.isEmpty())
            details.scratchNotes = notes;
    }
    return details;
}

bool localStreamingFinalizationUsedFileBatch(const std::optional<QVariantMap>& metadata)
{
    if (!metadata)
        return false;
    const QVariant value = metadata->value(QStringLiteral("localStreamingFinalizationUsedFileBatch"));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace orvix
