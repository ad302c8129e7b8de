/*
 * Keeps one live object per stored row, collects changes to those objects in memory and writes
 * them to the database on request. Rows become records in materializeRow, which looks in
 * m_registered first, so a row read twice yields the same object. Pending work sits in m_inserted,
 * m_changed and m_deleted; fetches consult these lists and decide in memory when unsaved changes
 * could alter the answer. Saving and rolling back act on everything or on a unit from pendingUnit,
 * which pulls in what the given records depend on. Memory is marked as saved only after the file
 * took the write, and listeners hear of it last.
 */
#include "store/ModelContext.h"

#include "store/ModelContainer.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <QLoggingCategory>

namespace orvix::store {

// One deletion not yet saved and everything it did, in order, so that it can be
// undone on its own: the values it overwrote, the records it touched (deleted,
// let go of or changed), which of them had pending changes of their own before
// it, the saved records it deleted and the new ones it took out of the context.
struct PendingRemoval {
    // One overwritten property: `index` is the slot in the record's backing values, and `previous`
    // is what that slot held just before the write, in whatever form it had then (a value, a bare
    // key or a link object).
    struct Write {
        std::shared_ptr<PersistentModel> record;
        int index;
        std::any previous;
    };
    // Oldest first. undoRemoval walks it from the back, so a slot written twice ends with the
    // value it had before the first write.
    QList<Write> writes;
    // A record is listed once, because noteTouched skips a record whose m_removal already names
    // this deletion. The shared pointers also keep records that left the context alive until the
    // deletion is undone or saved.
    QList<std::shared_ptr<PersistentModel>> touched;
    // Plain pointers, used for identity only; each of these records is also in `touched`, which
    // owns it.
    QSet<const PersistentModel*> pendingBefore;
    QList<std::shared_ptr<PersistentModel>> deleted;
    QList<std::shared_ptr<PersistentModel>> dropped;
};

SqlValue columnValue(const PersistentModel& record, const PropertyDescription& property);

namespace {
Q_LOGGING_CATEGORY(modelContextLog, "com.brentavox.orvix.Store")

const QString kPrimaryKey = QStringLiteral("\"_pk\"");

// The value itself stays out of the log: it may be the user's text.
void reportUnreadable(const EntityDescription& entity, const PropertyDescription& property)
{
    // exchange returns the old flag, so the first unreadable row of a property is logged and the
    // rest are silent: a thousand bad rows in one column give one warning.
    if (property.unreadableReported->exchange(true))
        return;
    const QString message = QStringLiteral("A stored %1.%2 cannot be read by this version; it reads as its default "
                                           "and the stored value is kept until %2 itself is set")
                                .arg(entity.name, property.name);
    qCWarning(modelContextLog).noquote() << message;
}

// Appends its two values to `values`, so it must be called after the WHERE clause has added its
// own, in the order of the placeholders. With offset 20 and no limit it binds -1 and 20, as SQLite
// takes OFFSET only after LIMIT and reads a negative limit as none. With neither a limit nor a
// positive offset it returns an empty string, which fetchRecords takes to mean that no page was
// asked for.
QString limitClause(int offset, std::optional<int> limit, QList<SqlValue>& values)
{
    if (!limit && offset <= 0)
        return {};
    values.append(SqlValue::fromInteger(limit ? std::max(0, *limit) : -1));
    values.append(SqlValue::fromInteger(std::max(0, offset)));
    return QStringLiteral(" LIMIT ? OFFSET ?");
}

// Runs `f` and turns a standard exception into a StoreError of the given kind, with `what` in
// front of the message. A StoreError passes through unchanged, so nested calls keep the kind and
// text of the innermost failure.
template <class F>
auto storeCall(StoreError::Kind kind, const QString& what, F&& f)
{
    try {
        return f();
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(kind, QStringLiteral("%1: %2").arg(what, QString::fromUtf8(e.what())));
    }
}
} // namespace

ModelContext::ModelContext(ModelContainer& container)
    : ModelContext(container.database(), container.schema(), &container)
{
}

// `container` may be null; tellOfSave then notifies only the listeners of this context.
ModelContext::ModelContext(std::shared_ptr<StoreDatabase> database, Schema schema, ModelContainer* container)
    : m_db(std::move(database))
    , m_schema(std::move(schema))
    , m_container(container)
{
}

ModelContext::~ModelContext()
{
    // Has to come first: each m_removal is a plain pointer into m_removals, and records may
    // outlive the context.
    forgetRemovals();
    // Related records hold each other; letting go of the links here is what
    // frees them.
    auto release = [](PersistentModel& r) {
        // A record somebody still holds keeps its plain attributes but no longer has a context to
        // call into.
        r.m_context = nullptr;
        for (const auto& p : r.m_entity->properties) {
            if (p.kind == PropertyKind::toOne)
                r.m_backing.values[size_t(p.index)] = ToOneValue{};
            else if (p.kind == PropertyKind::toMany)
                r.m_backing.values[size_t(p.index)] = ToManyValue{};
        }
        r.m_savedValues.reset();
        r.m_changedProperties.clear();
    };
    for (auto& r : std::as_const(m_registered))
        release(*r);
    for (auto& r : std::as_const(m_deleted))
        release(*r);
}

// Compares addresses, not names: a description from another schema is refused even if its entity
// name also exists here. Queries can then rely on the property indexes matching this store's
// tables.
const EntityDescription& ModelContext::checkedEntity(const EntityDescription& entity) const
{
    const EntityDescription* known = m_schema.entity(entity.name);
    if (known != &entity)
        throw StoreError(StoreError::Kind::invalidModel,
            QStringLiteral("%1 is not a record class of this store's schema").arg(entity.name));
    return entity;
}

// Does nothing for null or for a record that is already here, and throws for one that belongs to
// another context. That check covers only the record passed in: related records are followed only
// if they have no context, so one living in another context is left where it is.
void ModelContext::insert(const std::shared_ptr<PersistentModel>& record)
{
    if (!record || record->m_context == this)
        return;
    if (record->m_context)
        throw StoreError(StoreError::Kind::invalidModel,
            QStringLiteral("This %1 already belongs to another context").arg(record->m_entity->name));
    checkedEntity(*record->m_entity);
    // Set before the related records are walked. Two new records that point at each other would
    // otherwise insert each other without end.
    record->m_context = this;
    record->m_inserted = true;
    record->m_deleted = false;
    m_registered.insert(record->persistentModelID(), record);
    m_inserted.append(record);
    // New records it already relates to come along.
    for (const auto& p : record->m_entity->properties) {
        const std::any& v = record->m_backing.values[size_t(p.index)];
        if (const auto* one = std::any_cast<ToOneValue>(&v); one) {
            if (auto target = one->target(); target && !target->m_context)
                insert(target);
        } else if (const auto* many = std::any_cast<ToManyValue>(&v)) {
            for (const auto& item : many->items) {
                if (!item->m_context)
                    insert(item);
            }
        }
    }
}

// Wraps one deletion, cascades included, in a PendingRemoval. While m_removing is set, noteTouched
// and recordChanged write into it; removeRecord called without it deletes just the same but leaves
// nothing to undo.
void ModelContext::remove(const std::shared_ptr<PersistentModel>& record)
{
    if (!record || record->m_context != this || record->m_deleted)
        return;
    auto removal = std::make_shared<PendingRemoval>();
    m_removals.append(removal);
    m_removing = removal.get();
    // Clears m_removing on every way out, also when reading a related record throws. Left set, it
    // would make later ordinary changes count as part of this deletion.
    struct Recording {
        PendingRemoval*& removing;
        ~Recording() { removing = nullptr; }
    } recording{m_removing};
    removeRecord(record);
    // A deletion that only took new records out left nothing here to undo.
    const bool onlyNew = std::all_of(
        removal->touched.begin(), removal->touched.end(), [](const auto& r) { return r->m_context == nullptr; });
    if (onlyNew) {
        for (const auto& r : std::as_const(removal->touched))
            r->m_removal = nullptr;
        m_removals.removeAll(removal);
    }
}

// The recursive part of a deletion. For each relationship it first deletes the related records if
// the rule is cascade, then clears the link in either case, so that records which stay no longer
// refer to this one. A saved record ends up in m_deleted until the next save, whereas a new one
// leaves the context at once.
void ModelContext::removeRecord(const std::shared_ptr<PersistentModel>& record)
{
    if (!record || record->m_context != this || record->m_deleted)
        return;
    // Must run before m_deleted is set: hasChanges counts a deleted record as pending, so
    // noteTouched would otherwise note every deleted record as having had changes before.
    noteTouched(*record);
    // Marked first so that cycles of cascades end here.
    record->m_deleted = true;
    for (const auto& p : record->m_entity->properties) {
        if (p.kind == PropertyKind::toMany) {
            // A copy, since deleting the items and clearing the links changes the list being
            // walked.
            const auto items = record->loadedToMany(p.index).items;
            if (p.deleteRule == DeleteRule::cascade) {
                for (const auto& item : items)
                    removeRecord(item);
            }
            record->setToMany(p.index, {});
        } else if (p.kind == PropertyKind::toOne) {
            const auto target = record->resolvedToOne(p.index).target();
            if (!target)
                continue;
            if (p.deleteRule == DeleteRule::cascade)
                removeRecord(target);
            record->setToOne(p.index, nullptr);
        }
    }
    if (record->m_inserted) {
        // Never saved: it simply leaves the context, also the list of changed records that its writes since
        // the insert put it on (else fetches would still find it and a save would report it updated).
        m_inserted.removeOne(record);
        m_changed.removeAll(record);
        // Comes after the links were cleared, because those writes still need the context to
        // record them and may put the record on m_changed again.
        detach(*record);
        record->m_inserted = false;
        record->m_deleted = false;
        if (m_removing)
            m_removing->dropped.append(record);
        return;
    }
    m_deleted.append(record);
    if (m_removing)
        m_removing->deleted.append(record);
}

// Ties a record to the deletion now running, once, and notes whether it already had pending
// changes. Does nothing when no deletion is running. A record belongs to at most one removal at a
// time, which is what m_removal points to.
void ModelContext::noteTouched(PersistentModel& record)
{
    PendingRemoval* removal = m_removing;
    if (!removal || record.m_removal == removal)
        return;
    if (record.m_removal) {
        // An earlier deletion changed it too: the two are undone and saved as one.
        mergeRemoval(*record.m_removal, *removal);
        return;
    }
    removal->touched.append(record.shared_from_this());
    if (hasChanges(record))
        removal->pendingBefore.insert(&record);
    record.m_removal = removal;
}

// Moves everything from `earlier` into the running deletion and then destroys it. Needed when two
// deletions touch the same record: undoing the older one alone would put back values that the
// newer one has since replaced.
void ModelContext::mergeRemoval(PendingRemoval& earlier, PendingRemoval& into)
{
    // Older writes go in front, so that walking backwards still undoes the newest first.
    into.writes = earlier.writes + into.writes;
    for (const auto& r : std::as_const(earlier.touched)) {
        into.touched.append(r);
        // Whether it had changes of its own is what it was before the earlier deletion.
        if (earlier.pendingBefore.contains(r.get()))
            into.pendingBefore.insert(r.get());
        else
            into.pendingBefore.remove(r.get());
        r->m_removal = &into;
    }
    into.deleted += earlier.deleted;
    into.dropped += earlier.dropped;
    // Drops the owning pointer, so `earlier` must not be used after this line.
    m_removals.removeIf([&](const auto& r) { return r.get() == &earlier; });
}

// Puts back what one deletion did, without going through the setters, so nothing new is marked as
// changed. `removal` is owned by m_removals and is gone when this returns.
void ModelContext::undoRemoval(PendingRemoval* removal)
{
    // New records come back first, so that the links restored below find them.
    for (const auto& r : std::as_const(removal->dropped)) {
        if (r->m_context)
            continue;
        r->m_context = this;
        r->m_inserted = true;
        r->m_deleted = false;
        m_registered.insert(r->persistentModelID(), r);
        m_inserted.append(r);
    }
    for (const auto& r : std::as_const(removal->deleted)) {
        r->m_deleted = false;
        m_deleted.removeAll(r);
    }
    // Newest first. If a link went from 4 to 9 and then to 0, the log holds 4 and 9: walking back
    // sets 9, then 4, which is where it began.
    for (auto it = removal->writes.crbegin(); it != removal->writes.crend(); ++it) {
        PersistentModel& r = *it->record;
        r.m_registrar.withMutation(it->index, [&] { r.m_backing.values[size_t(it->index)] = it->previous; });
    }
    for (const auto& r : std::as_const(removal->touched)) {
        r->m_removal = nullptr;
        // A record that was clean before the deletion is clean again. One that had its own changes
        // keeps its saved values and change marks, and a new one stays pending through m_inserted.
        if (!removal->pendingBefore.contains(r.get()) && !r->m_inserted)
            clearPending(*r);
    }
    m_removals.removeIf([&](const auto& r) { return r.get() == removal; });
}

// Forgets how to undo the deletions without undoing them. The back pointers are cleared before the
// removals they point to are freed.
void ModelContext::forgetRemovals()
{
    for (const auto& removal : std::as_const(m_removals)) {
        for (const auto& r : std::as_const(removal->touched))
            r->m_removal = nullptr;
    }
    m_removals.clear();
}

// Makes a record count as unchanged at its present values; it does not put old values back. The
// inserted and deleted flags and their lists are left to the caller.
void ModelContext::clearPending(PersistentModel& record)
{
    record.m_savedValues.reset();
    record.m_changedProperties.clear();
    record.m_linkedThroughHere.clear();
    m_changed.removeIf([&](const auto& r) { return r.get() == &record; });
}

// Takes a record out of the context but leaves m_inserted, m_deleted and the pending lists to the
// caller. The caller must hold a shared pointer of its own, since the entry removed here may be
// the last other one.
void ModelContext::detach(PersistentModel& record)
{
    m_registered.remove(record.persistentModelID());
    record.m_context = nullptr;
    record.m_savedValues.reset();
    record.m_changedProperties.clear();
    record.m_linkedThroughHere.clear();
}

// Has to be called before the slot is overwritten, because it copies the present content as the
// value to go back to. During a deletion noteTouched comes first, so that the record belongs to
// the removal whose log gets the write. The same record can be added to m_changed more than once;
// readers of the list allow for that.
void ModelContext::recordChanged(PersistentModel* record, int index)
{
    if (m_removing) {
        noteTouched(*record);
        m_removing->writes.append({record->shared_from_this(), index, record->m_backing.values[size_t(index)]});
    }
    m_changed.append(record->shared_from_this());
}

// Changed records that are deleted are skipped here, as a pending deletion already counts through
// m_deleted.
bool ModelContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_deleted.isEmpty()
        || std::any_of(m_changed.begin(), m_changed.end(), [](const auto& r) { return !r->m_deleted; });
}

bool ModelContext::hasChanges(const PersistentModel& record) const
{
    return record.m_context == this && (record.m_inserted || record.m_deleted || record.m_savedValues.has_value());
}

bool ModelContext::hasPendingChanges(const QString& entityName) const
{
    auto of = [&](const QList<std::shared_ptr<PersistentModel>>& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& r) { return r->m_entity->name == entityName; });
    };
    return of(m_inserted) || of(m_changed) || of(m_deleted);
}

// Sets the column order that materializeRow and refreshFromStore read by position: the key first,
// then each property with a column in the entity's order. A change here has to be made in both of
// them too.
QString ModelContext::selectList(const EntityDescription& entity) const
{
    QStringList columns{kPrimaryKey};
    for (const auto& p : entity.properties) {
        if (p.hasColumn())
            columns.append(StoreDatabase::quoteIdentifier(p.name));
    }
    return columns.join(u", ");
}

// Turns a row in selectList order into a record. If the record is already in memory it is returned
// untouched and the row's values are ignored, so unsaved changes survive a fetch; refreshFromStore
// is the way to take over newer values from the file.
std::shared_ptr<PersistentModel> ModelContext::materializeRow(
    const EntityDescription& entity, const QList<SqlValue>& row)
{
    const PersistentIdentifier id{entity.name, row[0].integer};
    if (auto existing = m_registered.value(id))
        return existing;
    std::shared_ptr<PersistentModel> record = entity.makeEmpty();
    record->m_backing.primaryKey = id.primaryKey;
    int column = 1;
    for (const auto& p : entity.properties) {
        std::any& slot = record->m_backing.values[size_t(p.index)];
        switch (p.kind) {
        case PropertyKind::attribute: {
            // The counter moves on only for kinds that have a column. For an attribute, a to-many
            // and a to-one property, the attribute reads column 1 and the to-one reads column 2.
            const SqlValue stored = row.value(column++);
            auto value = p.fromSql(stored);
            // NULL is how the store itself writes a value that has none (an
            // invalid date); anything else unreadable came from elsewhere.
            if (!value && !stored.isNull())
                reportUnreadable(entity, p);
            slot = value ? std::move(*value) : p.makeDefault();
            break;
        }
        case PropertyKind::toOne: {
            // Only the key; the related record is read when first used.
            const SqlValue& key = row.value(column++);
            // The slot holds a bare key until the link is first resolved, with 0 for no link.
            // toOneKey is used wherever a slot may hold either form.
            slot = key.type == SqlValue::Type::integer ? key.integer : qint64(0);
            break;
        }
        case PropertyKind::toMany:
            slot.reset(); // read when first used
            break;
        }
    }
    record->m_context = this;
    m_registered.insert(id, record);
    return record;
}

// Returns the record in memory if there is one, otherwise reads its row. The result is null when
// no such row exists and also when the record is deleted but not yet saved, so callers see a
// pending deletion as done.
std::shared_ptr<PersistentModel> ModelContext::materialize(const EntityDescription& entity, qint64 primaryKey)
{
    if (auto existing = m_registered.value({entity.name, primaryKey}))
        return existing->m_deleted ? nullptr : existing;
    return storeCall(StoreError::Kind::fetchFailed, QStringLiteral("Could not read a %1").arg(entity.name), [&] {
        std::shared_ptr<PersistentModel> found;
        m_db->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                        .arg(selectList(entity), StoreDatabase::quoteIdentifier(entity.name), kPrimaryKey),
            {SqlValue::fromInteger(primaryKey)},
            [&](const QList<SqlValue>& row) { found = materializeRow(entity, row); });
        return found;
    });
}

// An entity name the schema doesn't know gives null rather than an error.
std::shared_ptr<PersistentModel> ModelContext::model(const PersistentIdentifier& id)
{
    const EntityDescription* entity = m_schema.entity(id.entityName);
    if (!entity)
        return nullptr;
    return materialize(*entity, id.primaryKey);
}

// Works out a to-many end from the to-one links that point back at the owner, so it needs a to-one
// inverse and returns an empty list without one. The file supplies the members as saved, those
// that have since moved away or been deleted are dropped, and the pending lists add those that
// joined.
QList<std::shared_ptr<PersistentModel>> ModelContext::loadToMany(
    const PersistentModel& owner, const PropertyDescription& end)
{
    const PropertyDescription* inverse = owner.m_entity->inverse(end.index);
    const EntityDescription& target = end.target();
    QList<std::shared_ptr<PersistentModel>> items;
    if (!inverse || inverse->kind != PropertyKind::toOne)
        return items;
    // Members as last saved, as they are in memory now...
    storeCall(
        StoreError::Kind::fetchFailed, QStringLiteral("Could not read %1.%2").arg(owner.m_entity->name, end.name), [&] {
            QList<QList<SqlValue>> rows;
            m_db->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                            .arg(selectList(target), StoreDatabase::quoteIdentifier(target.name),
                                StoreDatabase::quoteIdentifier(inverse->name)),
                {SqlValue::fromInteger(owner.m_backing.primaryKey)},
                [&](const QList<SqlValue>& row) { rows.append(row); });
            for (const auto& row : rows) {
                auto r = materializeRow(target, row);
                // A record already in memory may have moved since.
                const std::any& slot = r->m_backing.values[size_t(inverse->index)];
                const auto* one = std::any_cast<ToOneValue>(&slot);
                // A resolved link is compared by object, an unresolved one by key. If the file
                // says owner 3 but the record in memory now points to owner 8, it is left out for
                // owner 3 and is found for owner 8 through m_changed below.
                const bool pointsHere
                    = one && one->target() ? one->refersTo(&owner) : toOneKey(slot) == owner.m_backing.primaryKey;
                if (!r->m_deleted && pointsHere)
                    items.append(r);
            }
            return 0;
        });
    // ...and those that joined it since.
    for (const auto* list : {&m_inserted, &m_changed}) {
        for (const auto& r : *list) {
            // Also skips records the query already gave, and those listed twice in m_changed.
            if (r->m_entity != &target || r->m_deleted || items.contains(r))
                continue;
            const auto* one = std::any_cast<ToOneValue>(&r->m_backing.values[size_t(inverse->index)]);
            if (one && one->refersTo(&owner))
                items.append(r);
        }
    }
    return items;
}

// Decides whether a fetch can be left to SQL. Unsaved changes to the entity itself or to a to-many
// target the predicate asks about mean that the file alone could give a wrong answer.
bool ModelContext::predicateHasPendingChanges(
    const EntityDescription& entity, const PredicateExpression* predicate) const
{
    if (hasPendingChanges(entity.name))
        return true;
    if (!predicate)
        return false;
    // Related records asked about count as they are here, new and deleted ones too.
    for (const int end : predicate->relationshipProperties()) {
        if (end >= 0 && end < entity.properties.size() && entity.properties[end].kind == PropertyKind::toMany
            && hasPendingChanges(entity.properties[end].target().name))
            return true;
    }
    return false;
}

void ModelContext::addRelatedCandidates(const EntityDescription& entity, const PredicateExpression& predicate,
    QList<std::shared_ptr<PersistentModel>>& candidates)
{
    // A record whose related records changed here may match in memory and not in the file, or the other
    // way round: every record that a pending related record points to, now or as saved, is decided here.
    for (const int end : predicate.relationshipProperties()) {
        const PropertyDescription* inverse = entity.inverse(end);
        if (!inverse || inverse->kind != PropertyKind::toOne)
            continue;
        const EntityDescription& target = entity.properties[end].target();
        for (const auto* list : {&m_inserted, &m_changed, &m_deleted}) {
            for (const auto& r : *list) {
                if (r->m_entity != &target)
                    continue;
                // Both ends of a move matter. If a record's link was saved as 3 and is now 8,
                // owner 3 may have stopped matching and owner 8 may have started to, so both
                // become candidates. A key of 0 means no link and is skipped.
                QList<qint64> keys{toOneKey(r->m_backing.values[size_t(inverse->index)])};
                if (r->m_savedValues)
                    keys.append(toOneKey((*r->m_savedValues)[size_t(inverse->index)]));
                for (const qint64 key : keys) {
                    if (!key)
                        continue;
                    auto owner = materialize(entity, key);
                    if (owner && !candidates.contains(owner))
                        candidates.append(owner);
                }
            }
        }
    }
}

// Has two ways to an answer. Without relevant pending changes, SQL filters, sorts and pages, and
// the rows are returned as they come. Otherwise the SQL only filters, and candidates from the
// pending lists are added before the predicate, sort and page are applied in memory. Sort and page
// must stay out of the SQL in that case, since one pending record can shift every later position.
QList<std::shared_ptr<PersistentModel>> ModelContext::fetchRecords(const EntityDescription& requested,
    const PredicateExpression* predicate, const SortList& sort, int offset, std::optional<int> limit,
    bool includePendingChanges)
{
    const EntityDescription& entity = checkedEntity(requested);
    const bool pending = includePendingChanges && predicateHasPendingChanges(entity, predicate);
    QList<SqlValue> values;
    QString sql
        = QStringLiteral("SELECT %1 FROM %2").arg(selectList(entity), StoreDatabase::quoteIdentifier(entity.name));
    if (predicate)
        sql += QStringLiteral(" WHERE ") + predicate->sql(entity, values);
    if (!pending) {
        QStringList order;
        for (const auto& [property, reverse] : sort) {
            if (property < 0 || property >= entity.properties.size() || !entity.properties[property].hasColumn())
                throw StoreError(StoreError::Kind::fetchFailed,
                    QStringLiteral("%1 cannot be sorted by that property").arg(entity.name));
            const auto& p = entity.properties[property];
            order.append(StoreDatabase::quoteIdentifier(p.name)
                + (p.columnType == SqlValue::Type::text ? QStringLiteral(" COLLATE orvix_text") : QString())
                + (reverse ? QStringLiteral(" DESC") : QStringLiteral(" ASC")));
        }
        // Makes the order total. Without it, records with equal sort keys could switch places
        // between two queries and show up on two pages or on none.
        order.append(kPrimaryKey);
        const QString orderBy = QStringLiteral(" ORDER BY ") + order.join(u", ");
        // Its values follow the predicate's in `values`, matching the inner query, where WHERE
        // comes before LIMIT.
        const QString page = limitClause(offset, limit, values);
        if (page.isEmpty()) {
            sql += orderBy;
        } else {
            // A page is chosen over the sort keys alone, then only its rows are read whole: sorting every
            // record's every column again for each page made paging through a large store quadratic in
            // the columns read.
            QString keys
                = QStringLiteral("SELECT %1 FROM %2").arg(kPrimaryKey, StoreDatabase::quoteIdentifier(entity.name));
            if (predicate) {
                // Thrown away: `values` already holds the same predicate values from the first
                // call, and binding them again would leave more values than placeholders.
                QList<SqlValue> predicateValues;
                keys += QStringLiteral(" WHERE ") + predicate->sql(entity, predicateValues);
            }
            // The order appears twice: inside to choose the page, and outside because IN says
            // nothing about the order in which the chosen rows come back.
            sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 IN (%4%5%6)%5")
                      .arg(selectList(entity), StoreDatabase::quoteIdentifier(entity.name), kPrimaryKey, keys, orderBy,
                          page);
        }
    }

    QList<std::shared_ptr<PersistentModel>> result;
    storeCall(StoreError::Kind::fetchFailed, QStringLiteral("Could not fetch %1").arg(entity.name), [&] {
        // Making a record reads nothing more from the file (relationships are
        // read when first used), so rows become records as they arrive.
        m_db->query(sql, values, [&](const QList<SqlValue>& row) { result.append(materializeRow(entity, row)); });
        return 0;
    });
    if (!pending)
        return result;

    // Unsaved changes of this entity or of the related records asked about: decide on the values in memory.
    if (predicate)
        addRelatedCandidates(entity, *predicate, result);
    for (const auto* list : {&m_inserted, &m_changed}) {
        for (const auto& r : *list) {
            if (r->m_entity == &entity && !result.contains(r))
                result.append(r);
        }
    }
    // Every candidate is tested again, including rows that SQL matched, because their values in
    // memory may no longer be those in the file.
    result.removeIf([&](const auto& r) { return r->m_deleted || (predicate && !predicate->evaluate(*r)); });
    std::stable_sort(result.begin(), result.end(), [&](const auto& a, const auto& b) {
        for (const auto& [property, reverse] : sort) {
            const auto& p = entity.properties[property];
            const int c = compareSqlValues(columnValue(*a, p), columnValue(*b, p), true);
            if (c != 0)
                return reverse ? c > 0 : c < 0;
        }
        return a->m_backing.primaryKey < b->m_backing.primaryKey;
    });
    // Clamped, so a page past the end is empty: with 3 results and offset 5, start is 3 and count
    // is 0. With 5 results, offset 4 and limit 3, start is 4 and count is 1.
    const qsizetype start = std::min<qsizetype>(std::max(0, offset), result.size());
    const qsizetype count
        = limit ? std::min<qsizetype>(std::max(0, *limit), result.size() - start) : result.size() - start;
    return result.mid(start, count);
}

// Counts what fetchRecords would return for the same arguments, page included. The limit sits in
// the inner query because count(*) itself gives a single row: 10 matches with offset 8 and limit 5
// count as 2.
int ModelContext::countRecords(const EntityDescription& requested, const PredicateExpression* predicate, int offset,
    std::optional<int> limit, bool includePendingChanges)
{
    const EntityDescription& entity = checkedEntity(requested);
    if (includePendingChanges && predicateHasPendingChanges(entity, predicate))
        return int(fetchRecords(entity, predicate, {}, offset, limit, true).size());
    QList<SqlValue> values;
    QString inner = QStringLiteral("SELECT 1 FROM %1").arg(StoreDatabase::quoteIdentifier(entity.name));
    if (predicate)
        inner += QStringLiteral(" WHERE ") + predicate->sql(entity, values);
    inner += limitClause(offset, limit, values);
    return storeCall(StoreError::Kind::fetchFailed, QStringLiteral("Could not count %1").arg(entity.name),
        [&] { return int(m_db->scalar(QStringLiteral("SELECT count(*) FROM (%1)").arg(inner), values).integer); });
}

void ModelContext::save()
{
    if (!hasChanges())
        return;
    write(nullptr);
}

// Saves the given records with whatever pendingUnit adds to them, and leaves other pending changes
// alone. Records without changes are ignored.
void ModelContext::save(const QList<std::shared_ptr<PersistentModel>>& records)
{
    const PendingUnit unit = pendingUnit(records);
    if (unit.records.isEmpty())
        return;
    write(&unit);
}

// Collects the smallest set that can be saved or rolled back together, starting from `records` and
// growing until nothing new turns up. It adds every record touched by the same deletion, records
// whose links were written through a member, and new records a member points to. A record in
// linksOnly takes part with its to-one properties alone.
ModelContext::PendingUnit ModelContext::pendingUnit(const QList<std::shared_ptr<PersistentModel>>& records) const
{
    PendingUnit unit;
    auto add = [&](const std::shared_ptr<PersistentModel>& r) {
        if (!r || !hasChanges(*r))
            return;
        // Being asked for in full outranks an earlier links-only entry, so the restriction is
        // lifted even if the record is already in the list.
        unit.linksOnly.remove(r.get());
        if (!unit.records.contains(r))
            unit.records.append(r);
    };
    // A saved record whose link another wrote comes in for its links alone: its other changes are its own.
    auto addLinks = [&](const std::shared_ptr<PersistentModel>& r) {
        if (!r || !hasChanges(*r) || unit.records.contains(r))
            return;
        // A new record has no row yet, so its links cannot be written without the rest of it.
        if (r->m_inserted) {
            add(r);
            return;
        }
        QSet<int> links;
        for (const auto& p : r->m_entity->properties) {
            if (p.kind == PropertyKind::toOne)
                links.insert(p.index);
        }
        unit.linksOnly.insert(r.get(), links);
        unit.records.append(r);
    };
    for (const auto& r : records)
        add(r);
    // Goes by index because the body appends to the list; members added on the way get their turn
    // too.
    for (qsizetype next = 0; next < unit.records.size(); ++next) {
        // A copy of the pointer, since an append may move the list's storage.
        const std::shared_ptr<PersistentModel> r = unit.records[next];
        if (r->m_removal && !unit.removals.contains(r->m_removal)) {
            unit.removals.append(r->m_removal);
            for (const auto& touched : std::as_const(r->m_removal->touched))
                add(touched);
        }
        for (const auto& linked : std::as_const(r->m_linkedThroughHere))
            addLinks(linked.lock());
        // A new record it links to has to be in the file before the link can be.
        for (const auto& p : r->m_entity->properties) {
            if (p.kind != PropertyKind::toOne)
                continue;
            if (const qint64 key = toOneKey(r->m_backing.values[size_t(p.index)])) {
                const auto target = m_registered.value({p.target().name, key});
                if (target && target->m_inserted)
                    add(target);
            }
        }
    }
    return unit;
}

// Writes everything pending, or only the given unit, as one step: all of it reaches the file or
// none of it does. The records and pending lists change only after the SQL part has succeeded, so
// a failed save throws with all changes still pending and can be tried again.
void ModelContext::write(const PendingUnit* only)
{
    auto included = [&](const std::shared_ptr<PersistentModel>& r) { return !only || only->records.contains(r); };
    // Null means that all changed columns of the record may be written; otherwise only the
    // properties in the set.
    auto linksOf = [&](const std::shared_ptr<PersistentModel>& r) -> const QSet<int>* {
        if (!only)
            return nullptr;
        const auto found = only->linksOnly.constFind(r.get());
        return found == only->linksOnly.constEnd() ? nullptr : &found.value();
    };
    QList<std::shared_ptr<PersistentModel>> inserted, updated, deleted;
    for (const auto& r : std::as_const(m_inserted)) {
        if (included(r))
            inserted.append(r);
    }
    for (const auto& r : std::as_const(m_changed)) {
        // m_changed can hold a record twice, and also new or deleted ones. Those are covered by
        // their own INSERT or DELETE, so here they would only cause needless updates.
        if (!r->m_deleted && !r->m_inserted && !updated.contains(r) && included(r))
            updated.append(r);
    }
    for (const auto& r : std::as_const(m_deleted)) {
        if (included(r))
            deleted.append(r);
    }
    // The depth keeps names apart when saves nest: a listener that saves from within didSave,
    // while this call is still running, uses orvix_save_1 next to this orvix_save_0.
    const QString savepoint = QStringLiteral("orvix_save_%1").arg(m_saveDepth);
    ++m_saveDepth;
    struct Depth {
        int& d;
        ~Depth() { --d; }
    } depth{m_saveDepth};

    auto columnsOf = [&](const EntityDescription& e) {
        QList<const PropertyDescription*> list;
        for (const auto& p : e.properties) {
            if (p.hasColumn())
                list.append(&p);
        }
        return list;
    };
    storeCall(StoreError::Kind::saveFailed, QStringLiteral("Could not save the store"), [&] {
        // Outside the inner try, as there is nothing to roll back to if the savepoint itself could
        // not be made.
        m_db->savepoint(savepoint);
        try {
            QHash<const EntityDescription*, QString> insertSql;
            QList<SqlValue> values;
            // New rows go in first, so that links set by the updates find their target, and
            // deletions go last, after the updates have let go of the rows.
            for (const auto& r : std::as_const(inserted)) {
                const auto columns = columnsOf(*r->m_entity);
                // The statement text is built once per entity and used again for its other new
                // records. The values must keep the order of the names: the key, then columnsOf.
                QString& sql = insertSql[r->m_entity];
                if (sql.isEmpty()) {
                    QStringList names{kPrimaryKey}, marks{QStringLiteral("?")};
                    for (const auto* p : columns) {
                        names.append(StoreDatabase::quoteIdentifier(p->name));
                        marks.append(QStringLiteral("?"));
                    }
                    sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(StoreDatabase::quoteIdentifier(r->m_entity->name), names.join(u", "),
                                  marks.join(u", "));
                }
                values.clear();
                values.append(SqlValue::fromInteger(r->m_backing.primaryKey));
                for (const auto* p : columns)
                    values.append(columnValue(*r, *p));
                m_db->execute(sql, values);
            }
            for (const auto& r : std::as_const(updated)) {
                // Only what was set since the last save: the other columns
                // keep what the file holds, including values this version
                // read as their default because it could not read them.
                QStringList sets;
                values.clear();
                const QSet<int>* links = linksOf(r);
                for (const auto* p : columnsOf(*r->m_entity)) {
                    if (!r->m_changedProperties.contains(p->index) || (links && !links->contains(p->index)))
                        continue;
                    sets.append(StoreDatabase::quoteIdentifier(p->name) + QStringLiteral(" = ?"));
                    values.append(columnValue(*r, *p));
                }
                // A change to a to-many end alone has no column here; the link is stored with the
                // record at the other end.
                if (sets.isEmpty())
                    continue;
                values.append(SqlValue::fromInteger(r->m_backing.primaryKey));
                m_db->execute(
                    QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                        .arg(StoreDatabase::quoteIdentifier(r->m_entity->name), sets.join(u", "), kPrimaryKey),
                    values);
            }
            for (const auto& r : std::as_const(deleted)) {
                m_db->execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                                  .arg(StoreDatabase::quoteIdentifier(r->m_entity->name), kPrimaryKey),
                    {SqlValue::fromInteger(r->m_backing.primaryKey)});
            }
            m_db->release(savepoint);
        } catch (...) {
            m_db->rollbackTo(savepoint);
            throw;
        }
        return 0;
    });

    ModelChanges changes;
    for (const auto& r : std::as_const(inserted)) {
        r->m_inserted = false;
        r->m_savedValues.reset();
        r->m_linkedThroughHere.clear();
        changes.inserted.append(r->persistentModelID());
        changes.entityNames.insert(r->m_entity->name);
    }
    QList<std::shared_ptr<PersistentModel>> stillPending;
    for (const auto& r : std::as_const(updated)) {
        if (const QSet<int>* links = linksOf(r)) {
            // Only its links were written: they are saved now, its other changes stay pending.
            for (const int index : *links) {
                r->m_changedProperties.remove(index);
                // The saved copy has to follow what was just written. If a link went from 3 to 8
                // and was saved this way, a later rollback of the record's other changes must give
                // 8, not 3.
                if (r->m_savedValues)
                    (*r->m_savedValues)[size_t(index)] = r->m_backing.values[size_t(index)];
            }
            if (!r->m_changedProperties.isEmpty())
                stillPending.append(r);
            else
                clearPending(*r);
        } else {
            r->m_savedValues.reset();
            r->m_changedProperties.clear();
            r->m_linkedThroughHere.clear();
        }
        // Reported even if no column was written, since the record was part of the save.
        changes.updated.append(r->persistentModelID());
        changes.entityNames.insert(r->m_entity->name);
    }
    for (const auto& r : std::as_const(deleted)) {
        changes.deleted.append(r->persistentModelID());
        changes.entityNames.insert(r->m_entity->name);
        detach(*r);
    }
    // A partial save takes only its own records off the lists. Those with changes left stay on
    // m_changed, or a later full save would miss them.
    if (only) {
        m_inserted.removeIf(included);
        m_changed.removeIf([&](const auto& r) { return included(r) && !stillPending.contains(r); });
        m_deleted.removeIf(included);
        // Once saved, these deletions can no longer be undone, so their records are released
        // before the removals are freed.
        for (PendingRemoval* removal : only->removals) {
            for (const auto& r : std::as_const(removal->touched))
                r->m_removal = nullptr;
            m_removals.removeIf([&](const auto& r) { return r.get() == removal; });
        }
    } else {
        m_inserted.clear();
        m_changed.clear();
        m_deleted.clear();
        forgetRemovals();
    }
    // Comes last, when the lists and flags already describe the saved state, because a listener
    // may fetch, change or save records right away.
    tellOfSave(changes);
}

// Sends the changes now, or queues them while a NotificationHold is alive. This context's
// listeners hear of a save before the container's.
void ModelContext::tellOfSave(const ModelChanges& changes)
{
    if (m_notificationHolds > 0) {
        m_heldChanges.append(changes);
        return;
    }
    emit didSave(changes);
    if (m_container)
        emit m_container->didSave(changes);
}

ModelContext::NotificationHold::NotificationHold(ModelContext& context) : m_context(&context)
{
    ++context.m_notificationHolds;
}

// The hold moves over with the count unchanged. The emptied source then releases nothing, so the
// count drops once per hold.
ModelContext::NotificationHold::NotificationHold(NotificationHold&& other) noexcept
    : m_context(std::exchange(other.m_context, nullptr))
{
}

ModelContext::NotificationHold& ModelContext::NotificationHold::operator=(NotificationHold&& other) noexcept
{
    if (this != &other) {
        // The hold this object already had is given back first; overwriting it would leave the
        // count raised for good.
        release();
        m_context = std::exchange(other.m_context, nullptr);
    }
    return *this;
}

void ModelContext::NotificationHold::release()
{
    // The pointer is taken out before the count is lowered, so a second release does nothing.
    if (const QPointer<ModelContext> context = std::exchange(m_context, nullptr))
        context->endNotificationHold();
}

// Lowers the count and, when the last hold ends, delivers the queued saves in the order they were
// made. Each is taken off the queue before it is sent, so a listener that causes another delivery
// cannot get it twice. The count is tested again each round, because a new hold stops the rest
// until that hold ends.
void ModelContext::endNotificationHold()
{
    if (--m_notificationHolds > 0)
        return;
    // One at a time: a listener may save again (told at once now) or take a hold of its own.
    while (m_notificationHolds == 0 && !m_heldChanges.isEmpty())
        tellOfSave(m_heldChanges.takeFirst());
}

// Takes over what the file now holds for records in memory, for example after something else wrote
// to it. Records with pending changes are passed over so that no edit is lost, and identifiers not
// in memory need nothing, as they will be read fresh. A record whose row is gone keeps its values.
void ModelContext::refreshFromStore(const QList<PersistentIdentifier>& ids)
{
    for (const PersistentIdentifier& id : ids) {
        const std::shared_ptr<PersistentModel> record = m_registered.value(id);
        if (!record || record->m_inserted || record->m_deleted || m_changed.contains(record))
            continue;
        const EntityDescription& entity = *record->m_entity;
        std::optional<QList<SqlValue>> row;
        storeCall(StoreError::Kind::fetchFailed, QStringLiteral("Could not read a %1").arg(entity.name), [&] {
            m_db->query(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                            .arg(selectList(entity), StoreDatabase::quoteIdentifier(entity.name), kPrimaryKey),
                {SqlValue::fromInteger(id.primaryKey)}, [&](const QList<SqlValue>& columns) { row = columns; });
            return 0;
        });
        if (!row)
            continue;
        int column = 1;
        for (const auto& p : entity.properties) {
            std::any& slot = record->m_backing.values[size_t(p.index)];
            switch (p.kind) {
            case PropertyKind::attribute: {
                const SqlValue stored = row->value(column++);
                auto value = p.fromSql(stored);
                record->m_registrar.withMutation(p.index, [&] { slot = value ? std::move(*value) : p.makeDefault(); });
                break;
            }
            case PropertyKind::toOne: {
                const SqlValue& key = row->value(column++);
                const qint64 stored = key.type == SqlValue::Type::integer ? key.integer : qint64(0);
                // An unchanged link is left alone, which keeps a target that was already resolved
                // and spares observers a notification.
                if (toOneKey(slot) != stored)
                    record->m_registrar.withMutation(p.index, [&] { slot = stored; });
                break;
            }
            case PropertyKind::toMany:
                // Read again when next used.
                record->m_registrar.withMutation(p.index, [&] { slot.reset(); });
                break;
            }
        }
    }
}

// Drops all pending changes. New records leave the context with the values they have, and changed
// and deleted ones go back to their values as last saved.
void ModelContext::rollback()
{
    for (const auto& r : std::as_const(m_inserted)) {
        // Comes before the restoring below: a new record can also be on m_changed, and since
        // detach clears its saved values, the loop there leaves its contents alone.
        detach(*r);
        r->m_inserted = false;
    }
    QList<std::shared_ptr<PersistentModel>> restored = m_changed;
    for (const auto& r : std::as_const(m_deleted)) {
        if (!restored.contains(r))
            restored.append(r);
    }
    for (const auto& r : std::as_const(restored)) {
        r->m_deleted = false;
        r->m_changedProperties.clear();
        if (r->m_savedValues) {
            // The saved values are moved out and the member is reset before they are applied, so
            // the record already counts as unchanged when its data is replaced.
            BackingData data{std::move(*r->m_savedValues), r->m_backing.primaryKey};
            r->m_savedValues.reset();
            r->setPersistentBackingData(std::move(data));
        }
    }
    for (const auto& r : std::as_const(m_registered))
        r->m_linkedThroughHere.clear();
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    forgetRemovals();
}

// Undoes the given records and what belongs with them, in two stages: first whole deletions, then
// the remaining changes of single records. The order matters, because undoing a deletion brings
// back values, including unsaved ones, which the second stage may then have to take back as well.
void ModelContext::rollback(const QList<std::shared_ptr<PersistentModel>>& records)
{
    const PendingUnit unit = pendingUnit(records);
    // A record a deletion touched goes back to what it was before the deletion; it loses its own earlier
    // changes only when it is one of `records`.
    QSet<const PersistentModel*> touched;
    // Gathered up front, since undoRemoval frees the removals and leaves the pointers in the unit
    // good for comparison only.
    for (const PendingRemoval* removal : unit.removals) {
        for (const auto& r : removal->touched)
            touched.insert(r.get());
    }
    QList<std::shared_ptr<PersistentModel>> undone;
    for (const auto& r : unit.records) {
        if (!touched.contains(r.get()) || records.contains(r))
            undone.append(r);
    }
    // Later deletions first.
    for (qsizetype i = m_removals.size() - 1; i >= 0; --i) {
        // The list shrinks during the loop, so the index is checked again before use.
        if (i < m_removals.size() && unit.removals.contains(m_removals[i].get()))
            undoRemoval(m_removals[i].get());
    }
    for (const auto& r : std::as_const(undone)) {
        // Undoing an earlier record in the list may already have taken this one out of the
        // context.
        if (r->m_context != this)
            continue;
        const auto links = unit.linksOnly.constFind(r.get());
        // Runs without m_removing, so taking the new record out leaves no removal behind.
        if (r->m_inserted)
            removeRecord(r);
        else if (links != unit.linksOnly.constEnd() && !r->m_deleted)
            restoreSavedValues(r, &links.value());
        else
            restoreSavedValues(r);
    }
}

void ModelContext::forgetToMany(PersistentModel& record, int index)
{
    // A to-many end is what the other ends' links say: read again when next used.
    std::any& slot = record.m_backing.values[size_t(index)];
    if (slot.has_value())
        record.m_registrar.withMutation(index, [&] { slot.reset(); });
}

// Puts a record's changed properties back to their saved values, or only those in `only`, and
// brings the other end of each restored link into line. To-many ends are not restored but
// forgotten, as they follow from the links and are read again when next used.
void ModelContext::restoreSavedValues(const std::shared_ptr<PersistentModel>& record, const QSet<int>* only)
{
    PersistentModel& r = *record;
    if (r.m_deleted) {
        r.m_deleted = false;
        m_deleted.removeAll(record);
    }
    if (r.m_savedValues) {
        const std::vector<std::any> saved = *r.m_savedValues;
        for (const auto& p : r.m_entity->properties) {
            std::any& slot = r.m_backing.values[size_t(p.index)];
            if (p.kind == PropertyKind::toMany) {
                if (!only)
                    forgetToMany(r, p.index);
                continue;
            }
            if (!r.m_changedProperties.contains(p.index) || (only && !only->contains(p.index)))
                continue;
            r.m_changedProperties.remove(p.index);
            // Both keys are taken before the slot is overwritten. Say record 7 pointed to 3 when
            // saved and points to 5 now: `now` is 5 and `before` is 3, and each of those records
            // needs its end corrected.
            const qint64 now = p.kind == PropertyKind::toOne ? toOneKey(slot) : 0;
            const qint64 before = p.kind == PropertyKind::toOne ? toOneKey(saved[size_t(p.index)]) : 0;
            r.m_registrar.withMutation(p.index, [&] { slot = saved[size_t(p.index)]; });
            const PropertyDescription* inverse = p.kind == PropertyKind::toOne ? r.m_entity->inverse(p.index) : nullptr;
            if (!inverse || now == before)
                continue;
            // The records it pointed to and points to again see the link as it is now.
            for (const qint64 key : {now, before}) {
                // Only records in memory need correcting; others get the right link when they are
                // read. A key of 0 means there was no record at that end.
                const auto other = key ? m_registered.value({p.target().name, key}) : nullptr;
                if (!other)
                    continue;
                if (inverse->kind == PropertyKind::toMany) {
                    forgetToMany(*other, inverse->index);
                } else {
                    // One-to-one. In the example, record 5 still points back at 7 and is cleared,
                    // while record 3 no longer does and gets its link to 7 again. The checks leave
                    // an end alone that already refers to some other record or is already right.
                    std::any& end = other->m_backing.values[size_t(inverse->index)];
                    const bool pointsHere = toOneKey(end) == r.m_backing.primaryKey;
                    if (key == now && pointsHere)
                        other->m_registrar.withMutation(inverse->index, [&] { end = ToOneValue{}; });
                    else if (key == before && !pointsHere)
                        other->m_registrar.withMutation(inverse->index, [&] { end = ToOneValue(record, *inverse); });
                }
            }
        }
    }
    // Changes of its own that were not undone stay pending.
    bool ownChangesLeft = false;
    for (const int index : std::as_const(r.m_changedProperties))
        ownChangesLeft = ownChangesLeft || r.m_entity->properties[index].hasColumn();
    // After a full restore the record is always clean. After a links-only one it stays pending as
    // long as other changed columns remain, so that they can still be saved or undone.
    if (!only || !ownChangesLeft)
        clearPending(r);
}

} // namespace orvix::store
