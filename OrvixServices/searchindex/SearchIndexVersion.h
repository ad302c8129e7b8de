#pragma once

#include <QtGlobal>

namespace orvix {

// Which state of the index file a connection reads: a commit by another connection, a schema change or a
// write by this connection changes one of the numbers. What a connection keeps in memory about the file is
// kept with the version it was read at and read again when the version moves on.
struct SearchIndexVersion {
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
    qint64 totalChanges = 0;
    bool operator==(const SearchIndexVersion&) const = default;
};

} // namespace orvix
