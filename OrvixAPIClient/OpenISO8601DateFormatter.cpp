/*
 * Turns dates into UTC text and back, trying the full date and time first and a bare date second;
 * text that fits neither gives no value instead of an exception.
 */
#include "OpenISO8601DateFormatter.h"

#include "Coding.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace orvix {

QString OpenISO8601DateFormatter::string(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> OpenISO8601DateFormatter::date(const QString& text)
{
    try {
        return decodeDate(text, DateCodingStrategy::iso8601WithFractionalSeconds, {});
    } catch (const DecodingError&) {
    }
    static const QRegularExpression dateOnly(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    if (!dateOnly.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // The pattern checks only the shape: 2023-02-30 passes it, but is no real day and ends as
    // nullopt.
    if (!day.isValid())
        return std::nullopt;
    return QDateTime(day, QTime(0, 0), QTimeZone::utc());
}

} // namespace orvix
