#pragma once

#include "store/PersistentModel.h"

#include <QList>
#include <QString>

#include <memory>

namespace orvix {

namespace store {
class ModelContext;
}
class ErrorChannel;

// The one save function of the screens. A screen changes records of the store, then saves exactly those
// records here (store::ModelContext::save(records): other screens' pending changes are neither written nor
// dropped). When the store refuses, the changes of those records are undone, so nothing stays pending that
// looks saved and a later save would write behind the user's back: the records show their saved values again
// (their observers hear of it), every other pending change of the context stays as it was, the failure goes to
// the error channel, and false comes back. The screen then leaves its own state as it was (an editor stays
// open, a selection stays); it moves on only after true.
class RecordSaver {
public:
    RecordSaver(store::ModelContext& context, ErrorChannel& errors);

    static QString defaultFailureTitle();

    // Nothing pending among `records` saves nothing and succeeds.
    [[nodiscard]] bool save(const QList<std::shared_ptr<store::PersistentModel>>& records,
        const QString& failureTitle = defaultFailureTitle());
    template <class... M>
    [[nodiscard]] bool save(const std::shared_ptr<M>&... records)
    {
        return save(QList<std::shared_ptr<store::PersistentModel>>{records...});
    }

private:
    store::ModelContext& m_context;
    ErrorChannel& m_errors;
};

} // namespace orvix
