#pragma once

#include "SecretStoreManaging.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace orvix {

// The keychain over the desktop's Secret Service (libsecret; GNOME Keyring, KWallet). Each item carries
// the attributes service, account (the key), group (the access group) and sync ("1" for a synchronizable
// item, "0" for a device-only one). Nothing syncs on this desktop: the flag only keeps the two kinds
// apart. Values never reach the log.
//
// Items of an older access group, the signing prefix and the shared keychain identifier, are moved into
// the current group when a read misses them there. Linux has no signing prefix: the legacy group exists
// only when one is given at construction.
//
// When no Secret Service answers at construction, items live in memory for this run only
// (isPersistent() is false) and are never written anywhere else.
//
// Calls block while the keyring asks the user to unlock it: make them off the main thread.
class SecretServiceStore : public SecretStoreManaging {
public:
    static constexpr QLatin1StringView defaultService{"Orvix"};

    explicit SecretServiceStore(QString accessGroup, std::optional<QString> appIdentifierPrefix = std::nullopt);
    ~SecretServiceStore() override;

    bool store(const QString& value, const QString& key, const std::optional<QString>& service = std::nullopt,
        bool synchronizable = false) override;
    bool delete_(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false) override;
    bool clearAllValues(const std::optional<QString>& service = std::nullopt) override;
    SecretLookup lookup(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false) override;
    bool isPersistent() const override { return m_persistent; }

    // Every readable item of the service in the current group, by key; of two items of one key, the one
    // listed last wins.
    QHash<QString, QString> getAllValues(const std::optional<QString>& service = std::nullopt);

    const QString& accessGroup() const { return m_accessGroup; }
    // The prefix, a dot unless it ends with one, and the shared keychain identifier; absent without a prefix.
    std::optional<QString> legacyAccessGroup() const;

private:
    QString serviceOr(const std::optional<QString>& service) const;
    bool storeInGroup(
        const QString& value, const QString& key, const QString& service, bool synchronizable, const QString& group);
    SecretLookup lookupInGroup(const QString& key, const QString& service, bool synchronizable, const QString& group);
    bool deleteInGroup(const QString& key, const QString& service, bool synchronizable, const QString& group);
    std::optional<QString> retrieveFromLegacyGroup(const QString& key, const QString& service, bool synchronizable);
    void deleteFromLegacyGroup(const QString& key, const QString& service, bool synchronizable);

    QString m_accessGroup;
    std::optional<QString> m_appIdentifierPrefix;
    bool m_persistent = false;
    QMutex m_lock; // libsecret's blocking calls, one at a time
    QHash<SecretItemAddress, QString> m_memory;
};

} // namespace orvix
