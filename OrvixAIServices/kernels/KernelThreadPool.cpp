#include "KernelThreadPool.h"

#include "ThreadPriority.h"

#include <chrono>
#include <system_error>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace orvix::kernels {
namespace {

// Long enough to bridge the gaps between a decoder step's products, short enough that a pool left idle gives its
// cores back at once.
constexpr std::chrono::microseconds kernelPoolSpin{250};

std::atomic<void (*)()> beforeTakingParts{nullptr};

// m_parts: the run's number in the high 32 bits, its count of parts in the next 16, the next part to take in the
// low 16.
constexpr unsigned long long partBits = 16;
constexpr unsigned long long partMask = (1ull << partBits) - 1;

inline void kernelPoolPause()
{
#if defined(__x86_64__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

struct KernelThreadPool::Worker {
    alignas(64) std::atomic<unsigned long long> posted{0};
    std::thread thread;
};

KernelThreadPool& KernelThreadPool::shared()
{
    // A few priorities at most (the application's and its background work's). The list and its pools are never
    // destroyed, their threads left asleep to the process's end, since a caller may still be computing while the
    // static destructors run: a language model owned by a static stops its worker only in that static's destructor,
    // and a list first made by that worker went before it (statics go in the reverse order of their making), so
    // the worker's next product searched freed memory and grew the list by freeing its buffer a second time.
    struct Pools {
        std::mutex lock;
        std::vector<std::pair<ThreadPriority, std::unique_ptr<KernelThreadPool>>> byPriority;
    };
    static Pools* const pools = new Pools;
    const ThreadPriority priority = currentThreadPriority();
    const std::lock_guard locked(pools->lock);
    for (const auto& [poolPriority, pool] : pools->byPriority) {
        if (poolPriority == priority)
            return *pool;
    }
    pools->byPriority.emplace_back(priority, std::make_unique<KernelThreadPool>());
    return *pools->byPriority.back().second;
}

KernelThreadPool::KernelThreadPool() = default;

KernelThreadPool::~KernelThreadPool()
{
    m_stopping.store(true);
    {
        std::lock_guard lock(m_sleep);
    }
    m_wake.notify_all();
    for (const std::unique_ptr<Worker>& worker : m_workers)
        worker->thread.join();
}

int KernelThreadPool::threadCount() const
{
    std::lock_guard lock(m_running);
    return int(m_workers.size());
}

bool KernelThreadPool::growTo(int workers)
{
    while (int(m_workers.size()) < workers) {
        auto worker = std::make_unique<Worker>();
        try {
            worker->thread = std::thread([this, raw = worker.get()] { work(*raw); });
        } catch (const std::system_error&) {
            return false;
        }
        m_workers.push_back(std::move(worker));
    }
    return true;
}

void KernelThreadPool::runParts(int parts, PartFunction function, void* context)
{
    std::unique_lock running(m_running, std::try_to_lock);
    if (parts <= 1 || parts > int(partMask) || !running.owns_lock() || !growTo(parts - 1)) {
        for (int part = 0; part < parts; ++part)
            function(context, part);
        return;
    }
    m_function = function;
    m_context = context;
    m_pending.store(parts - 1, std::memory_order_relaxed);
    ++m_run;
    m_parts.store((static_cast<unsigned long long>(m_run) << (2 * partBits))
            | (static_cast<unsigned long long>(parts) << partBits) | 1,
        std::memory_order_release);
    // Posting is sequentially consistent, as is a worker's count of sleepers before it looks at its post: either
    // the worker sees the post, or this sees the sleeper and wakes it.
    for (int index = 0; index + 1 < parts; ++index)
        m_workers[index]->posted.fetch_add(1);
    if (m_sleepers.load() > 0) {
        {
            std::lock_guard lock(m_sleep);
        }
        m_wake.notify_all();
    }
    function(context, 0);
    // The parts no thread of the pool has taken yet are ours.
    takeParts();
    for (int spins = 1; m_pending.load(std::memory_order_acquire) != 0; ++spins) {
        // A worker may share this core with us (a loaded machine, a narrow affinity): give it the core now and
        // then rather than spin against it.
        if (spins % 256 == 0)
            std::this_thread::yield();
        else
            kernelPoolPause();
    }
}

bool KernelThreadPool::waitForPost(Worker& worker, unsigned long long seen)
{
    const auto until = std::chrono::steady_clock::now() + kernelPoolSpin;
    for (int spins = 0;; ++spins) {
        if (worker.posted.load(std::memory_order_acquire) != seen)
            return true;
        if (m_stopping.load(std::memory_order_relaxed))
            return false;
        if (spins % 256 == 255) {
            if (std::chrono::steady_clock::now() >= until)
                break;
            // The caller, or another program, may be waiting for this core.
            std::this_thread::yield();
        }
        kernelPoolPause();
    }
    std::unique_lock lock(m_sleep);
    m_sleepers.fetch_add(1);
    m_wake.wait(lock, [&] { return worker.posted.load() != seen || m_stopping.load(); });
    m_sleepers.fetch_sub(1);
    return !m_stopping.load();
}

void KernelThreadPool::takeParts()
{
    unsigned long long parts = m_parts.load(std::memory_order_acquire);
    for (;;) {
        const unsigned long long next = parts & partMask;
        if (next >= ((parts >> partBits) & partMask))
            return;
        // A take that fails has reloaded `parts`: another thread took that part, or a new run began.
        if (!m_parts.compare_exchange_weak(parts, parts + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        m_function(m_context, int(next));
        m_pending.fetch_sub(1, std::memory_order_acq_rel);
        parts = m_parts.load(std::memory_order_acquire);
    }
}

void KernelThreadPool::setBeforeTakingPartsForTests(void (*hook)())
{
    beforeTakingParts.store(hook);
}

void KernelThreadPool::work(Worker& worker)
{
    unsigned long long seen = 0;
    while (waitForPost(worker, seen)) {
        seen = worker.posted.load(std::memory_order_acquire);
        if (void (*hook)() = beforeTakingParts.load(std::memory_order_relaxed))
            hook();
        takeParts();
    }
}

} // namespace orvix::kernels
