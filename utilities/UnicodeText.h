#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Unicode rules over user-perceived characters (extended grapheme clusters),
// answered by ICU: segmentation, the character properties the text formatters
// test, full case mapping and a case- and diacritic-insensitive folding.

namespace orvix::unicode {

// The text split into extended grapheme clusters, in order.
QStringList graphemes(const QString& text);

// Where each grapheme cluster of the text starts, in order, followed by the text's length: the clusters without
// copying them out (empty for empty text).
QList<qsizetype> graphemeBoundaries(QStringView text);

// The first code point of a character (0 for empty text).
char32_t firstCodePoint(QStringView character);

// White_Space property of the first code point.
bool isWhitespace(QStringView character);
// U+000A…U+000D, U+0085, U+2028 or U+2029 as the first code point.
bool isLineBreak(QStringView character);
bool isWhitespaceOrLineBreak(QStringView character);
// Alphabetic property of the first code point.
bool isLetter(QStringView character);
// General category punctuation (P*) or symbol (S*) of the first code point.
bool isPunctuation(QStringView character);
bool isSymbol(QStringView character);
// Any Unicode numeric type of the first code point.
bool isNumber(QStringView character);
// A single Lowercase code point, or a cased character that lowercasing leaves
// unchanged; likewise for uppercase.
bool isLowercase(QStringView character);
bool isUppercase(QStringView character);

// Full case mappings (may change the length), locale-independent.
QString uppercased(QStringView text);
QString lowercased(QStringView text);

// Case- and diacritic-insensitive key: decomposed, combining marks dropped,
// case-folded.
QString folded(QStringView text);

// Trims white space and line breaks from both ends.
QString trimmed(const QString& text);

// Compares under the collation of the current locale (QLocale's default),
// ignoring letter case but not accents: negative, zero or positive.
int localizedCaseInsensitiveCompare(QStringView a, QStringView b);

} // namespace orvix::unicode
