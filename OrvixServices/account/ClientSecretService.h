#pragma once

#include "SharedInstance.h"

#include <QMutex>
#include <QString>

#include <optional>

namespace orvix {

class SecretStoreManaging;

// The install's client secret: 32 random bytes as padded Base64 (44 characters), kept as a synchronizable
// keychain item. A device-only copy left by an older install is read as a fallback and removed whenever a
// new secret is stored. Nothing is kept in memory; every call reads or writes the keychain. The secret
// never reaches the log.
//
// Making and replacing the secret are serialised, so that two callers at the same moment never end up
// holding two different secrets.
class ClientSecretService {
public:
    static constexpr QLatin1StringView service{"com.brentavox.orvix.auth"};
    static constexpr QLatin1StringView secretAccount{"client-secret"};
    static constexpr int secretLength = 32;

    explicit ClientSecretService(SecretStoreManaging& keychainManager);

    // The application's instance, installed by the composition root.
    static ClientSecretService& shared() { return SharedInstance<ClientSecretService>::get("ClientSecretService"); }

    // The stored secret, else a newly made and stored one; absent when none could be read or made.
    std::optional<QString> getOrCreateClientSecret();
    // True when both copies are gone.
    bool deleteClientSecret();
    // True when a secret can be read (either copy).
    bool hasClientSecret();
    // A new secret replacing both copies; absent when it could not be made or stored, leaving none.
    std::optional<QString> regenerateClientSecret();

private:
    std::optional<QString> generateAndStoreClientSecret();
    bool storeClientSecret(const QString& secret);
    std::optional<QString> retrieveClientSecret();
    bool deleteBothCopies();

    SecretStoreManaging& m_keychainManager;
    QMutex m_writeLock;
};

} // namespace orvix
