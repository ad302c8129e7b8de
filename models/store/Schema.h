#pragma once

#include "store/StoreValue.h"

#include <QHash>
#include <QList>
#include <QString>

#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace orvix::store {

class PersistentModel;
class ModelContext;
class EntityDescription;

enum class DeleteRule { nullify, cascade };

// Options of a relationship declaration. Ends declared without a rule take
// nullify, the store's default. Declare the inverse on one end (or both);
// the store finds it from either side.
struct Relationship {
    DeleteRule deleteRule = DeleteRule::nullify;
    const char* inverse = nullptr;
    // A to-one end back to the record that owns this one through its list:
    // held without owning it, so that neither keeps the other alive.
    bool backLink = false;
};

enum class PropertyKind { attribute, toOne, toMany };

// One stored property of an entity as the store sees it.
struct PropertyDescription {
    QString name;
    int index = 0;
    PropertyKind kind = PropertyKind::attribute;

    // Attributes: the column type, the declared default (made afresh on each
    // call, so a new UUID or the current time is new each time) and the
    // conversions between the typed value (in a std::any) and SQL.
    SqlValue::Type columnType = SqlValue::Type::null;
    // The attribute's C++ type: two versions' copies of a property that differ
    // here read their stored values differently, so migrating checks them.
    const std::type_info* valueType = nullptr;
    bool hasDeclaredDefault = false;
    std::function<std::any()> makeDefault;
    SqlValue (*toSql)(const std::any&) = nullptr;
    std::optional<std::any> (*fromSql)(const SqlValue&) = nullptr;

    // Set when a stored value of this attribute first fails to read, so the
    // log says so once per process rather than once per record.
    std::shared_ptr<std::atomic_bool> unreadableReported = std::make_shared<std::atomic_bool>(false);

    // Relationships.
    const EntityDescription& (*target)() = nullptr;
    DeleteRule deleteRule = DeleteRule::nullify;
    QString declaredInverse;
    bool backLink = false; // a to-one end that does not keep its target alive

    bool isRelationship() const { return kind != PropertyKind::attribute; }
    // Whether the property has a column: attributes and to-one ends (which
    // keep the primary key of the related record).
    bool hasColumn() const { return kind != PropertyKind::toMany; }

    template <class T>
    static PropertyDescription attribute(const char* name, int index, bool declared, std::function<T()> makeDefault)
    {
        PropertyDescription p;
        p.name = QString::fromLatin1(name);
        p.index = index;
        p.kind = PropertyKind::attribute;
        p.columnType = StoreTraits<T>::column;
        p.valueType = &typeid(T);
        p.hasDeclaredDefault = declared;
        p.makeDefault = [makeDefault = std::move(makeDefault)] { return std::any(makeDefault()); };
        p.toSql = [](const std::any& v) { return StoreTraits<T>::toSql(std::any_cast<const T&>(v)); };
        p.fromSql = [](const SqlValue& v) -> std::optional<std::any> {
            if (auto typed = StoreTraits<T>::fromSql(v))
                return std::any(std::move(*typed));
            return std::nullopt;
        };
        return p;
    }
    static PropertyDescription relationship(
        const char* name, int index, PropertyKind kind, const EntityDescription& (*target)(), Relationship options);
};

// The entry a record class lists for each stored property, in declaration
// order: its name, its declared default (none where it has none) and, for a
// relationship, its delete rule and inverse.
struct PropertyMetadata {
    QString name;
    std::optional<std::any> defaultValue;
    struct RelationshipInfo {
        DeleteRule deleteRule;
        QString inverse; // empty when neither end names it
        QString target;
        bool toMany;
    };
    std::optional<RelationshipInfo> relationship;
};

// Everything the store knows of one record class: its entity name (the class
// name without namespace, so every schema version's copy of a class shares
// one table), its properties in declaration order, and how to make a record.
class EntityDescription {
public:
    QString name;
    QList<PropertyDescription> properties;
    std::shared_ptr<PersistentModel> (*makeEmpty)() = nullptr; // a record without defaults, for stored rows

    const PropertyDescription* property(QStringView name) const;
    // The other end of a relationship, or null when it has none.
    const PropertyDescription* inverse(int propertyIndex) const;
    QList<PropertyMetadata> schemaMetadata() const;

private:
    std::shared_ptr<std::once_flag> m_inverseOnce = std::make_shared<std::once_flag>();
    mutable QList<int> m_inverses;
};

// A three-part schema version.
struct SchemaVersion {
    int major = 0, minor = 0, patch = 0;
    QString toString() const;
    static std::optional<SchemaVersion> fromString(const QString& text);
    auto operator<=>(const SchemaVersion&) const = default;
};

// The record classes of one schema version, in a fixed order.
class Schema {
public:
    Schema() = default;
    explicit Schema(QList<const EntityDescription*> entities);
    template <class... Models>
    static Schema of()
    {
        return Schema({&Models::entity()...});
    }

    const QList<const EntityDescription*>& entities() const { return m_entities; }
    const EntityDescription* entity(QStringView name) const;

private:
    QList<const EntityDescription*> m_entities;
};

struct VersionedSchema {
    SchemaVersion versionIdentifier;
    Schema schema;
};

// A step between two schema versions. A lightweight stage only maps the
// stored layout (added and removed entities and properties, defaults filled);
// a custom stage also runs code on a context before the mapping (over the
// records of the source version) and after it (over the target version).
struct MigrationStage {
    using Step = std::function<void(ModelContext&)>;
    SchemaVersion fromVersion;
    SchemaVersion toVersion;
    Step willMigrate;
    Step didMigrate;

    static MigrationStage lightweight(SchemaVersion from, SchemaVersion to) { return {from, to, {}, {}}; }
    static MigrationStage custom(SchemaVersion from, SchemaVersion to, Step willMigrate, Step didMigrate)
    {
        return {from, to, std::move(willMigrate), std::move(didMigrate)};
    }
    bool isLightweight() const { return !willMigrate && !didMigrate; }
};

// The ordered schema versions, oldest first, and the stages between them.
struct MigrationPlan {
    QList<VersionedSchema> schemas;
    QList<MigrationStage> stages;
};

} // namespace orvix::store
