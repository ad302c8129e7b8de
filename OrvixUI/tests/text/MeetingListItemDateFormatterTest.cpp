/*
 * Checks the text written for a meeting's start and end in different locales, clock styles and
 * time zones. The first test gives the length in seconds, the others give an end time, and the two
 * differ when nothing lies between start and end. Results pass through meetingDatePlainSpaces
 * before they are compared, so the expected strings can use ordinary spaces.
 */
#include "text/MeetingListItemDateFormatter.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <optional>

using namespace orvix;

namespace {

// The zone is attached after parsing and keeps the clock reading: 14:05 stays 14:05 in New York,
// and the instant follows from that. Converting to the zone would move the clock instead.
QDateTime meetingDateAt(const char* isoLocal, const char* zone)
{
    QDateTime local = QDateTime::fromString(QString::fromLatin1(isoLocal), Qt::ISODate);
    local.setTimeZone(QTimeZone(zone));
    return local;
}

// ICU writes a narrow no-break space between the time and "AM"/"PM"; the tables below write a plain space.
QString meetingDatePlainSpaces(QString text)
{
    return text.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
}

} // namespace

TEST(MeetingListItemDateFormatterTest, WritesRangesByLocaleAndZone)
{
    struct Case {
        const char* name;
        const char* locale;
        const char* zone;
        const char* start;
        std::optional<double> duration;
        const char* expected;
    };
    // The end repeats the date only when the day changes: 90 minutes from 23:30 end at 01:00 on
    // the next day. Seconds appear for 14:05:10 plus 40, which stays within 14:05, but not for
    // 03:53:42 plus 32, which reaches 03:54:14. A missing, zero or negative length leaves the
    // start alone.
    const Case cases[] = {
        {"one day, 12-hour clock", "en_US", "America/New_York", "2025-03-04T14:05:00", 45 * 60,
            "Mar 4, 2:05 PM \u2013 2:50 PM"},
        {"one day, 24-hour clock", "de_DE", "Europe/Berlin", "2025-03-04T14:05:00", 45 * 60,
            "4. M\u00e4rz, 14:05 \u2013 14:50"},
        {"across midnight", "en_US", "America/New_York", "2025-03-04T23:30:00", 90 * 60,
            "Mar 4, 11:30 PM \u2013 Mar 5, 1:00 AM"},
        {"across midnight, 24-hour clock", "de_DE", "Europe/Berlin", "2025-03-04T23:30:00", 90 * 60,
            "4. M\u00e4rz, 23:30 \u2013 5. M\u00e4rz, 01:00"},
        // Within one minute the seconds tell start and end apart; across a minute's turn the minutes do.
        {"within one minute", "en_US", "America/New_York", "2025-03-04T14:05:10", 40,
            "Mar 4, 2:05:10 PM \u2013 2:05:50 PM"},
        {"within one minute, 24-hour clock", "de_DE", "Europe/Berlin", "2025-03-04T03:54:14", 32,
            "4. M\u00e4rz, 03:54:14 \u2013 03:54:46"},
        {"under a minute across its turn", "de_DE", "Europe/Berlin", "2025-03-04T03:53:42", 32,
            "4. M\u00e4rz, 03:53 \u2013 03:54"},
        {"no duration", "en_US", "America/New_York", "2025-03-04T14:05:00", std::nullopt, "Mar 4, 2:05 PM"},
        {"zero duration", "en_US", "America/New_York", "2025-03-04T14:05:00", 0.0, "Mar 4, 2:05 PM"},
        {"negative duration", "en_US", "America/New_York", "2025-03-04T14:05:00", -60.0, "Mar 4, 2:05 PM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeetingListItemDateFormatter formatter(c.locale, c.zone);
        EXPECT_EQ(meetingDatePlainSpaces(formatter.text(meetingDateAt(c.start, c.zone), c.duration)),
            QString::fromUtf8(c.expected));
    }
}

TEST(MeetingListItemDateFormatterTest, SameDayIsDecidedInTheFormattersZone)
{
    // 04:30 to 05:30 UTC lies within one day in UTC and spans midnight in New York.
    const QDateTime start = QDateTime(QDate(2025, 3, 5), QTime(4, 30), QTimeZone::utc());
    // New York is five hours behind UTC on this date, so the same hour runs there from 23:30 on
    // March 4 to 00:30 on March 5.
    const QDateTime end = start.addSecs(3600);
    EXPECT_EQ(meetingDatePlainSpaces(MeetingListItemDateFormatter("en_US", "UTC").text(start, end)),
        QStringLiteral("Mar 5, 4:30 AM \u2013 5:30 AM"));
    EXPECT_EQ(meetingDatePlainSpaces(MeetingListItemDateFormatter("en_US", "America/New_York").text(start, end)),
        QStringLiteral("Mar 4, 11:30 PM \u2013 Mar 5, 12:30 AM"));
}

TEST(MeetingListItemDateFormatterTest, EqualAndReversedEndsAreWrittenAsGiven)
{
    const MeetingListItemDateFormatter formatter("en_US", "UTC");
    const QDateTime start = QDateTime(QDate(2025, 3, 4), QTime(14, 5), QTimeZone::utc());
    // An equal end still gives a range, unlike a length of zero, and brings in no seconds.
    EXPECT_EQ(meetingDatePlainSpaces(formatter.text(start, start)), QStringLiteral("Mar 4, 2:05 PM \u2013 2:05 PM"));
    EXPECT_EQ(meetingDatePlainSpaces(formatter.text(start, start.addSecs(-600))),
        QStringLiteral("Mar 4, 2:05 PM \u2013 1:55 PM"));
}
