/*
 * Reads a store into snapshots of stored values, compares two snapshots, and prepares records and
 * plans for that comparison. Snapshots are taken through the schema's metadata instead of the
 * record classes, so the same code reads an older or a newer version, and records are paired by
 * entity name and id. unexpectedDifferences walks the earlier snapshot for losses and changes,
 * then the later one for gains. What counts as the same value is decided in one place, which the
 * comparison and the filling of records share.
 */
#include "schema/StoreVersionCheck.h"

#include <QJsonDocument>
#include <QUuid>

namespace orvix::test {

using store::PropertyKind;
using store::SqlValue;

namespace {

// An id property that is missing, is a relationship or is stored as null leads to the primary key.
// Such a record pairs up across two snapshots only if its primary key stays the same.
QString storedRecordId(const store::PersistentModel& record)
{
    const store::EntityDescription& entity = record.entityDescription();
    if (const auto* id = entity.property(u"id"); id && !id->isRelationship()) {
        const SqlValue value = id->toSql(record.rawValue(id->index));
        if (!value.isNull())
            return value.text();
    }
    return QStringLiteral("#%1").arg(record.persistentModelID().primaryKey);
}

// Tries the exact match first, then numbers, then JSON. Integer 1 equals real 1.0, {"a":1,"b":2}
// equals {"b":2,"a":1}, and a null differs from a text.
bool sameStoredValue(const SqlValue& a, const SqlValue& b)
{
    if (a == b)
        return true;
    // A number keeps its value when its column changes between integer and real.
    const auto isNumber
        = [](const SqlValue& v) { return v.type == SqlValue::Type::integer || v.type == SqlValue::Type::real; };
    if (isNumber(a) && isNumber(b)) {
        const auto number
            = [](const SqlValue& v) { return v.type == SqlValue::Type::real ? v.real : double(v.integer); };
        return number(a) == number(b);
    }
    if (a.type != SqlValue::Type::text || b.type != SqlValue::Type::text)
        return false;
    const QJsonDocument left = QJsonDocument::fromJson(a.bytes);
    const QJsonDocument right = QJsonDocument::fromJson(b.bytes);
    // Text that is not JSON parses to a null document, so two different plain texts stay different
    // instead of matching as two nulls.
    return !left.isNull() && !right.isNull() && left == right;
}

} // namespace

StoreSnapshot snapshotStore(store::ModelContext& context)
{
    StoreSnapshot snapshot;
    for (const auto* entity : context.schema().entities()) {
        for (const auto& record : context.fetchRecords(*entity)) {
            StoredRecord stored{entity->name, storedRecordId(*record), {}, {}};
            for (const auto& p : entity->properties) {
                if (!p.isRelationship()) {
                    stored.values.insert(p.name, p.toSql(record->rawValue(p.index)));
                    continue;
                }
                // A set, so the order in which related records come back does not count as a
                // difference.
                QSet<QString> ids;
                for (const auto& other : record->relatedModels(p.index))
                    ids.insert(storedRecordId(*other));
                stored.related.insert(p.name, ids);
            }
            // Ids must be unique within an entity: a second record under the same key would
            // replace the first.
            snapshot.insert(entity->name + u' ' + stored.id, stored);
        }
    }
    return snapshot;
}

QStringList unexpectedDifferences(
    const StoreSnapshot& before, const StoreSnapshot& after, const AllowedDifferences& allowed)
{
    QStringList differences;
    for (const auto& [key, old] : before.asKeyValueRange()) {
        const auto found = after.constFind(key);
        if (found == after.cend()) {
            differences.append(key + QStringLiteral(": record lost"));
            continue;
        }
        const StoredRecord& now = *found;
        const auto named = [&old = old](const QString& property) { return old.entity + u'.' + property; };
        // Targets of a carry are new properties too; noting them keeps the last loop over
        // properties from reporting them as added. "Reel.milliseconds" is split into the entity
        // and the property name.
        QSet<QString> carriedTo;
        for (const auto& c : allowed.carried) {
            if (c.from.section(u'.', 0, 0) == old.entity)
                carriedTo.insert(c.to.section(u'.', 1));
        }
        for (const auto& [property, value] : old.values.asKeyValueRange()) {
            const auto carried = std::find_if(allowed.carried.begin(), allowed.carried.end(),
                [&, &property = property](const auto& c) { return c.from == named(property); });
            if (carried != allowed.carried.end()) {
                const QString target = carried->to.section(u'.', 1);
                // A function over the whole record goes before one over the value; with neither,
                // the value must arrive unchanged.
                const SqlValue expected = carried->fromRecord ? carried->fromRecord(old)
                    : carried->convert                        ? carried->convert(value)
                                                              : value;
                // The presence test is needed because value() on a missing key gives a
                // default-built value instead of failing.
                if (!now.values.contains(target) || !sameStoredValue(expected, now.values.value(target)))
                    differences.append(key + QStringLiteral(": %1 not carried into %2").arg(property, target));
                continue;
            }
            if (!now.values.contains(property)) {
                differences.append(key + QStringLiteral(": %1 dropped").arg(property));
                continue;
            }
            if (!allowed.rewritten.contains(named(property)) && !sameStoredValue(value, now.values.value(property)))
                differences.append(key + QStringLiteral(": %1 changed").arg(property));
        }
        for (const auto& [property, ids] : old.related.asKeyValueRange()) {
            if (!now.related.contains(property))
                differences.append(key + QStringLiteral(": %1 dropped").arg(property));
            else if (!allowed.rewritten.contains(named(property)) && now.related.value(property) != ids)
                differences.append(key + QStringLiteral(": %1 relates other records").arg(property));
        }
        QStringList newProperties = now.values.keys();
        newProperties += now.related.keys();
        for (const QString& property : std::as_const(newProperties)) {
            if (!old.values.contains(property) && !old.related.contains(property)
                && !allowed.added.contains(named(property)) && !carriedTo.contains(property))
                differences.append(key + QStringLiteral(": %1 added").arg(property));
        }
    }
    for (const QString& key : after.keys()) {
        if (!before.contains(key))
            differences.append(key + QStringLiteral(": record gained"));
    }
    return differences;
}

store::MigrationPlan loggingStages(store::MigrationPlan plan, QStringList& log)
{
    for (auto& stage : plan.stages) {
        const QString name = stage.fromVersion.toString() + QStringLiteral("→") + stage.toVersion.toString();
        if (stage.willMigrate) {
            // The old step is copied into the lambda as it is built, before the assignment
            // replaces it. log is held by reference and must outlive the plan.
            stage.willMigrate = [&log, name, step = stage.willMigrate](store::ModelContext& context) {
                log.append(name + QStringLiteral(" before"));
                step(context);
            };
        }
        // Wrapped even without a step, so that a plain stage is logged too; hence the check
        // inside, as calling an empty std::function throws.
        stage.didMigrate = [&log, name, step = stage.didMigrate](store::ModelContext& context) {
            log.append(name);
            if (step)
                step(context);
        };
    }
    return plan;
}

QStringList fillOffDefault(store::PersistentModel& record, const QHash<QString, SqlValue>& chosen)
{
    store::BackingData data = record.persistentBackingData();
    QStringList unchanged;
    for (const auto& p : record.entityDescription().properties) {
        if (p.isRelationship())
            continue;
        std::any& slot = data.values[size_t(p.index)];
        const SqlValue current = p.toSql(slot);
        QList<SqlValue> candidates;
        // A chosen form is the sole candidate: if it does not decode or equals the present value,
        // the property is returned as unchanged.
        if (chosen.contains(p.name)) {
            candidates.append(chosen.value(p.name));
        } else {
            switch (p.columnType) {
            case SqlValue::Type::integer:
                // 0 or null becomes 1, anything else 0, which also flips a flag.
                candidates.append(SqlValue::fromInteger(current.integer == 0 || current.isNull() ? 1 : 0));
                break;
            case SqlValue::Type::real:
                candidates.append(SqlValue::fromReal(current.real == 0 || current.isNull() ? 1.5 : 0));
                break;
            case SqlValue::Type::text:
                // Tried in turn: a type that does not accept the grown text may accept a new id or
                // a JSON list.
                candidates.append(SqlValue::fromText(current.text() + QStringLiteral("·filled")));
                candidates.append(SqlValue::fromText(QUuid::createUuid().toString(QUuid::WithoutBraces)));
                candidates.append(SqlValue::fromText(QStringLiteral("[\"filled\"]")));
                break;
            case SqlValue::Type::blob:
                // The length is given because the bytes begin with zero, where a C string would
                // end.
                candidates.append(SqlValue::fromBlob(current.bytes + QByteArray("\0\0\x80\x3f", 4)));
                break;
            case SqlValue::Type::null:
                break;
            }
        }
        bool filled = false;
        for (const SqlValue& candidate : std::as_const(candidates)) {
            const auto value = p.fromSql(candidate);
            // Compared after encoding it again: a decoder that falls back to the present value for
            // a form it does not know has changed nothing.
            if (value && !sameStoredValue(p.toSql(*value), current)) {
                slot = *value;
                filled = true;
                break;
            }
        }
        if (!filled)
            unchanged.append(p.name);
    }
    record.setPersistentBackingData(std::move(data));
    return unchanged;
}

} // namespace orvix::test
