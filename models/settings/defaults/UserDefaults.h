#pragma once

#include "SharedInstance.h"

#include <QAnyStringView>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// Reading and writing property-list values (defaults/PropertyList.h) by key.
// The typed reads follow the conversions companion processes rely on.
class DefaultsAccess {
public:
    virtual ~DefaultsAccess() = default;

    // The stored value, else the registered default, else an invalid QVariant.
    virtual QVariant object(QAnyStringView key) const = 0;
    // Stores a property-list value; an invalid QVariant removes the key.
    // Values of other kinds are ignored (and logged).
    virtual void setObject(const QString& key, const QVariant& value) = 0;
    void removeObject(const QString& key) { setObject(key, QVariant()); }

    bool hasObject(QAnyStringView key) const { return object(key).isValid(); }

    // A text as itself and a number (or Boolean) as its text; anything else is absent.
    std::optional<QString> string(QAnyStringView key) const;
    // A number as itself (a real truncated), a Boolean as 0 or 1, a text that
    // holds a number as that number; anything else 0.
    qint64 integer(QAnyStringView key) const;
    // As integer(), without truncation.
    double real(QAnyStringView key) const;
    // A Boolean or a number as itself (non-zero is true), the texts "true",
    // "yes", "1" (any case) as true; anything else false.
    bool boolean(QAnyStringView key) const;
    std::optional<QDateTime> date(QAnyStringView key) const;
    std::optional<QByteArray> data(QAnyStringView key) const;
};

// A defaults store: a persistent dictionary of property-list values with a
// registration domain of defaults that live only in the running process.
//
// Reads and writes are safe from any thread. Each write notifies
// valueChanged(key) once the value is in place, as do changes another process
// makes to the same store once this one sees them.
class UserDefaults : public QObject, public DefaultsAccess {
    Q_OBJECT
public:
    ~UserDefaults() override;

    QVariant object(QAnyStringView key) const override;
    void setObject(const QString& key, const QVariant& value) override;
    using DefaultsAccess::removeObject;

    // Only what was written, without the registration domain.
    QVariant persistentObject(QAnyStringView key) const;
    QVariantMap persistentDictionary() const;

    // Runs `body` as one read-modify-write: reads inside it see the store as
    // it is now (another process's writes included), and no other writer, in
    // this process or another, interleaves with it. Do not call back into
    // this store from `body`; use the access it is given.
    void transaction(const std::function<void(DefaultsAccess&)>& body);

    // Adds to the registration domain (kept in memory, never written).
    void registerDefaults(const QVariantMap& defaults);

    // The application group's store (suite "group.com.brentavox.orvix"), as
    // the application installed it (SharedInstance<UserDefaults>).
    static UserDefaults& shared() { return SharedInstance<UserDefaults>::get("UserDefaults"); }
    // The application's own store, as the application installed it
    // (SharedInstance<UserDefaults, UserDefaults::Standard>).
    struct Standard;
    static UserDefaults& standard() { return SharedInstance<UserDefaults, Standard>::get("UserDefaults::standard"); }

    // The group's store over a given configuration folder: open the suite,
    // else print the warning through `warn` and open the standard store.
    static std::unique_ptr<UserDefaults> openShared(
        const QString& configDirectory, const std::function<void(const QString&)>& warn);
    // The application's own store in a given configuration folder.
    static std::unique_ptr<UserDefaults> openStandard(const QString& configDirectory);
    // The folder the stores live in: $XDG_CONFIG_HOME/orvix.
    static QString defaultConfigDirectory();
    static QString standardSuiteName();

signals:
    void valueChanged(const QString& key);

protected:
    explicit UserDefaults(QObject* parent = nullptr);

    // Hooks for a backing store, called with the store's mutex held.
    // Gives the stored dictionary when it changed since the last call.
    virtual std::optional<QVariantMap> reloadIfChanged() { return std::nullopt; }
    // Holds other writers off (other processes included) until endWrite().
    virtual void beginWrite() { }
    // Persists the dictionary when `changed`, then lets other writers in.
    // `writtenKeys` are the keys the write set or removed, changed or not.
    virtual void endWrite(const QVariantMap& values, const QStringList& writtenKeys, bool changed)
    {
        Q_UNUSED(values);
        Q_UNUSED(writtenKeys);
        Q_UNUSED(changed);
    }

    // Picks up changes made outside this object and notifies them.
    void refreshFromBackingStore();

private:
    class Editor;
    QStringList syncLocked() const;
    void notify(const QStringList& keys);

    mutable QMutex m_mutex;
    mutable QVariantMap m_values;
    QVariantMap m_registered;
    mutable QStringList m_pendingExternalChanges;
};

// An in-memory store, for tests and previews.
class InMemoryUserDefaults : public UserDefaults {
    Q_OBJECT
public:
    explicit InMemoryUserDefaults(QObject* parent = nullptr) : UserDefaults(parent) { }
};

} // namespace orvix
