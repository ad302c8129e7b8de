/*
 * Turns transcripts into entity and chunk rows, and a user's words into full-text match
 * expressions. A document whose stored content hash is unchanged is skipped; otherwise its chunk
 * hashes decide whether just the metadata or the whole entity is written. Indexing and searching
 * run as jobs on one queue and ensure the schema before they touch a table. Writes share a
 * transaction in which a savepoint sets each transcript apart; failures are gathered and thrown
 * after it, while cancellation leaves at once.
 */
#include "search/TranscriptFTSIndexService.h"

#include "HexByteStrings.h"
#include "UnicodeText.h"
#include "common/BackgroundWork.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <charconv>

namespace orvix {

namespace {

// Stands between hashed fields, so that text moving from one to the next changes the hash: "ab",
// "c" and "a", "bc" would otherwise join to the same string.
const QChar unitSeparator(0x1f);

QString sha256Text(const QString& text)
{
    return hexByteStrings(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256)).join(QString());
}

// Cuts between graphemes rather than UTF-16 units, so that an emoji or a letter with a combining
// mark stays whole.
QString firstGraphemes(const QString& text, int count)
{
    const QStringList characters = unicode::graphemes(text);
    if (characters.size() <= count)
        return text;
    return characters.mid(0, count).join(QString());
}

// Used in chunk ids only; the record itself keeps the label as given.
QString variantKey(const QString& label)
{
    return label.toLower();
}

// Writes each transcript of a transaction under a savepoint of its own: a transcript that fails is undone
// alone and noted, and the transaction goes on with the next.
class TranscriptIndexItemWrites {
public:
    explicit TranscriptIndexItemWrites(SearchDatabase& database) : m_database(database) { }

    // Expects an open transaction on the same database. Outside one, SQLite would treat the
    // savepoint as the transaction itself, and its release would commit.
    void write(const QUuid& transcriptId, const std::function<void()>& work)
    {
        m_database.executeScript(QStringLiteral("SAVEPOINT transcript_item;"));
        try {
            work();
        } catch (const CancellationError&) {
            // Cancelling is no failure of this transcript: it is not noted, and it leaves the
            // savepoint open for the end of the surrounding transaction.
            throw;
        } catch (...) {
            // Taken before the undo, so that the original error is the one passed on if the undo
            // fails too.
            const std::exception_ptr failure = std::current_exception();
            try {
                // ROLLBACK TO undoes the work but keeps the savepoint on the stack; RELEASE then
                // takes it off, so that the next transcript starts at the same level.
                m_database.executeScript(QStringLiteral("ROLLBACK TO transcript_item;\nRELEASE transcript_item;"));
            } catch (...) {
                // The failure ended the whole transaction: nothing of it is kept.
                std::rethrow_exception(failure);
            }
            // Each failed id is kept, but only the first failure is described.
            m_failedIds.append(transcriptId);
            if (m_firstFailure.isEmpty())
                m_firstFailure = describeError(failure);
            return;
        }
        // Hands the work to the surrounding transaction; it lasts only once that one commits.
        m_database.executeScript(QStringLiteral("RELEASE transcript_item;"));
    }

    // Once the transaction is committed: names the transcripts that failed.
    void throwIfAnyFailed() const
    {
        if (!m_failedIds.isEmpty())
            throw TranscriptSearchIndexingError(m_failedIds, m_firstFailure);
    }

private:
    SearchDatabase& m_database;
    QList<QUuid> m_failedIds;
    QString m_firstFailure;
};

} // namespace

TranscriptFTSIndexService::TranscriptFTSIndexService(
    std::optional<QString> databaseURL, std::optional<QString> vectorExtensionPath, Clock clock)
    : m_database(std::move(databaseURL), std::move(vectorExtensionPath))
    , m_clock(std::move(clock))
    , m_queue(QStringLiteral("com.brentavox.orvix.search.fulltext"))
{
}

QDateTime TranscriptFTSIndexService::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// The one spelling of an id in rows, scopes and hashes. Stored ids are compared as plain strings,
// so another letter case would make each indexed transcript look new and its stored row stale.
QString TranscriptFTSIndexService::transcriptIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString TranscriptFTSIndexService::normalizedWhitespace(const QString& text)
{
    return text.simplified();
}

// Paragraphs are split first, and only those over chunkSize graphemes are cut further: 2500
// graphemes give chunks of 1100, 1100 and 300. Chunks do not overlap, and short paragraphs are not
// joined.
QList<QString> TranscriptFTSIndexService::chunkTexts(const QString& text)
{
    QList<QString> chunks;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return chunks;
    for (const QString& rawPiece : trimmed.split(QStringLiteral("\n\n"))) {
        // Three line breaks in a row leave a piece that begins with one, and four leave an empty
        // piece; trimming and the check below deal with both.
        const QString piece = rawPiece.trimmed();
        if (piece.isEmpty())
            continue;
        const QStringList characters = unicode::graphemes(piece);
        if (characters.size() <= chunkSize) {
            chunks.append(piece);
            continue;
        }
        for (qsizetype start = 0; start < characters.size(); start += chunkSize)
            chunks.append(characters.mid(start, chunkSize).join(QString()));
    }
    return chunks;
}

// White space is collapsed before the cut, so that line breaks and indents do not use up the
// excerpt's length.
QString TranscriptFTSIndexService::excerpt(const QString& chunkText)
{
    return firstGraphemes(normalizedWhitespace(chunkText), excerptLength);
}

// Seconds since the epoch, in the fewest digits that read back to the same double and whatever the
// locale: 1500 ms gives "1.5" and 2000 ms gives "2.0". The text goes into the content hash, so
// another format would make stored transcripts look changed.
QString TranscriptFTSIndexService::timeText(const QDateTime& time)
{
    const double seconds = double(time.toMSecsSinceEpoch()) / 1000.0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

// The time of indexing is left out, since it would make each run look like a change. Absent and
// empty enhanced text hash alike, which fits makeChunkRecords, where neither adds a chunk.
QString TranscriptFTSIndexService::contentHash(const TranscriptSearchDocument& document)
{
    const QStringList parts{transcriptIdText(document.transcriptId), document.title,
        document.modeId ? transcriptIdText(*document.modeId) : QString(), document.modeName,
        timeText(document.createdAt), document.originalText, document.enhancedText.value_or(QString())};
    return sha256Text(parts.join(unitSeparator));
}

// Variant and position are hashed with the text, so that the same paragraph at two places has two
// hashes.
QString TranscriptFTSIndexService::chunkContentHash(
    const QUuid& transcriptId, const QString& variant, int index, const QString& text)
{
    return sha256Text(
        QStringList{transcriptIdText(transcriptId), variant, QString::number(index), text}.join(unitSeparator));
}

QList<SearchChunkRecord> TranscriptFTSIndexService::makeChunkRecords(
    const TranscriptSearchDocument& document, const QDateTime& updatedAt)
{
    QList<SearchChunkRecord> records;
    const QString idText = transcriptIdText(document.transcriptId);
    const auto appendVariant = [&](const QString& label, const QString& text) {
        const QList<QString> texts = chunkTexts(text);
        // The index starts again at 0 for each variant; the variant within the chunk id keeps the
        // first original chunk and the first enhanced one apart.
        for (int index = 0; index < texts.size(); ++index) {
            records.append({QStringList{entityType, idText, variantKey(label), QString::number(index)}.join(u':'),
                entityType, idText, index, label, excerpt(texts[index]), texts[index],
                chunkContentHash(document.transcriptId, label, index, texts[index]), document.createdAt, updatedAt});
        }
    };
    appendVariant(QString::fromLatin1(TranscriptSearchDocumentBuilder::originalVariant), document.originalText);
    if (document.enhancedText) {
        // The collapsed text serves the comparison only: an enhancement that differs in nothing
        // but white space adds no chunks. What is indexed is the text as it stands, whose blank
        // lines chunkTexts needs for its split.
        const QString enhanced = normalizedWhitespace(*document.enhancedText);
        if (!enhanced.isEmpty() && enhanced != normalizedWhitespace(document.originalText))
            appendVariant(
                QString::fromLatin1(TranscriptSearchDocumentBuilder::enhancedVariant), *document.enhancedText);
    }
    return records;
}

SearchEntityRecord TranscriptFTSIndexService::entityRecord(
    const TranscriptSearchDocument& document, const QDateTime& updatedAt) const
{
    return {entityType, transcriptIdText(document.transcriptId), document.title,
        document.modeId ? std::optional(transcriptIdText(*document.modeId)) : std::nullopt, document.modeName,
        document.createdAt, contentHash(document), updatedAt};
}

// The hash covers the metadata as well, so a new title alone is enough to send a document on to
// upsertDocument.
bool TranscriptFTSIndexService::isIndexed(
    const TranscriptSearchDocument& document, const QHash<QString, QString>& existingHashes)
{
    const auto existing = existingHashes.constFind(transcriptIdText(document.transcriptId));
    return existing != existingHashes.cend() && *existing == contentHash(document);
}

void TranscriptFTSIndexService::upsertDocument(const TranscriptSearchDocument& document)
{
    const QString idText = transcriptIdText(document.transcriptId);
    const QDateTime updatedAt = now();
    const QList<SearchChunkRecord> chunks = makeChunkRecords(document, updatedAt);
    // Keyed by chunk id, so that one comparison of the maps finds added, removed and altered
    // chunks alike.
    QHash<QString, QString> chunkHashes;
    for (const SearchChunkRecord& chunk : chunks)
        chunkHashes.insert(chunk.chunkId, chunk.contentHash);
    if (chunkHashes == m_database.fetchChunkContentHashes(entityType, idText)) {
        // Only the title, mode or date changed: the chunks and their vectors stay.
        m_database.updateIndexedEntityMetadata(entityRecord(document, updatedAt));
        return;
    }
    // One differing chunk is enough for the whole set to be handed over again.
    m_database.replaceIndexedEntity(entityRecord(document, updatedAt), chunks);
}

QCoro::Task<void> TranscriptFTSIndexService::upsert(QList<TranscriptSearchDocument> documents, CancellationToken cancel)
{
    // The bool says nothing of success: a failure arrives as an exception through the await.
    QCoro::Task<bool> running = runOnQueue<bool>(m_queue, [this, documents = std::move(documents), cancel] {
        // The job may have waited behind others, so a call cancelled meanwhile stops before it
        // touches the database.
        cancel.checkCancellation();
        m_database.ensureCoreSchema();
        if (documents.isEmpty())
            return true;
        QList<QString> ids;
        ids.reserve(documents.size());
        for (const TranscriptSearchDocument& document : documents)
            ids.append(transcriptIdText(document.transcriptId));
        const QHash<QString, QString> hashes = m_database.fetchContentHashes(entityType, ids);
        TranscriptIndexItemWrites items(m_database);
        runInImmediateTransaction(m_database, [&] {
            for (const TranscriptSearchDocument& document : documents) {
                // Cancelling here leaves the body of the transaction, not just this transcript.
                cancel.checkCancellation();
                if (!isIndexed(document, hashes))
                    items.write(document.transcriptId, [&] { upsertDocument(document); });
            }
        });
        // Thrown after the transaction has returned, so that the error cannot undo the transcripts
        // that were written.
        items.throwIfAnyFailed();
        return true;
    });
    co_await std::move(running);
}

QCoro::Task<void> TranscriptFTSIndexService::delete_(QList<QUuid> transcriptIds, CancellationToken cancel)
{
    QCoro::Task<bool> running = runOnQueue<bool>(m_queue, [this, transcriptIds = std::move(transcriptIds), cancel] {
        cancel.checkCancellation();
        m_database.ensureCoreSchema();
        // A set, so that an id passed twice is deleted once.
        QSet<QString> ids;
        for (const QUuid& id : transcriptIds)
            ids.insert(transcriptIdText(id));
        if (ids.isEmpty())
            return true;
        TranscriptIndexItemWrites items(m_database);
        runInImmediateTransaction(m_database, [&] {
            for (const QString& id : ids) {
                cancel.checkCancellation();
                // The text is turned back into an id for the list of failures.
                items.write(QUuid(id), [&] { m_database.deleteEntity(entityType, id); });
            }
        });
        items.throwIfAnyFailed();
        return true;
    });
    co_await std::move(running);
}

QCoro::Task<void> TranscriptFTSIndexService::refreshIndex(
    QList<TranscriptSearchDocument> documents, CancellationToken cancel)
{
    QCoro::Task<bool> running = runOnQueue<bool>(m_queue, [this, documents = std::move(documents), cancel] {
        cancel.checkCancellation();
        m_database.ensureCoreSchema();
        const QHash<QString, QString> hashes = m_database.fetchContentHashes(entityType);
        // Begins as every stored id; each document passed strikes out its own, and what remains
        // has no document and is deleted. An empty list of documents therefore removes all the
        // transcript entities.
        QSet<QString> stale(hashes.keyBegin(), hashes.keyEnd());
        TranscriptIndexItemWrites items(m_database);
        runInImmediateTransaction(m_database, [&] {
            for (const TranscriptSearchDocument& document : documents) {
                cancel.checkCancellation();
                // Struck out before the write is tried: if that fails, the transcript keeps its
                // earlier rows instead of being deleted as stale.
                stale.remove(transcriptIdText(document.transcriptId));
                if (!isIndexed(document, hashes))
                    items.write(document.transcriptId, [&] { upsertDocument(document); });
            }
            for (const QString& id : std::as_const(stale)) {
                cancel.checkCancellation();
                items.write(QUuid(id), [&] { m_database.deleteEntity(entityType, id); });
            }
        });
        items.throwIfAnyFailed();
        return true;
    });
    co_await std::move(running);
}

// Splits at whatever is neither letter nor digit and keeps the first of equal words, in order:
// "Don't panic, don't" gives don, t and panic.
QList<QString> TranscriptFTSIndexService::queryTokens(const QString& phrase)
{
    QList<QString> tokens;
    QSet<QString> seen;
    QString current;
    const auto flush = [&] {
        if (!current.isEmpty() && !seen.contains(current)) {
            seen.insert(current);
            tokens.append(current);
        }
        current.clear();
    };
    // Whole code points, so that a letter outside the basic plane is judged as one and not as two
    // surrogates. Lower case comes first, so that "Plan" and "plan" count as one word.
    const QList<uint> codePoints = phrase.toLower().toUcs4();
    for (const uint codePoint : codePoints) {
        if (QChar::isLetterOrNumber(char32_t(codePoint)))
            current.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&codePoint), 1));
        else
            flush();
    }
    // The last word has no separator after it to end it.
    flush();
    return tokens;
}

std::optional<QString> TranscriptFTSIndexService::makeMatchQuery(const QString& text)
{
    // A NUL character ends the expression for the full-text parser, which then reports an unterminated string: it
    // separates words like white space.
    static const QRegularExpression whitespaceRuns(QStringLiteral("[\\s\\x{0}]+"));
    QString phrase = text;
    phrase.replace(whitespaceRuns, QStringLiteral(" "));
    phrase = phrase.trimmed();
    const QList<QString> tokens = queryTokens(phrase);
    // A text of punctuation alone has no words; search then answers with an empty list and does
    // not query the index.
    if (tokens.isEmpty())
        return std::nullopt;
    // Within a quoted full-text string a quotation mark is written twice; a single one would end
    // the string early.
    const auto quoted = [](QString value) { return u'"' + value.replace(u'"', QStringLiteral("\"\"")) + u'"'; };
    QStringList terms;
    for (const QString& token : tokens) {
        const QString upper = token.toUpper();
        const bool reserved = upper == u"AND" || upper == u"OR" || upper == u"NOT";
        // Words of three graphemes or more match as prefixes, so that "meet" finds "meeting".
        // Shorter ones would match too much that way and are quoted to match whole, as are the
        // operator words.
        if (unicode::graphemes(token).size() > 2 && !reserved)
            terms.append(token + u'*');
        else
            terms.append(quoted(token));
    }
    if (terms.size() == 1)
        return terms.first();
    // Either the phrase as typed or all of its words anywhere in the chunk: "Q3 budget" becomes
    // "Q3 budget" OR ("q3" AND budget*). A single word needs no phrase beside it and was returned
    // above as its term alone.
    return quoted(phrase) + QStringLiteral(" OR (") + terms.join(QStringLiteral(" AND ")) + u')';
}

QCoro::Task<QList<TranscriptSearchResult>> TranscriptFTSIndexService::search(
    QString query, TranscriptFTSScope scope, std::optional<QList<QUuid>> transcriptIds, std::optional<int> limit)
{
    return runOnQueue<QList<TranscriptSearchResult>>(m_queue, [this, query, scope, transcriptIds, limit] {
        m_database.ensureCoreSchema();
        QList<TranscriptSearchResult> results;
        // An empty list allows no transcript and so finds nothing, whereas an absent one sets no
        // restriction.
        if (transcriptIds && transcriptIds->isEmpty())
            return results;
        const QString trimmed = query.trimmed();
        if (trimmed.isEmpty())
            return results;
        const std::optional<QString> matchQuery = makeMatchQuery(trimmed);
        if (!matchQuery)
            return results;
        std::optional<QList<QString>> entityIds;
        if (transcriptIds) {
            entityIds.emplace();
            for (const QUuid& id : *transcriptIds)
                entityIds->append(transcriptIdText(id));
        }
        const std::optional<QString> scopeId
            = scope.modeId ? std::optional(transcriptIdText(*scope.modeId)) : std::nullopt;
        // A limit of zero or less is raised to 1; an absent one means 10.
        for (const SearchTextMatch& match : m_database.searchText(
                 entityType, matchQuery, scopeId, entityIds, limit ? std::max(*limit, 1) : defaultResultLimit)) {
            const QUuid id(match.entityId);
            // QUuid is null for text that is no valid id; such a row names no transcript and is
            // passed over, so fewer results than the limit may come back.
            if (id.isNull())
                continue;
            results.append({id, match.title, match.scopeName, match.createdAt, match.sourceVariant, match.excerpt,
                match.content, match.rank});
        }
        return results;
    });
}

} // namespace orvix
