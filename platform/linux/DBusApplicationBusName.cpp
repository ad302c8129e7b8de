#include "DBusApplicationBusName.h"

#include <QDBusMessage>
#include <QDBusReply>

#include <utility>

namespace orvix {

namespace {

// From the D-Bus specification: the request flag, and RequestName's answers.
constexpr uint busNameDoNotQueue = 0x4;
constexpr uint busNamePrimaryOwner = 1;
constexpr uint busNameAlreadyOwner = 4;

QDBusMessage busDaemonCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
}

} // namespace

DBusApplicationBusName::DBusApplicationBusName(QDBusConnection bus, QString name)
    : m_bus(std::move(bus))
    , m_name(std::move(name))
{
}

DBusApplicationBusName::~DBusApplicationBusName()
{
    release();
}

ApplicationBusName::Ownership DBusApplicationBusName::request()
{
    if (m_owned)
        return Ownership::owned;
    if (!m_bus.isConnected())
        return Ownership::unavailable;
    // The bus daemon answers at once; it is no other application the main thread would wait for.
    QDBusMessage call = busDaemonCall(QStringLiteral("RequestName"));
    call << m_name << busNameDoNotQueue;
    const QDBusReply<uint> reply = m_bus.call(call, QDBus::Block, int(answerTimeout.count()));
    if (!reply.isValid())
        return Ownership::unavailable;
    m_owned = reply.value() == busNamePrimaryOwner || reply.value() == busNameAlreadyOwner;
    return m_owned ? Ownership::owned : Ownership::heldElsewhere;
}

void DBusApplicationBusName::release()
{
    if (!std::exchange(m_owned, false) || !m_bus.isConnected())
        return;
    QDBusMessage call = busDaemonCall(QStringLiteral("ReleaseName"));
    call << m_name;
    m_bus.call(call, QDBus::Block, int(answerTimeout.count()));
}

} // namespace orvix
