/*
 * Decides from the spelling of the host alone, without a name lookup; short forms such as "127.1"
 * are not accepted.
 */
#include "NetworkAddress.h"

#include <QStringList>

namespace orvix {

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host == QLatin1String("::1") || host == QLatin1String("0:0:0:0:0:0:0:1"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int octet = part.toInt(&ok);
        // toInt() also takes signs and surrounding space, so the first character must be a digit:
        // "+127" is refused.
        if (!ok || part.isEmpty() || part.size() > 3 || octet < 0 || octet > 255 || !part.at(0).isDigit())
            return false;
    }
    return parts.first().toInt() == 127;
}

} // namespace orvix
