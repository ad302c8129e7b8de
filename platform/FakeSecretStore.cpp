/*
 * Keeps secrets in an in-memory table under service, key and synchronizable flag together, so a
 * synced and a device-only item with the same key are separate entries. Store, delete, clear and
 * lookup take the lock, log themselves in `calls`, and only then check the switches that make them
 * fail. The remaining members read or write the table under the same lock but skip log and
 * switches, so arranging or inspecting items leaves the log unchanged.
 */
#include "FakeSecretStore.h"

namespace orvix {

namespace {
QString fakeKeychainCall(const char* operation, const QString& key, bool synchronizable)
{
    // Gives, for example, "store token sync"; the service is not part of the entry.
    return QString::fromLatin1(operation) + u' ' + key
        + (synchronizable ? QStringLiteral(" sync") : QStringLiteral(" device"));
}
} // namespace

QString FakeSecretStore::serviceOr(const std::optional<QString>& service)
{
    // Only an absent service falls back to the default; an empty string that is present is used as
    // it is.
    return service.value_or(QString(defaultService));
}

bool FakeSecretStore::store(
    const QString& value, const QString& key, const std::optional<QString>& service, bool synchronizable)
{
    QMutexLocker locker(&m_lock);
    calls.append(fakeKeychainCall("store", key, synchronizable));
    if (value.isEmpty() || key.isEmpty() || failStores)
        return false;
    // Replaces a value already held under the same three parts.
    m_items.insert({serviceOr(service), key, synchronizable}, value);
    return true;
}

bool FakeSecretStore::delete_(const QString& key, const std::optional<QString>& service, bool synchronizable)
{
    QMutexLocker locker(&m_lock);
    calls.append(fakeKeychainCall("delete", key, synchronizable));
    if (key.isEmpty() || failDeletes)
        return false;
    // Deleting an item that does not exist still succeeds.
    m_items.remove({serviceOr(service), key, synchronizable});
    return true;
}

bool FakeSecretStore::clearAllValues(const std::optional<QString>& service)
{
    QMutexLocker locker(&m_lock);
    calls.append(QStringLiteral("clear ") + serviceOr(service));
    if (failClears)
        return false;
    const QString name = serviceOr(service);
    // Synced and device-only items both go; other services keep theirs.
    m_items.removeIf([&](const auto& entry) { return entry.key().service == name; });
    return true;
}

SecretLookup FakeSecretStore::lookup(const QString& key, const std::optional<QString>& service, bool synchronizable)
{
    QMutexLocker locker(&m_lock);
    calls.append(fakeKeychainCall("retrieve", key, synchronizable));
    if (key.isEmpty())
        return SecretLookup::notFound();
    // Tested before the table is searched, so a locked store answers unavailable even for a key it
    // does not hold.
    if (locked)
        return SecretLookup::unavailable();
    const auto it = m_items.constFind({serviceOr(service), key, synchronizable});
    return it == m_items.constEnd() ? SecretLookup::notFound() : SecretLookup::found(*it);
}

void FakeSecretStore::put(const QString& value, const QString& key, const QString& service, bool synchronizable)
{
    QMutexLocker locker(&m_lock);
    m_items.insert({service, key, synchronizable}, value);
}

std::optional<QString> FakeSecretStore::item(const QString& key, const QString& service, bool synchronizable) const
{
    QMutexLocker locker(&m_lock);
    const auto it = m_items.constFind({service, key, synchronizable});
    return it == m_items.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

int FakeSecretStore::itemCount() const
{
    QMutexLocker locker(&m_lock);
    return int(m_items.size());
}

} // namespace orvix
