#include "searchindex/SearchChunkChanges.h"

#include "searchindex/SearchStatement.h"

#include <sqlite3.h>

#include <algorithm>

namespace orvix::SearchChunkChanges {

std::optional<qint64> latest(sqlite3* db)
{
    SearchStatement log(db);
    if (!log.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'search_chunk_changes';")
        || !log.step())
        return std::nullopt;
    // The sequence outlives the trimmed entries, and rolls back with the transaction that moved it on.
    SearchStatement sequence(db);
    if (!sequence.prepare("SELECT seq FROM sqlite_sequence WHERE name = 'search_chunk_changes';"))
        return std::nullopt;
    return sequence.step() ? sqlite3_column_int64(sequence.handle(), 0) : 0;
}

std::optional<std::vector<qint64>> keysSince(sqlite3* db, qint64 since, qint64 latest)
{
    if (since > latest)
        return std::nullopt;
    std::vector<qint64> keys;
    if (since == latest)
        return keys;
    SearchStatement changes(db,
        "SELECT change_id, chunk_key FROM search_chunk_changes WHERE change_id > ? AND "
        "change_id <= ? ORDER BY change_id;");
    changes.bind({SearchDatabaseValue::integer(since), SearchDatabaseValue::integer(latest)});
    qint64 expected = since + 1;
    while (changes.step()) {
        // Ids follow each other without a gap; a missing one was trimmed.
        if (sqlite3_column_int64(changes.handle(), 0) != expected)
            return std::nullopt;
        ++expected;
        keys.push_back(sqlite3_column_int64(changes.handle(), 1));
    }
    if (expected != latest + 1)
        return std::nullopt;
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void trim(sqlite3* db)
{
    SearchStatement trimming(db);
    // A file without the log (its schema not made yet) has nothing to trim.
    if (!trimming.prepare("DELETE FROM search_chunk_changes WHERE change_id <= (SELECT seq FROM sqlite_sequence "
                          "WHERE name = 'search_chunk_changes') - ?;"))
        return;
    trimming.bind({SearchDatabaseValue::integer(keptEntries)});
    trimming.step();
}

} // namespace orvix::SearchChunkChanges
