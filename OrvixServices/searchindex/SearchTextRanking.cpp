#include "searchindex/SearchTextRanking.h"

#include "searchindex/SearchChunkChanges.h"
#include "searchindex/SearchStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <memory>

namespace orvix {

namespace {

// One SQLite variable-length integer: seven bits a byte, high bit set on every byte but the last, and a
// ninth byte of eight bits. False when the bytes end first.
bool readSearchVarint(const unsigned char*& position, const unsigned char* end, quint64& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (position == end)
            return false;
        const unsigned char byte = *position++;
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return true;
}

// More changed rows than this are read with one pass over every row's count.
constexpr size_t textRowSizesKeyedReadLimit = 5000;

// Appends the (id, sz) rows of the statement, in its order: one count per column (the unindexed columns
// count 0) summed. False when a step fails.
bool readSearchRowSizes(sqlite3_stmt* statement, std::vector<qint64>& rowids, std::vector<int>& counts)
{
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* position = static_cast<const unsigned char*>(sqlite3_column_blob(statement, 1));
        const auto* end = position + std::max(sqlite3_column_bytes(statement, 1), 0);
        quint64 total = 0;
        bool readable = position != nullptr;
        while (readable && position != end) {
            quint64 count = 0;
            readable = readSearchVarint(position, end, count) && count <= quint64(INT_MAX) - total;
            total += readable ? count : 0;
        }
        if (readable) {
            rowids.push_back(sqlite3_column_int64(statement, 0));
            counts.push_back(int(total));
        }
    }
    return result == SQLITE_DONE;
}

// What one statement's ranking computes once: the mean row length and each phrase's inverse document
// frequency over the whole table, and room for a row's phrase frequencies.
struct SearchRankStatistics {
    double averageLength = 0;
    std::vector<double> inverseFrequencies;
    std::vector<double> frequencies;
};

int countSearchPhraseHit(const Fts5ExtensionApi*, Fts5Context*, void* userData)
{
    ++*static_cast<sqlite3_int64*>(userData);
    return SQLITE_OK;
}

int searchRankStatistics(const Fts5ExtensionApi* api, Fts5Context* fts, SearchRankStatistics& statistics)
{
    sqlite3_int64 rowCount = 0;
    sqlite3_int64 tokenCount = 0;
    int rc = api->xRowCount(fts, &rowCount);
    if (rc == SQLITE_OK)
        rc = api->xColumnTotalSize(fts, -1, &tokenCount);
    if (rc != SQLITE_OK)
        return rc;
    statistics.averageLength = double(tokenCount) / double(rowCount);
    const int phraseCount = api->xPhraseCount(fts);
    statistics.inverseFrequencies.assign(size_t(std::max(phraseCount, 0)), 0.0);
    statistics.frequencies.assign(size_t(std::max(phraseCount, 0)), 0.0);
    for (int phrase = 0; phrase < phraseCount; ++phrase) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, phrase, &hits, countSearchPhraseHit);
        if (rc != SQLITE_OK)
            return rc;
        // The same terms, in the same order, as FTS5's own bm25: a ranking that mixes rows scored here
        // and rows scored there must not tell them apart.
        double inverseFrequency = std::log((rowCount - hits + 0.5) / (hits + 0.5));
        if (inverseFrequency <= 0.0)
            inverseFrequency = 1e-6;
        statistics.inverseFrequencies[size_t(phrase)] = inverseFrequency;
    }
    return SQLITE_OK;
}

void searchRank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
{
    constexpr double k1 = 1.2;
    constexpr double b = 0.75;
    auto* statistics = static_cast<SearchRankStatistics*>(api->xGetAuxdata(fts, 0));
    if (!statistics) {
        auto computed = std::make_unique<SearchRankStatistics>();
        if (const int rc = searchRankStatistics(api, fts, *computed); rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
        statistics = computed.get();
        // On failure FTS5 has already freed the statistics.
        if (const int rc = api->xSetAuxdata(
                fts, computed.release(), [](void* data) { delete static_cast<SearchRankStatistics*>(data); });
            rc != SQLITE_OK) {
            sqlite3_result_error_code(context, rc);
            return;
        }
    }
    std::fill(statistics->frequencies.begin(), statistics->frequencies.end(), 0.0);
    int instanceCount = 0;
    int rc = api->xInstCount(fts, &instanceCount);
    for (int i = 0; rc == SQLITE_OK && i < instanceCount; ++i) {
        int phrase = 0;
        int column = 0;
        int offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && size_t(phrase) < statistics->frequencies.size())
            statistics->frequencies[size_t(phrase)] += 1.0;
    }
    int length = 0;
    if (rc == SQLITE_OK) {
        const auto* sizes = static_cast<const SearchTextRowSizes*>(api->xUserData(fts));
        const std::optional<int> known = sizes ? sizes->tokenCount(api->xRowid(fts)) : std::nullopt;
        if (known)
            length = *known;
        else
            rc = api->xColumnSize(fts, -1, &length);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
    }
    const double rowLength = double(length);
    double score = 0.0;
    for (size_t i = 0; i < statistics->frequencies.size(); ++i) {
        const double f = statistics->frequencies[i];
        score += statistics->inverseFrequencies[i]
            * ((f * (k1 + 1.0)) / (f + k1 * (1 - b + b * rowLength / statistics->averageLength)));
    }
    sqlite3_result_double(context, -1.0 * score);
}

} // namespace

void SearchTextRowSizes::refresh(sqlite3* db, const Version& version)
{
    if (m_version == version)
        return;
    const std::optional<qint64> latest = SearchChunkChanges::latest(db);
    const bool incremental = m_version && m_changeId && latest && m_version->schemaVersion == version.schemaVersion;
    std::optional<std::vector<qint64>> changed
        = incremental ? SearchChunkChanges::keysSince(db, *m_changeId, *latest) : std::nullopt;
    // A long list of changes is read faster in one pass.
    if (changed && changed->size() > textRowSizesKeyedReadLimit)
        changed.reset();
    m_version.reset();
    m_changeId.reset();
    m_hint = 0;
    if (changed ? !readAgain(db, *changed) : !readAll(db)) {
        // Counts read only in part are dropped; the next search reads them again.
        m_rowids.clear();
        m_counts.clear();
        return;
    }
    m_version = version;
    m_changeId = latest;
}

void SearchTextRowSizes::forget()
{
    m_version.reset();
    m_changeId.reset();
    m_rowids.clear();
    m_counts.clear();
    m_hint = 0;
}

bool SearchTextRowSizes::readAll(sqlite3* db)
{
    m_rowids.clear();
    m_counts.clear();
    SearchStatement sizes(db);
    // Without the size table (an index written without one) every row is looked up by FTS5.
    if (!sizes.prepare("SELECT id, sz FROM search_fts_docsize ORDER BY id;"))
        return true;
    return readSearchRowSizes(sizes.handle(), m_rowids, m_counts);
}

bool SearchTextRowSizes::readAgain(sqlite3* db, const std::vector<qint64>& rowids)
{
    if (rowids.empty())
        return true;
    // The changed rows go; those that still exist come back with their counts.
    std::vector<qint64> keptRowids;
    std::vector<int> keptCounts;
    keptRowids.reserve(m_rowids.size());
    keptCounts.reserve(m_rowids.size());
    std::set_difference(m_rowids.begin(), m_rowids.end(), rowids.begin(), rowids.end(), std::back_inserter(keptRowids));
    for (size_t held = 0, kept = 0; held < m_rowids.size() && kept < keptRowids.size(); ++held) {
        if (m_rowids[held] == keptRowids[kept]) {
            keptCounts.push_back(m_counts[held]);
            ++kept;
        }
    }
    std::vector<qint64> readRowids;
    std::vector<int> readCounts;
    constexpr size_t batch = 500;
    for (size_t start = 0; start < rowids.size(); start += batch) {
        const size_t count = std::min(batch, rowids.size() - start);
        SearchStatement sizes(db);
        if (!sizes.prepare("SELECT id, sz FROM search_fts_docsize WHERE id IN ("
                + SearchDatabase::placeholderList(int(count)).toUtf8() + ") ORDER BY id;"))
            return false;
        QList<SearchDatabaseValue> values;
        for (size_t i = 0; i < count; ++i)
            values.append(SearchDatabaseValue::integer(rowids[start + i]));
        sizes.bind(values);
        if (!readSearchRowSizes(sizes.handle(), readRowids, readCounts))
            return false;
    }
    m_rowids.clear();
    m_counts.clear();
    m_rowids.reserve(keptRowids.size() + readRowids.size());
    m_counts.reserve(m_rowids.capacity());
    // Both lists are in id order: merged, they stay so.
    size_t kept = 0;
    size_t read = 0;
    while (kept < keptRowids.size() || read < readRowids.size()) {
        const bool takeKept
            = read == readRowids.size() || (kept < keptRowids.size() && keptRowids[kept] < readRowids[read]);
        m_rowids.push_back(takeKept ? keptRowids[kept] : readRowids[read]);
        m_counts.push_back(takeKept ? keptCounts[kept++] : readCounts[read++]);
    }
    return true;
}

std::optional<int> SearchTextRowSizes::tokenCount(qint64 rowid) const
{
    const size_t count = m_rowids.size();
    size_t low = 0;
    size_t high = count;
    if (m_hint < count && m_rowids[m_hint] <= rowid) {
        // Gallop forward from the last position found.
        low = m_hint;
        size_t step = 1;
        while (low + step < count && m_rowids[low + step] <= rowid) {
            low += step;
            step *= 2;
        }
        high = std::min(count, low + step + 1);
    }
    const auto found = std::lower_bound(m_rowids.begin() + qsizetype(low), m_rowids.begin() + qsizetype(high), rowid);
    m_hint = size_t(found - m_rowids.begin());
    if (found == m_rowids.begin() + qsizetype(high) || *found != rowid)
        return std::nullopt;
    return m_counts[m_hint];
}

bool registerSearchRankFunction(sqlite3* db, SearchTextRowSizes* sizes)
{
    fts5_api* api = nullptr;
    {
        SearchStatement statement(db);
        if (!statement.prepare("SELECT fts5(?1);"))
            return false;
        sqlite3_bind_pointer(statement.handle(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement.handle());
    }
    if (!api || api->iVersion < 2)
        return false;
    return api->xCreateFunction(api, searchRankFunctionName, sizes, searchRank, nullptr) == SQLITE_OK;
}

} // namespace orvix
