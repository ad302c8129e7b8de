/*
 * Fills a prepared statement's parameters from a list of variant values and turns any refused bind
 * into a thrown error carrying SQLite's own message.
 */
#include "searchindex/SearchStatement.h"

#include <variant>

namespace orvix {

void SearchStatement::bind(const QList<SearchDatabaseValue>& values, int firstIndex)
{
    // SQLite numbers parameters from 1, so two values with `firstIndex` 3 go to parameters 3 and
    // 4.
    int index = firstIndex;
    for (const SearchDatabaseValue& value : values) {
        int result = SQLITE_OK;
        const auto& storage = value.storage();
        if (const auto* integer = std::get_if<qint64>(&storage)) {
            result = sqlite3_bind_int64(m_handle, index, *integer);
        } else if (const auto* real = std::get_if<double>(&storage)) {
            result = sqlite3_bind_double(m_handle, index, *real);
        } else if (const auto* text = std::get_if<QString>(&storage)) {
            const QByteArray utf8 = text->toUtf8();
            // `utf8` dies at the end of this branch, before the statement is stepped, so
            // SQLITE_TRANSIENT makes SQLite take its own copy.
            result = sqlite3_bind_text64(
                m_handle, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if (const auto* blob = std::get_if<QByteArray>(&storage)) {
            // A zero-length blob stays a blob: SQLite would store NULL if it were handed a null
            // data pointer.
            if (blob->isEmpty())
                result = sqlite3_bind_zeroblob(m_handle, index, 0);
            else
                result = sqlite3_bind_blob64(
                    m_handle, index, blob->constData(), sqlite3_uint64(blob->size()), SQLITE_TRANSIENT);
        } else {
            result = sqlite3_bind_null(m_handle, index);
        }
        if (result != SQLITE_OK)
            fail(QStringLiteral("Failed to bind sqlite value."));
        ++index;
    }
}

void SearchStatement::fail(const QString& fallback) const
{
    // With a connection at hand its latest error wins, and `fallback` is hardly used.
    const char* message = m_db ? sqlite3_errmsg(m_db) : nullptr;
    throw SearchDatabaseError::sqliteFailure(message ? QString::fromUtf8(message) : fallback);
}

} // namespace orvix
