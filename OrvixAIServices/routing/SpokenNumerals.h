#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// How numbers said in English words may be written in digits, so that a rewrite which writes "3:30" for the
// "three thirty" that was said, or "350" for "three fifty", is read as keeping what was said rather than losing
// two words and adding a number nobody said.

namespace orvix::spokennumerals {

// A number said, as it may be written, and the words that said it.
struct SpokenNumeral {
    // Digits only, with ":" between an hour and its minutes and "." before decimals ("350", "2400", "3:30",
    // "1.5"); no thousands separators.
    QString written;
    qsizetype firstWord = 0;
    qsizetype endWord = 0; // one past the last
};

// The numbers `words` (lower case, in order; "o'clock" whole or as "o" and "clock") say: each whole number
// ("twenty five", "three hundred and fifty", "two thousand four hundred", "a hundred"), ordinal ("fourteenth",
// "twenty first") and decimal ("one point five"); two numbers said one after the other as one ("three fifty" as
// 350, "nineteen ninety" as 1990) and as a time ("three fifty" as 3:50, "ten oh five" as 10:05); a time said as
// "half past three", "quarter past nine", "quarter to ten" or "three o'clock"; an hour from one to twelve on the
// hour ("nine" as 9:00). A span may have several entries.
QList<SpokenNumeral> spokenNumerals(const QStringList& words);

// The written forms of spokenNumerals(), each once.
QStringList writtenForms(const QStringList& words);

// A numeral as written in a text, compared without its thousands separators ("1,200" as "1200") and without a
// leading zero of an hour ("09:15" as "9:15").
QString normalisedNumeral(const QString& numeral);

} // namespace orvix::spokennumerals
