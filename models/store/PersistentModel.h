#pragma once

#include "store/Observation.h"
#include "store/Schema.h"

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>

#include <any>
#include <memory>
#include <type_traits>
#include <vector>

// Records of the object store.
//
// A record class derives from store::Model<Self>, opens with ORVIX_MODEL(Self)
// and declares each stored property in one line, in the order the schema
// lists them,
//
//     class Note : public store::Model<Note> {
//         ORVIX_MODEL(Note)
//     public:
//         ORVIX_ATTRIBUTE(QUuid, id, setId, QUuid::createUuid())
//         ORVIX_ATTRIBUTE(QString, title, setTitle, "Untitled")
//         ORVIX_ATTRIBUTE(std::optional<QDateTime>, dueAt, setDueAt)
//         ORVIX_TO_ONE(Folder, folder, setFolder)
//         ORVIX_TO_MANY(Tag, tags, setTags, .deleteRule = DeleteRule::cascade, .inverse = "note")
//     };
//
// and its .cpp (or, for a record declared in a test, the test file) holds
//
//     ORVIX_DEFINE_MODEL(Note)
//
// Each line gives a getter `title()`, a setter `setTitle(v)`, a key
// `titleKey` (for predicates, sorting, observation and modify()), and the
// property's entry in the schema. The trailing arguments of an attribute are
// its declared default (none: a default-constructed value, and no declared
// default in the metadata). Types with a comma need an alias.

namespace orvix::store {

struct PendingRemoval;

// The store's identity of a record, apart from any `id` property: its entity
// and its primary key. It is given when the record is made and never changes.
struct PersistentIdentifier {
    QString entityName;
    qint64 primaryKey = 0;
    bool operator==(const PersistentIdentifier&) const = default;
};
inline size_t qHash(const PersistentIdentifier& id, size_t seed = 0) noexcept
{
    return qHashMulti(seed, id.entityName, id.primaryKey);
}

// A to-one end: the related record, or only its primary key while a stored
// record's end has not been looked at. A back link holds its record without
// owning it: it reads as none once nothing else holds that record.
struct ToOneValue {
    ToOneValue() = default;
    ToOneValue(std::shared_ptr<PersistentModel> related, const PropertyDescription& end)
    {
        if (end.backLink)
            m_linked = related;
        else
            m_owned = std::move(related);
    }
    explicit ToOneValue(qint64 key) : faultKey(key) { }

    std::shared_ptr<PersistentModel> target() const { return m_owned ? m_owned : m_linked.lock(); }
    bool refersTo(const PersistentModel* record) const { return record && target().get() == record; }

    qint64 faultKey = 0;

private:
    std::shared_ptr<PersistentModel> m_owned;
    std::weak_ptr<PersistentModel> m_linked;
};
// A to-many end, once read.
struct ToManyValue {
    QList<std::shared_ptr<PersistentModel>> items;
    bool loaded = true;
};

// The store's container of the values of one record, read and replaced as a
// whole. Values are indexed by property, attributes as their typed value.
// A to-one end holds a ToOneValue, or just the related record's primary key
// (a qint64) until it is first read; a to-many end holds a ToManyValue, or
// nothing until a stored record's list is first read.
struct BackingData {
    std::vector<std::any> values;
    qint64 primaryKey = 0;
};

template <class Model, class Value>
struct PropertyKey {
    int index;
    using ValueType = Value;
};

template <int I>
struct PropertyIndex {
};

class PersistentModel : public std::enable_shared_from_this<PersistentModel> {
public:
    PersistentModel(const PersistentModel&) = delete;
    PersistentModel& operator=(const PersistentModel&) = delete;
    virtual ~PersistentModel();

    const EntityDescription& entityDescription() const { return *m_entity; }
    PersistentIdentifier persistentModelID() const { return {m_entity->name, m_backing.primaryKey}; }

    const BackingData& persistentBackingData() const { return m_backing; }
    // Replaces every value at once; observers of every property are told.
    void setPersistentBackingData(BackingData data);

    ObservationRegistrar& observationRegistrar() { return m_registrar; }

    // The context the record was inserted into or fetched from, if any.
    ModelContext* modelContext() const { return m_context; }
    bool isDeleted() const { return m_deleted; }

    // Untyped access by property index, for the store and migrations.
    const std::any& rawValue(int index) const { return m_backing.values[size_t(index)]; }
    // The records a relationship holds (none, one or many), read as the
    // typed accessors read them: for code that works through the metadata.
    QList<std::shared_ptr<PersistentModel>> relatedModels(int index) const;

protected:
    explicit PersistentModel(const EntityDescription& entity);

    template <class T>
    T attributeValue(int index) const
    {
        m_registrar.access(this, index);
        const std::any& v = m_backing.values[size_t(index)];
        if (const T* typed = std::any_cast<T>(&v))
            return *typed;
        return T();
    }
    template <class T>
    void setAttributeValue(int index, T value)
    {
        willChange(index);
        m_registrar.withMutation(index, [&] { m_backing.values[size_t(index)] = std::move(value); });
    }

    std::shared_ptr<PersistentModel> toOne(int index) const;
    QList<std::shared_ptr<PersistentModel>> toMany(int index) const;
    void setToOne(int index, std::shared_ptr<PersistentModel> target);
    void setToMany(int index, QList<std::shared_ptr<PersistentModel>> targets);

private:
    friend class ModelContext;
    friend class StoreSession;

    void willChange(int index);
    const ToOneValue& resolvedToOne(int index) const;
    ToManyValue& loadedToMany(int index) const;
    // Writes one end without touching the other end.
    void writeToOne(int index, std::shared_ptr<PersistentModel> target);
    void addToMany(int index, const std::shared_ptr<PersistentModel>& target);
    void removeFromMany(int index, const PersistentModel* target);
    void linkContext(const std::shared_ptr<PersistentModel>& other);
    void noteLinkWritten(const std::shared_ptr<PersistentModel>& other);

    const EntityDescription* m_entity;
    mutable BackingData m_backing; // relationship faults resolve on read
    mutable ObservationRegistrar m_registrar;
    ModelContext* m_context = nullptr;
    bool m_inserted = false; // inserted into its context and not yet saved
    bool m_deleted = false; // deleted in its context and not yet saved
    std::optional<std::vector<std::any>> m_savedValues; // values as last saved, once changed
    // Properties of a saved record written since the last save: an update
    // writes these columns only, so a stored value this version could not
    // read stays in the file until its own property is set.
    QSet<int> m_changedProperties;
    // Records whose to-one end this record wrote through one of its own ends
    // since the last save (setting a to-many list, one to one): the link is
    // stored with them, yet the change was made here, so saving or undoing
    // this record takes them along.
    QList<std::weak_ptr<PersistentModel>> m_linkedThroughHere;
    // The pending deletion that deleted, let go of or changed this record.
    PendingRemoval* m_removal = nullptr;
};

// The primary key a to-one slot refers to, 0 for none.
qint64 toOneKey(const std::any& slot);

namespace model_detail {
// True while the store makes a record for a stored row: the record's values
// come from the row, so computing declared defaults would be wasted work.
bool& materializing();

template <class T, class... Args>
T defaultValue(Args&&... args)
{
    return T(std::forward<Args>(args)...);
}

template <class T>
struct IsSharedPtr : std::false_type {
};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {
};
template <class T>
struct IsModelList : std::false_type {
};
template <class T>
struct IsModelList<QList<std::shared_ptr<T>>> : std::true_type {
};

// An attribute's description, built only where the record's description is
// (the record's own .cpp): it instantiates the property's storage and coding.
template <class Self, class T, class F>
PropertyDescription attributeOf(const char* name, int index, bool declared, F makeDefault)
{
    return PropertyDescription::attribute<T>(name, index, declared, std::function<T()>(std::move(makeDefault)));
}

template <class Self, int I>
constexpr bool hasProperty = requires
{
    Self::orvixProperty(PropertyIndex<I>{});
};

template <class Self, int I = 0>
void collectProperties(QList<PropertyDescription>& out)
{
    if constexpr (hasProperty<Self, I>) {
        out.append(Self::orvixProperty(PropertyIndex<I>{}));
        collectProperties<Self, I + 1>(out);
    }
}
} // namespace model_detail

// The base of every record class (see the top of this file).
template <class Self>
class Model : public PersistentModel {
public:
    using DeleteRule = store::DeleteRule;

    // Reading and writing by key, with the same observation as the named
    // accessors.
    template <class V>
    V get(PropertyKey<Self, V> key) const
    {
        if constexpr (model_detail::IsSharedPtr<V>::value) {
            return std::static_pointer_cast<typename V::element_type>(toOne(key.index));
        } else if constexpr (model_detail::IsModelList<V>::value) {
            using Target = typename V::value_type::element_type;
            V list;
            for (auto& item : toMany(key.index))
                list.append(std::static_pointer_cast<Target>(item));
            return list;
        } else {
            return attributeValue<V>(key.index);
        }
    }
    template <class V>
    void set(PropertyKey<Self, V> key, std::type_identity_t<V> value)
    {
        if constexpr (model_detail::IsSharedPtr<V>::value) {
            setToOne(key.index, std::move(value));
        } else if constexpr (model_detail::IsModelList<V>::value) {
            setToMany(key.index, QList<std::shared_ptr<PersistentModel>>(value.begin(), value.end()));
        } else {
            setAttributeValue<V>(key.index, std::move(value));
        }
    }
    // Changes a property in place: reads it, lets `change` edit it, and writes
    // it back, also when `change` throws.
    template <class V, class F>
    void modify(PropertyKey<Self, V> key, F&& change)
    {
        V value = get(key);
        struct WriteBack {
            Model* self;
            PropertyKey<Self, V> key;
            V& value;
            ~WriteBack() { self->set(key, std::move(value)); }
        } writeBack{this, key, value};
        change(value);
    }

    static QList<PropertyMetadata> schemaMetadata() { return Self::entity().schemaMetadata(); }

    // How the store makes a record around backing data it already holds.
    static std::shared_ptr<Self> fromBackingData(BackingData data)
    {
        auto record = std::make_shared<Self>();
        record->m_backingForInit(std::move(data));
        return record;
    }

protected:
    Model() : PersistentModel(Self::entity()) { }

    static EntityDescription describe(const char* name)
    {
        EntityDescription e;
        e.name = QString::fromLatin1(name);
        model_detail::collectProperties<Self>(e.properties);
        e.makeEmpty = [] {
            model_detail::materializing() = true;
            std::shared_ptr<PersistentModel> record;
            try {
                record = std::make_shared<Self>();
            } catch (...) {
                model_detail::materializing() = false;
                throw;
            }
            model_detail::materializing() = false;
            return record;
        };
        return e;
    }

private:
    void m_backingForInit(BackingData data) { setPersistentBackingData(std::move(data)); }
};

} // namespace orvix::store

#define ORVIX_MODEL(Type)                                                 \
    friend class ::orvix::store::Model<Type>;                             \
                                                                          \
public:                                                                   \
    using OrvixSelf = Type;                                               \
    static constexpr int orvixCounterBase = __COUNTER__;                  \
    /* Defined once, by ORVIX_DEFINE_MODEL(Type) in the record's .cpp. */ \
    static const ::orvix::store::EntityDescription& entity();             \
                                                                          \
private:

// The record's description, built from its property lines. It goes in one
// .cpp per record: building it instantiates the storage and coding of every
// property, which would otherwise be compiled again in every file that makes
// a record.
#define ORVIX_DEFINE_MODEL(Type)                                            \
    const ::orvix::store::EntityDescription& Type::entity()                 \
    {                                                                       \
        static const ::orvix::store::EntityDescription e = describe(#Type); \
        return e;                                                           \
    }

#define ORVIX_ATTRIBUTE(Type, name, setter, ...)                                                                 \
public:                                                                                                          \
    static constexpr int name##Index = __COUNTER__ - orvixCounterBase - 1;                                       \
    static constexpr ::orvix::store::PropertyKey<OrvixSelf, Type> name##Key{name##Index};                        \
    Type name() const                                                                                            \
    {                                                                                                            \
        return attributeValue<Type>(name##Index);                                                                \
    }                                                                                                            \
    void setter(Type value)                                                                                      \
    {                                                                                                            \
        setAttributeValue<Type>(name##Index, std::move(value));                                                  \
    }                                                                                                            \
    template <class S_ = OrvixSelf>                                                                              \
    static ::orvix::store::PropertyDescription orvixProperty(::orvix::store::PropertyIndex<name##Index>)         \
    {                                                                                                            \
        return ::orvix::store::model_detail::attributeOf<S_, Type>(#name, name##Index, sizeof(#__VA_ARGS__) > 1, \
            [] { return ::orvix::store::model_detail::defaultValue<Type>(__VA_ARGS__); });                       \
    }

#define ORVIX_TO_ONE(Target, name, setter, ...)                                                              \
public:                                                                                                      \
    static constexpr int name##Index = __COUNTER__ - orvixCounterBase - 1;                                   \
    static constexpr ::orvix::store::PropertyKey<OrvixSelf, std::shared_ptr<Target>> name##Key{name##Index}; \
    template <class T_ = Target>                                                                             \
    std::shared_ptr<T_> name() const                                                                         \
    {                                                                                                        \
        return std::static_pointer_cast<T_>(toOne(name##Index));                                             \
    }                                                                                                        \
    template <class T_ = Target>                                                                             \
    void setter(std::type_identity_t<std::shared_ptr<T_>> value)                                             \
    {                                                                                                        \
        setToOne(name##Index, std::move(value));                                                             \
    }                                                                                                        \
    template <class T_ = Target>                                                                             \
    static ::orvix::store::PropertyDescription orvixProperty(::orvix::store::PropertyIndex<name##Index>)     \
    {                                                                                                        \
        return ::orvix::store::PropertyDescription::relationship(#name, name##Index,                         \
            ::orvix::store::PropertyKind::toOne, &T_::entity, ::orvix::store::Relationship{__VA_ARGS__});    \
    }

#define ORVIX_TO_MANY(Target, name, setter, ...)                                                                     \
public:                                                                                                              \
    static constexpr int name##Index = __COUNTER__ - orvixCounterBase - 1;                                           \
    static constexpr ::orvix::store::PropertyKey<OrvixSelf, QList<std::shared_ptr<Target>>> name##Key{name##Index};  \
    template <class T_ = Target>                                                                                     \
    QList<std::shared_ptr<T_>> name() const                                                                          \
    {                                                                                                                \
        QList<std::shared_ptr<T_>> list;                                                                             \
        for (auto& item : toMany(name##Index))                                                                       \
            list.append(std::static_pointer_cast<T_>(item));                                                         \
        return list;                                                                                                 \
    }                                                                                                                \
    template <class T_ = Target>                                                                                     \
    void setter(const std::type_identity_t<QList<std::shared_ptr<T_>>>& value)                                       \
    {                                                                                                                \
        setToMany(name##Index, QList<std::shared_ptr<::orvix::store::PersistentModel>>(value.begin(), value.end())); \
    }                                                                                                                \
    template <class T_ = Target>                                                                                     \
    static ::orvix::store::PropertyDescription orvixProperty(::orvix::store::PropertyIndex<name##Index>)             \
    {                                                                                                                \
        return ::orvix::store::PropertyDescription::relationship(#name, name##Index,                                 \
            ::orvix::store::PropertyKind::toMany, &T_::entity, ::orvix::store::Relationship{__VA_ARGS__});           \
    }
