#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "account/UserProfile.h"
#include "settings/defaults/PropertyList.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorosignal.h>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// Typed settings over the application group's defaults.
//
// A key (SettingsKeys.h) names its value type, its default (a constant, or a
// function for the few that must be made when needed) and whether it takes
// part in cloud sync. `Settings` reads and writes keys in their stored forms,
// which companion processes share:
//
//   Bool, Int, UInt32, Double, String, Data  the property-list value itself
//   list of String / map of String→String     array of texts / dictionary of texts
//   enumeration with a text raw value         a text holding its JSON: "\"medium\""
//   record                                    a text holding its JSON object, keys sorted
//   list of records / map String→record       array / dictionary of such texts
//   optional                                  the value's form, or no object at all

namespace orvix {

namespace settings_detail {
// Wakes a settings value sequence when a value has been queued for it.
class ChangeRelay : public QObject {
    Q_OBJECT
signals:
    void arrived(int queued);
};
} // namespace settings_detail

template <class T>
struct SettingsKey {
    const char* name;
    T (*makeDefault)();
    bool syncsWithCloud;
    // A computed default is made when needed and never registered, so the
    // raw presence test still tells a stored value from none.
    bool computedDefault = false;

    QString key() const { return QString::fromLatin1(name); }
};

namespace settings_detail {

template <class T>
struct IsOptional : std::false_type {
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
};

template <class T>
struct IsList : std::false_type {
};
template <class T>
struct IsList<QList<T>> : std::true_type {
};

template <class T>
struct IsStringMap : std::false_type {
};
template <class T>
struct IsStringMap<QHash<QString, T>> : std::true_type {
};

template <class T>
concept JsonRecord = TableCodable<T> || CustomCodable<T>;

// A JSON text read back as T; nothing when it does not decode.
template <class T>
std::optional<T> recordFromJsonText(const QVariant& stored, UserDefaults& defaults)
{
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    try {
        const QJsonValue json = parseJson(stored.toString().toUtf8());
        if constexpr (std::is_same_v<T, UserProfile>)
            return UserProfile::decode(JsonDecoder(json, {}, {}), defaults);
        else
            return fromJson<T>(json);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

template <class T>
QString recordToJsonText(const T& value)
{
    return QString::fromUtf8(encodeJson(value));
}

// Conversion of one value type to and from its stored form.
template <class T>
struct Storage;

template <>
struct Storage<bool> {
    static QVariant toStored(bool v) { return v; }
    static std::optional<bool> fromStored(const QVariant& s, UserDefaults&)
    {
        if (s.typeId() == QMetaType::Bool)
            return s.toBool();
        if (s.typeId() == QMetaType::LongLong && (s.toLongLong() == 0 || s.toLongLong() == 1))
            return s.toLongLong() == 1;
        return std::nullopt;
    }
};

using plist::wholeNumber;

template <>
struct Storage<qint64> {
    static QVariant toStored(qint64 v) { return QVariant::fromValue(v); }
    static std::optional<qint64> fromStored(const QVariant& s, UserDefaults&) { return wholeNumber(s); }
};

template <>
struct Storage<quint32> {
    static QVariant toStored(quint32 v) { return QVariant::fromValue(qint64(v)); }
    static std::optional<quint32> fromStored(const QVariant& s, UserDefaults&)
    {
        const std::optional<qint64> n = wholeNumber(s);
        if (n && *n >= 0 && *n <= qint64(std::numeric_limits<quint32>::max()))
            return quint32(*n);
        return std::nullopt;
    }
};

template <>
struct Storage<double> {
    static QVariant toStored(double v) { return v; }
    static std::optional<double> fromStored(const QVariant& s, UserDefaults&)
    {
        if (s.typeId() == QMetaType::Double || s.typeId() == QMetaType::LongLong)
            return s.toDouble();
        return std::nullopt;
    }
};

template <>
struct Storage<QString> {
    static QVariant toStored(const QString& v) { return v; }
    static std::optional<QString> fromStored(const QVariant& s, UserDefaults&)
    {
        if (s.typeId() == QMetaType::QString)
            return s.toString();
        return std::nullopt;
    }
};

template <>
struct Storage<QByteArray> {
    static QVariant toStored(const QByteArray& v) { return v; }
    static std::optional<QByteArray> fromStored(const QVariant& s, UserDefaults&)
    {
        if (s.typeId() == QMetaType::QByteArray)
            return s.toByteArray();
        return std::nullopt;
    }
};

template <>
struct Storage<QStringList> {
    static QVariant toStored(const QStringList& v) { return plist::normalized(v); }
    static std::optional<QStringList> fromStored(const QVariant& s, UserDefaults&)
    {
        if (s.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        QStringList list;
        for (const QVariant& item : s.toList()) {
            if (item.typeId() != QMetaType::QString)
                return std::nullopt;
            list.append(item.toString());
        }
        return list;
    }
};

template <>
struct Storage<QHash<QString, QString>> {
    static QVariant toStored(const QHash<QString, QString>& v)
    {
        QVariantMap map;
        for (auto it = v.begin(); it != v.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    static std::optional<QHash<QString, QString>> fromStored(const QVariant& s, UserDefaults&)
    {
        if (s.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        QHash<QString, QString> hash;
        const QVariantMap map = s.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it->typeId() != QMetaType::QString)
                return std::nullopt;
            hash.insert(it.key(), it->toString());
        }
        return hash;
    }
};

template <RawEnumType E>
struct Storage<E> {
    static QVariant toStored(const E& v) { return QString::fromUtf8(encodeJson(v)); }
    static std::optional<E> fromStored(const QVariant& s, UserDefaults& d) { return recordFromJsonText<E>(s, d); }
};

template <class T>
requires JsonRecord<T> &&(!RawEnumType<T>)struct Storage<T> {
    static QVariant toStored(const T& v) { return recordToJsonText(v); }
    static std::optional<T> fromStored(const QVariant& s, UserDefaults& d) { return recordFromJsonText<T>(s, d); }
};

// A list of records: one JSON text per element. An element that no longer
// reads back is skipped; the others survive.
template <JsonRecord T>
struct Storage<QList<T>> {
    static QVariant toStored(const QList<T>& v)
    {
        QVariantList list;
        for (const T& item : v)
            list.append(recordToJsonText(item));
        return list;
    }
    static std::optional<QList<T>> fromStored(const QVariant& s, UserDefaults& d)
    {
        if (s.typeId() != QMetaType::QVariantList)
            return std::nullopt;
        QList<T> list;
        for (const QVariant& item : s.toList()) {
            if (std::optional<T> value = recordFromJsonText<T>(item, d))
                list.append(std::move(*value));
        }
        return list;
    }
};

// A map of records: one JSON text per entry, unreadable entries skipped.
template <JsonRecord T>
struct Storage<QHash<QString, T>> {
    static QVariant toStored(const QHash<QString, T>& v)
    {
        QVariantMap map;
        for (auto it = v.begin(); it != v.end(); ++it)
            map.insert(it.key(), recordToJsonText(it.value()));
        return map;
    }
    static std::optional<QHash<QString, T>> fromStored(const QVariant& s, UserDefaults& d)
    {
        if (s.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        QHash<QString, T> hash;
        const QVariantMap map = s.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (std::optional<T> value = recordFromJsonText<T>(it.value(), d))
                hash.insert(it.key(), std::move(*value));
        }
        return hash;
    }
};

// An optional is its value's form, or no object at all.
template <class T>
struct Storage<std::optional<T>> {
    static QVariant toStored(const std::optional<T>& v) { return v ? Storage<T>::toStored(*v) : QVariant(); }
    static std::optional<std::optional<T>> fromStored(const QVariant& s, UserDefaults& d)
    {
        if (std::optional<T> value = Storage<T>::fromStored(s, d))
            return std::optional<T>(std::move(*value));
        return std::nullopt;
    }
};

} // namespace settings_detail

// Reads and writes settings keys in one defaults store. A key is created in
// a store the first time it is used through it: its constant default is then
// registered (so the raw presence test sees it from then on) and, when the
// key syncs, it joins the cloud sync set. Safe from any thread.
class Settings {
public:
    Settings(UserDefaults& userDefaults, UbiquitousKeyValueStore& cloudStore);

    // The application's settings, over the group's defaults, as the application installed them
    // (SharedInstance<Settings>). Code that is handed its settings uses those instead.
    static Settings& shared() { return SharedInstance<Settings>::get("Settings"); }

    UserDefaults& userDefaults() const { return m_userDefaults; }
    UbiquitousKeyValueStore& cloudStore() const { return m_cloudStore; }

    // The stored value, or the key's default when nothing is stored or what
    // is stored does not convert back (it is left in place).
    template <class T>
    T value(const SettingsKey<T>& key) const
    {
        create(key);
        const QVariant stored = m_userDefaults.persistentObject(key.key());
        if (stored.isValid()) {
            if (std::optional<T> v = settings_detail::Storage<T>::fromStored(stored, m_userDefaults))
                return std::move(*v);
        }
        return defaultValue(key);
    }

    // Writing an absent optional removes the key's object.
    template <class T>
    void setValue(const SettingsKey<T>& key, const T& value)
    {
        create(key);
        m_userDefaults.setObject(key.key(), settings_detail::Storage<T>::toStored(value));
    }

    // Removes the stored value; reads give the default again.
    template <class T>
    void reset(const SettingsKey<T>& key)
    {
        create(key);
        m_userDefaults.removeObject(key.key());
    }

    template <class T>
    T defaultValue(const SettingsKey<T>& key) const
    {
        create(key);
        if (!key.computedDefault)
            return key.makeDefault();
        // Made once per store and handed out again until a value is stored.
        {
            QMutexLocker lock(&m_mutex);
            if (auto it = m_computedDefaults.constFind(key.key()); it != m_computedDefaults.constEnd())
                return std::any_cast<T>(**it);
        }
        // Made without the lock: making a profile writes the installation id,
        // and observers of that key may read settings.
        auto made = std::make_shared<std::any>(makeComputedDefault(key));
        QMutexLocker lock(&m_mutex);
        auto it = m_computedDefaults.constFind(key.key());
        if (it == m_computedDefaults.constEnd())
            it = m_computedDefaults.insert(key.key(), made);
        return std::any_cast<T>(**it);
    }

    // Whether the defaults hold any object under the name, registered
    // defaults included; computed defaults are never registered.
    bool hasStoredObject(QAnyStringView name) const { return m_userDefaults.hasObject(name); }

    // Calls `onChange(newValue, oldValue)` whenever the key's value changes
    // (here, in another process, or through sync), on `context`'s thread,
    // until `context` goes away. With `initial`, first calls it at once with
    // the current value and no old one.
    template <class T, class OnChange>
    QMetaObject::Connection observe(
        const SettingsKey<T>& key, QObject* context, OnChange&& callback, bool initial = false)
    {
        std::function<void(const T&, const std::optional<T>&)> onChange = std::forward<OnChange>(callback);
        auto last = std::make_shared<T>(value(key));
        if (initial)
            onChange(*last, std::nullopt);
        const QString name = key.key();
        return QObject::connect(&m_userDefaults, &UserDefaults::valueChanged, context,
            [this, key, name, last, onChange](const QString& changed) {
                if (changed != name)
                    return;
                T current = value(key);
                const T old = std::exchange(*last, current);
                onChange(current, old);
            });
    }

    // The key's values as an asynchronous sequence: the current value first
    // when `initial`, then each value the key takes (here, in another process
    // or through sync). Each value is taken when the change arrives and
    // queued, so a consumer that awaits something else between two values
    // still gets every one of them, in order.
    template <class T>
    QCoro::AsyncGenerator<T> values(SettingsKey<T> key, bool initial = true)
    {
        // Listening starts before the first value is handed out, so a write
        // made while the consumer handles it is still seen.
        settings_detail::ChangeRelay relay;
        auto arrivals = qCoroSignalListener(&relay, &settings_detail::ChangeRelay::arrived);
        std::deque<T> pending;
        const QString name = key.key();
        QObject::connect(&m_userDefaults, &UserDefaults::valueChanged, &relay,
            [this, &key, &name, &pending, &relay](const QString& changed) {
                if (changed != name)
                    return;
                pending.push_back(value(key));
                emit relay.arrived(int(pending.size()));
            });
        if (initial)
            co_yield value(key);
        // A plain loop: GCC 12 cannot type a co_await in a for-statement's
        // increment inside a template.
        auto it = co_await arrivals.begin();
        while (it != arrivals.end()) {
            T next = std::move(pending.front());
            pending.pop_front();
            co_yield next;
            co_await ++it;
        }
    }

private:
    template <class T>
    void create(const SettingsKey<T>& key) const
    {
        createOnce(key.key(), key.syncsWithCloud, [&]() -> QVariant {
            if (key.computedDefault)
                return {};
            return settings_detail::Storage<T>::toStored(key.makeDefault());
        });
    }

    template <class T>
    T makeComputedDefault(const SettingsKey<T>& key) const
    {
        if constexpr (std::is_same_v<T, UserProfile>)
            return UserProfile::create(m_userDefaults);
        else
            return key.makeDefault();
    }

    void createOnce(const QString& name, bool syncsWithCloud, const std::function<QVariant()>& storedDefault) const;

    UserDefaults& m_userDefaults;
    UbiquitousKeyValueStore& m_cloudStore;
    mutable QMutex m_mutex;
    mutable QSet<QString> m_created;
    mutable QHash<QString, std::shared_ptr<std::any>> m_computedDefaults;
};

} // namespace orvix
