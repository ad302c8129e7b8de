#pragma once

#include "store/PersistentModel.h"
#include "store/Predicate.h"
#include "store/Schema.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

namespace orvix::store {

class ModelContainer;
class StoreDatabase;

// What one save changed: the entity types touched and the store identities
// of the records inserted, updated and deleted.
struct ModelChanges {
    QSet<QString> entityNames;
    QList<PersistentIdentifier> inserted;
    QList<PersistentIdentifier> updated;
    QList<PersistentIdentifier> deleted;
    bool touches(const QString& entityName) const { return entityNames.contains(entityName); }
};

// A working set of records over one store: inserts, deletes and changes stay
// pending until save(), which writes them in one transaction. Fetches see the
// pending changes. Records are used on the context's thread only.
//
// Saving is always explicit: nothing is saved behind the caller's back.
class ModelContext : public QObject {
    Q_OBJECT
public:
    explicit ModelContext(ModelContainer& container);
    ModelContext(std::shared_ptr<StoreDatabase> database, Schema schema, ModelContainer* container = nullptr);
    ~ModelContext() override;

    const Schema& schema() const { return m_schema; }

    // Adds a new record (and the new records it relates to) to the context.
    void insert(const std::shared_ptr<PersistentModel>& record);
    // Deletes a record, running the delete rules of its relationships:
    // cascade deletes the related records, nullify lets go of them.
    void remove(const std::shared_ptr<PersistentModel>& record);

    template <class M>
    QList<std::shared_ptr<M>> fetch(const FetchDescriptor<M>& descriptor = {})
    {
        QList<std::shared_ptr<M>> result;
        for (auto& r : fetchRecords(M::entity(), descriptor.predicate ? &descriptor.predicate->expression : nullptr,
                 sortList(descriptor), descriptor.fetchOffset, descriptor.fetchLimit))
            result.append(std::static_pointer_cast<M>(r));
        return result;
    }
    template <class M>
    int fetchCount(const FetchDescriptor<M>& descriptor = {})
    {
        return countRecords(M::entity(), descriptor.predicate ? &descriptor.predicate->expression : nullptr,
            descriptor.fetchOffset, descriptor.fetchLimit);
    }
    // Every record of an entity of this context's schema, in the store's
    // order, without knowing its class: for code that works on any schema
    // version through its metadata.
    QList<std::shared_ptr<PersistentModel>> fetchRecords(const EntityDescription& entity)
    {
        return fetchRecords(entity, nullptr, {}, 0, std::nullopt);
    }
    // The record with this store identity, or null when there is none (or it
    // was deleted here).
    std::shared_ptr<PersistentModel> model(const PersistentIdentifier& id);
    template <class M>
    std::shared_ptr<M> model(const PersistentIdentifier& id)
    {
        if (id.entityName != M::entity().name)
            return nullptr;
        return std::static_pointer_cast<M>(model(id));
    }

    bool hasChanges() const;
    // Writes every pending change in one transaction. On failure nothing is
    // written, the changes stay pending, and StoreError is thrown.
    void save();
    // Drops every pending change: inserted records leave the context, deleted
    // ones come back, changed ones show their saved values again.
    void rollback();

    // Reads again from the file the records of these identities that this
    // context holds without unsaved changes, after another connection saved
    // them; observers of each property hear of it. Records this context has
    // not read, or has changed, stay as they are.
    void refreshFromStore(const QList<PersistentIdentifier>& ids);

signals:
    void didSave(const orvix::store::ModelChanges& changes);

private:
    friend class PersistentModel;
    using SortList = QList<std::pair<int, bool>>; // property, reverse

    template <class M>
    static SortList sortList(const FetchDescriptor<M>& d)
    {
        SortList list;
        for (const auto& s : d.sortBy)
            list.append({s.property, s.order == SortOrder::reverse});
        return list;
    }

    QList<std::shared_ptr<PersistentModel>> fetchRecords(const EntityDescription& entity,
        const PredicateExpression* predicate, const SortList& sort, int offset, std::optional<int> limit);
    int countRecords(
        const EntityDescription& entity, const PredicateExpression* predicate, int offset, std::optional<int> limit);
    const EntityDescription& checkedEntity(const EntityDescription& entity) const;
    bool hasPendingChanges(const QString& entityName) const;
    QString selectList(const EntityDescription& entity) const;
    std::shared_ptr<PersistentModel> materializeRow(const EntityDescription& entity, const QList<SqlValue>& row);
    std::shared_ptr<PersistentModel> materialize(const EntityDescription& entity, qint64 primaryKey);
    QList<std::shared_ptr<PersistentModel>> loadToMany(const PersistentModel& owner, const PropertyDescription& end);
    void recordChanged(PersistentModel* record);
    void detach(PersistentModel& record);

    std::shared_ptr<StoreDatabase> m_db;
    Schema m_schema;
    ModelContainer* m_container = nullptr;
    QHash<PersistentIdentifier, std::shared_ptr<PersistentModel>> m_registered;
    QList<std::shared_ptr<PersistentModel>> m_inserted;
    QList<std::shared_ptr<PersistentModel>> m_changed; // saved records with unsaved changes
    QList<std::shared_ptr<PersistentModel>> m_deleted;
    int m_saveDepth = 0;
};

} // namespace orvix::store
