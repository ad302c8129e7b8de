#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvix {

// The client's date text: written with milliseconds and "Z" in UTC; read with or without fractional seconds
// and with any zone, or as a date alone (midnight UTC).
namespace OpenISO8601DateFormatter {
QString string(const QDateTime& date);
std::optional<QDateTime> date(const QString& text);
} // namespace OpenISO8601DateFormatter

} // namespace orvix
