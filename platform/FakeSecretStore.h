#pragma once

#include "SecretStoreManaging.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

namespace orvix {

// A keychain in memory for tests, with failures to inject. Items are kept as the real store keeps them:
// by service, key and kind. `calls` lists the operations made ("store openai-api-key sync"), never values.
class FakeSecretStore : public SecretStoreManaging {
public:
    static constexpr QLatin1StringView defaultService{"Orvix"};

    using Item = SecretItemAddress;

    bool store(const QString& value, const QString& key, const std::optional<QString>& service = std::nullopt,
        bool synchronizable = false) override;
    bool delete_(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false) override;
    bool clearAllValues(const std::optional<QString>& service = std::nullopt) override;
    SecretLookup lookup(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false) override;
    bool isPersistent() const override { return persistent; }

    // Test access to the items, bypassing injected failures.
    void put(const QString& value, const QString& key, const QString& service, bool synchronizable);
    std::optional<QString> item(const QString& key, const QString& service, bool synchronizable) const;
    int itemCount() const;

    // Injected failures: the operation reports failure and changes nothing.
    bool failStores = false;
    bool failDeletes = false;
    bool failClears = false;
    // A locked keyring: every read is unavailable.
    bool locked = false;
    bool persistent = true;
    QStringList calls;

private:
    static QString serviceOr(const std::optional<QString>& service);
    mutable QMutex m_lock;
    QHash<Item, QString> m_items;
};

} // namespace orvix
