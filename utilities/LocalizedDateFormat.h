#pragma once

#include <QDateTime>
#include <QString>

namespace orvix {

// A date and time as the locale writes them with its medium date style and short time style ("Sep 15, 2025,
// 2:30 PM" in American English), in the system's time zone. QLocale has no medium style; ICU does.
QString mediumDateShortTimeText(const QDateTime& dateTime);

} // namespace orvix
