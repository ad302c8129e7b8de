/*
 * Registers each setting's default, and its cloud syncing where wanted, once per name under a
 * mutex.
 */
#include "settings/Settings.h"

namespace orvix {

Settings::Settings(UserDefaults& userDefaults, UbiquitousKeyValueStore& cloudStore)
    : m_userDefaults(userDefaults)
    , m_cloudStore(cloudStore)
{
}

void Settings::createOnce(
    const QString& name, bool syncsWithCloud, const std::function<QVariant()>& storedDefault) const
{
    QMutexLocker lock(&m_mutex);
    if (m_created.contains(name))
        return;
    // Registration lives in memory only; nothing is written to the store.
    const QVariant stored = storedDefault();
    // An invalid QVariant means the key has no default to register; it can still be synced and is
    // still marked as created.
    if (stored.isValid())
        m_userDefaults.registerDefaults({{name, stored}});
    if (syncsWithCloud)
        m_cloudStore.addSyncedKeys({name});
    m_created.insert(name);
}

} // namespace orvix
