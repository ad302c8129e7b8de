#pragma once

#include <QString>

#include <optional>

namespace orvix {

// The essentials of a provider's or the backend's failure.
struct ProviderAPIErrorPayload {
    std::optional<qint64> statusCode{};
    QString message; // trimmed, with key-shaped runs replaced by "[redacted]"
    std::optional<QString> type{};
    std::optional<QString> code{};
    std::optional<QString> param{};

    bool operator==(const ProviderAPIErrorPayload&) const = default;

    std::optional<QString> errorTypeIdentifier() const { return code ? code : type; }
    // Status 401, or a type, code or message that speaks of a bad key or bad credentials.
    bool isAuthenticationError() const;
};

// Turns the raw text of a failure (a JSON error body in one of the providers' dialects, such a body
// wrapped in "API error <status>: …" or "LLM processing failed: …", or plain prose) into a payload and
// the short text a user sees. Pure; never throws or logs.
namespace ProviderAPIErrorMessage {

// Absent when the text carries no usable error. A given status code is kept; without one it is read
// from an "API error <digits>" in the text.
std::optional<ProviderAPIErrorPayload> parse(
    std::optional<qint64> statusCode, const std::optional<QString>& rawMessage);
std::optional<ProviderAPIErrorPayload> parse(const std::optional<QString>& rawMessage);

// "Invalid API key." for an authentication error, else the payload's message; absent without a payload.
std::optional<QString> userFacingMessage(std::optional<qint64> statusCode, const std::optional<QString>& rawMessage);
std::optional<QString> userFacingMessage(const std::optional<QString>& rawMessage);

// Trimmed, with every key-shaped run replaced by "[redacted]".
QString sanitizedMessage(const QString& message);

} // namespace ProviderAPIErrorMessage

} // namespace orvix
