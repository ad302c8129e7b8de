// libsecret's headers pull in GLib, whose structures have members named "signals", a word Qt defines.
#undef signals
#include <libsecret/secret.h>
#define signals Q_SIGNALS

#include "SecretServiceStore.h"

#include <QLoggingCategory>
#include <QStringDecoder>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(keychainLog, "com.brentavox.orvix.KeychainManager")

const QLatin1StringView sharedKeychainIdentifier{"com.brentavox.orvix.shared"};

// One generic-password kind of item; the name keeps our items apart from other applications' with the
// same attribute names.
const SecretSchema* keychainSchema()
{
    static const SecretSchema schema = {"com.brentavox.orvix.GenericPassword", SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"sync", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Attribute tables own their UTF-8 copies.
struct SecretAttributes {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    SecretAttributes() = default;
    SecretAttributes(const SecretAttributes&) = delete;
    SecretAttributes& operator=(const SecretAttributes&) = delete;
    ~SecretAttributes() { g_hash_table_unref(table); }
    SecretAttributes& set(const char* name, const QString& value)
    {
        g_hash_table_insert(table, g_strdup(name), g_strdup(value.toUtf8().constData()));
        return *this;
    }
};

void fillItemAttributes(
    SecretAttributes& attributes, const QString& key, const QString& service, bool synchronizable, const QString& group)
{
    attributes.set("service", service)
        .set("account", key)
        .set("group", group)
        .set("sync", synchronizable ? QStringLiteral("1") : QStringLiteral("0"));
}

// Takes the error's message and frees it.
QString takeKeychainError(GError*& error)
{
    if (!error)
        return {};
    const QString message = QString::fromUtf8(error->message);
    g_clear_error(&error);
    return message;
}

std::optional<QString> strictUtf8(const char* bytes, gsize length)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void freeRetrievables(GList* items)
{
    g_list_free_full(items, g_object_unref);
}

} // namespace

SecretServiceStore::SecretServiceStore(QString accessGroup, std::optional<QString> appIdentifierPrefix)
    : m_accessGroup(std::move(accessGroup))
    , m_appIdentifierPrefix(std::move(appIdentifierPrefix))
{
    qCInfo(keychainLog).noquote() << "KeychainManager initialized with accessGroup:" << m_accessGroup;
    const std::optional<QString> legacy = legacyAccessGroup();
    qCInfo(keychainLog).noquote() << "KeychainManager legacy accessGroup:" << legacy.value_or(QStringLiteral("<none>"));

    // A search that unlocks nothing tells whether a Secret Service answers at all.
    SecretAttributes probe;
    probe.set("group", m_accessGroup);
    GError* error = nullptr;
    GList* found = secret_password_searchv_sync(keychainSchema(), probe.table, SECRET_SEARCH_NONE, nullptr, &error);
    freeRetrievables(found);
    m_persistent = error == nullptr;
    if (!m_persistent)
        qCWarning(keychainLog).noquote() << "No Secret Service is reachable; secrets are kept for this run only:"
                                         << takeKeychainError(error);
}

SecretServiceStore::~SecretServiceStore() = default;

std::optional<QString> SecretServiceStore::legacyAccessGroup() const
{
    if (!m_appIdentifierPrefix || m_appIdentifierPrefix->isEmpty())
        return std::nullopt;
    QString group = *m_appIdentifierPrefix;
    if (!group.endsWith(u'.'))
        group += u'.';
    return group + sharedKeychainIdentifier;
}

QString SecretServiceStore::serviceOr(const std::optional<QString>& service) const
{
    return service.value_or(QString(defaultService));
}

bool SecretServiceStore::store(
    const QString& value, const QString& key, const std::optional<QString>& service, bool synchronizable)
{
    if (value.isEmpty()) {
        qCCritical(keychainLog).noquote() << "Attempted to store empty value for key:" << key;
        return false;
    }
    if (key.isEmpty()) {
        qCCritical(keychainLog) << "Attempted to store value with empty key";
        return false;
    }
    const QString name = serviceOr(service);
    qCDebug(keychainLog).noquote() << "Keychain store request key=" + key + " service=" + name
            + QStringLiteral(" sync=") + (synchronizable ? QStringLiteral("1") : QStringLiteral("0"));
    QMutexLocker locker(&m_lock);
    if (!storeInGroup(value, key, name, synchronizable, m_accessGroup))
        return false;
    qCInfo(keychainLog).noquote() << "Successfully stored value for key:" << key << "synchronizable:" << synchronizable;
    deleteFromLegacyGroup(key, name, synchronizable);
    return true;
}

bool SecretServiceStore::storeInGroup(
    const QString& value, const QString& key, const QString& service, bool synchronizable, const QString& group)
{
    if (!m_persistent) {
        if (group == m_accessGroup)
            m_memory.insert({service, key, synchronizable}, value);
        return group == m_accessGroup;
    }
    SecretAttributes attributes;
    fillItemAttributes(attributes, key, service, synchronizable, group);
    const QByteArray label = (service + QStringLiteral(" (") + key + u')').toUtf8();
    const QByteArray secret = value.toUtf8();
    GError* error = nullptr;
    // The Secret Service replaces an item with the same attributes in place: a failed store leaves the
    // old value, never nothing.
    const gboolean stored = secret_password_storev_sync(keychainSchema(), attributes.table, SECRET_COLLECTION_DEFAULT,
        label.constData(), secret.constData(), nullptr, &error);
    if (!stored || error) {
        qCCritical(keychainLog).noquote()
            << "Failed to store value for key:" << key << "status:" << takeKeychainError(error);
        return false;
    }
    return true;
}

SecretLookup SecretServiceStore::lookup(const QString& key, const std::optional<QString>& service, bool synchronizable)
{
    if (key.isEmpty()) {
        qCCritical(keychainLog) << "Attempted to retrieve value with empty key";
        return SecretLookup::notFound();
    }
    const QString name = serviceOr(service);
    QMutexLocker locker(&m_lock);
    SecretLookup found = lookupInGroup(key, name, synchronizable, m_accessGroup);
    if (found.status != SecretLookup::Status::notFound)
        return found;
    qCDebug(keychainLog).noquote() << "Keychain miss for key:" << key;
    if (std::optional<QString> legacy = retrieveFromLegacyGroup(key, name, synchronizable))
        return SecretLookup::found(*legacy);
    qCDebug(keychainLog).noquote() << "No value found for key:" << key;
    return SecretLookup::notFound();
}

SecretLookup SecretServiceStore::lookupInGroup(
    const QString& key, const QString& service, bool synchronizable, const QString& group)
{
    if (!m_persistent) {
        const auto it = m_memory.constFind({service, key, synchronizable});
        return group != m_accessGroup || it == m_memory.constEnd() ? SecretLookup::notFound()
                                                                   : SecretLookup::found(*it);
    }
    SecretAttributes attributes;
    fillItemAttributes(attributes, key, service, synchronizable, group);
    // First without unlocking: an item that is not there is told from one behind a locked keyring.
    GError* error = nullptr;
    GList* items
        = secret_password_searchv_sync(keychainSchema(), attributes.table, SECRET_SEARCH_NONE, nullptr, &error);
    const bool present = items != nullptr;
    freeRetrievables(items);
    if (error) {
        qCWarning(keychainLog).noquote() << "Keychain search failed for key:" << key
                                         << "status:" << takeKeychainError(error);
        return SecretLookup::unavailable();
    }
    if (!present)
        return SecretLookup::notFound();
    // Unlocks when needed, which may ask the user.
    items = secret_password_searchv_sync(keychainSchema(), attributes.table,
        SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    std::optional<QString> value;
    if (items && !error) {
        SecretValue* secret
            = secret_retrievable_retrieve_secret_sync(static_cast<SecretRetrievable*>(items->data), nullptr, &error);
        if (secret) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(secret, &length);
            value = strictUtf8(bytes, length);
            secret_value_unref(secret);
        }
    }
    freeRetrievables(items);
    if (error || !value) {
        qCWarning(keychainLog).noquote() << "Keychain item for key:" << key
                                         << "could not be read:" << takeKeychainError(error);
        return SecretLookup::unavailable();
    }
    qCDebug(keychainLog).noquote() << "Successfully retrieved value for key:" << key;
    return SecretLookup::found(*value);
}

std::optional<QString> SecretServiceStore::retrieveFromLegacyGroup(
    const QString& key, const QString& service, bool synchronizable)
{
    const std::optional<QString> legacy = legacyAccessGroup();
    if (!legacy || *legacy == m_accessGroup)
        return std::nullopt;
    qCDebug(keychainLog).noquote() << "Keychain legacy lookup key=" + key + " legacyGroup=" + *legacy;
    const SecretLookup found = lookupInGroup(key, service, synchronizable, *legacy);
    if (!found.value) {
        qCDebug(keychainLog).noquote() << "Keychain legacy miss key=" + key;
        return std::nullopt;
    }
    if (!storeInGroup(*found.value, key, service, synchronizable, m_accessGroup))
        return std::nullopt;
    deleteFromLegacyGroup(key, service, synchronizable);
    qCInfo(keychainLog).noquote() << "Migrated legacy keychain value for key:" << key;
    return found.value;
}

void SecretServiceStore::deleteFromLegacyGroup(const QString& key, const QString& service, bool synchronizable)
{
    const std::optional<QString> legacy = legacyAccessGroup();
    if (!legacy || *legacy == m_accessGroup)
        return;
    qCDebug(keychainLog).noquote() << "Keychain legacy delete key=" + key + " legacyGroup=" + *legacy;
    deleteInGroup(key, service, synchronizable, *legacy);
}

bool SecretServiceStore::deleteInGroup(
    const QString& key, const QString& service, bool synchronizable, const QString& group)
{
    if (!m_persistent) {
        if (group == m_accessGroup)
            m_memory.remove({service, key, synchronizable});
        return true;
    }
    SecretAttributes attributes;
    fillItemAttributes(attributes, key, service, synchronizable, group);
    GError* error = nullptr;
    // False without an error means there was nothing to delete.
    secret_password_clearv_sync(keychainSchema(), attributes.table, nullptr, &error);
    if (error) {
        qCCritical(keychainLog).noquote()
            << "Failed to delete value for key:" << key << "status:" << takeKeychainError(error);
        return false;
    }
    return true;
}

bool SecretServiceStore::delete_(const QString& key, const std::optional<QString>& service, bool synchronizable)
{
    if (key.isEmpty()) {
        qCCritical(keychainLog) << "Attempted to delete value with empty key";
        return false;
    }
    const QString name = serviceOr(service);
    QMutexLocker locker(&m_lock);
    const bool deleted = deleteInGroup(key, name, synchronizable, m_accessGroup);
    deleteFromLegacyGroup(key, name, synchronizable);
    if (deleted)
        qCInfo(keychainLog).noquote() << "Successfully deleted value for key:" << key;
    return deleted;
}

bool SecretServiceStore::clearAllValues(const std::optional<QString>& service)
{
    const QString name = serviceOr(service);
    QMutexLocker locker(&m_lock);
    if (!m_persistent) {
        m_memory.removeIf([&](const auto& entry) { return entry.key().service == name; });
        return true;
    }
    bool cleared[2] = {false, false};
    for (const bool synchronizable : {false, true}) {
        SecretAttributes attributes;
        attributes.set("service", name)
            .set("group", m_accessGroup)
            .set("sync", synchronizable ? QStringLiteral("1") : QStringLiteral("0"));
        GError* error = nullptr;
        secret_password_clearv_sync(keychainSchema(), attributes.table, nullptr, &error);
        cleared[synchronizable] = error == nullptr;
        if (error)
            qCCritical(keychainLog).noquote() << "Failed to clear service" << name << ":" << takeKeychainError(error);
    }
    qCInfo(keychainLog).noquote() << "Cleared all values for service" << name << "sharedCleared:" << cleared[0]
                                  << "icloudCleared:" << cleared[1];
    return cleared[0] && cleared[1];
}

QHash<QString, QString> SecretServiceStore::getAllValues(const std::optional<QString>& service)
{
    const QString name = serviceOr(service);
    QHash<QString, QString> values;
    QMutexLocker locker(&m_lock);
    if (!m_persistent) {
        for (auto it = m_memory.constBegin(); it != m_memory.constEnd(); ++it) {
            if (it.key().service == name)
                values.insert(it.key().key, it.value());
        }
        return values;
    }
    SecretAttributes attributes;
    attributes.set("service", name).set("group", m_accessGroup);
    GError* error = nullptr;
    GList* items = secret_password_searchv_sync(keychainSchema(), attributes.table,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<SecretRetrievable*>(entry->data);
        GHashTable* itemAttributes = secret_retrievable_get_attributes(item);
        const auto* account = static_cast<const char*>(g_hash_table_lookup(itemAttributes, "account"));
        const QString key = account ? QString::fromUtf8(account) : QString();
        g_hash_table_unref(itemAttributes);
        GError* readError = nullptr;
        SecretValue* secret = secret_retrievable_retrieve_secret_sync(item, nullptr, &readError);
        g_clear_error(&readError);
        if (!secret)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret, &length);
        if (std::optional<QString> text = strictUtf8(bytes, length); text && account)
            values.insert(key, *text);
        secret_value_unref(secret);
    }
    freeRetrievables(items);
    qCDebug(keychainLog).noquote() << "Keychain list result service=" + name << "count=" << values.size()
                                   << "status=" << takeKeychainError(error);
    return values;
}

} // namespace orvix
