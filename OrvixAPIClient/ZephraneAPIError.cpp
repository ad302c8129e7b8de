/*
 * Words an error for the user from its kind and the payload that kind carries; exceptions wrapped
 * by network and decoding errors are worded by describeError().
 */
#include "ZephraneAPIError.h"

namespace orvix {

QString ZephraneAPIError::errorDescription() const
{
    // Has no default label, so compilers can warn about a Kind without a text.
    switch (m_kind) {
    case Kind::invalidConfiguration:
        return QStringLiteral("Invalid configuration: ") + m_text;
    case Kind::invalidAudioFile:
        return QStringLiteral("Invalid audio file: ") + m_text;
    case Kind::jobNotFound:
        return QStringLiteral("Job not found: ") + m_text;
    case Kind::rateLimitExceeded:
        return QStringLiteral("Rate limit exceeded. Retry after %1 seconds.").arg(m_number);
    case Kind::serverError:
        // The number is filled in before the message is appended, so a %1 inside the server's
        // message stays literal.
        return QStringLiteral("Server error (%1): ").arg(m_number) + m_text;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + describeError(m_underlying);
    case Kind::decodingError:
        return QStringLiteral("Failed to decode response: ") + describeError(m_underlying);
    case Kind::validationError:
        return QStringLiteral("Validation error: ") + m_text;
    case Kind::websocketError:
        return QStringLiteral("WebSocket error: ") + m_text;
    case Kind::authenticationRequired:
        return QStringLiteral("Authentication required. Please login first.");
    }
    return {};
}

} // namespace orvix
