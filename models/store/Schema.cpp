/*
 * Builds the descriptions the store works from and checks that a set of them fits together.
 * Relationships point at their target through a function, so entities can refer to each other
 * before either is complete. The other end of a relationship is worked out once per entity, on the
 * first request, and cached as an index into the target's properties. Constructing a schema with
 * entities forces that lookup for every relationship, so a bad model throws a StoreError there.
 */
#include "store/Schema.h"

#include "store/StoreError.h"

#include <QStringList>

namespace orvix::store {

PropertyDescription PropertyDescription::relationship(
    const char* name, int index, PropertyKind kind, const EntityDescription& (*target)(), Relationship options)
{
    PropertyDescription p;
    p.name = QString::fromLatin1(name);
    p.index = index;
    p.kind = kind;
    // A to-one end stores the related record's primary key, hence an integer; a to-many end has no
    // column and stays null.
    p.columnType = kind == PropertyKind::toOne ? SqlValue::Type::integer : SqlValue::Type::null;
    // Kept uncalled, because the target's description may still be under construction.
    p.target = target;
    p.deleteRule = options.deleteRule;
    p.declaredInverse = options.inverse ? QString::fromLatin1(options.inverse) : QString();
    p.backLink = kind == PropertyKind::toOne && options.backLink;
    return p;
}

const PropertyDescription* EntityDescription::property(QStringView propertyName) const
{
    for (const auto& p : properties) {
        if (p.name == propertyName)
            return &p;
    }
    return nullptr;
}

// Gives null for an attribute, an unpaired relationship or an index out of range. The cache is
// filled once, so the properties must be complete before the first call, and each index must equal
// its position in the list.
const PropertyDescription* EntityDescription::inverse(int propertyIndex) const
{
    // Resolved on first use: the two ends' classes describe each other, so
    // neither can look at the other while it is being described.
    std::call_once(*m_inverseOnce, [this] {
        m_inverses.fill(-1, properties.size());
        for (const auto& p : properties) {
            if (!p.isRelationship())
                continue;
            const EntityDescription& target = p.target();
            // A name declared on this end settles the matter: if the target has no such
            // relationship, the entry stays -1 and no search follows.
            if (!p.declaredInverse.isEmpty()) {
                if (const auto* other = target.property(p.declaredInverse); other && other->isRelationship())
                    m_inverses[p.index] = other->index;
                continue;
            }
            // Otherwise look for an end that names this one. If Folder.items declares the inverse
            // "folder" and Item.folder declares none, the lookup for Item.folder finds items here.
            // Entities are matched by address, so a copied description would not count.
            for (const auto& other : target.properties) {
                if (other.isRelationship() && other.declaredInverse == p.name && &other.target() == this) {
                    m_inverses[p.index] = other.index;
                    break;
                }
            }
        }
    });
    const int i = m_inverses.value(propertyIndex, -1);
    return i < 0 ? nullptr : &properties[propertyIndex].target().properties[i];
}

QList<PropertyMetadata> EntityDescription::schemaMetadata() const
{
    QList<PropertyMetadata> list;
    for (const auto& p : properties) {
        PropertyMetadata m;
        m.name = p.name;
        if (p.kind == PropertyKind::attribute && p.hasDeclaredDefault)
            m.defaultValue = p.makeDefault();
        // A nullify relationship that declares no inverse itself gets no relationship entry, even
        // when the other end names it.
        if (p.isRelationship() && (p.deleteRule == DeleteRule::cascade || !p.declaredInverse.isEmpty())) {
            const auto* inv = inverse(p.index);
            m.relationship = PropertyMetadata::RelationshipInfo{
                p.deleteRule, inv ? inv->name : QString(), p.target().name, p.kind == PropertyKind::toMany};
        }
        list.append(std::move(m));
    }
    return list;
}

QString SchemaVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

std::optional<SchemaVersion> SchemaVersion::fromString(const QString& text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    SchemaVersion v;
    bool ok1 = false, ok2 = false, ok3 = false;
    v.major = parts[0].toInt(&ok1);
    v.minor = parts[1].toInt(&ok2);
    v.patch = parts[2].toInt(&ok3);
    if (!ok1 || !ok2 || !ok3)
        return std::nullopt;
    return v;
}

Schema::Schema(QList<const EntityDescription*> entities) : m_entities(std::move(entities))
{
    // All names are gathered before any relationship is checked, so an entity may relate to one
    // listed after it.
    QStringList names;
    for (const auto* e : m_entities) {
        if (names.contains(e->name))
            throw StoreError(StoreError::Kind::invalidModel, QStringLiteral("The schema lists %1 twice").arg(e->name));
        names.append(e->name);
    }
    for (const auto* e : m_entities) {
        for (const auto& p : e->properties) {
            if (p.name.startsWith(u'_'))
                throw StoreError(StoreError::Kind::invalidModel,
                    QStringLiteral("%1.%2: property names may not start with \"_\"").arg(e->name, p.name));
            if (!p.isRelationship())
                continue;
            if (!names.contains(p.target().name))
                throw StoreError(StoreError::Kind::invalidModel,
                    QStringLiteral("%1.%2 relates to %3, which the schema does not list")
                        .arg(e->name, p.name, p.target().name));
            // A to-many end is kept as the to-one column of its inverse.
            const auto* inv = e->inverse(p.index);
            if (p.kind == PropertyKind::toMany && (!inv || inv->kind != PropertyKind::toOne))
                throw StoreError(StoreError::Kind::invalidModel,
                    QStringLiteral("%1.%2 needs a to-one inverse").arg(e->name, p.name));
        }
    }
}

const EntityDescription* Schema::entity(QStringView name) const
{
    for (const auto* e : m_entities) {
        if (e->name == name)
            return e;
    }
    return nullptr;
}

} // namespace orvix::store
