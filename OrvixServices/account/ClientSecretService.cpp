#include "account/ClientSecretService.h"

#include "SecretStoreManaging.h"
#include "logging/AppLogger.h"

#include <QByteArray>
#include <QMutexLocker>
#include <QRandomGenerator>

namespace orvix {

namespace {

const Logger& clientSecretLog()
{
    static const Logger logger(QStringLiteral("ClientSecretService"));
    return logger;
}

} // namespace

ClientSecretService::ClientSecretService(SecretStoreManaging& keychainManager) : m_keychainManager(keychainManager) { }

std::optional<QString> ClientSecretService::getOrCreateClientSecret()
{
    // Held across read and write: a second caller waits and then reads the secret the first one stored.
    QMutexLocker locker(&m_writeLock);
    if (auto existing = retrieveClientSecret()) {
        clientSecretLog().debug(QStringLiteral("Retrieved existing client secret from keychain"));
        return existing;
    }
    clientSecretLog().debug(QStringLiteral("No existing client secret found, generating new one"));
    return generateAndStoreClientSecret();
}

std::optional<QString> ClientSecretService::generateAndStoreClientSecret()
{
    QByteArray bytes(secretLength, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QString secret = QString::fromLatin1(bytes.toBase64());
    if (!storeClientSecret(secret)) {
        clientSecretLog().error(QStringLiteral("Failed to store newly generated client secret"));
        return std::nullopt;
    }
    clientSecretLog().info(QStringLiteral("Successfully created and stored new client secret"));
    return secret;
}

bool ClientSecretService::storeClientSecret(const QString& secret)
{
    if (secret.isEmpty()) {
        clientSecretLog().error(QStringLiteral("Attempted to store empty client secret"));
        return false;
    }
    if (!m_keychainManager.store(secret, secretAccount, QString(service), true)) {
        clientSecretLog().error(QStringLiteral("Failed to store client secret in iCloud keychain"));
        return false;
    }
    // Only after a successful store, so that a failed one never costs the install its old copy.
    m_keychainManager.delete_(secretAccount, QString(service), false);
    return true;
}

std::optional<QString> ClientSecretService::retrieveClientSecret()
{
    if (auto current = m_keychainManager.retrieve(secretAccount, QString(service), true)) {
        clientSecretLog().debug(QStringLiteral("Successfully retrieved client secret from iCloud keychain"));
        return current;
    }
    if (auto legacy = m_keychainManager.retrieve(secretAccount, QString(service), false)) {
        clientSecretLog().debug(QStringLiteral("Using legacy local client secret from keychain"));
        return legacy;
    }
    clientSecretLog().debug(QStringLiteral("No client secret found in keychain"));
    return std::nullopt;
}

bool ClientSecretService::deleteBothCopies()
{
    const bool cloudRemoved = m_keychainManager.delete_(secretAccount, QString(service), true);
    const bool localRemoved = m_keychainManager.delete_(secretAccount, QString(service), false);
    if (!cloudRemoved)
        clientSecretLog().error(QStringLiteral("Failed to delete client secret from iCloud keychain"));
    clientSecretLog().info(
        QStringLiteral("Successfully deleted client secret from keychain (iCloudRemoved: %1, localRemoved: %2)")
            .arg(cloudRemoved ? 1 : 0)
            .arg(localRemoved ? 1 : 0));
    return cloudRemoved && localRemoved;
}

bool ClientSecretService::deleteClientSecret()
{
    QMutexLocker locker(&m_writeLock);
    return deleteBothCopies();
}

bool ClientSecretService::hasClientSecret()
{
    return retrieveClientSecret().has_value();
}

std::optional<QString> ClientSecretService::regenerateClientSecret()
{
    QMutexLocker locker(&m_writeLock);
    clientSecretLog().error(QStringLiteral("Regenerating client secret for error recovery"));
    deleteBothCopies();
    return generateAndStoreClientSecret();
}

} // namespace orvix
