#pragma once

#include "SecretStoreManaging.h"
#include "SharedInstance.h"
#include "providers/AIProvider.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantHash>

#include <optional>

namespace orvix {

class Settings;

// The name of APIKeyManager's change announcement, its signal didUpdateAPIKey.
inline constexpr QLatin1StringView apiKeyManagerDidUpdateAPIKey{"APIKeyManager.didUpdateAPIKey"};

// The user's own keys for the providers that take one, as provider clients read them.
class APIKeyManaging {
public:
    virtual ~APIKeyManaging() = default;

    virtual std::optional<QString> getAPIKey(AIProvider::Configurable provider) const = 0;
    virtual bool hasAPIKey(AIProvider::Configurable provider) const = 0;
    virtual void loadAPIKeysFromKeychain() = 0;
    virtual QCoro::Task<> loadAPIKeysFromKeychainAsync() = 0;
    virtual QList<AIProvider::Configurable> getAvailableAPIKeyTypes() const = 0;
    virtual void updateAPIKey(const std::optional<QString>& key, AIProvider::Configurable provider) = 0;
    virtual bool storeAPIKey(const QString& key, AIProvider::Configurable provider) = 0;
    virtual bool deleteAPIKey(AIProvider::Configurable provider) = 0;
    virtual bool clearAllAPIKeys() = 0;
    virtual QVariantHash getDebugInfo() const = 0;
};

// Keeps the provider keys: one synchronizable keychain item per provider (service "Orvix-API-Keys",
// account "<provider>-api-key"), a settings flag per provider that says a key was stored, and the keys in
// memory, so that reading one never touches the keychain. Only the load reads the keychain, and only for
// providers whose flag is set. Lives on the main thread.
//
// Without a keyring (the keychain does not persist), a stored key is kept for this run only: it is
// announced as any other, no flag is set, and keyKeptForSessionOnly() asks the shell to tell the user.
class APIKeyManager : public QObject, public APIKeyManaging {
    Q_OBJECT
public:
    static constexpr QLatin1StringView apiKeyService{"Orvix-API-Keys"};
    // What the user is told when a key cannot be remembered.
    static QString sessionOnlyWarningTitle();
    static QString sessionOnlyWarningMessage();

    APIKeyManager(SecretStoreManaging& keychainManager, Settings& settings, QObject* parent = nullptr);

    // The application's instance, as the composition root installed it (SharedInstance<APIKeyManager>).
    static APIKeyManager& shared() { return SharedInstance<APIKeyManager>::get("APIKeyManager"); }

    std::optional<QString> getAPIKey(AIProvider::Configurable provider) const override;
    bool hasAPIKey(AIProvider::Configurable provider) const override;
    // Puts the keys of the flagged providers into memory. A flag is cleared only when the keychain says
    // the key is not there; a keyring that is locked, refuses or is missing keeps it.
    void loadAPIKeysFromKeychain() override;
    // The same, with the keychain read on the thread pool (an unlock prompt blocks it) and the keys put
    // into memory back on this object's thread. The keychain must outlive the read.
    QCoro::Task<> loadAPIKeysFromKeychainAsync() override;
    // The providers with a key in memory, by raw value.
    QList<AIProvider::Configurable> getAvailableAPIKeyTypes() const override;
    // Changes memory only and announces it, also when nothing changed.
    void updateAPIKey(const std::optional<QString>& key, AIProvider::Configurable provider) override;
    bool storeAPIKey(const QString& key, AIProvider::Configurable provider) override;
    bool deleteAPIKey(AIProvider::Configurable provider) override;
    bool clearAllAPIKeys() override;
    // "loaded_keys", "key_count", "available_types"; never a key.
    QVariantHash getDebugInfo() const override;

    static QString keychainAccount(AIProvider::Configurable provider);

signals:
    // apiKeyManagerDidUpdateAPIKey: one provider's key changed; none means every provider's.
    void didUpdateAPIKey(std::optional<AIProvider::Configurable> provider);
    // The keys in memory changed.
    void apiKeysChanged();
    // A key was stored for this run only: there is no keyring to keep it.
    void keyKeptForSessionOnly(AIProvider::Configurable provider);

private:
    struct ProviderRead {
        AIProvider::Configurable provider;
        SecretLookup synchronizable;
        SecretLookup deviceOnly;
    };
    static QList<ProviderRead> readKeychain(
        SecretStoreManaging& keychain, const QList<AIProvider::Configurable>& flagged);
    QList<AIProvider::Configurable> flaggedProviders() const;
    void apply(const QList<ProviderRead>& reads, bool persistent);
    void setFlag(AIProvider::Configurable provider, bool value);

    SecretStoreManaging& m_keychain;
    Settings& m_settings;
    QHash<AIProvider::Configurable, QString> m_apiKeys;
    // How often each provider's key was stored, deleted or cleared: a keyring read that began before the
    // latest change found what the user has since replaced.
    QHash<AIProvider::Configurable, quint64> m_keyChanges;
};

// The keys of the key manager installed at each read (APIKeyManager::shared()), for the providers' clients that
// are built once for the process (their `shared()`): such a client outlives the application that was running
// when it was built, and one started after it in the same process installs a key manager of its own, so a
// client that kept the first would read a destroyed object.
APIKeyManaging& installedAPIKeys();

} // namespace orvix
