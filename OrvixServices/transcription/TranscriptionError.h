#pragma once

#include "Error.h"

#include <QString>

#include <optional>

namespace orvix {

// A failure of the transcription service, with the text a user may see.
class TranscriptionError : public Error {
public:
    enum class Kind {
        fileNotFound,
        jobFailed,
        invalidConfiguration,
        notImplemented,
        apiError,
        noTranscriptInResponse,
        timeout,
        invalidResponse,
    };

    static TranscriptionError fileNotFound(QString path) { return {Kind::fileNotFound, std::move(path)}; }
    static TranscriptionError jobFailed(QString message) { return {Kind::jobFailed, std::move(message)}; }
    static TranscriptionError invalidConfiguration(QString message)
    {
        return {Kind::invalidConfiguration, std::move(message)};
    }
    static TranscriptionError notImplemented(QString message) { return {Kind::notImplemented, std::move(message)}; }
    // `code` is the provider's or the backend's error type, never shown to the user.
    static TranscriptionError apiError(QString message, std::optional<QString> code = std::nullopt)
    {
        return {Kind::apiError, std::move(message), std::move(code)};
    }
    static TranscriptionError noTranscriptInResponse() { return {Kind::noTranscriptInResponse, {}}; }
    static TranscriptionError timeout() { return {Kind::timeout, {}}; }
    static TranscriptionError invalidResponse() { return {Kind::invalidResponse, {}}; }

    Kind kind() const { return m_kind; }
    // The case's text: the path, the message.
    const QString& text() const { return m_text; }
    const std::optional<QString>& code() const { return m_code; }
    QString errorDescription() const override;

private:
    TranscriptionError(Kind kind, QString text, std::optional<QString> code = std::nullopt)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_code(std::move(code))
    {
    }

    Kind m_kind;
    QString m_text;
    std::optional<QString> m_code;
};

// The text a user can act on for a provider's or the backend's raw failure message: the provider's own
// message (or "Invalid API key."), or the too-short text for the shapes of "audio too short"; nothing when
// the message matches no rule.
std::optional<QString> userFacingTranscriptionMessage(const QString& message);

} // namespace orvix
