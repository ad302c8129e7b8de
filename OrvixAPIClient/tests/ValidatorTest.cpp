/*
 * Checks which parts of a text or number rule a value breaks. The helpers turn the validator's
 * exception into the set of kinds it carries, so a test compares sets and an empty set means the
 * value was accepted. Since whole sets are compared, a rule broken in two ways must report both,
 * not just the first one found.
 */
#include "Validator.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Kind has to be named by the caller, as it appears only in the result and the handler; Check is
// deduced. Only ValidationError of that Kind is turned into a set, and any other exception passes
// through and fails the test.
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
    // The inner expectation also checks that an accepted text is returned unchanged. When validate
    // throws, the comparison is never reached and the kinds are returned instead.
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
    // The rule's parts are plain values and the rule is made per case: GCC 12 at -O2 takes the inlined
    // destruction of a table of partly initialised rules, whose pattern is an optional text, for a read of
    // uninitialised memory (-Wmaybe-uninitialized).
    constexpr qint64 none = -1;
    // With -1 as "no limit", 0 stays usable as a real limit: a maximum of 0 accepts the empty text
    // and refuses "a". The pattern rows show a search that ignores case and may match anywhere:
    // "[a-z]+" accepts "12abc34", and only the anchors make it cover the whole text.
    const struct {
        QString text;
        qint64 minLength;
        qint64 maxLength;
        const char* pattern;
        QSet<K> broken;
    } cases[] = {
        {QStringLiteral("anything"), none, none, nullptr, {}},
        {QStringLiteral("ab"), 3, none, nullptr, {K::minLength}},
        {QStringLiteral("abc"), 3, none, nullptr, {}},
        {QStringLiteral("e\u0301e\u0301e\u0301"), none, 3, nullptr, {}}, // accented letters count once
        {QStringLiteral("ab"), 3, none, "^\\d+$", {K::minLength, K::pattern}},
        {QString(), none, 0, nullptr, {}},
        {QStringLiteral("a"), none, 0, nullptr, {K::maxLength}},
        {QStringLiteral("ABC"), none, none, "^[a-z]+$", {}},
        {QStringLiteral("12abc34"), none, none, "[a-z]+", {}},
        {QStringLiteral("12abc34"), none, none, "^[a-z]+$", {K::pattern}},
    };
    for (const auto& c : cases) {
        StringRule rule;
        if (c.minLength != none)
            rule.minLength = c.minLength;
        if (c.maxLength != none)
            rule.maxLength = c.maxLength;
        // A null pointer leaves the optional pattern unset, which differs from setting an empty
        // pattern.
        if (c.pattern)
            rule.pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(textBreaks(c.text, rule), c.broken) << c.text.toStdString();
    }
    // A pattern that does not compile is an error in the rule, not in the text, and has its own
    // exception.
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
    // Negative multiples and zero count as multiples.
    for (const qint64 multiple : {10, -15, 0})
        EXPECT_EQ(numberBreaks<qint64>(multiple, {.multipleOf = 5}), QSet<K>{}) << multiple;
    EXPECT_EQ(numberBreaks<qint64>(7, {.multipleOf = 5}), QSet<K>{K::multipleOf});
    // A step of 0 raises no division error: 0 is its one accepted multiple and 3 is refused.
    EXPECT_EQ(numberBreaks<qint64>(0, {.multipleOf = 0}), QSet<K>{});
    EXPECT_EQ(numberBreaks<qint64>(3, {.multipleOf = 0}), QSet<K>{K::multipleOf});
    EXPECT_EQ(numberBreaks<qint64>(3, {.minimum = 5, .multipleOf = 5}), (QSet<K>{K::minimum, K::multipleOf}));
    EXPECT_EQ(numberBreaks<double>(2.5, {.multipleOf = 0.5}), QSet<K>{});
    EXPECT_EQ(numberBreaks<double>(2.6, {.multipleOf = 0.5}), QSet<K>{K::multipleOf});
    // Neither 0.3 nor 0.1 is exact in binary, so the remainder is not zero. The check applies no
    // tolerance, whereas 2.5 and 0.5 are exact and pass.
    EXPECT_EQ(numberBreaks<double>(0.3, {.multipleOf = 0.1}), QSet<K>{K::multipleOf});
}
