#pragma once

#include "searchindex/SearchIndexVersion.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct sqlite3;

namespace orvix {

// The sign bits of every stored vector of one model, held in memory, for the nearest-neighbour
// preselection. A scan of them with the processor's bit count takes a fraction of a millisecond for 100,000
// vectors, where the same scan inside the vector table takes many.
class SearchSignBits {
public:
    // Brings the bits up to date with the file at `version`: the vectors of the chunk keys logged as changed
    // since the last refresh are dropped and those still stored read again. The first refresh, one after a
    // schema change (a model's tables dropped for a new dimension) or one the log no longer reaches back for
    // lists the model's vectors by chunk key (a few milliseconds for 100,000) and reads only those not held
    // yet: a chunk key is never reused, and a vector that changes is logged. The caller runs this and the
    // queries that use its answer in one read transaction. Throws SearchDatabaseError.
    void refresh(sqlite3* db, const QString& modelId, const SearchIndexVersion& version);
    // Drops what is held: the next refresh lists every vector. For bits read inside a write transaction,
    // which may yet roll back.
    void forget();
    // The chunk keys of at most `count` vectors of the entity type nearest to `queryBits` by Hamming
    // distance, nearest first (equal distances by chunk key).
    QList<qint64> nearest(const QByteArray& queryBits, const QString& entityType, int count) const;

private:
    void readMissing(sqlite3* db, const QString& modelId, const std::vector<qint64>& keys);
    // Drops the held vectors of these keys (ascending).
    void drop(const std::vector<qint64>& keys);

    std::optional<SearchIndexVersion> m_version;
    // The latest logged change the bits include.
    std::optional<qint64> m_changeId;
    QString m_modelId;
    size_t m_words = 0;
    // By ascending chunk key.
    std::vector<qint64> m_chunkKeys;
    std::vector<int> m_entityTypes;
    std::vector<quint64> m_bits;
    QHash<QString, int> m_entityTypeIds;
};

} // namespace orvix
