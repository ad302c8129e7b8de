#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace orvix {

// Copies the index file's write-ahead log back into the file on a thread of its own, with a connection of
// its own, instead of in the commit that fills it: SQLite's automatic checkpoint would hold that commit (and
// the write waiting on it) for as long as copying a thousand pages takes. A commit that leaves
// `checkpointPages` or more in the log asks for a passive checkpoint, which runs once no commit has come
// for `quietPeriod`, or at once when the log has reached `urgentPages`, so that a steady stream of writes
// still keeps it bounded. The log's pages are synced before they are copied, as in SQLite's own
// checkpoint, so a commit is no less durable for being copied later.
class SearchCheckpointer {
public:
    // SQLite's own threshold for its automatic checkpoint.
    static constexpr int checkpointPages = 1000;
    static constexpr int urgentPages = 4000;
    static constexpr std::chrono::milliseconds quietPeriod{200};

    explicit SearchCheckpointer(QByteArray path);
    // Stops the thread after the checkpoint it is running, if any.
    ~SearchCheckpointer();
    SearchCheckpointer(const SearchCheckpointer&) = delete;
    SearchCheckpointer& operator=(const SearchCheckpointer&) = delete;

    // Takes over the connection's automatic checkpoint: its commits report here.
    void attach(sqlite3* db);
    // A commit left `walPages` pages in the log.
    void committed(int walPages);
    // How many checkpoints have run so far.
    int completedCheckpoints() const;
    // Waits until the checkpoints asked for so far have run, or `timeout` has passed; false then.
    bool waitForCheckpoints(std::chrono::milliseconds timeout) const;

private:
    void run();
    void checkpoint();

    const QByteArray m_path;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_wanted = false;
    bool m_urgent = false;
    bool m_running = false;
    bool m_stopping = false;
    int m_completed = 0;
    std::chrono::steady_clock::time_point m_lastCommit;
    // Its own connection, opened on the thread when first needed.
    sqlite3* m_db = nullptr;
    std::thread m_thread;
};

} // namespace orvix
