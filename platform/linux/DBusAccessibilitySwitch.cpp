#include "DBusAccessibilitySwitch.h"

#include "PendingDBusCall.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace orvix {

namespace {

const QString accessibilitySwitchPath = QStringLiteral("/org/a11y/bus");
const QString accessibilitySwitchProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString accessibilitySwitchInterface = QStringLiteral("org.a11y.Status");

} // namespace

DBusAccessibilitySwitch::DBusAccessibilitySwitch(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

QCoro::Task<std::optional<bool>> DBusAccessibilitySwitch::isEnabled()
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, accessibilitySwitchPath, accessibilitySwitchProperties, QStringLiteral("Get"));
    get << accessibilitySwitchInterface << QStringLiteral("IsEnabled");
    const QDBusPendingCall call = m_bus.asyncCall(get, int(answerTimeout.count()));
    WakeUp answered = wakeUpWhenAnswered(call);
    co_await answered;
    const QDBusPendingReply<QDBusVariant> reply = call;
    if (!reply.isValid())
        co_return std::nullopt;
    const QVariant value = reply.value().variant();
    if (value.metaType() != QMetaType::fromType<bool>())
        co_return std::nullopt;
    const bool enabled = value.toBool();
    co_return enabled;
}

QCoro::Task<bool> DBusAccessibilitySwitch::setEnabled(bool enabled)
{
    if (!m_bus.isConnected())
        co_return false;
    QDBusMessage set = QDBusMessage::createMethodCall(
        m_service, accessibilitySwitchPath, accessibilitySwitchProperties, QStringLiteral("Set"));
    set << accessibilitySwitchInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    const QDBusPendingCall call = m_bus.asyncCall(set, int(answerTimeout.count()));
    WakeUp answered = wakeUpWhenAnswered(call);
    co_await answered;
    const bool accepted = !call.isError();
    co_return accepted;
}

} // namespace orvix
