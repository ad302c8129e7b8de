/*
 * Keeps a table's sign-bit embeddings in memory and finds the rows closest to a query by counting
 * differing bits. refresh loads the table when its name or the index version changes, and nearest
 * then scans the copy without touching the database. The columns are parallel vectors in which one
 * row number selects the chunk key, entity type, scope and a run of m_words words, so they must
 * grow together. Entity types and scopes are stored as small integers, which makes filtering a row
 * an integer comparison.
 */
#include "SearchSignBits.h"

#include "SearchDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvix {

namespace {

// The bytes as 64-bit words, the last one padded with zero bits.
void appendSignWords(std::vector<quint64>& words, const void* bytes, size_t size, size_t wordCount)
{
    const size_t start = words.size();
    words.resize(start + wordCount, 0);
    std::memcpy(words.data() + start, bytes, std::min(size, wordCount * sizeof(quint64)));
}

int internedSignKey(QHash<QString, int>& ids, const QString& key)
{
    const auto found = ids.constFind(key);
    if (found != ids.cend())
        return *found;
    // Ids count up from 0 in order of first appearance, so they are not negative and nearest can
    // use -1 for "any scope".
    const int id = int(ids.size());
    ids.insert(key, id);
    return id;
}

QString signBitsText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

} // namespace

void SearchSignBits::refresh(sqlite3* db, const QString& binaryTableName, const SearchIndexVersion& version)
{
    if (m_version == version && m_tableName == binaryTableName)
        return;
    // The version is dropped before loading, so a load that throws is not taken for current and
    // the next call tries again.
    m_version.reset();
    m_tableName.clear();
    m_words = 0;
    m_bits.clear();
    m_chunkKeys.clear();
    m_entityTypes.clear();
    m_scopeKeys.clear();
    m_entityTypeIds.clear();
    m_scopeKeyIds.clear();
    // A table name cannot be a bound parameter in SQL, so it goes into the text as a quoted
    // identifier.
    const QByteArray sql = QStringLiteral("SELECT chunk_key, entity_type, scope_key, embedding FROM %1;")
                               .arg(SearchDatabase::quotedIdentifier(binaryTableName))
                               .toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        throw SearchDatabaseError::sqliteFailure(QString::fromUtf8(sqlite3_errmsg(db)));
    }
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        const int size = sqlite3_column_bytes(statement, 3);
        const void* bytes = sqlite3_column_blob(statement, 3);
        if (!bytes || size <= 0)
            continue;
        // The first row with data sets the width for the whole table, rounded up to full words: 12
        // bytes take 2. Later rows are cut or padded to it, which keeps row × m_words a valid
        // offset.
        if (m_words == 0)
            m_words = (size_t(size) + sizeof(quint64) - 1) / sizeof(quint64);
        appendSignWords(m_bits, bytes, size_t(size), m_words);
        m_chunkKeys.push_back(sqlite3_column_int64(statement, 0));
        m_entityTypes.push_back(internedSignKey(m_entityTypeIds, signBitsText(statement, 1)));
        m_scopeKeys.push_back(internedSignKey(m_scopeKeyIds, signBitsText(statement, 2)));
    }
    // Copied before finalizing, because SQLite may overwrite the message on a later call.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) {
        m_bits.clear();
        m_chunkKeys.clear();
        throw SearchDatabaseError::sqliteFailure(message);
    }
    m_version = version;
    m_tableName = binaryTableName;
}

QList<qint64> SearchSignBits::nearest(
    const QByteArray& queryBits, const QString& entityType, const std::optional<QString>& scopeKey, int count) const
{
    const auto entityTypeId = m_entityTypeIds.constFind(entityType);
    if (count < 1 || entityTypeId == m_entityTypeIds.cend())
        return {};
    int scopeKeyId = -1;
    if (scopeKey) {
        const auto found = m_scopeKeyIds.constFind(*scopeKey);
        // A scope that no loaded row has cannot match, so the scan is skipped; leaving out the
        // scope accepts them all.
        if (found == m_scopeKeyIds.cend())
            return {};
        scopeKeyId = *found;
    }
    std::vector<quint64> query;
    // Brought to the row width, so the loop below can read m_words words whatever the query's
    // length.
    appendSignWords(query, queryBits.constData(), size_t(queryBits.size()), m_words);
    // Distance in the high half, position in the low: one integer sort orders by distance, then by row.
    std::vector<quint64> scored;
    scored.reserve(m_chunkKeys.size());
    for (size_t row = 0; row < m_chunkKeys.size(); ++row) {
        if (m_entityTypes[row] != *entityTypeId || (scopeKeyId >= 0 && m_scopeKeys[row] != scopeKeyId))
            continue;
        const quint64* bits = m_bits.data() + row * m_words;
        quint64 distance = 0;
        // XOR leaves a 1 where the signs differ: 1100 and 1010 give 0110, a distance of 2.
        for (size_t word = 0; word < m_words; ++word)
            distance += quint64(std::popcount(bits[word] ^ query[word]));
        // Distance 3 at row 5 becomes 0x300000005, which sorts after every row at distance 2. Row
        // numbers must fit in 32 bits.
        scored.push_back((distance << 32) | quint64(row));
    }
    const size_t kept = std::min(scored.size(), size_t(count));
    // Only the first kept entries need to be in order, which costs less than sorting every match.
    std::partial_sort(scored.begin(), scored.begin() + qsizetype(kept), scored.end());
    QList<qint64> keys;
    keys.reserve(qsizetype(kept));
    for (size_t i = 0; i < kept; ++i)
        keys.append(m_chunkKeys[size_t(scored[i] & 0xffffffffu)]);
    return keys;
}

} // namespace orvix
