#include "routing/SpokenNumerals.h"

#include <QString>
#include <QStringList>

#include <utility>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

QStringList spokenWords(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

TEST(SpokenNumerals, ReadsWholeNumbersTimesOrdinalsAndDecimals)
{
    struct Case {
        const char* said;
        QStringList written; // each of these is among the forms
    };
    const Case cases[] = {
        {"bake at three fifty for twelve minutes", {"350", "3:50", "3", "50", "12"}},
        {"moved to three thirty", {"3:30", "330"}},
        {"three hundred fifty", {"350"}},
        {"three hundred and twelve items", {"312"}},
        {"a hundred and twenty guests", {"120"}},
        {"two thousand four hundred euros", {"2400"}},
        {"twelve hundred", {"1200"}},
        {"twenty five", {"25"}},
        {"nineteen ninety", {"1990"}},
        {"the standup at nine fifteen", {"9:15"}},
        {"half past three", {"3:30"}},
        {"quarter past nine", {"9:15"}},
        {"quarter to ten", {"9:45"}},
        {"quarter to one", {"12:45"}},
        {"three o'clock", {"3:00"}},
        {"three o clock", {"3:00"}},
        {"from nine to noon", {"9", "9:00"}},
        {"ten oh five", {"10:05", "1005"}},
        {"due on the fourteenth", {"14"}},
        {"the twenty first", {"21"}},
        {"one point five kilos", {"1.5"}},
        {"the vote was seven to two", {"7", "2"}},
    };
    for (const Case& item : cases) {
        const QStringList forms = spokennumerals::writtenForms(spokenWords(item.said));
        for (const QString& written : item.written)
            EXPECT_TRUE(forms.contains(written))
                << item.said << ": " << written.toStdString() << " not in " << forms.join(u' ').toStdString();
    }
}

TEST(SpokenNumerals, GivesNoNumberThatWasNotSaid)
{
    struct Case {
        const char* said;
        QStringList notWritten;
    };
    const Case cases[] = {
        // Two numbers said apart are not one.
        {"the vote was seven to two", {"72", "7:02", "7:2"}},
        {"one two three", {"12", "123", "1:02"}},
        // An hour past twelve is no time, a minute past fifty-nine none either.
        {"fifteen thirty", {"15:30"}},
        {"three seventy", {"3:70"}},
        // An ordinal joins no time.
        {"the third thirty", {"3:30"}},
        {"three hundred twelve", {"315", "300", "3:12"}},
        {"hundred", {"100"}},
        {"no numbers here at all", {}},
    };
    for (const Case& item : cases) {
        const QStringList forms = spokennumerals::writtenForms(spokenWords(item.said));
        for (const QString& written : item.notWritten)
            EXPECT_FALSE(forms.contains(written)) << item.said << ": " << written.toStdString();
    }
    EXPECT_TRUE(spokennumerals::writtenForms(spokenWords("no numbers here at all")).isEmpty());
}

TEST(SpokenNumerals, KnowsTheWordsThatSaidEachNumber)
{
    const QList<spokennumerals::SpokenNumeral> found
        = spokennumerals::spokenNumerals(spokenWords("meet at half past three in room four"));
    using Span = std::pair<qsizetype, qsizetype>;
    const auto span = [&](const char* written) {
        for (const spokennumerals::SpokenNumeral& numeral : found)
            if (numeral.written == QLatin1String(written))
                return Span(numeral.firstWord, numeral.endWord);
        return Span(-1, -1);
    };
    EXPECT_EQ(span("3:30"), Span(2, 5));
    EXPECT_EQ(span("4"), Span(7, 8));
}

TEST(SpokenNumerals, NormalisesHowANumeralIsWritten)
{
    EXPECT_EQ(spokennumerals::normalisedNumeral(QStringLiteral("1,200")), QStringLiteral("1200"));
    EXPECT_EQ(spokennumerals::normalisedNumeral(QStringLiteral("2,400,000")), QStringLiteral("2400000"));
    EXPECT_EQ(spokennumerals::normalisedNumeral(QStringLiteral("09:15")), QStringLiteral("9:15"));
    // A comma between a number and one of two digits is a list's, not a thousands separator.
    EXPECT_EQ(spokennumerals::normalisedNumeral(QStringLiteral("3,30")), QStringLiteral("3,30"));
    EXPECT_EQ(spokennumerals::normalisedNumeral(QStringLiteral("10:05")), QStringLiteral("10:05"));
}
