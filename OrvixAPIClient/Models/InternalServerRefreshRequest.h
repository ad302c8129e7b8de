#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The body of the refresh operation that takes its refresh token in the body.
// It carries a refresh token: it has no debug print, and neither it nor its encoded body is ever logged.
struct InternalServerRefreshRequest {
    QString refreshToken;

    bool operator==(const InternalServerRefreshRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = InternalServerRefreshRequest;
        return std::tuple{
            field("refresh_token", &R::refreshToken),
        };
    }
    friend size_t qHash(const InternalServerRefreshRequest& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

} // namespace orvix
