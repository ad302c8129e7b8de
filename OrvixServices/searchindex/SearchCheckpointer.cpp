#include "searchindex/SearchCheckpointer.h"

#include "logging/AppLogger.h"

#include <sqlite3.h>

namespace orvix {

namespace {

int reportSearchCommit(void* checkpointer, sqlite3*, const char*, int walPages)
{
    static_cast<SearchCheckpointer*>(checkpointer)->committed(walPages);
    return SQLITE_OK;
}

} // namespace

SearchCheckpointer::SearchCheckpointer(QByteArray path) : m_path(std::move(path)) { }

SearchCheckpointer::~SearchCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_db)
        sqlite3_close(m_db);
}

void SearchCheckpointer::attach(sqlite3* db)
{
    // The hook replaces the automatic checkpoint of the connection.
    sqlite3_wal_hook(db, reportSearchCommit, this);
}

void SearchCheckpointer::committed(int walPages)
{
    {
        std::lock_guard lock(m_mutex);
        m_lastCommit = std::chrono::steady_clock::now();
        if (walPages < checkpointPages)
            return;
        m_wanted = true;
        m_urgent = m_urgent || walPages >= urgentPages;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_changed.notify_all();
}

int SearchCheckpointer::completedCheckpoints() const
{
    std::lock_guard lock(m_mutex);
    return m_completed;
}

bool SearchCheckpointer::waitForCheckpoints(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return !m_wanted && !m_running; });
}

void SearchCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_wanted) {
            m_changed.wait(lock);
            continue;
        }
        // Writes still coming are left alone until the log is long.
        const auto due = m_lastCommit + quietPeriod;
        if (!m_urgent && std::chrono::steady_clock::now() < due) {
            m_changed.wait_until(lock, due);
            continue;
        }
        m_wanted = false;
        m_urgent = false;
        m_running = true;
        lock.unlock();
        checkpoint();
        lock.lock();
        m_running = false;
        ++m_completed;
        m_changed.notify_all();
    }
}

void SearchCheckpointer::checkpoint()
{
    if (!m_db) {
        // The file exists already (a commit reported here); a connection that cannot open it does nothing.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            return;
        }
        sqlite3_exec(db, "PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
        m_db = db;
    }
    // Passive: no writer or reader waits for it; frames a reader still needs are copied by a later one.
    const int result = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    if (result != SQLITE_OK && result != SQLITE_BUSY)
        Logger(QStringLiteral("SearchDatabase"))
            .info(QStringLiteral("The search index's log was not copied back: %1")
                      .arg(QString::fromUtf8(sqlite3_errmsg(m_db))));
}

} // namespace orvix
