#pragma once

// The threads the matrix–vector products split their rows over. A decoder step is dozens of products of
// 0.05–1 ms each with little work between them, so a worker spins briefly for its next part before it sleeps,
// and the caller runs the first part itself: waking a sleeping thread for every product would cost about as much
// as the product.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace orvix::kernels {

class KernelThreadPool {
public:
    // The process's pool for callers of the calling thread's priority (nice value and policy), grown to as many
    // threads as such a caller has asked for. Its threads are started by such a caller and inherit its priority,
    // so background work's parts yield the cores as its caller does, and a foreground caller (a dictation's
    // recognition) never hands its parts to threads that yield, nor waits for a background caller's turn. These
    // pools last to the process's end, for callers that compute while the static destructors run.
    static KernelThreadPool& shared();

    KernelThreadPool();
    ~KernelThreadPool();
    KernelThreadPool(const KernelThreadPool&) = delete;
    KernelThreadPool& operator=(const KernelThreadPool&) = delete;

    // Runs work(part) once for every part in [0, parts) and returns when all have run: part 0 on the calling
    // thread, the others on whichever thread takes them first, the pool's or the caller's once its own is done.
    // A pool thread the system has not run yet (a loaded machine, background priority behind other programs) so
    // costs the product its part's time on the caller, not the wait for that thread's turn. While another caller's
    // parts run, or when no thread can be started, the caller runs every part itself, so two products never wait
    // for each other.
    template <typename Work>
    void run(int parts, Work& work)
    {
        runParts(
            parts, [](void* context, int part) { (*static_cast<Work*>(context))(part); }, &work);
    }

    int threadCount() const;
    // Threads that stopped spinning and wait to be woken (for tests).
    int sleepingThreadCount() const { return m_sleepers.load(); }
    // Called by a pool thread woken for parts before it takes one (for tests: a thread that is held there is one
    // the system does not run).
    static void setBeforeTakingPartsForTests(void (*hook)());

private:
    using PartFunction = void (*)(void* context, int part);
    struct Worker;

    void runParts(int parts, PartFunction function, void* context);
    bool growTo(int workers);
    void work(Worker& worker);
    bool waitForPost(Worker& worker, unsigned long long seen);
    void takeParts();

    mutable std::mutex m_running;
    std::vector<std::unique_ptr<Worker>> m_workers;
    PartFunction m_function = nullptr;
    void* m_context = nullptr;
    // The run's parts still to take: its number (so that a thread woken late for an earlier run takes none of
    // this one's by mistake), its count of parts and the next part, in one word so that a taker sees all three at
    // once. m_function and m_context are this run's whenever a take of it succeeds: the caller changes them only
    // after every part it counted has run.
    alignas(64) std::atomic<unsigned long long> m_parts{0};
    unsigned m_run = 0;
    alignas(64) std::atomic<int> m_pending{0};
    std::mutex m_sleep;
    std::condition_variable m_wake;
    std::atomic<int> m_sleepers{0};
    std::atomic<bool> m_stopping{false};
};

// Runs `work(first, end)` over `count` items in shares on up to `threads` of the shared pool's threads, `least` items
// a share at least, so that fewer items (a decoding step's one vector) stay on the caller.
template <typename Work>
void runInShares(int count, int threads, int least, Work&& work)
{
    const int parts = std::clamp(std::min(threads, count / std::max(least, 1)), 1, 64);
    if (parts == 1) {
        work(0, count);
        return;
    }
    auto part = [&](int index) {
        work(int(std::int64_t(count) * index / parts), int(std::int64_t(count) * (index + 1) / parts));
    };
    KernelThreadPool::shared().run(parts, part);
}

} // namespace orvix::kernels
