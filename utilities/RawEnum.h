#pragma once

#include <QAnyStringView>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>

#include <concepts>
#include <cstdlib>
#include <optional>

// Enumerations with raw values.
//
// A Swift-style enumeration with a text raw value becomes a small value class
// wrapping an unscoped `Value` enum, with one constexpr table that lists every
// case in declaration order with its raw value and any per-case constants:
//
//     class DictationState {
//     public:
//         enum Value { idle, recording };
//         struct Row { Value value; QStringView rawValue; bool isActive; };
//         static constexpr Row table[] = {
//             {idle, u"idle", false},
//             {recording, u"recording", true},
//         };
//         ORVIX_RAW_ENUM(DictationState)
//         bool isActive() const { return row().isActive; }
//     };
//
// The macro adds the shared behaviour: construction from a case
// (`DictationState s = DictationState::idle;`), use in `switch`, rawValue(),
// fromRawValue() (exact, case-sensitive), allCases() in declaration order and
// row() for reading per-case columns. A type that has retired raw values lists
// them in a constexpr `rawValueAliases` table of {rawValue, value}: fromRawValue()
// reads each as its case, and rawValue() writes the case's own. JSON coding and qHash come from the
// generic helpers below and in Coding.h.

namespace orvix::enums {

template <class Row, std::size_t N, class V>
constexpr const Row& rowOf(const Row (&table)[N], V value) noexcept
{
    for (const Row& row : table) {
        if (row.value == value)
            return row;
    }
    std::abort(); // every case has a row; a missing one is a programming error
}

// The case a retired raw value stands for, in the type's rawValueAliases table; none without one.
template <class T>
std::optional<T> aliasOf(QAnyStringView raw)
{
    if constexpr (requires { T::rawValueAliases; }) {
        for (const auto& alias : T::rawValueAliases) {
            if (QAnyStringView::equal(alias.rawValue, raw))
                return T(alias.value);
        }
    }
    return std::nullopt;
}

} // namespace orvix::enums

#define ORVIX_RAW_ENUM(Type)                                                               \
public:                                                                                    \
    /* Qt containers need a default; it is the first case and never a meaningful value. */ \
    constexpr Type() noexcept : m_value(table[0].value) { }                                \
    constexpr Type(Value value) noexcept : m_value(value) { }                              \
    constexpr operator Value() const noexcept                                              \
    {                                                                                      \
        return m_value;                                                                    \
    }                                                                                      \
    constexpr Value value() const noexcept                                                 \
    {                                                                                      \
        return m_value;                                                                    \
    }                                                                                      \
    QString rawValue() const                                                               \
    {                                                                                      \
        return row().rawValue.toString();                                                  \
    }                                                                                      \
    static std::optional<Type> fromRawValue(QAnyStringView raw)                            \
    {                                                                                      \
        for (const auto& r : table) {                                                      \
            if (QAnyStringView::equal(r.rawValue, raw))                                    \
                return Type(r.value);                                                      \
        }                                                                                  \
        return ::orvix::enums::aliasOf<Type>(raw);                                         \
    }                                                                                      \
    static QList<Type> allCases()                                                          \
    {                                                                                      \
        QList<Type> cases;                                                                 \
        cases.reserve(std::size(table));                                                   \
        for (const auto& r : table)                                                        \
            cases.append(Type(r.value));                                                   \
        return cases;                                                                      \
    }                                                                                      \
    static constexpr const char* typeName() noexcept                                       \
    {                                                                                      \
        return #Type;                                                                      \
    }                                                                                      \
    constexpr const Row& row() const noexcept                                              \
    {                                                                                      \
        return ::orvix::enums::rowOf(table, m_value);                                      \
    }                                                                                      \
                                                                                           \
private:                                                                                   \
    Value m_value;                                                                         \
                                                                                           \
public:

namespace orvix {

template <class T>
concept RawEnumType = requires(const T& e, QStringView raw)
{
    {
        e.rawValue()
        } -> std::convertible_to<QString>;
    {
        T::fromRawValue(raw)
        } -> std::same_as<std::optional<T>>;
    {
        T::typeName()
        } -> std::convertible_to<const char*>;
};

// Hashing a raw-value enumeration feeds its raw value text to the hasher. The
// seed has no default: with one, Qt's wrapper for one-argument qHash overloads
// competes with this and QHash/QSet keys of the type become ambiguous.
template <RawEnumType E>
size_t qHash(const E& e, size_t seed) noexcept
{
    return ::qHash(e.row().rawValue, seed);
}

} // namespace orvix
