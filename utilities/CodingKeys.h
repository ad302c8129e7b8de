#pragma once

#include "Coding.h"

#include <QAnyStringView>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <type_traits>

// The key set of a table-coded record, read from its table: one key per field, in table order, its
// text the field's JSON key. Text finds a key only by exact, case-sensitive comparison; keys have no
// integer form, and compare and hash by their text.
//
//     using Keys = orvix::CodingKeys<Message>;
//     Keys::of(&Message::toolCallId).stringValue();   // "tool_call_id"
//     Keys::fromString(u"Tool_Call_Id");              // std::nullopt

namespace orvix {

template <TableCodable T>
class CodingKeys {
public:
    static constexpr std::size_t count = std::tuple_size_v<decltype(T::codingFields())>;

    static QList<CodingKeys> allCases()
    {
        QList<CodingKeys> keys;
        keys.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            keys.append(CodingKeys(i));
        return keys;
    }

    static std::optional<CodingKeys> fromString(QAnyStringView text)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (QAnyStringView::equal(QLatin1StringView(texts()[i]), text))
                return CodingKeys(i);
        }
        return std::nullopt;
    }

    // The key of one field of the table.
    template <class Member>
    static CodingKeys of(Member T::*member)
    {
        std::size_t found = count;
        std::size_t index = 0;
        std::apply([&](const auto&... f) { ((found = sameMember(f.member, member) ? index : found, ++index), ...); },
            T::codingFields());
        if (found == count)
            std::abort(); // a member outside the table has no key; a programming error
        return CodingKeys(found);
    }

    QString stringValue() const { return QString::fromLatin1(texts()[m_index]); }

    bool operator==(const CodingKeys&) const = default;
    friend size_t qHash(const CodingKeys& key, size_t seed = 0) { return ::qHash(key.stringValue(), seed); }

private:
    explicit CodingKeys(std::size_t index) : m_index(index) { }

    static constexpr std::array<const char*, count> texts()
    {
        return std::apply([](const auto&... f) { return std::array<const char*, count>{f.key...}; }, T::codingFields());
    }

    template <class A, class B>
    static bool sameMember(A T::*a, B T::*b)
    {
        if constexpr (std::is_same_v<A, B>)
            return a == b;
        else
            return false;
    }

    // Keys of one record have distinct texts, so the position stands for the text.
    std::size_t m_index;
};

} // namespace orvix
