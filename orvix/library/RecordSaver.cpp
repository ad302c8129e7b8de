/*
 * Saves the given records through the store's context and turns a store error into a log entry, a
 * rollback, a report to the user and false.
 */
#include "library/RecordSaver.h"

#include "library/ErrorChannel.h"
#include "logging/AppLogger.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"

namespace orvix {

namespace {
const Logger& recordSaverLog()
{
    // Built at the first failure logged, then reused.
    static const Logger logger(QStringLiteral("Library"));
    return logger;
}
} // namespace

RecordSaver::RecordSaver(store::ModelContext& context, ErrorChannel& errors) : m_context(context), m_errors(errors) { }

QString RecordSaver::defaultFailureTitle()
{
    return QStringLiteral("Couldn't save your changes");
}

bool RecordSaver::save(const QList<std::shared_ptr<store::PersistentModel>>& records, const QString& failureTitle)
{
    try {
        m_context.save(records);
        return true;
    } catch (const store::StoreError& error) {
        // The store's message names tables and columns, never the records' values.
        recordSaverLog().error(QStringLiteral("Saving failed, the changes were undone: ") + error.errorDescription());
        // Undone before the report, so whatever the report sets off already sees the saved values.
        // Only the records passed in are rolled back.
        m_context.rollback(records);
        m_errors.report(failureTitle, error);
        return false;
    }
}

} // namespace orvix
