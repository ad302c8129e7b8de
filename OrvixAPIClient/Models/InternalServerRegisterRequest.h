#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QString>

#include <tuple>

namespace orvix {

// The body of the e-mail and password account registration.
// It carries the new account's password: it has no debug print, and neither it nor its encoded body is ever logged.
struct InternalServerRegisterRequest {
    QString email;
    QString name;
    QString password;

    bool operator==(const InternalServerRegisterRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = InternalServerRegisterRequest;
        return std::tuple{
            field("email", &R::email),
            field("name", &R::name),
            field("password", &R::password),
        };
    }
    friend size_t qHash(const InternalServerRegisterRequest& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
