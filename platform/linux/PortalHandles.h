#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUuid>

namespace orvix {

// A token for a portal call's handle_token or session_handle_token: a valid object path element of its own.
inline QString newPortalHandleToken()
{
    return QStringLiteral("orvix") + QUuid::createUuid().toString(QUuid::Id128);
}

// The path of the Request object a portal call with `token` answers through: the caller's unique name without its
// colon, dots as underscores, then the token. Known before the call, so its Response is listened to first.
inline QString portalRequestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

} // namespace orvix
