/*
 * Turns the kind of a transcription failure, and for some kinds its stored text, into the message
 * to show.
 */
#include "TranscriptionError.h"

namespace orvix {

QString TranscriptionError::errorDescription() const
{
    switch (m_kind) {
    case Kind::fileNotFound:
        // The path stays out: it names the user's folders.
        return QStringLiteral("Audio file not found\n\nAudio files are stored locally and aren't synced across "
                              "devices. This recording may have been created on a different device.");
    case Kind::jobFailed:
        return QStringLiteral("Transcription job failed: ") + m_text;
    case Kind::invalidConfiguration:
        return QStringLiteral("Invalid configuration: ") + m_text;
    case Kind::notImplemented:
        return QStringLiteral("Feature not implemented: ") + m_text;
    // The text goes out without a prefix, so it has to read as a complete message by itself.
    case Kind::apiError:
        return m_text;
    case Kind::noTranscriptInResponse:
        return QStringLiteral("No transcript text in the response");
    case Kind::timeout:
        return QStringLiteral("Transcription timed out");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid API response format");
    }
    // Reached only by a value outside the listed kinds. Leaving out a default case lets compilers
    // warn when a new kind is not handled.
    return {};
}

} // namespace orvix
