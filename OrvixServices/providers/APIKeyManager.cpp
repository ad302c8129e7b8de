/*
 * Moves the user's provider keys between the keyring, one settings flag per provider and a hash in
 * memory, and announces the changes. A load has three steps: flaggedProviders picks whom to ask
 * for, readKeychain queries the keyring, and apply fills the hash and drops flags of keys that are
 * gone. Storing and deleting work on the keyring first, then the flag, then memory, and finish
 * through updateAPIKey. That method also counts changes per provider, which lets the asynchronous
 * load discard a result that a newer change has overtaken. The forwarding class at the end looks
 * up the current manager at each call.
 */
#include "providers/APIKeyManager.h"

#include "common/BackgroundWork.h"
#include "settings/SettingsKeys.h"

#include <QPointer>

#include <algorithm>

namespace orvix {

namespace {

// Each provider's flag, in the order of AIProvider::Configurable.
const SettingsKey<bool>& apiKeyFlag(AIProvider::Configurable provider)
{
    static const SettingsKey<bool>* const flags[] = {
        &SettingsKeys::hasOpenAIAPIKey,
        &SettingsKeys::hasOpenAICompatibleAPIKey,
        &SettingsKeys::hasAnthropicAPIKey,
        &SettingsKeys::hasGoogleAPIKey,
        &SettingsKeys::hasOpenRouterAPIKey,
        &SettingsKeys::hasDeepgramAPIKey,
        &SettingsKeys::hasElevenLabsAPIKey,
        &SettingsKeys::hasGroqAPIKey,
        &SettingsKeys::hasCerebrasAPIKey,
    };
    // Catches a missing entry only: two swapped entries would still compile and make one
    // provider's flag stand for another's.
    static_assert(std::size(flags) == std::size(AIProvider::Configurable::table));
    return *flags[provider.value()];
}

} // namespace

QString APIKeyManager::sessionOnlyWarningTitle()
{
    return QStringLiteral("API key not saved");
}

QString APIKeyManager::sessionOnlyWarningMessage()
{
    return QStringLiteral(
        "No keyring (Secret Service) is available: this key will not be remembered after Orvix quits.");
}

APIKeyManager::APIKeyManager(SecretStoreManaging& keychainManager, Settings& settings, QObject* parent)
    : QObject(parent)
    , m_keychain(keychainManager)
    , m_settings(settings)
{
}

QString APIKeyManager::keychainAccount(AIProvider::Configurable provider)
{
    // Reads, stores and deletes all build the account here. A changed suffix or raw value would
    // leave the items already stored under an account that is no longer asked for.
    return provider.rawValue() + QStringLiteral("-api-key");
}

std::optional<QString> APIKeyManager::getAPIKey(AIProvider::Configurable provider) const
{
    const auto it = m_apiKeys.constFind(provider);
    // No entry gives nullopt; an entry holding an empty string comes back as that string, and
    // hasAPIKey counts it as a key too.
    return it == m_apiKeys.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

bool APIKeyManager::hasAPIKey(AIProvider::Configurable provider) const
{
    return m_apiKeys.contains(provider);
}

QList<AIProvider::Configurable> APIKeyManager::flaggedProviders() const
{
    QList<AIProvider::Configurable> flagged;
    for (const AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        if (m_settings.value(apiKeyFlag(provider)))
            flagged.append(provider);
    }
    return flagged;
}

// Static, with everything passed in, so that it can run on a pool thread without touching the
// manager's members.
QList<APIKeyManager::ProviderRead> APIKeyManager::readKeychain(
    SecretStoreManaging& keychain, const QList<AIProvider::Configurable>& flagged)
{
    QList<ProviderRead> reads;
    for (const AIProvider::Configurable provider : flagged) {
        const QString account = keychainAccount(provider);
        // The device-only half starts as notFound and is asked for only when the synchronizable
        // item gives no value. After a hit it therefore says notFound without having been looked
        // up, which does no harm because apply looks at the values first.
        ProviderRead read{provider, keychain.lookup(account, QString(apiKeyService), true), SecretLookup::notFound()};
        if (!read.synchronizable.value)
            read.deviceOnly = keychain.lookup(account, QString(apiKeyService), false);
        reads.append(read);
    }
    return reads;
}

// Emits apiKeysChanged once per key found, so three keys give three signals, and never
// didUpdateAPIKey. It leaves m_keyChanges alone, since a load is not a change by the user. A read
// that found nothing leaves a key already in memory where it is.
void APIKeyManager::apply(const QList<ProviderRead>& reads, bool persistent)
{
    for (const ProviderRead& read : reads) {
        if (const std::optional<QString>& key
            = read.synchronizable.value ? read.synchronizable.value : read.deviceOnly.value) {
            m_apiKeys.insert(read.provider, *key);
            emit apiKeysChanged();
            continue;
        }
        // Forgotten only when the keyring says the key is not there: a locked or missing keyring must not
        // make every key's flag go.
        const bool gone = persistent && read.synchronizable.status == SecretLookup::Status::notFound
            && read.deviceOnly.status == SecretLookup::Status::notFound;
        if (gone)
            setFlag(read.provider, false);
    }
}

void APIKeyManager::loadAPIKeysFromKeychain()
{
    // Blocks the caller for every lookup. Read and apply happen in one call, so the results are
    // not checked against m_keyChanges here.
    apply(readKeychain(m_keychain, flaggedProviders()), m_keychain.isPersistent());
}

QCoro::Task<> APIKeyManager::loadAPIKeysFromKeychainAsync()
{
    // Flags and counts are copied before the read starts. Counts copied later would already
    // include a change made during the read, and the comparison below would miss it.
    const QList<AIProvider::Configurable> flagged = flaggedProviders();
    const QHash<AIProvider::Configurable, quint64> changesBefore = m_keyChanges;
    // The lambda captures this pointer and not the manager, so the manager may be destroyed while
    // the pool thread is still reading.
    SecretStoreManaging* keychain = &m_keychain;
    QCoro::Task<QList<ProviderRead>> reading
        = runInBackground<QList<ProviderRead>>([keychain, flagged] { return readKeychain(*keychain, flagged); });
    QPointer<APIKeyManager> self(this);
    QList<ProviderRead> reads = co_await std::move(reading);
    // The application may have gone while the keyring was read.
    if (!self)
        co_return;
    // The read can wait long on an unlock prompt; a key stored or deleted meanwhile is newer than what it found.
    reads.removeIf([&](const ProviderRead& read) {
        // An absent count reads as 0. If a key is stored during the read, its count goes from 0 to
        // 1 and that provider's result is dropped, while the other providers' results are still
        // applied.
        return m_keyChanges.value(read.provider) != changesBefore.value(read.provider);
    });
    apply(reads, m_keychain.isPersistent());
}

QList<AIProvider::Configurable> APIKeyManager::getAvailableAPIKeyTypes() const
{
    QList<AIProvider::Configurable> providers = m_apiKeys.keys();
    // The hash gives its keys in no fixed order; sorting keeps the list the same from call to
    // call.
    std::sort(providers.begin(), providers.end(),
        [](AIProvider::Configurable a, AIProvider::Configurable b) { return a.rawValue() < b.rawValue(); });
    return providers;
}

void APIKeyManager::updateAPIKey(const std::optional<QString>& key, AIProvider::Configurable provider)
{
    // Counted even when the key is the same as before, so that a running load cannot write its
    // older result over it.
    ++m_keyChanges[provider];
    if (key)
        m_apiKeys.insert(provider, *key);
    else
        m_apiKeys.remove(provider);
    // Both signals come after the hash has changed, so a directly connected slot that calls
    // getAPIKey gets the new state.
    emit apiKeysChanged();
    emit didUpdateAPIKey(provider);
}

bool APIKeyManager::storeAPIKey(const QString& key, AIProvider::Configurable provider)
{
    const QString account = keychainAccount(provider);
    // A failed store returns before flag, memory and count are touched, so the previous key stays
    // in use.
    if (!m_keychain.store(key, account, QString(apiKeyService), true))
        return false;
    // Only after the synchronizable item is in place is the device-only one dropped. The result is
    // not needed: reads prefer the synchronizable item, so a leftover copy stays hidden behind it.
    m_keychain.delete_(account, QString(apiKeyService), false);
    const bool remembered = m_keychain.isPersistent();
    if (remembered)
        setFlag(provider, true);
    updateAPIKey(key, provider);
    if (!remembered)
        emit keyKeptForSessionOnly(provider);
    return true;
}

bool APIKeyManager::deleteAPIKey(AIProvider::Configurable provider)
{
    const QString account = keychainAccount(provider);
    // Both deletions run before their results are combined; joining the calls themselves with &&
    // would skip the second when the first fails.
    const bool synchronizableDeleted = m_keychain.delete_(account, QString(apiKeyService), true);
    const bool deviceOnlyDeleted = m_keychain.delete_(account, QString(apiKeyService), false);
    // Done even if a deletion failed: the key is out of use at once, and without its flag a later
    // load does not ask for it. The caller learns of the failure from the return value.
    setFlag(provider, false);
    updateAPIKey(std::nullopt, provider);
    return synchronizableDeleted && deviceOnlyDeleted;
}

bool APIKeyManager::clearAllAPIKeys()
{
    if (!m_keychain.clearAllValues(QString(apiKeyService)))
        return false;
    for (const AIProvider::Configurable provider : AIProvider::Configurable::allCases()) {
        setFlag(provider, false);
        // Counted here because updateAPIKey is bypassed to announce the clearing once instead of
        // per provider. Without it, a load still running could bring cleared keys back.
        ++m_keyChanges[provider];
    }
    m_apiKeys.clear();
    emit apiKeysChanged();
    emit didUpdateAPIKey(std::nullopt);
    return true;
}

QVariantHash APIKeyManager::getDebugInfo() const
{
    QStringList loaded;
    for (auto it = m_apiKeys.constBegin(); it != m_apiKeys.constEnd(); ++it)
        loaded.append(it.key().rawValue());
    QStringList available;
    for (const AIProvider::Configurable provider : AIProvider::Configurable::allCases())
        available.append(provider.rawValue());
    return {
        {QStringLiteral("loaded_keys"), loaded},
        {QStringLiteral("key_count"), int(m_apiKeys.size())},
        {QStringLiteral("available_types"), available},
    };
}

void APIKeyManager::setFlag(AIProvider::Configurable provider, bool value)
{
    m_settings.setValue(apiKeyFlag(provider), value);
}

namespace {

// Every call goes to the key manager installed at the time.
class InstalledAPIKeys final : public APIKeyManaging {
public:
    std::optional<QString> getAPIKey(AIProvider::Configurable provider) const override
    {
        return APIKeyManager::shared().getAPIKey(provider);
    }
    bool hasAPIKey(AIProvider::Configurable provider) const override
    {
        return APIKeyManager::shared().hasAPIKey(provider);
    }
    void loadAPIKeysFromKeychain() override { APIKeyManager::shared().loadAPIKeysFromKeychain(); }
    QCoro::Task<> loadAPIKeysFromKeychainAsync() override
    {
        return APIKeyManager::shared().loadAPIKeysFromKeychainAsync();
    }
    QList<AIProvider::Configurable> getAvailableAPIKeyTypes() const override
    {
        return APIKeyManager::shared().getAvailableAPIKeyTypes();
    }
    void updateAPIKey(const std::optional<QString>& key, AIProvider::Configurable provider) override
    {
        APIKeyManager::shared().updateAPIKey(key, provider);
    }
    bool storeAPIKey(const QString& key, AIProvider::Configurable provider) override
    {
        return APIKeyManager::shared().storeAPIKey(key, provider);
    }
    bool deleteAPIKey(AIProvider::Configurable provider) override
    {
        return APIKeyManager::shared().deleteAPIKey(provider);
    }
    bool clearAllAPIKeys() override { return APIKeyManager::shared().clearAllAPIKeys(); }
    QVariantHash getDebugInfo() const override { return APIKeyManager::shared().getDebugInfo(); }
};

} // namespace

APIKeyManaging& installedAPIKeys()
{
    // Holds no state of its own, so a client may keep the reference for the whole process while
    // managers come and go behind it.
    static InstalledAPIKeys keys;
    return keys;
}

} // namespace orvix
