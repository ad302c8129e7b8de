/*
 * Pins how the text helpers split strings into grapheme clusters, classify characters, and change
 * case, fold and trim. Offsets count UTF-16 code units, not characters.
 */
#include "UnicodeText.h"

#include <gtest/gtest.h>

using namespace orvix::unicode;

TEST(UnicodeTextTest, GraphemesAndProperties)
{
    // The accent joins its base letter, CRLF stays whole, and the flag's two regional indicators
    // form one cluster. The flag takes four code units, two surrogate pairs, hence the step from 4
    // to 8 below.
    EXPECT_EQ(graphemes(QStringLiteral("e\u0301\r\n🇫🇷a")),
        (QStringList{QStringLiteral("e\u0301"), QStringLiteral("\r\n"), QStringLiteral("🇫🇷"), QStringLiteral("a")}));
    // The same clusters as offsets, ending with the length.
    EXPECT_EQ(graphemeBoundaries(QStringLiteral("e\u0301\r\n🇫🇷a")), (QList<qsizetype>{0, 2, 4, 8, 9}));
    EXPECT_TRUE(graphemeBoundaries(QString()).isEmpty());
    // Plain Latin text without the break iterator: the same clusters.
    EXPECT_EQ(graphemeBoundaries(QStringLiteral("a\r\n\r\u00e9 b")), (QList<qsizetype>{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(isPunctuation(QStringLiteral("\u00ab")));
    EXPECT_TRUE(isPunctuation(QStringLiteral("-")));
    EXPECT_FALSE(isPunctuation(QStringLiteral("$")));
    EXPECT_TRUE(isSymbol(QStringLiteral("$")));
    EXPECT_TRUE(isSymbol(QStringLiteral("😀")));
    EXPECT_FALSE(isSymbol(QStringLiteral("a")));
    EXPECT_TRUE(isLetter(QStringLiteral("é")));
    EXPECT_TRUE(isNumber(QStringLiteral("½")));
    EXPECT_FALSE(isLetter(QStringLiteral("😀")));
    EXPECT_TRUE(isWhitespace(QStringLiteral("\u00A0")));
    EXPECT_TRUE(isLineBreak(QStringLiteral("\u2028")));
    EXPECT_TRUE(isLowercase(QStringLiteral("ß")));
    EXPECT_FALSE(isUppercase(QStringLiteral("1")));
    // Uppercasing can lengthen a string, so offsets into the input need not fit the result.
    EXPECT_EQ(uppercased(QStringLiteral("ß")), QStringLiteral("SS"));
    // Folding drops accents as well as case.
    EXPECT_EQ(folded(QStringLiteral("CAFÉ")), folded(QStringLiteral("cafe")));
    EXPECT_EQ(trimmed(QStringLiteral("\u2029 a b\u3000\n")), QStringLiteral("a b"));
}
