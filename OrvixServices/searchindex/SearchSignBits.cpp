/*
 * Keeps one model's quantized vectors in parallel arrays sorted by chunk key and ranks them
 * against a query by counting differing bits. A refresh returns at once when version and model are
 * unchanged, replays a short list of logged changes, or lists the stored keys and reads those not
 * held. Both reading paths end in the same loader, which merges the new rows into the arrays in
 * key order. The search then runs on memory alone, so it answers from the state of the last
 * refresh.
 */
#include "searchindex/SearchSignBits.h"

#include "searchindex/SearchChunkChanges.h"
#include "searchindex/SearchDatabase.h"
#include "searchindex/SearchStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvix {

namespace {

// More missing vectors than this are read with one pass over the model's vectors rather than by key.
constexpr size_t signBitsKeyedReadLimit = 2000;
// With the model id, a full batch binds 501 values.
constexpr size_t signBitsKeyBatch = 500;

} // namespace

void SearchSignBits::refresh(sqlite3* db, const QString& modelId, const SearchIndexVersion& version)
{
    if (m_version == version && m_modelId == modelId)
        return;
    const std::optional<qint64> latest = SearchChunkChanges::latest(db);
    // The log is used only if the arrays were completed at a known change, under the same schema
    // and for the same model.
    if (m_version && m_changeId && latest && m_version->schemaVersion == version.schemaVersion
        && m_modelId == modelId) {
        std::optional<std::vector<qint64>> changed = SearchChunkChanges::keysSince(db, *m_changeId, *latest);
        if (changed && changed->size() <= signBitsKeyedReadLimit) {
            // Cleared before the arrays are touched: if a read below throws, the half-updated
            // arrays carry no version, and the next refresh empties them and starts again.
            m_version.reset();
            m_changeId.reset();
            // Dropping comes first, so the keys read next are no longer held and the merge cannot
            // store one twice. A key whose vector is gone is dropped and simply yields no row.
            drop(*changed);
            readMissing(db, modelId, *changed);
            m_version = version;
            m_changeId = latest;
            return;
        }
    }
    if (!m_version || m_version->schemaVersion != version.schemaVersion || m_modelId != modelId) {
        // Zero lets the first row read set the width again, as another model or schema may have a
        // different vector size.
        m_words = 0;
        m_chunkKeys.clear();
        m_entityTypes.clear();
        m_bits.clear();
        m_entityTypeIds.clear();
    }
    m_version.reset();
    m_modelId = modelId;

    // The primary key's index holds chunk key and model: listing from it reads no vector.
    std::vector<qint64> listed;
    {
        const auto listSQL = [](bool byKeyIndex) {
            return QByteArray("SELECT chunk_key FROM search_vectors")
                + (byKeyIndex ? " INDEXED BY sqlite_autoindex_search_vectors_1" : "")
                + " WHERE model_id = ? ORDER BY chunk_key;";
        };
        // Optional, so that the statement can be built inside the try block and still outlive it.
        std::optional<SearchStatement> listing;
        try {
            listing.emplace(db, listSQL(true));
        } catch (const SearchDatabaseError&) {
            // SQLite refuses to prepare a statement whose INDEXED BY index is absent or unusable;
            // the plain query gives the same keys in the same order.
            listing.emplace(db, listSQL(false));
        }
        listing->bind({SearchDatabaseValue::text(modelId)});
        while (listing->step())
            listed.push_back(sqlite3_column_int64(listing->handle(), 0));
    }

    // What is held and still listed stays; what is listed and not held is read.
    std::vector<qint64> keptKeys;
    std::vector<int> keptTypes;
    std::vector<quint64> keptBits;
    std::vector<qint64> missing;
    keptKeys.reserve(listed.size());
    keptTypes.reserve(listed.size());
    keptBits.reserve(listed.size() * m_words);
    size_t held = 0;
    // Both lists ascend, so one pass is enough. With 3, 5, 9 held and 3, 9, 12 listed, 3 and 9 are
    // kept, 5 falls away and 12 is missing.
    for (const qint64 key : listed) {
        while (held < m_chunkKeys.size() && m_chunkKeys[held] < key)
            ++held;
        if (held < m_chunkKeys.size() && m_chunkKeys[held] == key) {
            keptKeys.push_back(key);
            keptTypes.push_back(m_entityTypes[held]);
            keptBits.insert(keptBits.end(), m_bits.begin() + qsizetype(held * m_words),
                m_bits.begin() + qsizetype((held + 1) * m_words));
        } else {
            missing.push_back(key);
        }
    }
    m_chunkKeys = std::move(keptKeys);
    m_entityTypes = std::move(keptTypes);
    m_bits = std::move(keptBits);
    readMissing(db, modelId, missing);
    m_version = version;
    m_changeId = latest;
}

void SearchSignBits::forget()
{
    m_version.reset();
    m_changeId.reset();
    m_words = 0;
    m_chunkKeys.clear();
    m_entityTypes.clear();
    m_bits.clear();
    m_entityTypeIds.clear();
}

void SearchSignBits::drop(const std::vector<qint64>& keys)
{
    // Compacts in place: kept is the slot to write and never passes held. Dropping 5 from 3, 5, 9
    // moves 9 from slot 2 to slot 1, along with its type and words.
    size_t kept = 0;
    size_t dropped = 0;
    for (size_t held = 0; held < m_chunkKeys.size(); ++held) {
        while (dropped < keys.size() && keys[dropped] < m_chunkKeys[held])
            ++dropped;
        if (dropped < keys.size() && keys[dropped] == m_chunkKeys[held])
            continue;
        if (kept != held) {
            m_chunkKeys[kept] = m_chunkKeys[held];
            m_entityTypes[kept] = m_entityTypes[held];
            std::copy_n(
                m_bits.begin() + qsizetype(held * m_words), m_words, m_bits.begin() + qsizetype(kept * m_words));
        }
        ++kept;
    }
    m_chunkKeys.resize(kept);
    m_entityTypes.resize(kept);
    m_bits.resize(kept * m_words);
}

void SearchSignBits::readMissing(sqlite3* db, const QString& modelId, const std::vector<qint64>& keys)
{
    if (keys.empty())
        return;
    std::vector<qint64> readKeys;
    std::vector<int> readTypes;
    std::vector<quint64> readBits;
    const QByteArray select = "SELECT v.chunk_key, c.entity_type, vec_quantize_binary(v.vector_blob)\nFROM "
                              "search_vectors v\nJOIN search_chunks c\n  ON c.chunk_key = v.chunk_key\nWHERE "
                              "v.model_id = ?";
    // With onlyMissing the statement returns all the model's vectors, and the binary search needs
    // keys in ascending order to pick the wanted ones.
    const auto readRows = [&](SearchStatement& statement, bool onlyMissing) {
        while (statement.step()) {
            sqlite3_stmt* row = statement.handle();
            const qint64 key = sqlite3_column_int64(row, 0);
            if (onlyMissing && !std::binary_search(keys.begin(), keys.end(), key))
                continue;
            const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
            const void* bytes = sqlite3_column_blob(row, 2);
            const int size = sqlite3_column_bytes(row, 2);
            if (!type || !bytes || size <= 0)
                continue;
            // The first usable row fixes the width for all, rounded up to whole words: 100 bytes
            // take 13.
            if (m_words == 0)
                m_words = (size_t(size) + sizeof(quint64) - 1) / sizeof(quint64);
            // Row i starts at i * m_words, so a row of another width would shift all that follow
            // it.
            if ((size_t(size) + sizeof(quint64) - 1) / sizeof(quint64) != m_words)
                continue;
            const QString typeText = QString::fromUtf8(type, sqlite3_column_bytes(row, 1));
            auto typeId = m_entityTypeIds.constFind(typeText);
            // Ids count up from 0 in the order types are first met, so the scan compares integers
            // instead of strings.
            if (typeId == m_entityTypeIds.cend())
                typeId = m_entityTypeIds.insert(typeText, int(m_entityTypeIds.size()));
            readKeys.push_back(key);
            readTypes.push_back(*typeId);
            // The new words start at zero, so bytes past the blob's end in the last word match the
            // query's zero padding and add no distance.
            readBits.resize(readBits.size() + m_words, 0);
            std::memcpy(readBits.data() + readBits.size() - m_words, bytes, size_t(size));
        }
    };
    if (keys.size() > signBitsKeyedReadLimit) {
        SearchStatement statement(db, select + " ORDER BY v.chunk_key;");
        statement.bind({SearchDatabaseValue::text(modelId)});
        readRows(statement, true);
    } else {
        // 1200 keys are read as 500, 500 and 200. Ascending batches, each sorted by the query,
        // leave readKeys ascending as a whole.
        for (size_t start = 0; start < keys.size(); start += signBitsKeyBatch) {
            const size_t count = std::min(signBitsKeyBatch, keys.size() - start);
            SearchStatement statement(db,
                select + "\n  AND v.chunk_key IN (" + SearchDatabase::placeholderList(int(count)).toUtf8()
                    + ")\nORDER BY v.chunk_key;");
            QList<SearchDatabaseValue> values{SearchDatabaseValue::text(modelId)};
            for (size_t i = 0; i < count; ++i)
                values.append(SearchDatabaseValue::integer(keys[start + i]));
            statement.bind(values);
            readRows(statement, false);
        }
    }

    // New chunks have the highest keys: their vectors usually just follow the held ones.
    if (m_chunkKeys.empty() || readKeys.empty() || readKeys.front() > m_chunkKeys.back()) {
        m_chunkKeys.insert(m_chunkKeys.end(), readKeys.begin(), readKeys.end());
        m_entityTypes.insert(m_entityTypes.end(), readTypes.begin(), readTypes.end());
        m_bits.insert(m_bits.end(), readBits.begin(), readBits.end());
        return;
    }
    // Both lists are in key order: merged, they stay so.
    std::vector<qint64> keys2;
    std::vector<int> types2;
    std::vector<quint64> bits2;
    keys2.reserve(m_chunkKeys.size() + readKeys.size());
    types2.reserve(keys2.capacity());
    bits2.reserve(keys2.capacity() * m_words);
    size_t held = 0;
    size_t read = 0;
    while (held < m_chunkKeys.size() || read < readKeys.size()) {
        // Takes the smaller front key, or whatever list is left: 3, 9 held and 5 read give 3, 5,
        // 9.
        const bool takeHeld
            = read == readKeys.size() || (held < m_chunkKeys.size() && m_chunkKeys[held] < readKeys[read]);
        const std::vector<qint64>& fromKeys = takeHeld ? m_chunkKeys : readKeys;
        const std::vector<int>& fromTypes = takeHeld ? m_entityTypes : readTypes;
        const std::vector<quint64>& fromBits = takeHeld ? m_bits : readBits;
        // A reference, so the increment below advances the list the row came from.
        size_t& at = takeHeld ? held : read;
        keys2.push_back(fromKeys[at]);
        types2.push_back(fromTypes[at]);
        bits2.insert(
            bits2.end(), fromBits.begin() + qsizetype(at * m_words), fromBits.begin() + qsizetype((at + 1) * m_words));
        ++at;
    }
    m_chunkKeys = std::move(keys2);
    m_entityTypes = std::move(types2);
    m_bits = std::move(bits2);
}

QList<qint64> SearchSignBits::nearest(const QByteArray& queryBits, const QString& entityType, int count) const
{
    const auto entityTypeId = m_entityTypeIds.constFind(entityType);
    // A type without an id has no row read since the ids were last cleared, so there is nothing to
    // scan.
    if (count < 1 || m_words == 0 || entityTypeId == m_entityTypeIds.cend())
        return {};
    std::vector<quint64> query(m_words, 0);
    // A shorter query is padded with zeros and a longer one cut to the held width.
    std::memcpy(query.data(), queryBits.constData(), std::min(size_t(queryBits.size()), m_words * sizeof(quint64)));
    // Distance in the high half, position in the low: one integer sort orders by distance, then by key.
    std::vector<quint64> scored;
    scored.reserve(m_chunkKeys.size());
    for (size_t row = 0; row < m_chunkKeys.size(); ++row) {
        if (m_entityTypes[row] != *entityTypeId)
            continue;
        const quint64* bits = m_bits.data() + row * m_words;
        quint64 distance = 0;
        // XOR leaves a 1 where the signs differ: 1011 and 0110 give 1101, distance 3.
        for (size_t word = 0; word < m_words; ++word)
            distance += quint64(std::popcount(bits[word] ^ query[word]));
        // Distance 3 at row 7 sorts before distance 4 at row 0. Rows are in key order, so equal
        // distances fall back to the lower key; the row must fit in 32 bits.
        scored.push_back((distance << 32) | quint64(row));
    }
    const size_t kept = std::min(scored.size(), size_t(count));
    // Only the first kept entries need to be in order; the rest stay unsorted.
    std::partial_sort(scored.begin(), scored.begin() + qsizetype(kept), scored.end());
    QList<qint64> keys;
    keys.reserve(qsizetype(kept));
    for (size_t i = 0; i < kept; ++i)
        keys.append(m_chunkKeys[size_t(scored[i] & 0xffffffffu)]);
    return keys;
}

} // namespace orvix
