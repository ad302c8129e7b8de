/*
 * Collects which record properties a piece of code reads and runs a callback at the first later
 * write to one of them. Reads go into a thread-local list while a tracking scope runs; when it
 * ends, they become observers in the registrars of the records read. Those observers share one
 * flag, so a write to one record also retires the entries in the others.
 */
#include "store/Observation.h"

#include "store/PersistentModel.h"

#include <QSet>

namespace orvix::store {

namespace {
// The raw pointer serves only as a grouping key, as the record may be gone by the time observers
// are installed; the weak pointer settles that.
struct Access {
    std::weak_ptr<const PersistentModel> record;
    const PersistentModel* raw;
    int index;
};
thread_local QList<Access>* t_tracking = nullptr;
} // namespace

void ObservationRegistrar::access(const PersistentModel* record, int propertyIndex) const
{
    if (!t_tracking)
        return;
    t_tracking->append({record->weak_from_this(), record, propertyIndex});
}

void ObservationRegistrar::didChange(int propertyIndex)
{
    if (m_observers.isEmpty())
        return;
    // Callbacks may add or remove observers: work on a copy.
    const QList<Observer> observers = m_observers;
    for (const Observer& o : observers) {
        if (!o.indexes.isEmpty() && !o.indexes.contains(propertyIndex))
            continue;
        // The shared flag is cleared before the callback runs, so a write made inside the callback
        // cannot start it again.
        if (o.alive) {
            if (!*o.alive)
                continue;
            *o.alive = false;
        }
        o.callback(propertyIndex);
    }
    // Also drops one-shot entries that were used up through another record's registrar.
    m_observers.removeIf([](const Observer& o) { return o.alive && !*o.alive; });
}

int ObservationRegistrar::addObserver(QList<int> propertyIndexes, Callback callback)
{
    const int token = m_nextToken++;
    m_observers.append({token, std::move(propertyIndexes), std::move(callback), nullptr});
    return token;
}

void ObservationRegistrar::removeObserver(int token)
{
    m_observers.removeIf([token](const Observer& o) { return o.token == token; });
}

struct ObservationTracking {
    static void install(const QList<Access>& accesses, std::function<void()> onChange)
    {
        auto alive = std::make_shared<bool>(true);
        auto callback = [alive, onChange = std::move(onChange)](int) { onChange(); };
        QHash<const PersistentModel*, QList<int>> byRecord;
        QHash<const PersistentModel*, std::weak_ptr<const PersistentModel>> owners;
        for (const Access& a : accesses) {
            if (!byRecord[a.raw].contains(a.index))
                byRecord[a.raw].append(a.index);
            owners.insert(a.raw, a.record);
        }
        for (auto it = byRecord.begin(); it != byRecord.end(); ++it) {
            auto record = owners.value(it.key()).lock();
            if (!record)
                continue;
            auto& registrar = const_cast<PersistentModel&>(*record).observationRegistrar();
            registrar.m_observers.append({registrar.m_nextToken++, it.value(), callback, alive});
        }
    }
};

void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange)
{
    QList<Access> accesses;
    QList<Access>* outer = t_tracking;
    t_tracking = &accesses;
    try {
        apply();
    } catch (...) {
        // A throwing apply installs no observers, but the enclosing scope must be back in place.
        t_tracking = outer;
        throw;
    }
    t_tracking = outer;
    // Inner reads count for the enclosing scope too, so its own callback also depends on them.
    if (outer)
        outer->append(accesses);
    ObservationTracking::install(accesses, std::move(onChange));
}

bool isTrackingObservations()
{
    return t_tracking != nullptr;
}

} // namespace orvix::store
