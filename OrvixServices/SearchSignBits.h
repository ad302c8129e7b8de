#pragma once

#include "SearchIndexVersion.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;

namespace orvix {

// The sign bits of every vector of one model, held in memory, for the nearest-neighbour preselection. A
// scan of them with the processor's bit count takes a fraction of a millisecond for 100,000 vectors, where
// the same scan inside the vector table takes many.
class SearchSignBits {
public:
    // Reads the bits again from the sign-bit table unless they were read from it at `version`. The caller
    // runs this and the queries that use its answer in one read transaction. Throws SearchDatabaseError.
    void refresh(sqlite3* db, const QString& binaryTableName, const SearchIndexVersion& version);
    // The chunk keys of at most `count` vectors of the partition nearest to `queryBits` by Hamming distance,
    // nearest first (equal distances in the table's order). `scopeKey` absent: every scope of the entity type.
    QList<qint64> nearest(const QByteArray& queryBits, const QString& entityType,
        const std::optional<QString>& scopeKey, int count) const;

private:
    std::optional<SearchIndexVersion> m_version;
    QString m_tableName;
    size_t m_words = 0;
    std::vector<quint64> m_bits;
    std::vector<qint64> m_chunkKeys;
    std::vector<int> m_entityTypes;
    std::vector<int> m_scopeKeys;
    QHash<QString, int> m_entityTypeIds;
    QHash<QString, int> m_scopeKeyIds;
};

} // namespace orvix
