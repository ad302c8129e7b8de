#pragma once

#include <QList>

#include <functional>
#include <memory>

namespace orvix::store {

class PersistentModel;

// Notes which stored properties of one record are read and tells observers
// about writes. Reads are only collected inside withObservationTracking();
// writes notify synchronously, after the new value is in place, on the thread
// that writes (records live on their context's thread, the main thread).
class ObservationRegistrar {
public:
    using Callback = std::function<void(int propertyIndex)>;

    ObservationRegistrar() = default;
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

    // Records a read of the property in the innermost tracking scope, if any.
    void access(const PersistentModel* record, int propertyIndex) const;
    // Runs `change` and then tells the observers of the property.
    template <class F>
    void withMutation(int propertyIndex, F&& change)
    {
        change();
        didChange(propertyIndex);
    }
    void didChange(int propertyIndex);

    // A lasting observer of some properties (all when `propertyIndexes` is
    // empty). Returns a token for removeObserver().
    int addObserver(QList<int> propertyIndexes, Callback callback);
    void removeObserver(int token);

private:
    friend struct ObservationTracking;
    struct Observer {
        int token;
        QList<int> indexes;
        Callback callback;
        std::shared_ptr<bool> alive; // shared by one-shot tracking observers
    };
    QList<Observer> m_observers;
    int m_nextToken = 1;
};

// Runs `apply`, collecting every stored property it reads (on any record), and
// calls `onChange` once, the first time one of those properties is written
// afterwards.
void withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange);
// True inside withObservationTracking's `apply` on this thread: a value kept from an earlier read would hide
// that read from the scope.
bool isTrackingObservations();

} // namespace orvix::store
