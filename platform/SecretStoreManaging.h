#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace orvix {

// What a read of one secret found. The store tells a secret that is not there from one it could not
// read (no keyring, a locked keyring, a refused unlock), so that callers forget a secret only when it is
// really gone.
struct SecretLookup {
    enum class Status { found, notFound, unavailable };
    Status status = Status::notFound;
    std::optional<QString> value; // present exactly when found

    static SecretLookup found(QString value) { return {Status::found, std::move(value)}; }
    static SecretLookup notFound() { return {Status::notFound, std::nullopt}; }
    static SecretLookup unavailable() { return {Status::unavailable, std::nullopt}; }
};

// Where one item lives: its service, its key (the account) and its kind.
struct SecretItemAddress {
    QString service;
    QString key;
    bool synchronizable = false;
    bool operator==(const SecretItemAddress&) const = default;
    friend size_t qHash(const SecretItemAddress& item, size_t seed = 0)
    {
        return qHashMulti(seed, item.service, item.key, item.synchronizable);
    }
};

// Small secrets kept by service and account (the key), each either a device-only item or a synchronizable
// one: two separate items, and every operation touches only the kind it names. An absent service is the
// store's default service. No operation throws; failures show in the result. Safe from any thread.
class SecretStoreManaging {
public:
    virtual ~SecretStoreManaging() = default;

    // Adds the item or replaces the one of the same kind. Refuses an empty value or key.
    virtual bool store(const QString& value, const QString& key, const std::optional<QString>& service = std::nullopt,
        bool synchronizable = false)
        = 0;
    // The stored text, or absent for a missing item, an unreadable one or an empty key.
    virtual std::optional<QString> retrieve(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false)
    {
        return lookup(key, service, synchronizable).value;
    }
    // True when the item is gone afterwards, also when there was none; false for an empty key.
    virtual bool delete_(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false)
        = 0;
    // Whether retrieve() would give a value, with its side effects.
    virtual bool exists(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false)
    {
        return retrieve(key, service, synchronizable).has_value();
    }
    // Deletes every item of the service, of both kinds; true when nothing is left.
    virtual bool clearAllValues(const std::optional<QString>& service = std::nullopt) = 0;

    // retrieve() with what it found.
    virtual SecretLookup lookup(
        const QString& key, const std::optional<QString>& service = std::nullopt, bool synchronizable = false)
        = 0;
    // False when no keyring was reachable: items then live in memory for this run only.
    virtual bool isPersistent() const = 0;

    // The installation's profile items, service "Orvix-UserProfile": the device id, device-only, and the
    // user id, synchronizable. A user id found only as a device-only item is moved to a synchronizable one;
    // the device-only copy goes only once the move has succeeded.
    static constexpr QLatin1StringView userProfileService{"Orvix-UserProfile"};
    bool storeDeviceId(const QString& deviceId);
    std::optional<QString> retrieveDeviceId();
    bool storeUserId(const QString& userId);
    std::optional<QString> retrieveUserId();
};

} // namespace orvix
