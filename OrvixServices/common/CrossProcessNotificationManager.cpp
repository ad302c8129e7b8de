/*
 * Fans one notification name out to many local callbacks while holding a single registration per
 * name with the center. The first observer of a name registers it, the last one to leave removes
 * it, and a post the center reports goes through deliver, which queues the callbacks to the main
 * thread. m_lock guards the two tables, and calls into the center are made outside it.
 */
#include "common/CrossProcessNotificationManager.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace orvix {

void CrossProcessNotificationManager::postNotification(const QString& name)
{
    m_center.post(name);
}

CrossProcessNotificationManager::Token CrossProcessNotificationManager::startObserving(
    const QString& name, Callback callback)
{
    const Token token{QUuid::createUuid()};
    bool isNew = false;
    {
        QMutexLocker locker(&m_lock);
        m_listeners[name].insert(token, std::move(callback));
        if (!m_registeredNames.contains(name)) {
            m_registeredNames.insert(name);
            isNew = true;
        }
    }
    if (isNew)
        m_center.addObserver(name, [this](const QString& posted) { deliver(posted); });
    return token;
}

void CrossProcessNotificationManager::stopObserving(const QString& name, const Token& token)
{
    bool lastWent = false;
    {
        QMutexLocker locker(&m_lock);
        auto it = m_listeners.find(name);
        if (it == m_listeners.end())
            return;
        it->remove(token);
        if (it->isEmpty()) {
            m_listeners.erase(it);
            m_registeredNames.remove(name);
            lastWent = true;
        }
    }
    if (lastWent)
        m_center.removeObserver(name);
}

void CrossProcessNotificationManager::deliver(const QString& name)
{
    if (name.isEmpty())
        return;
    // Copied under the lock, so that callbacks may start or stop observing while they run. A
    // listener removed after the copy is still called.
    QList<Callback> callbacks;
    {
        QMutexLocker locker(&m_lock);
        callbacks = m_listeners.value(name).values();
    }
    if (callbacks.isEmpty())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [callbacks] {
            for (const Callback& callback : callbacks)
                callback();
        },
        Qt::QueuedConnection);
}

} // namespace orvix
