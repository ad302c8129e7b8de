#pragma once

#include "Error.h"

#include <QString>

namespace orvix::store {

// A failure of the object store: opening, migrating, fetching or saving.
class StoreError : public Error {
public:
    enum class Kind {
        openFailed, // the store file could not be opened or read
        migrationFailed, // a stage failed; the file was left as it was
        unknownVersion, // the file's schema version is not in the plan
        fetchFailed,
        saveFailed, // nothing of the save reached the file
        invalidModel, // a record or schema used in a way the store cannot keep
    };
    StoreError(Kind kind, QString message) : kind(kind), message(std::move(message)) { }

    Kind kind;
    QString message;
    QString errorDescription() const override { return message; }
};

} // namespace orvix::store
