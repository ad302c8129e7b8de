/*
 * Keeps a mutex-guarded set of the keys marked for sync, while synchronize() exchanges nothing and
 * returns false.
 */
#include "settings/defaults/UbiquitousKeyValueStore.h"

#include <QDebug>

namespace orvix {

void UbiquitousKeyValueStore::addSyncedKeys(const QStringList& keys)
{
    QMutexLocker lock(&m_mutex);
    for (const QString& key : keys)
        m_syncedKeys.insert(key);
}

QSet<QString> UbiquitousKeyValueStore::syncedKeys() const
{
    QMutexLocker lock(&m_mutex);
    return m_syncedKeys;
}

bool UbiquitousKeyValueStore::synchronize()
{
    // A static local is initialized once, even with concurrent callers, so the message is logged
    // once per process.
    static const bool logged = [] {
        qInfo() << "Cloud key-value sync is not available on this system; settings stay on this device.";
        return true;
    }();
    Q_UNUSED(logged);
    return false;
}

} // namespace orvix
