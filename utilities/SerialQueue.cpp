/*
 * Runs queued closures one at a time on a single thread owned by the queue. async() appends under
 * m_mutex and signals m_wake; run() takes from the front and calls the work with the mutex
 * released, so running work can queue more. The destructor sets m_stopping under that mutex, wakes
 * the thread and joins it.
 */
#include "SerialQueue.h"

#include <QLoggingCategory>

#include <pthread.h>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(serialQueueLog, "com.brentavox.orvix.SerialQueue")

} // namespace

SerialQueue::SerialQueue(QString label) : m_label(std::move(label))
{
    // Started last: the thread reads the members above.
    m_thread = std::thread([this] { run(); });
    // The kernel keeps 15 bytes of a thread's name: the label's end tells the queues apart.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(m_thread.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void SerialQueue::run()
{
    while (true) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            // Empty here means stopping, as the wait ends on nothing else; remaining work is still
            // run first.
            if (m_work.empty())
                return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // An exception that left the thread's function would end the whole process.
        try {
            work();
        } catch (const std::exception& error) {
            qCWarning(serialQueueLog, "Work on %s threw: %s", qPrintable(m_label), error.what());
        } catch (...) {
            qCWarning(serialQueueLog, "Work on %s threw", qPrintable(m_label));
        }
    }
}

} // namespace orvix
