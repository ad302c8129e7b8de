/*
 * Turns spoken English numbers in a word list into the digit forms they could be written as. A
 * first pass reads plain numbers and decimals from left to right; a second looks at those numbers,
 * their neighbours and the words around them, and adds clock times and paired readings. The
 * readings may overlap, so one stretch of words can yield several forms, each with its own word
 * range. Words are matched exactly against lower-case tables, so capitals or a hyphenated
 * "twenty-five" are not recognised. Numerals already in digits get a separate clean-up that drops
 * grouping commas and a padded hour.
 */
#include "routing/SpokenNumerals.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace orvix::spokennumerals {

namespace {

struct NumberWords {
    QHash<QString, int> units; // "zero" … "nineteen"
    QHash<QString, int> tens; // "twenty" … "ninety"
    QHash<QString, int> ordinals; // "first" … "nineteenth", "twentieth" … "ninetieth"
    // The values are 64-bit because "three billion" is already too large for a 32-bit int.
    QHash<QString, qint64> scales{{QStringLiteral("thousand"), 1000}, {QStringLiteral("million"), 1000000},
        {QStringLiteral("billion"), 1000000000}};

    NumberWords()
    {
        const char* const unitNames[]
            = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven",
                "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
        const char* const ordinalNames[] = {"", "first", "second", "third", "fourth", "fifth", "sixth", "seventh",
            "eighth", "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth",
            "seventeenth", "eighteenth", "nineteenth"};
        for (int i = 0; i < 20; ++i) {
            units.insert(QString::fromLatin1(unitNames[i]), i);
            // Zero has no ordinal here; the empty name only keeps the array index equal to the
            // value.
            if (i > 0)
                ordinals.insert(QString::fromLatin1(ordinalNames[i]), i);
        }
        const char* const tenNames[] = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        const char* const tenOrdinals[]
            = {"twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth", "seventieth", "eightieth", "ninetieth"};
        for (int i = 0; i < 8; ++i) {
            tens.insert(QString::fromLatin1(tenNames[i]), 20 + 10 * i);
            ordinals.insert(QString::fromLatin1(tenOrdinals[i]), 20 + 10 * i);
        }
    }
};

const NumberWords& numberWords()
{
    // Built on the first call and only read afterwards, so the lookups share one set of tables.
    static const NumberWords words;
    return words;
}

// One number said: its value, its words, and whether it was an ordinal ("fourteenth").
struct Said {
    qint64 value = 0;
    qsizetype first = 0;
    // One past the last word, so a number that follows directly has `first` equal to this.
    qsizetype end = 0;
    bool ordinal = false;
};

// The number whose words begin at `at`, read as far as they make one number.
std::optional<Said> readNumber(const QStringList& words, qsizetype at)
{
    const NumberWords& names = numberWords();
    // `current` gathers the part below the next scale word and `total` the parts already scaled:
    // "two thousand three hundred five" puts 2000 in `total`, then 305 in `current`, giving 2305.
    qint64 total = 0, current = 0;
    // What the last word was: 1 a unit, 2 tens, 3 "hundred", 4 a scale.
    int last = 0;
    bool ordinal = false;
    qsizetype i = at;
    const auto next = [&](qsizetype j) { return j + 1 < words.size() ? words.at(j + 1) : QString(); };
    // An ordinal closes the number, but the increment still runs, so `i` ends just past it. A
    // break leaves `i` on the word that did not fit, where the caller resumes.
    for (; i < words.size() && !ordinal; ++i) {
        const QString& word = words.at(i);
        if (const auto unit = names.units.constFind(word); unit != names.units.cend()) {
            // "one two" are two numbers, "twenty five" and "hundred five" one.
            if (last == 1 || (last == 2 && *unit >= 10))
                break;
            current += *unit;
            last = 1;
        } else if (const auto nth = names.ordinals.constFind(word); nth != names.ordinals.cend()) {
            // "twenty fifth" is 25, while "twenty twelfth" stays two numbers.
            if (last == 1 || (last == 2 && (*nth >= 10 || *nth % 10 == 0)))
                break;
            current += *nth;
            ordinal = true;
        } else if (const auto ten = names.tens.constFind(word); ten != names.tens.cend()) {
            if (last == 1 || last == 2)
                break;
            current += *ten;
            last = 2;
        } else if ((word == u"hundred" || word == u"hundredth") && (last == 1 || last == 2) && current % 100 != 0
            && current < 100) {
            // Multiplies whatever stands below a hundred, so "fifteen hundred" gives 1500. A bare
            // "hundred" is no number, since a unit, tens or "a" must come before it.
            current *= 100;
            last = 3;
            ordinal = word == u"hundredth";
        } else if (const auto scale = names.scales.constFind(word);
                   scale != names.scales.cend() && last != 0 && last != 4) {
            // Clearing `current` keeps a later scale from multiplying this part again.
            total += current * *scale;
            current = 0;
            last = 4;
        } else if (word == u"and" && (last == 3 || last == 4)
            && (names.units.contains(next(i)) || names.tens.contains(next(i)) || names.ordinals.contains(next(i)))) {
            // `last` stays as it was, so the next word is judged as if it followed "hundred" or
            // the scale directly. Requiring a number word next keeps a trailing "and" out of the
            // range.
            continue;
        } else if (word == u"a" && last == 0 && (next(i) == u"hundred" || names.scales.contains(next(i)))) {
            current = 1;
            last = 1;
        } else {
            break;
        }
    }
    // No word fitted, so a returned number covers at least one word and the caller's loop moves
    // forward.
    if (i == at)
        return std::nullopt;
    return Said{total + current, at, i, ordinal};
}

} // namespace

QList<SpokenNumeral> spokenNumerals(const QStringList& words)
{
    QList<Said> said;
    QList<SpokenNumeral> found;
    const auto add = [&found](const QString& written, qsizetype first, qsizetype end) {
        found.append({written, first, end});
    };
    const auto wordAt = [&words](qsizetype i) { return i >= 0 && i < words.size() ? words.at(i) : QString(); };
    for (qsizetype i = 0; i < words.size();) {
        std::optional<Said> number = readNumber(words, i);
        if (!number) {
            ++i;
            continue;
        }
        // An ordinal is written as bare digits too: "fourteenth" gives 14.
        add(QString::number(number->value), number->first, number->end);
        // "one point five": the digits after the point, one word each.
        if (!number->ordinal && wordAt(number->end) == u"point") {
            QString decimals;
            qsizetype j = number->end + 1;
            for (; j < words.size(); ++j) {
                const int digit = numberWords().units.value(words.at(j), -1);
                if (digit < 0 || digit > 9)
                    break;
                decimals += QString::number(digit);
            }
            // "one point twenty" has no single digit after the point, so the range stays put and
            // "twenty" is read as its own number.
            if (!decimals.isEmpty()) {
                add(QString::number(number->value) + u'.' + decimals, number->first, j);
                // Moves past the decimals so that they are not read again as separate numbers.
                number->end = j;
            }
        }
        said.append(*number);
        i = number->end;
    }

    const auto isHour = [](const Said& number) { return !number.ordinal && number.value >= 1 && number.value <= 12; };
    const auto minutes = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    for (qsizetype n = 0; n < said.size(); ++n) {
        const Said& number = said.at(n);
        if (isHour(number)) {
            // On the hour: "nine" written 9:00, as "nine o'clock" is.
            const bool oClock = wordAt(number.end) == u"o'clock"
                || (wordAt(number.end) == u"o" && wordAt(number.end + 1) == u"clock");
            // The range takes in one more word for "o'clock", or two when it was split into "o"
            // and "clock".
            add(QString::number(number.value) + QStringLiteral(":00"), number.first,
                oClock ? number.end + (wordAt(number.end) == u"o" ? 2 : 1) : number.end);
            // "half past three", "quarter past nine", "quarter to ten".
            const QString before = wordAt(number.first - 1), quantity = wordAt(number.first - 2);
            if (before == u"past" && (quantity == u"half" || quantity == u"quarter"))
                add(QString::number(number.value)
                        + (quantity == u"half" ? QStringLiteral(":30") : QStringLiteral(":15")),
                    number.first - 2, number.end);
            // The hour before one is twelve: "quarter to one" gives 12:45, "quarter to ten" 9:45.
            if ((before == u"to" || before == u"of") && quantity == u"quarter")
                add(QString::number(number.value == 1 ? 12 : number.value - 1) + QStringLiteral(":45"),
                    number.first - 2, number.end);
        }
        // From here on the number is the first half of a pair, which must be a cardinal from 1 to
        // 99.
        if (n + 1 >= said.size() || number.ordinal || number.value < 1 || number.value >= 100)
            continue;
        const Said& after = said.at(n + 1);
        if (after.ordinal)
            continue;
        // "three fifty": 350, or ten to four at 3:50.
        if (after.first == number.end && after.value >= 10 && after.value < 100) {
            // Years come out this way as well: "nineteen eighty four" is read as 19 and 84, giving
            // 1984. With 19 not an hour, no time is added.
            add(QString::number(number.value * 100 + after.value), number.first, after.end);
            if (isHour(number) && after.value < 60)
                add(QString::number(number.value) + u':' + minutes(after.value), number.first, after.end);
        }
        // "ten oh five": 10:05.
        if (after.first == number.end + 1 && wordAt(number.end) == u"oh" && after.value >= 1 && after.value <= 9) {
            // "oh" is in none of the tables, so it leaves a gap of one word between the two
            // numbers. "nineteen oh five" gives 1905.
            add(QString::number(number.value) + QStringLiteral("0") + QString::number(after.value), number.first,
                after.end);
            if (isHour(number))
                add(QString::number(number.value) + u':' + minutes(after.value), number.first, after.end);
        }
    }
    return found;
}

QStringList writtenForms(const QStringList& words)
{
    // Keeps the order of discovery and drops repeats: "three fifty" gives 3, 50, 3:00, 350, 3:50.
    QStringList forms;
    for (const SpokenNumeral& numeral : spokenNumerals(words))
        if (!forms.contains(numeral.written))
            forms.append(numeral.written);
    return forms;
}

QString normalisedNumeral(const QString& numeral)
{
    // A comma goes only when exactly three digits follow it: "1,234,567" becomes 1234567, but
    // "3,14" is left alone.
    static const QRegularExpression separator(QStringLiteral("(?<=\\d),(?=\\d{3}(?!\\d))"));
    // "09:30" becomes 9:30, matching the unpadded hours produced above.
    static const QRegularExpression paddedHour(QStringLiteral("^0(?=\\d:)"));
    return QString(numeral).remove(separator).remove(paddedHour);
}

} // namespace orvix::spokennumerals
