#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

struct sqlite3;

namespace orvix {

// The index's log of changed chunk keys: the schema's triggers add a chunk's key, in the writing transaction,
// when the chunk (and so its full-text row) is added or removed and when one of its vectors is added, changed
// or removed, whichever connection or process writes. What a connection holds in memory about the rows is
// brought up to date by reading only the keys logged since it last looked; the log keeps its latest
// `keptEntries` entries, and a connection that fell further behind reads everything again.
namespace SearchChunkChanges {

inline constexpr qint64 keptEntries = 20000;

// The id of the latest change in the connection's snapshot (0 before any), or nothing when the file has no
// log. The caller reads it in the same read transaction as the rows it describes.
std::optional<qint64> latest(sqlite3* db);

// The distinct chunk keys changed after change `since` up to `latest`, ascending, or nothing when the log no
// longer reaches back to `since`.
std::optional<std::vector<qint64>> keysSince(sqlite3* db, qint64 since, qint64 latest);

// Drops all but the latest `keptEntries` entries; runs inside a write transaction.
void trim(sqlite3* db);

} // namespace SearchChunkChanges

} // namespace orvix
