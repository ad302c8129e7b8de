/*
 * Answers the read side of the index: content hashes, stored vectors, chunks that still need a
 * vector, and the full-text and semantic searches. The fetch and search entry points take m_lock,
 * make sure of the schema, and then build SQL whose bindings are appended in the order of its
 * placeholders. Columns come back as optional values, and a row that lacks a required one is
 * skipped. Text search tries ranking by row id first and falls back to a single statement, while
 * semantic search picks one of four routes by entity filter, sign-bit table and scope.
 */
#include "searchindex/SearchDatabase.h"

#include "searchindex/SearchIndexVersion.h"

#include <QTimeZone>

#include <QSet>

#include <algorithm>
#include <limits>
#include <numeric>

namespace orvix {

namespace {

using QueryValue = SearchDatabaseValue;

QDateTime searchTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
}

// SQLite takes a negative LIMIT as no limit and zero as no rows, so both are raised to 1: limits
// of -5 and 0 give 1, and 20 stays 20.
int clampedSearchLimit(int limit)
{
    return limit < 1 ? 1 : limit;
}

// Columns 0-9 of a full-text or semantic row: chunk id, entity type, entity id, title, scope id, scope name,
// created at, source variant, excerpt, content. Rows of another shape are left out.
template <class Match>
std::optional<Match> decodeSearchMatch(const SearchDatabaseRow& row)
{
    // Column 10 is left to the callers, as its meaning depends on the statement: a rank, a
    // distance or a row id.
    if (row.values.size() < 10)
        return std::nullopt;
    const auto chunkId = row.text(0);
    const auto entityType = row.text(1);
    const auto entityId = row.text(2);
    const auto title = row.text(3);
    const auto scopeName = row.text(5);
    const auto sourceVariant = row.text(7);
    const auto excerpt = row.text(8);
    const auto content = row.text(9);
    if (!chunkId || !entityType || !entityId || !title || !scopeName || !sourceVariant || !excerpt || !content)
        return std::nullopt;
    Match match;
    match.chunkId = *chunkId;
    match.entityType = *entityType;
    match.entityId = *entityId;
    match.title = *title;
    // The scope id is the one text column that may be null: an entity without a scope still
    // matches, and the absence is passed on.
    match.scopeId = row.text(4);
    match.scopeName = *scopeName;
    // A missing date reads as the epoch, which puts the match behind newer ones instead of
    // dropping it.
    match.createdAt = searchTime(row.real(6).value_or(0));
    match.sourceVariant = *sourceVariant;
    match.excerpt = *excerpt;
    match.content = *content;
    return match;
}

// A piece of WHERE text together with the values for its placeholders, in the same order. Both are
// empty when there is no filter.
struct EntityClause {
    QString sql;
    QList<QueryValue> bindings;
};

// An absent list and an empty one both mean no filter, and give an empty clause that can be
// concatenated as it is. Three ids give an IN list with three placeholders and three bindings,
// which the caller has to append at the position the clause has in its statement.
EntityClause entityIdClause(const QString& column, const std::optional<QList<QString>>& entityIds)
{
    EntityClause clause;
    if (!entityIds || entityIds->isEmpty())
        return clause;
    clause.sql = QStringLiteral(" AND ") + column + QStringLiteral(" IN (")
        + SearchDatabase::placeholderList(int(entityIds->size())) + u')';
    for (const QString& id : *entityIds)
        clause.bindings.append(QueryValue::text(id));
    return clause;
}

// Ends after a comma: the caller appends the distance expression, which becomes column 10, and
// must join search_chunks as c and search_entities as e.
const QString semanticSelectList = QStringLiteral(
    "SELECT\n  c.chunk_id,\n  c.entity_type,\n  c.entity_id,\n  e.title,\n  e.scope_id,\n  e.scope_name,\n  "
    "e.created_at,\n  c.source_variant,\n  c.excerpt,\n  c.content,\n  ");

QList<SearchSemanticMatch> semanticMatches(const QList<SearchDatabaseRow>& rows)
{
    QList<SearchSemanticMatch> matches;
    for (const SearchDatabaseRow& row : rows) {
        if (auto match = decodeSearchMatch<SearchSemanticMatch>(row)) {
            // A row without a distance counts as farthest, not as nearest. The list itself keeps
            // the order the statement gave.
            match->distance = row.real(10).value_or(std::numeric_limits<double>::max());
            matches.append(std::move(*match));
        }
    }
    return matches;
}

// The rows whose first two columns are text, as a map from the first to the second.
QHash<QString, QString> textPairs(const QList<SearchDatabaseRow>& rows)
{
    // A key that comes twice keeps the value of its later row.
    QHash<QString, QString> pairs;
    for (const SearchDatabaseRow& row : rows) {
        const auto key = row.text(0);
        const auto value = row.text(1);
        if (key && value)
            pairs.insert(*key, *value);
    }
    return pairs;
}

} // namespace

// An entity without a row of this type is absent from the map, so a caller comparing hashes can
// tell a new entity from a changed one.
QHash<QString, QString> SearchDatabase::fetchContentHashes(const QString& entityType)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    return textPairs(
        query(QStringLiteral("SELECT entity_id, content_hash\nFROM search_entities\nWHERE entity_type = ?;"),
            {QueryValue::text(entityType)}));
}

QHash<QString, QString> SearchDatabase::fetchContentHashes(const QString& entityType, const QList<QString>& entityIds)
{
    // Reading every entity's hash to change one takes longer than the change itself in a large index: the
    // entities are looked up by key, a bounded number of ids per statement.
    constexpr qsizetype idsPerStatement = 500;
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    QHash<QString, QString> hashes;
    // 1200 ids make three statements of 500, 500 and 200; an empty list makes none and gives an
    // empty map. The lock is held over all of them, so no writer that takes it gets in between two
    // batches.
    for (qsizetype start = 0; start < entityIds.size(); start += idsPerStatement) {
        const QList<QString> ids = entityIds.mid(start, idsPerStatement);
        QList<QueryValue> bindings{QueryValue::text(entityType)};
        for (const QString& id : ids)
            bindings.append(QueryValue::text(id));
        // Merges the batch into the result. An id repeated in another batch only overwrites its
        // own entry.
        hashes.insert(textPairs(query(QStringLiteral("SELECT entity_id, content_hash\nFROM search_entities\nWHERE "
                                                     "entity_type = ? AND entity_id IN (")
                + placeholderList(int(ids.size())) + QStringLiteral(");"),
            bindings)));
    }
    return hashes;
}

QHash<QString, QString> SearchDatabase::fetchChunkContentHashes(const QString& entityType, const QString& entityId)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    return textPairs(query(
        QStringLiteral("SELECT chunk_id, content_hash\nFROM search_chunks\nWHERE entity_type = ? AND entity_id = ?;"),
        {QueryValue::text(entityType), QueryValue::text(entityId)}));
}

QHash<QString, QString> SearchDatabase::fetchChunkContentHashes(const QList<QString>& chunkIds)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    // Without ids there is nothing to ask for, and the IN list would be empty.
    if (chunkIds.isEmpty())
        return {};
    QList<QueryValue> bindings;
    for (const QString& id : chunkIds)
        bindings.append(QueryValue::text(id));
    return textPairs(query(QStringLiteral("SELECT chunk_id, content_hash\nFROM search_chunks\nWHERE chunk_id IN (")
            + placeholderList(int(chunkIds.size())) + QStringLiteral(");"),
        bindings));
}

// Gives the vectors one model has for these chunks, ordered by chunk id and not by the order asked
// for. Chunks without a vector of that model are absent, so the result may be shorter than the
// list and has to be matched up by chunk id.
QList<SearchVectorRecord> SearchDatabase::fetchVectors(const QList<QString>& chunkIds, const QString& modelId)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    QList<SearchVectorRecord> records;
    if (chunkIds.isEmpty())
        return records;
    // The model id comes first because its placeholder stands before the id list.
    QList<QueryValue> bindings{QueryValue::text(modelId)};
    for (const QString& id : chunkIds)
        bindings.append(QueryValue::text(id));
    const QString sql
        = QStringLiteral("SELECT chunk_id, model_id, dimension, vector_blob, vector_norm, indexed_at\nFROM "
                         "search_vectors\nWHERE model_id = ?\n  AND chunk_id IN (")
        + placeholderList(int(chunkIds.size())) + QStringLiteral(")\nORDER BY chunk_id ASC;");
    for (const SearchDatabaseRow& row : query(sql, bindings)) {
        const auto chunkId = row.text(0);
        const auto model = row.text(1);
        const auto dimension = row.integer(2);
        const auto blob = row.blob(3);
        if (!chunkId || !model || !dimension || !blob)
            continue;
        // The norm may be null and is then passed on as absent, unlike the four columns checked
        // above.
        records.append({*chunkId, *model, *dimension, *blob, row.real(4), searchTime(row.real(5).value_or(0))});
    }
    return records;
}

// Finds chunks that have no vector of this model, or one older than the chunk. The comparison is
// strict: a chunk updated at 200 is returned if its vector was indexed at 150, but not if it was
// indexed at 200. The chunks that changed longest ago come first, so calls with a limit take the
// oldest part of the backlog.
QList<SearchChunkEmbeddingCandidate> SearchDatabase::fetchChunksNeedingVectors(const QString& entityType,
    const QString& modelId, const std::optional<QList<QString>>& entityIds, std::optional<int> limit)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    // The bindings follow the text of the statement: the model in the join, then the type, the
    // entity ids and last the limit.
    QList<QueryValue> bindings{QueryValue::text(modelId), QueryValue::text(entityType)};
    const EntityClause entities = entityIdClause(QStringLiteral("c.entity_id"), entityIds);
    bindings.append(entities.bindings);
    QString limitClause;
    if (limit) {
        limitClause = QStringLiteral(" LIMIT ?");
        bindings.append(QueryValue::integer(clampedSearchLimit(*limit)));
    }
    // The model condition belongs in the ON part. In WHERE it would discard the null rows of the
    // left join, and chunks with no vector, or only with one of another model, would not be found.
    const QString sql = QStringLiteral("SELECT\n  c.chunk_id,\n  c.entity_type,\n  c.entity_id,\n  c.chunk_index,\n  "
                                       "c.source_variant,\n  c.content,\n  c.content_hash,\n  c.updated_at\nFROM "
                                       "search_chunks c\nLEFT JOIN search_vectors v\n  ON v.chunk_id = c.chunk_id\n "
                                       "AND v.model_id = ?\nWHERE c.entity_type = ?\n  AND (v.chunk_id IS NULL OR "
                                       "v.indexed_at < c.updated_at)")
        + entities.sql + QStringLiteral(" ORDER BY c.updated_at ASC, c.entity_id ASC, c.chunk_index ASC") + limitClause
        + u';';
    QList<SearchChunkEmbeddingCandidate> candidates;
    for (const SearchDatabaseRow& row : query(sql, bindings)) {
        const auto chunkId = row.text(0);
        const auto type = row.text(1);
        const auto entityId = row.text(2);
        const auto index = row.integer(3);
        const auto variant = row.text(4);
        const auto content = row.text(5);
        const auto hash = row.text(6);
        const auto updatedAt = row.real(7);
        if (chunkId && type && entityId && index && variant && content && hash && updatedAt)
            candidates.append({*chunkId, *type, *entityId, *index, *variant, *content, *hash, searchTime(*updatedAt)});
    }
    return candidates;
}

// Without a query, lists the newest chunks that pass the filters, all with rank 0. With one, tries
// searchTextByRank and lets a single ranked statement answer when that gives up. Lower ranks are
// better, since both routes sort ascending, and a tie goes to the newer entity.
QList<SearchTextMatch> SearchDatabase::searchText(const QString& entityType, const std::optional<QString>& matchQuery,
    const std::optional<QString>& scopeId, const std::optional<QList<QString>>& entityIds, int limit)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    const int clampedLimit = clampedSearchLimit(limit);
    QList<QueryValue> bindings{QueryValue::text(entityType)};
    const QString scopeClause = scopeId ? QStringLiteral(" AND scope_id = ?") : QString();
    const EntityClause entities = entityIdClause(QStringLiteral("entity_id"), entityIds);
    const QString columns
        = QStringLiteral("SELECT\n  chunk_id,\n  entity_type,\n  entity_id,\n  title,\n  scope_id,\n  "
                         "scope_name,\n  created_at,\n  source_variant,\n  excerpt,\n  content,\n  ");
    // Adds the trailing filters and the limit to the shared bindings, so it can run only once per
    // search. A value whose placeholder comes earlier, such as the match query, has to be appended
    // before the call.
    const auto run = [&](const QString& sql) {
        if (scopeId)
            bindings.append(QueryValue::text(*scopeId));
        bindings.append(entities.bindings);
        bindings.append(QueryValue::integer(clampedLimit));
        QList<SearchTextMatch> matches;
        for (const SearchDatabaseRow& row : query(sql, bindings)) {
            if (auto match = decodeSearchMatch<SearchTextMatch>(row)) {
                match->rank = row.real(10).value_or(0);
                matches.append(std::move(*match));
            }
        }
        return matches;
    };
    // The constant rank fills column 10, so the same decoding serves the statements with and
    // without a query.
    if (!matchQuery || matchQuery->isEmpty())
        return run(columns + QStringLiteral("0.0 AS rank\nFROM search_fts\nWHERE entity_type = ?") + scopeClause
            + entities.sql + QStringLiteral(" ORDER BY created_at DESC LIMIT ?;"));
    QList<SearchTextMatch> matches;
    // Ranking and reading are separate statements that hand row ids from one to the next, so they
    // share one snapshot; with a write in between, an id could stand for a changed row. The row
    // sizes are refreshed for the snapshot's version before anything is ranked.
    inReadSnapshot([&](const SearchIndexVersion& version) {
        refreshTextRowSizes(version);
        // An absent result means that the allowed lookups ran out. An empty list is a finished
        // answer, and the second statement is not needed.
        if (auto ranked = searchTextByRank(columns, entityType, *matchQuery, scopeId, entityIds, clampedLimit)) {
            matches = std::move(*ranked);
            return;
        }
        bindings.append(QueryValue::text(*matchQuery));
        matches = run(columns + rankFunction()
            + QStringLiteral("(search_fts) AS rank\nFROM search_fts\nWHERE entity_type = ?\n  AND search_fts MATCH ?")
            + scopeClause + entities.sql + QStringLiteral(" ORDER BY rank ASC, created_at DESC LIMIT ?;"));
    });
    return matches;
}

// Takes the best row ids with their ranks, reads whole rows in growing batches until enough of
// them pass the filters, and then settles which rows at the last rank stay. Expects a limit of at
// least 1, m_lock held and the snapshot open, as searchText arranges. Returns nothing when more
// than maximumLookups rows would have to be examined.
std::optional<QList<SearchTextMatch>> SearchDatabase::searchTextByRank(const QString& columns,
    const QString& entityType, const QString& matchQuery, const std::optional<QString>& scopeId,
    const std::optional<QList<QString>>& entityIds, int limit)
{
    // Ordering every match with its columns reads each matching row; ranking the row ids alone reads only the
    // index, and then just the rows kept are read. Filters that turn most of the best matches away make that
    // slower than one statement, which then answers instead.
    const qsizetype maximumLookups = qsizetype(limit) * 4 + 64;
    // A limit of 20 allows 20 * 4 + 64 = 144 lookups, and the statement below then asks for 145
    // ids.
    const QString rankExpression = rankFunction() + QStringLiteral("(search_fts)");
    // One more than may be looked up: running past the last of them means the statement answers.
    const QList<SearchDatabaseRow> ranked = query(QStringLiteral("SELECT rowid, ") + rankExpression
            + QStringLiteral(" AS rank\nFROM search_fts\nWHERE search_fts MATCH ?\nORDER BY rank ASC LIMIT ?;"),
        {QueryValue::text(matchQuery), QueryValue::integer(maximumLookups + 1)});
    const QSet<QString> wanted = entityIds ? QSet<QString>(entityIds->cbegin(), entityIds->cend()) : QSet<QString>();
    // Applies in memory the filters that the single statement has in WHERE. A row with no scope
    // fails a scope filter, as NULL does in SQL, and an empty id set lets every entity pass.
    const auto accepts = [&](const QString& type, const QString& entityId, const std::optional<QString>& scope) {
        return type == entityType && (!scopeId || scope == *scopeId) && (wanted.isEmpty() || wanted.contains(entityId));
    };
    // Whole rows are read a batch of ids at a time, each batch with one statement.
    const auto readRows = [&](const QList<qint64>& rowids) {
        QHash<qint64, SearchDatabaseRow> rows;
        if (rowids.isEmpty())
            return rows;
        QList<QueryValue> ids;
        for (const qint64 rowid : rowids)
            ids.append(QueryValue::integer(rowid));
        // The row id takes column 10, where the single statement has the rank. IN does not return
        // rows in the order of its list, hence the map by id.
        const QString sql = columns + QStringLiteral("rowid\nFROM search_fts\nWHERE rowid IN (")
            + placeholderList(int(ids.size())) + QStringLiteral(");");
        for (SearchDatabaseRow& row : query(sql, ids)) {
            if (const auto rowid = row.integer(10))
                rows.insert(*rowid, std::move(row));
        }
        return rows;
    };

    // The best matches up to the limit, in rank order.
    QList<SearchTextMatch> kept;
    // Holds the ids examined, whether accepted or not. Its size counts towards the maximum, and
    // later it keeps these rows from entering the tie a second time.
    QSet<qint64> lookedAt;
    QHash<qint64, SearchDatabaseRow> rows;
    qsizetype readUpTo = 0;
    // The first batch is as large as the limit, so a search in which nothing is filtered away
    // needs one read. Further batches double: with a limit of 20 they hold 20, 40 and 80 ids, and
    // a fourth takes what is left of the 145.
    qsizetype batchSize = limit;
    qsizetype next = 0;
    // Leaves next at the first id not yet examined, where the look for ties goes on. If the ranked
    // ids run out first, the answer is complete even with fewer than limit matches, as there are
    // no more to find.
    for (; next < ranked.size() && kept.size() < limit; ++next) {
        const auto rowid = ranked[next].integer(0);
        if (!rowid)
            continue;
        if (qsizetype(lookedAt.size()) >= maximumLookups)
            return std::nullopt;
        lookedAt.insert(*rowid);
        // The rows of the batch before are dropped, as the loop does not go back. readUpTo is one
        // past the last id taken into the batch, and reaching it starts the next read.
        if (next >= readUpTo) {
            QList<qint64> batch;
            for (qsizetype j = next; j < ranked.size() && batch.size() < batchSize; ++j) {
                if (const auto id = ranked[j].integer(0))
                    batch.append(*id);
                readUpTo = j + 1;
            }
            batchSize *= 2;
            rows = readRows(batch);
        }
        const auto row = rows.constFind(*rowid);
        if (row == rows.cend())
            continue;
        auto match = decodeSearchMatch<SearchTextMatch>(*row);
        if (!match || !accepts(match->entityType, match->entityId, match->scopeId))
            continue;
        // The whole row was read without its rank, so the rank comes from the ranked list.
        match->rank = ranked[next].real(1).value_or(0);
        kept.append(std::move(*match));
    }

    // Equal ranks go to the newer entity, so every match that ties with the last one kept competes for the
    // places at that rank. Only their dates and filter columns are read; the ranked list may stop inside the
    // tie, whose rest is then found by its rank.
    if (kept.size() >= limit) {
        // A list that is not full has no contested last place. The ranks can be compared with ==
        // because they come from the same expression over the same snapshot.
        const double boundary = kept.last().rank;
        QList<qint64> tied;
        const auto addTied = [&](const SearchDatabaseRow& row) {
            const auto rowid = row.integer(0);
            // Ids examined before are left out: they are either kept already or were turned down.
            if (rowid && !lookedAt.contains(*rowid))
                tied.append(*rowid);
        };
        // More ids than maximumLookups means that the LIMIT cut the list, and if its last id has
        // the boundary's rank, more ties may lie beyond it. Otherwise the ascending order puts the
        // remaining ties in one run that starts at next.
        const bool cutInsideTie = ranked.size() > maximumLookups && ranked.last().real(1) == boundary;
        if (cutInsideTie) {
            for (const SearchDatabaseRow& row : query(QStringLiteral("SELECT rowid FROM search_fts WHERE search_fts "
                                                                     "MATCH ? AND ")
                         + rankExpression + QStringLiteral(" = ? ORDER BY rowid;"),
                     {QueryValue::text(matchQuery), QueryValue::real(boundary)}))
                addTied(row);
        } else {
            for (qsizetype j = next; j < ranked.size() && ranked[j].real(1) == boundary; ++j)
                addTied(ranked[j]);
        }
        // The places at the boundary's rank go to the newest of the kept matches there and the contenders; the
        // kept ones come first among equal dates, as they came first in rank order.
        struct Contender {
            QDateTime createdAt;
            // Set for a match already in kept; -1 marks a new one, which is then known by its
            // rowid.
            qsizetype keptIndex = -1;
            qint64 rowid = 0;
        };
        QList<Contender> contenders;
        for (qsizetype k = 0; k < kept.size(); ++k) {
            if (kept[k].rank == boundary)
                contenders.append({kept[k].createdAt, k, 0});
        }
        // Only the places that kept matches hold at this rank are shared out, so better ranks are
        // untouched. With a limit of 3 and kept ranks -5, -2 and -2 there are 2 places. If those
        // two matches date from days 1 and 3, and two contenders from days 2 and 4, then days 4
        // and 3 win and the match of day 1 goes.
        const qsizetype places = contenders.size();
        constexpr qsizetype tieBatch = 500;
        for (qsizetype start = 0; start < tied.size(); start += tieBatch) {
            QList<QueryValue> ids;
            for (qsizetype j = start; j < std::min(tied.size(), start + tieBatch); ++j)
                ids.append(QueryValue::integer(tied[j]));
            for (const SearchDatabaseRow& row :
                query(QStringLiteral("SELECT rowid, entity_type, entity_id, scope_id, created_at FROM search_fts WHERE "
                                     "rowid IN (")
                        + placeholderList(int(ids.size())) + QStringLiteral(") ORDER BY rowid;"),
                    ids)) {
                const auto rowid = row.integer(0);
                const auto type = row.text(1);
                const auto entityId = row.text(2);
                // The filters are applied to the few columns read here, so that a row that fails
                // them cannot take a place.
                if (rowid && type && entityId && accepts(*type, *entityId, row.text(3)))
                    contenders.append({searchTime(row.real(4).value_or(0)), -1, *rowid});
            }
        }
        // The sort has to be stable, as an unstable one could let a contender of the same date
        // push out a kept match.
        std::stable_sort(contenders.begin(), contenders.end(),
            [](const Contender& a, const Contender& b) { return a.createdAt > b.createdAt; });
        QList<qint64> chosen;
        QSet<qsizetype> keptIndices;
        for (qsizetype c = 0; c < places; ++c) {
            if (contenders[c].keptIndex >= 0)
                keptIndices.insert(contenders[c].keptIndex);
            else
                chosen.append(contenders[c].rowid);
        }
        // With nothing chosen, the kept matches won every place and the list stays as it is.
        // Otherwise the losers go out, and the winners' whole rows are read and appended at the
        // end, out of order until the final sort.
        if (!chosen.isEmpty()) {
            QList<SearchTextMatch> remaining;
            for (qsizetype k = 0; k < kept.size(); ++k) {
                if (kept[k].rank != boundary || keptIndices.contains(k))
                    remaining.append(std::move(kept[k]));
            }
            kept = std::move(remaining);
            const QHash<qint64, SearchDatabaseRow> chosenRows = readRows(chosen);
            for (const qint64 rowid : chosen) {
                const auto row = chosenRows.constFind(rowid);
                auto match = row == chosenRows.cend() ? std::nullopt : decodeSearchMatch<SearchTextMatch>(*row);
                if (!match || !accepts(match->entityType, match->entityId, match->scopeId))
                    continue;
                match->rank = boundary;
                kept.append(std::move(*match));
            }
        }
    }

    // Equal ranks go to the newer entity.
    QList<qsizetype> order(kept.size());
    // Indices are sorted instead of matches, so a match and its text are moved only once, into the
    // result. In the example above the order becomes the match at -5, then day 4, then day 3.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (kept[a].rank != kept[b].rank)
            return kept[a].rank < kept[b].rank;
        return kept[a].createdAt > kept[b].createdAt;
    });
    QList<SearchTextMatch> matches;
    for (qsizetype i = 0; i < std::min<qsizetype>(order.size(), limit); ++i)
        matches.append(std::move(kept[order[i]]));
    return matches;
}

// A list of entities is ranked exactly over the stored vectors, and a model without a sign-bit
// table is searched in its float table. Otherwise sign bits preselect candidates that the float
// vectors rank again: in memory without a scope, in the table within one. The routes share the
// column layout and give equal distances to the newer entity first. A model that is not registered
// gives no matches.
QList<SearchSemanticMatch> SearchDatabase::searchSemantic(const QString& entityType, const QString& modelId,
    const QByteArray& queryVector, const std::optional<QString>& scopeId,
    const std::optional<QList<QString>>& entityIds, int limit)
{
    std::lock_guard locker(m_lock);
    ensureCoreSchema();
    requireVectorExtension();
    const auto registration = registeredVectorModel(modelId);
    if (!registration)
        return {};
    const int k = clampedSearchLimit(limit);
    // Leads from a vector's chunk key to the chunk and on to its entity, so a statement using it
    // has to name its vector source v.
    const QString joins = QStringLiteral("JOIN search_chunks c\n  ON c.chunk_key = v.chunk_key\nJOIN search_entities "
                                         "e\n  ON e.entity_type = c.entity_type\n AND e.entity_id = c.entity_id\n");
    const QString order = QStringLiteral(" ORDER BY distance ASC, e.created_at DESC LIMIT ?;");
    QString sql;
    QList<QueryValue> bindings;
    if (entityIds && !entityIds->isEmpty()) {
        // A nearest-neighbour scan filtered afterwards by entity can miss every chunk of the wanted entities;
        // their chunks are few, so they are ranked exactly instead.
        const EntityClause entities = entityIdClause(QStringLiteral("c.entity_id"), entityIds);
        // COALESCE gives an entity without a scope the same scope text as its rows in the vector
        // tables, so the scope filter means the same here as in the other routes.
        sql = semanticSelectList
            + QStringLiteral("vec_distance_l2(v.vector_blob, ?) AS distance\nFROM search_vectors v\n") + joins
            + QStringLiteral("WHERE v.model_id = ?\n  AND c.entity_type = ?")
            + (scopeId ? QStringLiteral(" AND COALESCE(e.scope_id, '') = ?") : QString()) + entities.sql + order;
        bindings = {QueryValue::blob(queryVector), QueryValue::text(modelId), QueryValue::text(entityType)};
        if (scopeId)
            bindings.append(QueryValue::text(*scopeId));
        bindings.append(entities.bindings);
    } else if (const QString binaryTable = binaryVectorTableName(registration->tableName); !tableExists(binaryTable)) {
        // vec0 finds the k nearest itself, within the partitions for type and scope. So k is bound
        // here for the match and once more below for the LIMIT.
        sql = semanticSelectList + QStringLiteral("distance\nFROM ") + quotedIdentifier(registration->tableName)
            + QStringLiteral(" v\n") + joins
            + QStringLiteral("WHERE v.entity_type = ?\n  AND v.embedding MATCH ?\n  AND k = ?")
            + (scopeId ? QStringLiteral(" AND v.scope_key = ?") : QString()) + order;
        bindings = {QueryValue::text(entityType), QueryValue::blob(queryVector), QueryValue::integer(k)};
        if (scopeId)
            bindings.append(QueryValue::text(*scopeId));
    } else if (!scopeId) {
        // The sign bits, held in memory, preselect binaryCandidateFactor × k candidates by Hamming
        // distance; their float vectors then rank them exactly.
        QList<SearchSemanticMatch> matches;
        inReadSnapshot([&](const SearchIndexVersion& version) {
            const QList<qint64> keys
                = nearestBySignBits(modelId, entityType, queryVector, k * binaryCandidateFactor, version);
            // Without candidates the IN list would be empty, and there is nothing to rank.
            if (keys.isEmpty())
                return;
            // The order of the keys does not matter, as the statement sorts by exact distance. It
            // has no condition on the entity type, which already went into the preselection.
            QList<QueryValue> candidateBindings{QueryValue::blob(queryVector), QueryValue::text(modelId)};
            for (const qint64 key : keys)
                candidateBindings.append(QueryValue::integer(key));
            candidateBindings.append(QueryValue::integer(k));
            matches = semanticMatches(query(semanticSelectList
                    + QStringLiteral("vec_distance_l2(v.vector_blob, ?) AS distance\nFROM search_vectors v\n") + joins
                    + QStringLiteral("WHERE v.model_id = ?\n  AND v.chunk_key IN (") + placeholderList(int(keys.size()))
                    + u')' + order,
                candidateBindings));
        });
        return matches;
    } else {
        // Within a scope the sign-bit table's own partitions preselect: they follow scope moves.
        sql = QStringLiteral("WITH candidates AS (\n  SELECT chunk_key FROM ") + quotedIdentifier(binaryTable)
            + QStringLiteral("\n  WHERE entity_type = ?\n    AND embedding MATCH vec_quantize_binary(?)\n    AND k = "
                             "? AND scope_key = ?\n)\n")
            + semanticSelectList
            + QStringLiteral("vec_distance_l2(v.vector_blob, ?) AS distance\nFROM candidates b\nJOIN search_vectors "
                             "v\n  ON v.chunk_key = b.chunk_key\n AND v.model_id = ?\n")
            + joins + order;
        // The query vector is bound twice, first to be reduced to sign bits for the preselection
        // and then in full for the exact distance. A k of 10 asks the first step for 10 *
        // binaryCandidateFactor keys, and the final LIMIT brings them down to 10.
        bindings = {QueryValue::text(entityType), QueryValue::blob(queryVector),
            QueryValue::integer(qint64(k) * binaryCandidateFactor), QueryValue::text(*scopeId),
            QueryValue::blob(queryVector), QueryValue::text(modelId)};
    }
    // The routes that get here end in the same ORDER BY and LIMIT, so k is their last binding.
    bindings.append(QueryValue::integer(k));
    return semanticMatches(query(sql, bindings));
}

} // namespace orvix
