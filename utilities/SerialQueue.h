#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace orvix {

// Work that must run one piece at a time and in the order it was given, on a thread of its own. Work bound
// to a queue may call other work bound to the same queue: a synchronous call made on the queue runs inline
// instead of waiting on itself.
class SerialQueue {
public:
    // The label names the queue in logs ("com.brentavox.orvix.coreaudio.setup").
    explicit SerialQueue(QString label);
    // Runs what was queued before, then ends the thread. Never destroy a queue from its own work.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }
    // Whether the calling code runs on this queue.
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Queues the work and returns at once. An exception it throws is dropped with a warning.
    void async(std::function<void()> work);

    // Runs the work on the queue after what was queued before it and returns its value; rethrows what it
    // throws. On the queue itself it runs at once.
    template <class Work>
    std::invoke_result_t<Work&> sync(Work&& work)
    {
        using Result = std::invoke_result_t<Work&>;
        if (isCurrent())
            return work();
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
        std::future<Result> result = task->get_future();
        async([task] { (*task)(); });
        return result.get();
    }

private:
    void run();

    const QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace orvix
