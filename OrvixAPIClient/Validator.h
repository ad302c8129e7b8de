#pragma once

#include "Error.h"

#include <QHashFunctions>
#include <QSet>
#include <QString>

#include <cmath>
#include <concepts>
#include <optional>

namespace orvix {

// Limits on a text: its length in user-perceived characters, and a pattern (case-insensitive, matching any
// part of the text unless it anchors itself).
struct StringRule {
    std::optional<qint64> minLength = {};
    std::optional<qint64> maxLength = {};
    std::optional<QString> pattern = {};
};

template <class T>
struct NumericRule {
    std::optional<T> minimum = {};
    bool exclusiveMinimum = false;
    std::optional<T> maximum = {};
    bool exclusiveMaximum = false;
    std::optional<T> multipleOf = {};
};

enum class StringValidationErrorKind { minLength, maxLength, pattern };
enum class NumericValidationErrorKind { minimum, maximum, multipleOf };

inline size_t qHash(StringValidationErrorKind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}
inline size_t qHash(NumericValidationErrorKind kind, size_t seed = 0)
{
    return ::qHash(int(kind), seed);
}

// Every constraint one value breaks.
template <class Kind>
class ValidationError : public Error {
public:
    explicit ValidationError(QSet<Kind> kinds) : kinds(std::move(kinds)) { }
    QSet<Kind> kinds;
    QString errorDescription() const override
    {
        return QStringLiteral("The value breaks %1 of its constraints.").arg(kinds.size());
    }
};

// A rule's pattern is not a regular expression.
class InvalidPatternError : public Error {
public:
    explicit InvalidPatternError(QString reason) : reason(std::move(reason)) { }
    QString reason;
    QString errorDescription() const override { return QStringLiteral("Invalid pattern: ") + reason; }
};

// Checks one value against one rule and gives it back unchanged, or throws the ValidationError naming every
// constraint it breaks (InvalidPatternError for a pattern that does not compile).
namespace Validator {

QString validate(const QString& text, const StringRule& rule);

template <class T>
requires std::integral<T> || std::floating_point<T> T validate(T value, const NumericRule<T>& rule)
{
    QSet<NumericValidationErrorKind> kinds;
    if (rule.minimum && (rule.exclusiveMinimum ? *rule.minimum >= value : *rule.minimum > value))
        kinds.insert(NumericValidationErrorKind::minimum);
    if (rule.maximum && (rule.exclusiveMaximum ? value >= *rule.maximum : value > *rule.maximum))
        kinds.insert(NumericValidationErrorKind::maximum);
    if (rule.multipleOf) {
        bool multiple = false;
        if constexpr (std::integral<T>)
            multiple = *rule.multipleOf == 0 ? value == 0 : value % *rule.multipleOf == 0;
        else
            multiple = std::remainder(value, *rule.multipleOf) == 0;
        if (!multiple)
            kinds.insert(NumericValidationErrorKind::multipleOf);
    }
    if (!kinds.isEmpty())
        throw ValidationError<NumericValidationErrorKind>(std::move(kinds));
    return value;
}

} // namespace Validator

} // namespace orvix
