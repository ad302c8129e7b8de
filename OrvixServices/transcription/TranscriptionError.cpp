/*
 * Turns transcription failures into text for the user. An error's kind picks a fixed sentence, a
 * prefix before its stored text, or that text alone. Configuration errors first pass through
 * userFacingTranscriptionMessage, which looks for a provider payload and then for known phrases
 * about short audio.
 */
#include "transcription/TranscriptionError.h"

#include "providers/ProviderAPIErrorMessage.h"

#include <initializer_list>

namespace orvix {

QString TranscriptionError::errorDescription() const
{
    // There is no default branch, so a compiler can warn when a new kind is added without a text.
    switch (m_kind) {
    case Kind::fileNotFound:
        // The path stays out: it names the user's folders.
        return QStringLiteral("Audio file not found\n\nAudio files are stored locally and aren't synced across "
                              "devices. This recording may have been created on a different device.");
    case Kind::jobFailed:
        return QStringLiteral("Transcription job failed: ") + m_text;
    case Kind::invalidConfiguration:
        // The prefixed raw message is used when no rule matches; a recognised one replaces it
        // entirely, prefix included.
        return userFacingTranscriptionMessage(m_text).value_or(QStringLiteral("Invalid configuration: ") + m_text);
    case Kind::notImplemented:
        return QStringLiteral("Feature not implemented: ") + m_text;
    case Kind::apiError:
        return m_text;
    case Kind::noTranscriptInResponse:
        return QStringLiteral("No transcript text in the response");
    case Kind::timeout:
        return QStringLiteral("Transcription timed out");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid API response format");
    }
    return {};
}

namespace {

bool containsAnyTranscriptionPhrase(const QString& text, std::initializer_list<const char*> phrases)
{
    // The comparison is case-sensitive, so the caller passes lowered text and the phrases must be
    // written in lower case.
    for (const char* phrase : phrases) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

} // namespace

std::optional<QString> userFacingTranscriptionMessage(const QString& message)
{
    const QString lowered = message.trimmed().toLower();
    if (lowered.isEmpty())
        return std::nullopt;
    // Parses the original message, not the lowered copy, because the payload's own wording is
    // returned. A payload ends the search, so its text wins over the phrase rules below.
    if (std::optional<ProviderAPIErrorPayload> payload = ProviderAPIErrorMessage::parse(std::nullopt, message))
        return payload->isAuthenticationError() ? QStringLiteral("Invalid API key.") : payload->message;
    const QString tooShort
        = QStringLiteral("Recording was too short to transcribe. Try again and speak a little longer.");
    if (containsAnyTranscriptionPhrase(lowered,
            {"audio too short", "too short for upload", "recording too short", "empty or too short to transcribe",
                "shorter than 0.1 seconds", "minimum duration is"}))
        return tooShort;
    // A provider that names both a length and a sample rate is refusing a clip that is too short for it.
    if (containsAnyTranscriptionPhrase(lowered, {"too short", "minimum duration", "shorter than"})
        && containsAnyTranscriptionPhrase(lowered, {"16khz", "16 khz", "sample rate"}))
        return tooShort;
    // Without a payload, "token too short" ends here: it matches a length phrase but names no
    // sample rate.
    return std::nullopt;
}

} // namespace orvix
