/*
 * Checks colour parsing from hex text, formatting back to hex, and the conversion of seconds since
 * 1970 into UTC dates. Expected colours are built from 0 to 255 channel values by a local helper,
 * while Color itself holds fractions from 0 to 1. Eight-digit text puts alpha first in both
 * directions.
 */
#include "ui/Color.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvix;

namespace {
Color rgba255(int red, int green, int blue, int alpha = 255)
{
    // Dividing by 255.0 keeps the fraction; integer division would turn every value below 255 into
    // 0.
    return {red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0};
}
} // namespace

TEST(Color, ReadsHexText)
{
    // Three digits are doubled, so F53 becomes FF5533, or 255, 85, 51. The length is judged before
    // the digits: 12 34 56 has eight characters, so it is read as alpha-first, and the value 0x12
    // lands in blue with alpha 0.
    const struct {
        const char* text;
        std::optional<Color> colour;
    } cases[] = {
        {"#007AFF", rgba255(0, 122, 255)},
        {"007AFF", rgba255(0, 122, 255)},
        {"#007aff", rgba255(0, 122, 255)},
        {" \n#007AFF \n", rgba255(0, 122, 255)},
        {"F53", rgba255(255, 85, 51)},
        {"#F53", rgba255(255, 85, 51)},
        {"80FF0000", rgba255(255, 0, 0, 128)},
        {"FF000080", rgba255(0, 0, 128)}, // alpha first
        {"GGHHII", rgba255(0, 0, 0)}, // no digit read: black
        {"12G456", rgba255(0, 0, 0x12)}, // reading stops at the first non-digit
        {"0x1234", rgba255(0, 0x12, 0x34)},
        {"12 34 56", rgba255(0, 0, 0x12, 0)}, // inner spaces stay and stop the reading
        {"", std::nullopt},
        {"#", std::nullopt},
        {"F53A", std::nullopt},
        {"F53A1", std::nullopt},
        {"F53A1B2", std::nullopt},
        {"F53A1B2C3", std::nullopt},
        {"#007AFF#!", rgba255(0, 122, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Color::fromHex(QString::fromUtf8(c.text)), c.colour);
    }
}

TEST(Color, WritesHexTextTruncatingComponents)
{
    // Components are cut, not rounded: 0.5 * 255 is 127.5, which is written as 7F.
    const struct {
        Color colour;
        const char* hex;
        const char* hexWithAlpha;
    } cases[] = {
        {rgba255(0, 122, 255), "#007AFF", "#FF007AFF"},
        {rgba255(255, 0, 0, 128), "#FF0000", "#80FF0000"},
        {{0.5, 0, 1, 1}, "#7F00FF", "#FF7F00FF"},
        {{0, 0, 0, 0}, "#000000", "#00000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(c.colour.toHex(), c.hex);
        EXPECT_EQ(c.colour.toHexWithAlpha(), c.hexWithAlpha);
        EXPECT_EQ(Color::fromHex(c.colour.toHexWithAlpha())->toHexWithAlpha(), c.hexWithAlpha)
            << "the alpha form reads back in the same channel order";
    }
}

TEST(Color, SecondsBecomeDates)
{
    EXPECT_EQ(toDate(0), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(toDate(1.5), QDateTime(QDate(1970, 1, 1), QTime(0, 0, 1, 500), Qt::UTC));
    EXPECT_EQ(toDate(-86400), QDateTime(QDate(1969, 12, 31), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(toDate(1'700'000'000).toMSecsSinceEpoch(), 1'700'000'000'000);
    // NaN, infinity and values too large for a millisecond count must give an invalid date.
    EXPECT_FALSE(toDate(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(toDate(std::numeric_limits<double>::infinity()).isValid());
    EXPECT_FALSE(toDate(1e300).isValid());
}
