#include "SleepWakeObserver.h"

namespace orvix {

SleepWakeObserver::SleepWakeObserver(QDBusConnection bus, QObject* parent) : QObject(parent)
{
    if (!bus.isConnected())
        return;
    // Naming the service makes the bus deliver the signal only from the name's owner.
    m_watching
        = bus.connect(service, path, interface, QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void SleepWakeObserver::prepareForSleep(bool start)
{
    if (start)
        emit willSleep();
    else
        emit didWake();
}

} // namespace orvix
