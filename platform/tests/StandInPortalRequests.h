#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

namespace orvix::test {

// What every stand-in portal does with a call's request: the Request object's path from the caller's unique name
// and the call's handle token, as xdg-desktop-portal makes it, and its Response sent after the method's reply, as
// the portal answers once its dialog is done.
inline QString standInPortalSenderPart(const QDBusMessage& message)
{
    QString sender = message.service().mid(1);
    return sender.replace(QLatin1Char('.'), QLatin1Char('_'));
}

inline QString standInPortalRequestPath(const QDBusMessage& message, const QVariantMap& options)
{
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(standInPortalSenderPart(message), options.value(QStringLiteral("handle_token")).toString());
}

inline void standInPortalRespond(
    QObject* portal, QDBusConnection bus, const QString& request, uint code, const QVariantMap& results)
{
    QTimer::singleShot(0, portal, [bus, request, code, results]() mutable {
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        bus.send(signal);
    });
}

} // namespace orvix::test
