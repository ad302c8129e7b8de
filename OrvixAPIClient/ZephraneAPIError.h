/*
 * Models backend failures as one exception type with a kind and a small payload, and holds the
 * option set of a transcription request. Errors are made through the static factories, which pair
 * each kind with the text, number or wrapped exception that errorDescription() reads for it.
 * Catching code branches on kind() before it uses a payload.
 */
#pragma once

#include "Error.h"

#include <QString>

#include <exception>
#include <optional>

namespace orvix {

// A failure of talking to the maker's transcription backend, with its user-facing text.
class ZephraneAPIError : public Error {
public:
    // A new kind also needs a factory below and a case in errorDescription().
    enum class Kind {
        invalidConfiguration,
        invalidAudioFile,
        jobNotFound,
        rateLimitExceeded,
        serverError,
        networkError,
        decodingError,
        validationError,
        websocketError,
        authenticationRequired,
    };

    static ZephraneAPIError invalidConfiguration(QString text) { return {Kind::invalidConfiguration, std::move(text)}; }
    static ZephraneAPIError invalidAudioFile(QString text) { return {Kind::invalidAudioFile, std::move(text)}; }
    static ZephraneAPIError jobNotFound(QString text) { return {Kind::jobNotFound, std::move(text)}; }
    static ZephraneAPIError rateLimitExceeded(qint64 seconds) { return {Kind::rateLimitExceeded, {}, seconds}; }
    static ZephraneAPIError serverError(qint64 statusCode, QString message)
    {
        return {Kind::serverError, std::move(message), statusCode};
    }
    // Wraps the original exception, which a handler can rethrow through underlying() to learn its
    // type.
    static ZephraneAPIError networkError(std::exception_ptr underlying) { return {Kind::networkError, underlying}; }
    static ZephraneAPIError decodingError(std::exception_ptr underlying) { return {Kind::decodingError, underlying}; }
    static ZephraneAPIError validationError(QString text) { return {Kind::validationError, std::move(text)}; }
    static ZephraneAPIError websocketError(QString text) { return {Kind::websocketError, std::move(text)}; }
    // The explicit QString() selects the text constructor; a bare {} would fit the exception_ptr
    // one equally well and be ambiguous.
    static ZephraneAPIError authenticationRequired() { return {Kind::authenticationRequired, QString()}; }

    Kind kind() const { return m_kind; }
    // The text payload (the server's message for serverError).
    const QString& text() const { return m_text; }
    // Seconds for rateLimitExceeded, the status code for serverError.
    qint64 number() const { return m_number; }
    std::exception_ptr underlying() const { return m_underlying; }

    QString errorDescription() const override;

private:
    // Private, so a kind cannot be paired with the wrong payload from outside; not explicit, so
    // the factories can return a braced list.
    ZephraneAPIError(Kind kind, QString text, qint64 number = 0)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_number(number)
    {
    }
    ZephraneAPIError(Kind kind, std::exception_ptr underlying) : m_kind(kind), m_underlying(underlying) { }

    // Fields a kind does not use keep their empty values: no text, 0, or a null exception_ptr.
    Kind m_kind;
    QString m_text;
    qint64 m_number = 0;
    std::exception_ptr m_underlying;
};

// The optional switches of one transcription request.
struct TranscriptionOptions {
    // An unset switch is distinct from false, and the comparison below treats the two as
    // different.
    std::optional<bool> diarization{};
    std::optional<bool> timestamps{};
    std::optional<qint64> numSpeakers{};
    std::optional<bool> audioEvents{};
    std::optional<double> temperature{};
    bool operator==(const TranscriptionOptions&) const = default;
};

} // namespace orvix
