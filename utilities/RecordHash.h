#pragma once

#include "Coding.h"

#include <QHashFunctions>

#include <optional>
#include <tuple>

// Hashing of records over their coded fields.
//
// A record whose equality covers every field (the defaulted operator==) hashes
// the same fields in declaration order; an optional field contributes a
// presence marker before its value, so absent and present-but-empty differ:
//
//     friend size_t qHash(const Inner& value, size_t seed = 0) { return orvix::qHashRecord(value, seed); }

namespace orvix {

namespace hashing_detail {

template <class T>
size_t hashPart(const T& value, size_t seed)
{
    return qHashMulti(seed, value);
}

template <class T>
size_t hashPart(const std::optional<T>& value, size_t seed)
{
    return value ? hashPart(*value, qHashMulti(seed, 1)) : qHashMulti(seed, 0);
}

} // namespace hashing_detail

template <TableCodable T>
size_t qHashRecord(const T& record, size_t seed = 0)
{
    std::apply([&](const auto&... f) { ((seed = hashing_detail::hashPart(record.*(f.member), seed)), ...); },
        T::codingFields());
    return seed;
}

} // namespace orvix
