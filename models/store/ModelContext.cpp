#include "store/ModelContext.h"

#include "store/ModelContainer.h"
#include "store/StoreDatabase.h"
#include "store/StoreError.h"

#include <QLoggingCategory>

namespace orvix::store {

SqlValue columnValue(const PersistentModel& record, const PropertyDescription& property);

namespace {
Q_LOGGING_CATEGORY(modelContextLog, "com.brentavox.orvix.Store")

const QString kPrimaryKey = QStringLiteral("\"_pk\"");

// The value itself stays out of the log: it may be the user's text.
void reportUnreadable(const EntityDescription& entity, const PropertyDescription& property)
{
    if (property.unreadableReported->exchange(true))
        return;
    const QString message = QStringLiteral("A stored %1.%2 cannot be read by this version; it reads as its default "
                                           "and the stored value is kept until %2 itself is set")
                                .arg(entity.name, property.name);
    qCWarning(modelContextLog).noquote() << message;
}

QString limitClause(int offset, std::optional<int> limit, QList<SqlValue>& values)
{
    if (!limit && offset <= 0)
        return {};
    values.append(SqlValue::fromInteger(limit ? std::max(0, *limit) : -1));
    values.append(SqlValue::fromInteger(std::max(0, offset)));
    return QStringLiteral(" LIMIT ? OFFSET ?");
}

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

ModelContext::ModelContext(std::shared_ptr<StoreDatabase> database, Schema schema, ModelContainer* container)
    : m_db(std::move(database))
    , m_schema(std::move(schema))
    , m_container(container)
{
}

ModelContext::~ModelContext()
{
    // Related records hold each other; letting go of the links here is what
    // frees them.
    auto release = [](PersistentModel& r) {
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

const EntityDescription& ModelContext::checkedEntity(const EntityDescription& entity) const
{
    const EntityDescription* known = m_schema.entity(entity.name);
    if (known != &entity)
        throw StoreError(StoreError::Kind::invalidModel,
            QStringLiteral("%1 is not a record class of this store's schema").arg(entity.name));
    return entity;
}

void ModelContext::insert(const std::shared_ptr<PersistentModel>& record)
{
    if (!record || record->m_context == this)
        return;
    if (record->m_context)
        throw StoreError(StoreError::Kind::invalidModel,
            QStringLiteral("This %1 already belongs to another context").arg(record->m_entity->name));
    checkedEntity(*record->m_entity);
    record->m_context = this;
    record->m_inserted = true;
    record->m_deleted = false;
    m_registered.insert(record->persistentModelID(), record);
    m_inserted.append(record);
    // New records it already relates to come along.
    for (const auto& p : record->m_entity->properties) {
        const std::any& v = record->m_backing.values[size_t(p.index)];
        if (const auto* one = std::any_cast<ToOneValue>(&v); one && one->target && !one->target->m_context)
            insert(one->target);
        else if (const auto* many = std::any_cast<ToManyValue>(&v)) {
            for (const auto& item : many->items) {
                if (!item->m_context)
                    insert(item);
            }
        }
    }
}

void ModelContext::remove(const std::shared_ptr<PersistentModel>& record)
{
    if (!record || record->m_context != this || record->m_deleted)
        return;
    // Marked first so that cycles of cascades end here.
    record->m_deleted = true;
    for (const auto& p : record->m_entity->properties) {
        if (p.kind == PropertyKind::toMany) {
            const auto items = record->loadedToMany(p.index).items;
            if (p.deleteRule == DeleteRule::cascade) {
                for (const auto& item : items)
                    remove(item);
            }
            record->setToMany(p.index, {});
        } else if (p.kind == PropertyKind::toOne) {
            const auto target = record->resolvedToOne(p.index).target;
            if (!target)
                continue;
            if (p.deleteRule == DeleteRule::cascade)
                remove(target);
            record->setToOne(p.index, nullptr);
        }
    }
    if (record->m_inserted) {
        // Never saved: it simply leaves the context.
        m_inserted.removeOne(record);
        detach(*record);
        record->m_inserted = false;
        record->m_deleted = false;
        return;
    }
    m_deleted.append(record);
}

void ModelContext::detach(PersistentModel& record)
{
    m_registered.remove(record.persistentModelID());
    record.m_context = nullptr;
    record.m_savedValues.reset();
    record.m_changedProperties.clear();
}

void ModelContext::recordChanged(PersistentModel* record)
{
    m_changed.append(record->shared_from_this());
}

bool ModelContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_deleted.isEmpty()
        || std::any_of(m_changed.begin(), m_changed.end(), [](const auto& r) { return !r->m_deleted; });
}

bool ModelContext::hasPendingChanges(const QString& entityName) const
{
    auto of = [&](const QList<std::shared_ptr<PersistentModel>>& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& r) { return r->m_entity->name == entityName; });
    };
    return of(m_inserted) || of(m_changed) || of(m_deleted);
}

QString ModelContext::selectList(const EntityDescription& entity) const
{
    QStringList columns{kPrimaryKey};
    for (const auto& p : entity.properties) {
        if (p.hasColumn())
            columns.append(StoreDatabase::quoteIdentifier(p.name));
    }
    return columns.join(u", ");
}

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

std::shared_ptr<PersistentModel> ModelContext::model(const PersistentIdentifier& id)
{
    const EntityDescription* entity = m_schema.entity(id.entityName);
    if (!entity)
        return nullptr;
    return materialize(*entity, id.primaryKey);
}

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
                const bool pointsHere
                    = one && one->target ? one->target.get() == &owner : toOneKey(slot) == owner.m_backing.primaryKey;
                if (!r->m_deleted && pointsHere)
                    items.append(r);
            }
            return 0;
        });
    // ...and those that joined it since.
    for (const auto* list : {&m_inserted, &m_changed}) {
        for (const auto& r : *list) {
            if (r->m_entity != &target || r->m_deleted || items.contains(r))
                continue;
            const auto* one = std::any_cast<ToOneValue>(&r->m_backing.values[size_t(inverse->index)]);
            if (one && one->target.get() == &owner)
                items.append(r);
        }
    }
    return items;
}

QList<std::shared_ptr<PersistentModel>> ModelContext::fetchRecords(const EntityDescription& requested,
    const PredicateExpression* predicate, const SortList& sort, int offset, std::optional<int> limit)
{
    const EntityDescription& entity = checkedEntity(requested);
    const bool pending = hasPendingChanges(entity.name);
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
        order.append(kPrimaryKey);
        const QString orderBy = QStringLiteral(" ORDER BY ") + order.join(u", ");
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
                QList<SqlValue> predicateValues;
                keys += QStringLiteral(" WHERE ") + predicate->sql(entity, predicateValues);
            }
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

    // Unsaved changes of this entity: decide on the values in memory.
    for (const auto* list : {&m_inserted, &m_changed}) {
        for (const auto& r : *list) {
            if (r->m_entity == &entity && !result.contains(r))
                result.append(r);
        }
    }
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
    const qsizetype start = std::min<qsizetype>(std::max(0, offset), result.size());
    const qsizetype count
        = limit ? std::min<qsizetype>(std::max(0, *limit), result.size() - start) : result.size() - start;
    return result.mid(start, count);
}

int ModelContext::countRecords(
    const EntityDescription& requested, const PredicateExpression* predicate, int offset, std::optional<int> limit)
{
    const EntityDescription& entity = checkedEntity(requested);
    if (hasPendingChanges(entity.name))
        return int(fetchRecords(entity, predicate, {}, offset, limit).size());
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
    QList<std::shared_ptr<PersistentModel>> updated;
    for (const auto& r : std::as_const(m_changed)) {
        if (!r->m_deleted && !r->m_inserted && !updated.contains(r))
            updated.append(r);
    }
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
        m_db->savepoint(savepoint);
        try {
            QHash<const EntityDescription*, QString> insertSql;
            QList<SqlValue> values;
            for (const auto& r : std::as_const(m_inserted)) {
                const auto columns = columnsOf(*r->m_entity);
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
                for (const auto* p : columnsOf(*r->m_entity)) {
                    if (!r->m_changedProperties.contains(p->index))
                        continue;
                    sets.append(StoreDatabase::quoteIdentifier(p->name) + QStringLiteral(" = ?"));
                    values.append(columnValue(*r, *p));
                }
                if (sets.isEmpty())
                    continue;
                values.append(SqlValue::fromInteger(r->m_backing.primaryKey));
                m_db->execute(
                    QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                        .arg(StoreDatabase::quoteIdentifier(r->m_entity->name), sets.join(u", "), kPrimaryKey),
                    values);
            }
            for (const auto& r : std::as_const(m_deleted)) {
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
    for (const auto& r : std::as_const(m_inserted)) {
        r->m_inserted = false;
        r->m_savedValues.reset();
        changes.inserted.append(r->persistentModelID());
        changes.entityNames.insert(r->m_entity->name);
    }
    for (const auto& r : std::as_const(updated)) {
        r->m_savedValues.reset();
        r->m_changedProperties.clear();
        changes.updated.append(r->persistentModelID());
        changes.entityNames.insert(r->m_entity->name);
    }
    for (const auto& r : std::as_const(m_deleted)) {
        changes.deleted.append(r->persistentModelID());
        changes.entityNames.insert(r->m_entity->name);
        detach(*r);
    }
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    emit didSave(changes);
    if (m_container)
        emit m_container->didSave(changes);
}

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

void ModelContext::rollback()
{
    for (const auto& r : std::as_const(m_inserted)) {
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
            BackingData data{std::move(*r->m_savedValues), r->m_backing.primaryKey};
            r->m_savedValues.reset();
            r->setPersistentBackingData(std::move(data));
        }
    }
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
}

} // namespace orvix::store
