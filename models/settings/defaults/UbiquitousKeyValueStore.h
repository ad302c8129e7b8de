#pragma once

#include "SharedInstance.h"

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orvix {

// The user's cloud key-value storage, which settings marked for it mirror
// between devices. This desktop has no such service: the store records that
// sync is off and which keys would take part, and does nothing else. Settings
// keep working locally.
class UbiquitousKeyValueStore {
public:
    // The process's one store, as the application installed it (SharedInstance<UbiquitousKeyValueStore>).
    static UbiquitousKeyValueStore& shared()
    {
        return SharedInstance<UbiquitousKeyValueStore>::get("UbiquitousKeyValueStore");
    }

    bool isSyncAvailable() const { return false; }

    // Adds keys to the set mirrored between the local defaults and the cloud.
    void addSyncedKeys(const QStringList& keys);
    QSet<QString> syncedKeys() const;

    // Asks for an exchange with the cloud; gives whether one took place (never here).
    bool synchronize();

private:
    mutable QMutex m_mutex;
    QSet<QString> m_syncedKeys;
};

} // namespace orvix
