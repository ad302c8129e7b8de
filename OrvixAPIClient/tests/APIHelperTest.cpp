/*
 * Checks how request parameters become text, headers and query items, and how dates are written
 * and read. Many cases turn on two differences: an absent value is dropped while empty text is
 * kept, and a list is either joined with commas or spread over several items. When dropping leaves
 * nothing, rejectNil and mapValuesToQueryItems give no value at all instead of an empty container.
 * The tests share no state, so their order does not matter.
 */
#include "APIHelper.h"
#include "OpenISO8601DateFormatter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

ParameterValue helperValue(ParameterScalar scalar)
{
    return ParameterValue(std::move(scalar));
}

} // namespace

TEST(APIHelperTest, RendersEachKindOfValueAsText)
{
    // Doubles keep a fractional digit even when whole, so 1.0 gives "1.0", while the integer -42
    // gives "-42".
    const struct {
        std::optional<ParameterScalar> value;
        std::optional<QString> text;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("a b"), QStringLiteral("a b")},
        {qint64(-42), QStringLiteral("-42")},
        {true, QStringLiteral("true")},
        {false, QStringLiteral("false")},
        {1.0, QStringLiteral("1.0")},
        {0.5, QStringLiteral("0.5")},
        {0.2, QStringLiteral("0.2")},
        {-3.0, QStringLiteral("-3.0")},
    };
    // One expectation serves all rows, so the label names the failing one by its expected text.
    for (const auto& c : cases)
        EXPECT_EQ(APIHelper::convertAnyToString(c.value), c.text) << c.text.value_or("absent").toStdString();
}

TEST(APIHelperTest, DropsAbsentValuesFromMapsAndHeaders)
{
    EXPECT_FALSE(APIHelper::rejectNil({{QStringLiteral("a"), std::nullopt}, {QStringLiteral("b"), std::nullopt}}));
    const auto present
        = APIHelper::rejectNil({{QStringLiteral("a"), std::nullopt}, {QStringLiteral("b"), helperValue(qint64(2))}});
    // Ends the test on failure, because the lines below dereference the result.
    ASSERT_TRUE(present);
    ASSERT_EQ(present->size(), 1);
    EXPECT_EQ(present->first().first, QStringLiteral("b"));

    // Only the absent header goes. The list skips its absent element and joins x and y to "x,y",
    // while an empty list and an empty string still leave a header with empty text.
    const QHash<QString, QString> headers = APIHelper::rejectNilHeaders({
        {QStringLiteral("Gone"), std::nullopt},
        {QStringLiteral("List"), ParameterValue(ParameterList{QStringLiteral("x"), std::nullopt, QStringLiteral("y")})},
        {QStringLiteral("Empty-List"), ParameterValue(ParameterList{})},
        {QStringLiteral("Empty"), helperValue(QString())},
        {QStringLiteral("Flag"), helperValue(true)},
    });
    EXPECT_EQ(headers,
        (QHash<QString, QString>{{QStringLiteral("List"), QStringLiteral("x,y")},
            {QStringLiteral("Empty-List"), QString()}, {QStringLiteral("Empty"), QString()},
            {QStringLiteral("Flag"), QStringLiteral("true")}}));
}

TEST(APIHelperTest, TurnsBooleansIntoTextButLeavesListsAndPathValues)
{
    // A list of booleans must come back unchanged; only a boolean standing alone turns into text.
    const ParameterValue flags(ParameterList{true, false});
    const auto converted = APIHelper::convertBoolToString(
        Parameters{{QStringLiteral("on"), helperValue(true)}, {QStringLiteral("flags"), flags}});
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->at(0).second, helperValue(QStringLiteral("true")));
    EXPECT_EQ(converted->at(1).second, flags);
    EXPECT_FALSE(APIHelper::convertBoolToString(std::nullopt));

    // A list is joined into one text without its absent element: 1, absent, 2 gives "1,2". A
    // scalar keeps its type, so 5 stays an integer.
    EXPECT_EQ(APIHelper::mapValueToPathItem(ParameterValue(ParameterList{qint64(1), std::nullopt, qint64(2)})),
        helperValue(QStringLiteral("1,2")));
    EXPECT_EQ(APIHelper::mapValueToPathItem(helperValue(qint64(5))), helperValue(qint64(5)));
}

TEST(APIHelperTest, BuildsQueryItemsWithOrWithoutExploding)
{
    const ParameterValue list(ParameterList{QStringLiteral("a"), std::nullopt, QStringLiteral("b")});
    const ParameterValue empty(ParameterList{});
    using Items = QList<QueryItem>;

    // The flag beside the value chooses the form: true gives one item per present element, false
    // one item with the elements joined.
    EXPECT_EQ(APIHelper::mapValuesToQueryItems(QueryParameters{{QStringLiteral("k"), {list, true}}}),
        (Items{{QStringLiteral("k"), QStringLiteral("a")}, {QStringLiteral("k"), QStringLiteral("b")}}));
    EXPECT_EQ(APIHelper::mapValuesToQueryItems(QueryParameters{{QStringLiteral("k"), {list, false}}}),
        (Items{{QStringLiteral("k"), QStringLiteral("a,b")}}));
    // Joining no elements still gives one item with empty text. Spreading them gives no item, and
    // then the whole result is absent.
    EXPECT_EQ(APIHelper::mapValuesToQueryItems(QueryParameters{{QStringLiteral("k"), {empty, false}}}),
        (Items{{QStringLiteral("k"), QString()}}));
    EXPECT_FALSE(APIHelper::mapValuesToQueryItems(QueryParameters{{QStringLiteral("k"), {empty, true}}}));
    // OptionalParameters carries no flag here, and its empty list vanishes as in the spread form.
    EXPECT_FALSE(APIHelper::mapValuesToQueryItems(OptionalParameters{{QStringLiteral("k"), empty}}));
    EXPECT_FALSE(APIHelper::mapValuesToQueryItems(QueryParameters{{QStringLiteral("k"), {std::nullopt, false}}}));
    EXPECT_EQ(APIHelper::mapValuesToQueryItems(OptionalParameters{{QStringLiteral("half"), helperValue(0.5)},
                  {QStringLiteral("one"), helperValue(1.0)}, {QStringLiteral("on"), helperValue(true)}}),
        (Items{{QStringLiteral("half"), QStringLiteral("0.5")}, {QStringLiteral("one"), QStringLiteral("1.0")},
            {QStringLiteral("on"), QStringLiteral("true")}}));
}

TEST(APIHelperTest, DateFormatterWritesMillisecondsInUtcAndReadsThreeForms)
{
    const QDateTime instant(QDate(2024, 5, 1), QTime(10, 20, 30, 123), QTimeZone::utc());
    EXPECT_EQ(OpenISO8601DateFormatter::string(instant), QStringLiteral("2024-05-01T10:20:30.123Z"));
    // 12:20:30 at +02:00 is 10:20:30 in UTC. QDateTime compares points in time, so the differing
    // offsets do not matter.
    EXPECT_EQ(OpenISO8601DateFormatter::date(QStringLiteral("2024-05-01T12:20:30.123+02:00")), instant);
    // A missing fraction reads as zero milliseconds, hence the 123 taken off the reference
    // instant.
    EXPECT_EQ(OpenISO8601DateFormatter::date(QStringLiteral("2024-05-01T10:20:30Z")), instant.addMSecs(-123));
    EXPECT_EQ(OpenISO8601DateFormatter::date(QStringLiteral("2024-05-01")),
        QDateTime(QDate(2024, 5, 1), QTime(0, 0), QTimeZone::utc()));
    // A time without seconds and zone is refused as a whole; it does not fall back to the date.
    EXPECT_FALSE(OpenISO8601DateFormatter::date(QStringLiteral("2024-05-01T10:20")));
    EXPECT_FALSE(OpenISO8601DateFormatter::date(QStringLiteral("yesterday")));
}
