/*
 * Holds a record's property values in slots and keeps both ends of a relationship in step. Reads
 * of relationships register with the observation registrar and fetch related records through the
 * context when first needed. A write first calls willChange, which tells the context and keeps the
 * saved values, then replaces the slot and notifies observers. setToOne and setToMany change this
 * record's end first and then repair the other ends with the single-ended helpers.
 */
#include "store/PersistentModel.h"

#include "store/ModelContext.h"
#include "store/StoreError.h"

#include <QRandomGenerator>

namespace orvix::store {

namespace model_detail {
// Returns a reference so that callers can switch the flag; being thread-local, it affects only
// records constructed on the same thread.
bool& materializing()
{
    thread_local bool flag = false;
    return flag;
}
} // namespace model_detail

namespace {
// Primary keys are random positive 62-bit numbers, so a record has its store
// identity from the moment it is made, inserted or not.
qint64 newPrimaryKey()
{
    // The shift keeps the value below 2^62, so the sign bit stays clear, and setting the lowest
    // bit rules out 0, which toOneKey uses for no related record.
    return qint64(QRandomGenerator::global()->generate64() >> 2) | 1;
}
} // namespace

// Accepts both forms of a to-one slot: a ToOneValue, or the bare key of a record not yet looked
// at. An empty slot gives 0.
qint64 toOneKey(const std::any& slot)
{
    if (const auto* one = std::any_cast<ToOneValue>(&slot)) {
        const auto target = one->target();
        return target ? target->persistentModelID().primaryKey : one->faultKey;
    }
    if (const auto* key = std::any_cast<qint64>(&slot))
        return *key;
    return 0;
}

SqlValue columnValue(const PersistentModel& record, const PropertyDescription& property)
{
    const std::any& v = record.rawValue(property.index);
    if (property.kind == PropertyKind::toOne) {
        const qint64 key = toOneKey(v);
        return key ? SqlValue::fromInteger(key) : SqlValue{};
    }
    if (!v.has_value())
        return {};
    return property.toSql(v);
}

PersistentModel::PersistentModel(const EntityDescription& entity) : m_entity(&entity)
{
    m_backing.primaryKey = newPrimaryKey();
    // Slots are addressed by property index, and the same index looks up the description in
    // entity.properties, so an index must equal its position there.
    m_backing.values.resize(size_t(entity.properties.size()));
    // A record made for a stored row gets its values from the row.
    if (model_detail::materializing())
        return;
    for (const auto& p : entity.properties) {
        std::any& slot = m_backing.values[size_t(p.index)];
        switch (p.kind) {
        case PropertyKind::attribute:
            // Declared defaults go straight in, without telling observers.
            slot = p.makeDefault();
            break;
        case PropertyKind::toOne:
            slot = qint64(0);
            break;
        case PropertyKind::toMany:
            slot = ToManyValue{};
            break;
        }
    }
}

PersistentModel::~PersistentModel() = default;

void PersistentModel::setPersistentBackingData(BackingData data)
{
    // Resizing first keeps every property index valid even when the data came with fewer values.
    data.values.resize(size_t(m_entity->properties.size()));
    m_backing = std::move(data);
    // Observers are told only once all values are in place, so a callback that reads another
    // property sees the new data. willChange is not called, so this does not count as a pending
    // change.
    for (const auto& p : m_entity->properties)
        m_registrar.didChange(p.index);
}

// Must run before the slot is written, because the snapshot is taken from the current values. It
// is taken once: after changes from 1 to 2 to 3, the saved value is still 1.
void PersistentModel::willChange(int index)
{
    if (!m_context)
        return;
    // The context sees the record as it was before this change.
    m_context->recordChanged(this, index);
    if (!m_inserted) {
        if (!m_savedValues)
            m_savedValues = m_backing.values;
        m_changedProperties.insert(index);
    }
}

// Remembers a record whose own to-one slot was written from this side, once per record.
void PersistentModel::noteLinkWritten(const std::shared_ptr<PersistentModel>& other)
{
    if (!other || other.get() == this || !m_context)
        return;
    for (const auto& known : std::as_const(m_linkedThroughHere)) {
        if (known.lock() == other)
            return;
    }
    m_linkedThroughHere.append(other);
}

// Fills the slot on first use, even though the method is const. The returned reference points into
// the slot, so take what is needed from it before the slot is written again.
const ToOneValue& PersistentModel::resolvedToOne(int index) const
{
    std::any& slot = m_backing.values[size_t(index)];
    auto* one = std::any_cast<ToOneValue>(&slot);
    if (one && (!one->faultKey || one->target()))
        return *one;
    // Not yet looked at: only the related record's key is known.
    const qint64 key = toOneKey(slot);
    std::shared_ptr<PersistentModel> target;
    if (key && m_context)
        target = m_context->materialize(m_entity->properties[index].target(), key);
    slot = ToOneValue(std::move(target), m_entity->properties[index]);
    return *std::any_cast<ToOneValue>(&slot);
}

ToManyValue& PersistentModel::loadedToMany(int index) const
{
    std::any& slot = m_backing.values[size_t(index)];
    if (auto* many = std::any_cast<ToManyValue>(&slot); many && many->loaded)
        return *many;
    // A stored record's list, read when first needed.
    QList<std::shared_ptr<PersistentModel>> items;
    if (m_context)
        items = m_context->loadToMany(*this, m_entity->properties[index]);
    slot = ToManyValue{std::move(items), true};
    return *std::any_cast<ToManyValue>(&slot);
}

// Link upkeep uses resolvedToOne and loadedToMany directly, so setting a relationship does not
// register as a read in a tracking scope.
std::shared_ptr<PersistentModel> PersistentModel::toOne(int index) const
{
    m_registrar.access(this, index);
    return resolvedToOne(index).target();
}

QList<std::shared_ptr<PersistentModel>> PersistentModel::toMany(int index) const
{
    m_registrar.access(this, index);
    return loadedToMany(index).items;
}

QList<std::shared_ptr<PersistentModel>> PersistentModel::relatedModels(int index) const
{
    const PropertyDescription& p = m_entity->properties[index];
    if (p.kind == PropertyKind::toMany)
        return toMany(index);
    if (p.kind == PropertyKind::toOne) {
        if (auto target = toOne(index))
            return {target};
    }
    return {};
}

// Brings both records into one context: whichever has none is inserted into the other's. Two
// records without a context pass unchanged.
void PersistentModel::linkContext(const std::shared_ptr<PersistentModel>& other)
{
    if (!other || other->m_context == m_context)
        return;
    if (m_context && !other->m_context)
        m_context->insert(other);
    else if (!m_context && other->m_context)
        other->m_context->insert(shared_from_this());
    else
        throw StoreError(StoreError::Kind::invalidModel,
            QStringLiteral("A %1 and a %2 of two different contexts cannot be related")
                .arg(m_entity->name, other->m_entity->name));
}

// Writes this end only; callers must take care of the other one.
void PersistentModel::writeToOne(int index, std::shared_ptr<PersistentModel> target)
{
    willChange(index);
    m_registrar.withMutation(
        index, [&] { m_backing.values[size_t(index)] = ToOneValue(std::move(target), m_entity->properties[index]); });
}

void PersistentModel::addToMany(int index, const std::shared_ptr<PersistentModel>& target)
{
    ToManyValue& many = loadedToMany(index);
    // A record already in the list causes neither a pending change nor a notification.
    if (many.items.contains(target))
        return;
    willChange(index);
    m_registrar.withMutation(index, [&] { many.items.append(target); });
}

void PersistentModel::removeFromMany(int index, const PersistentModel* target)
{
    ToManyValue& many = loadedToMany(index);
    const auto it
        = std::find_if(many.items.begin(), many.items.end(), [&](const auto& r) { return r.get() == target; });
    if (it == many.items.end())
        return;
    willChange(index);
    m_registrar.withMutation(index, [&] { many.items.erase(it); });
}

// Example for one to one: r is linked to a, q to b, and r is now set to b. Then r points to b, a
// and q point to nothing, and b points to r. With a to-many inverse, r leaves a's list and joins
// b's instead.
void PersistentModel::setToOne(int index, std::shared_ptr<PersistentModel> target)
{
    const std::shared_ptr<PersistentModel> old = resolvedToOne(index).target();
    if (old == target) {
        // Still a write: observers hear of it.
        writeToOne(index, std::move(target));
        return;
    }
    // This can throw, so it comes before either end is written.
    linkContext(target);
    const PropertyDescription* inv = m_entity->inverse(index);
    if (inv && target) {
        // Bring the other end's current state in before anything changes.
        if (inv->kind == PropertyKind::toMany)
            target->loadedToMany(inv->index);
        else
            target->resolvedToOne(inv->index);
    }
    if (inv && old && inv->kind == PropertyKind::toMany)
        old->loadedToMany(inv->index);

    writeToOne(index, target);
    if (!inv)
        return;
    const auto self = shared_from_this();
    if (old) {
        if (inv->kind == PropertyKind::toMany) {
            old->removeFromMany(inv->index, this);
        } else if (old->resolvedToOne(inv->index).refersTo(this)) {
            // Cleared only while it still points here; a link to another record is left alone.
            old->writeToOne(inv->index, nullptr);
            noteLinkWritten(old);
        }
    }
    if (target) {
        if (inv->kind == PropertyKind::toMany) {
            target->addToMany(inv->index, self);
        } else {
            // One to one: the target's former partner lets go of it.
            const auto previous = target->resolvedToOne(inv->index).target();
            if (previous && previous.get() != this) {
                previous->writeToOne(index, nullptr);
                noteLinkWritten(previous);
            }
            target->writeToOne(inv->index, self);
            noteLinkWritten(target);
        }
    }
}

// Only the differences reach the other ends. With a and b in the list and b, c, c and null given,
// the new list is b and c: a lets go of this record, c is linked to it, and b's end is not
// written.
void PersistentModel::setToMany(int index, QList<std::shared_ptr<PersistentModel>> targets)
{
    // No order and no repeats: a to-many end is a set.
    QList<std::shared_ptr<PersistentModel>> unique;
    for (auto& t : targets) {
        if (t && !unique.contains(t))
            unique.append(t);
    }
    ToManyValue& many = loadedToMany(index);
    // A copy, because the write below replaces the list and the old members are still needed for
    // comparison.
    const QList<std::shared_ptr<PersistentModel>> current = many.items;
    for (const auto& t : unique)
        linkContext(t);

    willChange(index);
    m_registrar.withMutation(index, [&] { loadedToMany(index).items = unique; });

    const PropertyDescription* inv = m_entity->inverse(index);
    if (!inv)
        return;
    const auto self = shared_from_this();
    for (const auto& r : current) {
        if (unique.contains(r))
            continue;
        if (inv->kind == PropertyKind::toOne) {
            if (r->resolvedToOne(inv->index).refersTo(this)) {
                r->writeToOne(inv->index, nullptr);
                noteLinkWritten(r);
            }
        } else {
            r->removeFromMany(inv->index, this);
        }
    }
    for (const auto& a : unique) {
        if (current.contains(a))
            continue;
        if (inv->kind == PropertyKind::toOne) {
            const auto previous = a->resolvedToOne(inv->index).target();
            // Already linked here. Going on would remove it from the list just written, since its
            // previous owner is this record.
            if (previous.get() == this)
                continue;
            // A to-one end can name one owner only, so the former owner's list must give the
            // record up.
            if (previous)
                previous->removeFromMany(index, a.get());
            a->writeToOne(inv->index, self);
            noteLinkWritten(a);
        } else {
            a->addToMany(inv->index, self);
        }
    }
}

} // namespace orvix::store
