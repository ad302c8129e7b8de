#include "Validator.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

template <class Kind, class Check>
QSet<Kind> brokenBy(Check check)
{
    try {
        check();
    } catch (const ValidationError<Kind>& error) {
        return error.kinds;
    }
    return {};
}

QSet<StringValidationErrorKind> textBreaks(const QString& text, const StringRule& rule)
{
    return brokenBy<StringValidationErrorKind>([&] { EXPECT_EQ(Validator::validate(text, rule), text); });
}

template <class T>
QSet<NumericValidationErrorKind> numberBreaks(T value, const NumericRule<T>& rule)
{
    return brokenBy<NumericValidationErrorKind>([&] { EXPECT_EQ(Validator::validate(value, rule), value); });
}

} // namespace

TEST(ValidatorTest, TextRules)
{
    using K = StringValidationErrorKind;
    const struct {
        QString text;
        StringRule rule;
        QSet<K> broken;
    } cases[] = {
        {QStringLiteral("anything"), {}, {}},
        {QStringLiteral("ab"), {.minLength = 3}, {K::minLength}},
        {QStringLiteral("abc"), {.minLength = 3}, {}},
        {QStringLiteral("e\u0301e\u0301e\u0301"), {.maxLength = 3}, {}}, // accented letters count once
        {QStringLiteral("ab"), {.minLength = 3, .pattern = QStringLiteral("^\\d+$")}, {K::minLength, K::pattern}},
        {QString(), {.maxLength = 0}, {}},
        {QStringLiteral("a"), {.maxLength = 0}, {K::maxLength}},
        {QStringLiteral("ABC"), {.pattern = QStringLiteral("^[a-z]+$")}, {}},
        {QStringLiteral("12abc34"), {.pattern = QStringLiteral("[a-z]+")}, {}},
        {QStringLiteral("12abc34"), {.pattern = QStringLiteral("^[a-z]+$")}, {K::pattern}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textBreaks(c.text, c.rule), c.broken) << c.text.toStdString();
    EXPECT_THROW(
        Validator::validate(QStringLiteral("x"), StringRule{.pattern = QStringLiteral("(")}), InvalidPatternError);
}

TEST(ValidatorTest, NumberRules)
{
    using K = NumericValidationErrorKind;
    EXPECT_EQ(numberBreaks<qint64>(7, {}), QSet<K>{});
    EXPECT_EQ(numberBreaks<qint64>(1, {.minimum = 1}), QSet<K>{});
    EXPECT_EQ(numberBreaks<qint64>(1, {.minimum = 1, .exclusiveMinimum = true}), QSet<K>{K::minimum});
    EXPECT_EQ(numberBreaks<qint64>(2, {.minimum = 1, .exclusiveMinimum = true}), QSet<K>{});
    EXPECT_EQ(numberBreaks<qint64>(10, {.maximum = 10, .exclusiveMaximum = true}), QSet<K>{K::maximum});
    EXPECT_EQ(numberBreaks<qint64>(9, {.maximum = 10, .exclusiveMaximum = true}), QSet<K>{});
    for (const qint64 multiple : {10, -15, 0})
        EXPECT_EQ(numberBreaks<qint64>(multiple, {.multipleOf = 5}), QSet<K>{}) << multiple;
    EXPECT_EQ(numberBreaks<qint64>(7, {.multipleOf = 5}), QSet<K>{K::multipleOf});
    EXPECT_EQ(numberBreaks<qint64>(0, {.multipleOf = 0}), QSet<K>{});
    EXPECT_EQ(numberBreaks<qint64>(3, {.multipleOf = 0}), QSet<K>{K::multipleOf});
    EXPECT_EQ(numberBreaks<qint64>(3, {.minimum = 5, .multipleOf = 5}), (QSet<K>{K::minimum, K::multipleOf}));
    EXPECT_EQ(numberBreaks<double>(2.5, {.multipleOf = 0.5}), QSet<K>{});
    EXPECT_EQ(numberBreaks<double>(2.6, {.multipleOf = 0.5}), QSet<K>{K::multipleOf});
    EXPECT_EQ(numberBreaks<double>(0.3, {.multipleOf = 0.1}), QSet<K>{K::multipleOf});
}
