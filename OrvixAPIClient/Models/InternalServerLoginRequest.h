#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The body of the e-mail and password login.
// It carries the account's password: it has no debug print, and neither it nor its encoded body is ever logged.
struct InternalServerLoginRequest {
    QString email;
    QString password;

    bool operator==(const InternalServerLoginRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = InternalServerLoginRequest;
        return std::tuple{
            field("email", &R::email),
            field("password", &R::password),
        };
    }
    friend size_t qHash(const InternalServerLoginRequest& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

} // namespace orvix
