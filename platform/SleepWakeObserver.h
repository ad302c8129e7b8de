#pragma once

#include <QDBusConnection>
#include <QObject>

namespace orvix {

// Tells when the machine has woken from sleep: logind's PrepareForSleep(false) on the system bus. Only
// the signal from the bus name org.freedesktop.login1 counts; without a system bus nothing is reported.
class SleepWakeObserver : public QObject {
    Q_OBJECT
public:
    explicit SleepWakeObserver(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    bool isWatching() const { return m_watching; }

    static inline const QString service = QStringLiteral("org.freedesktop.login1");
    static inline const QString path = QStringLiteral("/org/freedesktop/login1");
    static inline const QString interface = QStringLiteral("org.freedesktop.login1.Manager");

signals:
    void willSleep();
    void didWake();

private slots:
    void prepareForSleep(bool start);

private:
    bool m_watching = false;
};

} // namespace orvix
