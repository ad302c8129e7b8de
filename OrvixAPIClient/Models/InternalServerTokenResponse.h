#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// The answer to the e-mail and password login and to the refresh with a body.
// It carries an access and a refresh token: it has no debug print, and neither it nor its encoded body is ever logged.
struct InternalServerTokenResponse {
    std::optional<QString> accessToken = {};
    std::optional<qint64> expiresIn = {};
    std::optional<QString> refreshToken = {};
    std::optional<QString> tokenType = {};

    bool operator==(const InternalServerTokenResponse&) const = default;
    static constexpr auto codingFields()
    {
        using R = InternalServerTokenResponse;
        return std::tuple{
            field("access_token", &R::accessToken),
            field("expires_in", &R::expiresIn),
            field("refresh_token", &R::refreshToken),
            field("token_type", &R::tokenType),
        };
    }
    friend size_t qHash(const InternalServerTokenResponse& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

} // namespace orvix
