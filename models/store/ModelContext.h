#pragma once

#include "store/PersistentModel.h"
#include "store/Predicate.h"
#include "store/Schema.h"

#include <QHash>
#include <QObject>
#include <QPointer>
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
// pending changes unless told otherwise. Records are used on the context's
// thread only.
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
                 sortList(descriptor), descriptor.fetchOffset, descriptor.fetchLimit, descriptor.includePendingChanges))
            result.append(std::static_pointer_cast<M>(r));
        return result;
    }
    template <class M>
    int fetchCount(const FetchDescriptor<M>& descriptor = {})
    {
        return countRecords(M::entity(), descriptor.predicate ? &descriptor.predicate->expression : nullptr,
            descriptor.fetchOffset, descriptor.fetchLimit, descriptor.includePendingChanges);
    }
    // Every record of an entity of this context's schema, in the store's
    // order, without knowing its class: for code that works on any schema
    // version through its metadata.
    QList<std::shared_ptr<PersistentModel>> fetchRecords(const EntityDescription& entity)
    {
        return fetchRecords(entity, nullptr, {}, 0, std::nullopt, true);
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
    // Whether this record has changes here that are not saved: it is new,
    // deleted or changed.
    bool hasChanges(const PersistentModel& record) const;
    // Writes every pending change in one transaction. On failure nothing is
    // written, the changes stay pending, and StoreError is thrown.
    void save();
    // Writes the pending changes of these records alone, in one transaction,
    // with those of the records one of them cannot be written without: the
    // new records they link to, the records whose links they wrote through an
    // end of their own (a to-many list), and for a deletion everything it
    // deleted, let go of or changed, as one. Every other pending change stays
    // pending. On failure nothing is written, the changes stay pending, and
    // StoreError is thrown.
    void save(const QList<std::shared_ptr<PersistentModel>>& records);
    // Drops every pending change: inserted records leave the context, deleted
    // ones come back, changed ones show their saved values again.
    void rollback();
    // Drops the pending changes of these records alone, taken together as
    // save(records) takes them: a new record leaves the context (as deleting
    // it would), a deleted one comes back with all its deletion took along or
    // let go of, a changed one shows its saved values again. The other ends of
    // the links they change follow; observers hear of every value restored.
    // Every other pending change stays as it is.
    void rollback(const QList<std::shared_ptr<PersistentModel>>& records);

    // While a hold lasts, a save writes and commits as ever, but the word of it (this context's didSave and its
    // container's) waits until the last hold ends, and then goes out for each save in turn. For work that must not
    // wait behind the lists and views that redraw themselves at every save: a dictation is stored before it is
    // pasted, and what shows it is told once the paste has gone.
    class NotificationHold {
    public:
        NotificationHold() = default;
        explicit NotificationHold(ModelContext& context);
        NotificationHold(NotificationHold&& other) noexcept;
        NotificationHold& operator=(NotificationHold&& other) noexcept;
        NotificationHold(const NotificationHold&) = delete;
        NotificationHold& operator=(const NotificationHold&) = delete;
        ~NotificationHold() { release(); }
        // Ends this hold early; the held saves are told of if it was the last.
        void release();

    private:
        QPointer<ModelContext> m_context;
    };
    [[nodiscard]] NotificationHold holdNotifications() { return NotificationHold(*this); }

    // Reads again from the file the records of these identities that this
    // context holds without unsaved changes, after another connection saved
    // them; observers of each property hear of it. Records this context has
    // not read, or has changed, stay as they are.
    void refreshFromStore(const QList<PersistentIdentifier>& ids);

signals:
    void didSave(const orvix::store::ModelChanges& changes);

private:
    friend class PersistentModel;
    void tellOfSave(const ModelChanges& changes);
    void endNotificationHold();
    int m_notificationHolds = 0;
    QList<ModelChanges> m_heldChanges;
    using SortList = QList<std::pair<int, bool>>; // property, reverse

    template <class M>
    static SortList sortList(const FetchDescriptor<M>& d)
    {
        SortList list;
        for (const auto& s : d.sortBy)
            list.append({s.property, s.order == SortOrder::reverse});
        return list;
    }

    // The records saving or undoing `records` takes together, and the pending
    // deletions among them.
    struct PendingUnit {
        QList<std::shared_ptr<PersistentModel>> records;
        QList<PendingRemoval*> removals;
        // Saved records that are in only for the links written to them: just these properties of theirs.
        QHash<const PersistentModel*, QSet<int>> linksOnly;
    };

    QList<std::shared_ptr<PersistentModel>> fetchRecords(const EntityDescription& entity,
        const PredicateExpression* predicate, const SortList& sort, int offset, std::optional<int> limit,
        bool includePendingChanges);
    int countRecords(const EntityDescription& entity, const PredicateExpression* predicate, int offset,
        std::optional<int> limit, bool includePendingChanges);
    bool predicateHasPendingChanges(const EntityDescription& entity, const PredicateExpression* predicate) const;
    void addRelatedCandidates(const EntityDescription& entity, const PredicateExpression& predicate,
        QList<std::shared_ptr<PersistentModel>>& candidates);
    void removeRecord(const std::shared_ptr<PersistentModel>& record);
    void noteTouched(PersistentModel& record);
    void mergeRemoval(PendingRemoval& earlier, PendingRemoval& into);
    void undoRemoval(PendingRemoval* removal);
    void forgetRemovals();
    void clearPending(PersistentModel& record);
    // Every changed property, or only these.
    void restoreSavedValues(const std::shared_ptr<PersistentModel>& record, const QSet<int>* only = nullptr);
    void forgetToMany(PersistentModel& record, int index);
    PendingUnit pendingUnit(const QList<std::shared_ptr<PersistentModel>>& records) const;
    void write(const PendingUnit* only);
    const EntityDescription& checkedEntity(const EntityDescription& entity) const;
    bool hasPendingChanges(const QString& entityName) const;
    QString selectList(const EntityDescription& entity) const;
    std::shared_ptr<PersistentModel> materializeRow(const EntityDescription& entity, const QList<SqlValue>& row);
    std::shared_ptr<PersistentModel> materialize(const EntityDescription& entity, qint64 primaryKey);
    QList<std::shared_ptr<PersistentModel>> loadToMany(const PersistentModel& owner, const PropertyDescription& end);
    void recordChanged(PersistentModel* record, int index);
    void detach(PersistentModel& record);

    std::shared_ptr<StoreDatabase> m_db;
    Schema m_schema;
    ModelContainer* m_container = nullptr;
    QHash<PersistentIdentifier, std::shared_ptr<PersistentModel>> m_registered;
    QList<std::shared_ptr<PersistentModel>> m_inserted;
    QList<std::shared_ptr<PersistentModel>> m_changed; // saved records with unsaved changes
    QList<std::shared_ptr<PersistentModel>> m_deleted;
    // Deletions not yet saved, each with what it changed, so that one can be
    // undone on its own; the one being made now.
    QList<std::shared_ptr<PendingRemoval>> m_removals;
    PendingRemoval* m_removing = nullptr;
    int m_saveDepth = 0;
};

} // namespace orvix::store
