#pragma once

#include "ApplicationBusName.h"

#include <QDBusConnection>

#include <chrono>

namespace orvix {

// The name asked of the bus with RequestName and DBUS_NAME_FLAG_DO_NOT_QUEUE: held at once or not at all. It
// is given up by release(), by the object's destruction, and by the bus when the process's connection closes.
class DBusApplicationBusName final : public ApplicationBusName {
public:
    static constexpr std::chrono::milliseconds answerTimeout{5000};

    explicit DBusApplicationBusName(
        QDBusConnection bus = QDBusConnection::sessionBus(), QString name = ApplicationBusName::defaultName());
    ~DBusApplicationBusName() override;
    DBusApplicationBusName(const DBusApplicationBusName&) = delete;
    DBusApplicationBusName& operator=(const DBusApplicationBusName&) = delete;

    Ownership request() override;
    void release() override;
    bool isOwned() const override { return m_owned; }

    const QString& name() const { return m_name; }

private:
    QDBusConnection m_bus;
    QString m_name;
    bool m_owned = false;
};

} // namespace orvix
