#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

namespace orvix::test {

// A desktop portal's settings of the test's own, served under a name of its own on a connection of its own to
// the (private) session bus, as xdg-desktop-portal serves org.freedesktop.portal.Settings. It answers Read from
// the values set here, NotFound for any other, and sends SettingChanged when the test changes one. Older portals
// answer Read with the value's variant inside another variant: `nestsReadValues` does the same.
class StandInSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    StandInSettingsPortal()
        : m_bus(QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("orvix-stand-in-settings-") + m_id))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(serviceName());
    }
    ~StandInSettingsPortal() override
    {
        m_bus.unregisterService(serviceName());
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    bool isServing() const { return m_registered; }
    QString serviceName() const { return QStringLiteral("com.brentavox.orvix.Test.SettingsPortal") + m_id; }

    bool nestsReadValues = false;
    // While true, reads wait (answered by answerHeldReads()).
    bool holdsReads = false;
    int reads = 0;

    void set(const QString& settingsNamespace, const QString& key, const QVariant& value)
    {
        m_values.insert(settingsNamespace + QLatin1Char('\n') + key, value);
    }
    // Changes a value and tells every listener, as the portal does when the desktop's setting changes.
    void change(const QString& settingsNamespace, const QString& key, const QVariant& value)
    {
        set(settingsNamespace, key, value);
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
        signal << settingsNamespace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }
    // Answers the reads held so far with the values as they are now.
    void answerHeldReads()
    {
        for (const QDBusMessage& read : std::exchange(m_held, {}))
            m_bus.send(answer(read));
    }

public slots:
    QDBusVariant Read(const QString& settingsNamespace, const QString& key, const QDBusMessage& message)
    {
        ++reads;
        if (holdsReads) {
            message.setDelayedReply(true);
            m_held.append(message);
            return {};
        }
        message.setDelayedReply(true);
        m_bus.send(answer(message));
        Q_UNUSED(settingsNamespace);
        Q_UNUSED(key);
        return {};
    }

private:
    QDBusMessage answer(const QDBusMessage& read) const
    {
        const QList<QVariant> arguments = read.arguments();
        const QString name = arguments.value(0).toString() + QLatin1Char('\n') + arguments.value(1).toString();
        if (!m_values.contains(name))
            return read.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
        QVariant value = m_values.value(name);
        if (nestsReadValues)
            value = QVariant::fromValue(QDBusVariant(value));
        return read.createReply(QVariant::fromValue(QDBusVariant(value)));
    }

    QString m_id = QUuid::createUuid().toString(QUuid::Id128);
    QDBusConnection m_bus;
    bool m_registered = false;
    QHash<QString, QVariant> m_values;
    QList<QDBusMessage> m_held;
};

} // namespace orvix::test
