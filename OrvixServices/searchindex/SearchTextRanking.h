#pragma once

#include "searchindex/SearchIndexVersion.h"

#include <optional>
#include <vector>

struct sqlite3;

namespace orvix {

// The token count of every row of the full-text table, read in one pass. Ranking a match by bm25 needs its
// row's length, and FTS5 looks that up row by row, which is most of the cost of ranking thousands of
// matches; these counts answer instead while the index is unchanged.
class SearchTextRowSizes {
public:
    using Version = SearchIndexVersion;

    // Brings the counts up to date with `db` unless they were read at `version`: only the rows of the chunk
    // keys logged as changed since the last refresh are read again (a full-text row's id is its chunk's key),
    // all of them on the first refresh, after a schema change or when the log no longer reaches back. The
    // caller runs this and the queries that use the counts in one read transaction, so that both see the same
    // rows.
    void refresh(sqlite3* db, const Version& version);
    // Drops what is held: the next refresh reads every count. For counts read inside a write transaction,
    // which may yet roll back.
    void forget();
    // The row's token count, or nothing when it is not known (the ranking then asks FTS5).
    std::optional<int> tokenCount(qint64 rowid) const;

private:
    // Every row's count; false when the read failed part way.
    bool readAll(sqlite3* db);
    // The counts of these rows (ascending ids) read again; false when the read failed part way.
    bool readAgain(sqlite3* db, const std::vector<qint64>& rowids);

    std::optional<Version> m_version;
    // The latest logged change the counts include.
    std::optional<qint64> m_changeId;
    std::vector<qint64> m_rowids;
    std::vector<int> m_counts;
    // Matches come in row-id order, so the next lookup usually starts where the last one ended.
    mutable size_t m_hint = 0;
};

// The name of the rank function that registerSearchRankFunction adds to a connection.
inline constexpr const char* searchRankFunctionName = "search_bm25";

// Adds "search_bm25(search_fts)" to the connection: FTS5's bm25 with its default parameters and column
// weights, the same value for every row, taking the rows' lengths from `sizes` where it knows them. False
// when the connection's FTS5 offers no way to add it.
bool registerSearchRankFunction(sqlite3* db, SearchTextRowSizes* sizes);

} // namespace orvix
