/*
 * Checks the text GoogleTest prints for Qt values in a failed check, by calling PrintToString
 * directly. Strings come out quoted and escaped but otherwise readable, and string lists, byte
 * arrays and single characters follow the same form.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace {

struct PrintedCase {
    const char* what;
    QString text;
    std::string printed;
};

TEST(QtValuePrintersTest, AFailedCheckShowsQtStringsAsText)
{
    const PrintedCase cases[] = {
        {"plain words", QStringLiteral("Dictated words"), "\"Dictated words\""},
        {"text beyond ASCII stays readable", QStringLiteral("Größe — café"), "\"Größe — café\""},
        {"what would break the line is escaped", QStringLiteral("a\nb\t\"c\"\\"), "\"a\\nb\\t\\\"c\\\"\\\\\""},
        {"other control characters are named", QString(QChar(0x01)), "\"\\x01\""},
        {"empty", QString(), "\"\""},
    };
    for (const PrintedCase& c : cases)
        EXPECT_EQ(::testing::PrintToString(c.text), c.printed) << c.what;
}

TEST(QtValuePrintersTest, ListsAndByteArraysUseTheSamePrinter)
{
    EXPECT_EQ(
        ::testing::PrintToString(QStringList{QStringLiteral("one"), QStringLiteral("two")}), "{ \"one\", \"two\" }");
    // The length is given explicitly and counts the control byte: two letters and 0x02 make 3.
    EXPECT_EQ(::testing::PrintToString(QByteArray("ok\x02", 3)), "\"ok\\x02\"");
    EXPECT_EQ(::testing::PrintToString(QChar(u'é')), "\"é\"");
}

} // namespace
