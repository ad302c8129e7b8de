#include "WhisperMath.h"

#include "WhisperMathVariants.h"
#include "kernels/WhisperKernels.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace orvix::whispermath {

namespace {

const MathVariant& chosenMathVariant()
{
    static const MathVariant& variant = []() -> const MathVariant& {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        // That build is compiled for F16C too (the encoder's half panels are widened with it).
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C);
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c)
            return avx2Variant();
#endif
        return genericVariant();
    }();
    return variant;
}

// Threads that stay for the life of the process and take the parts of one job at a time; the caller does
// parts too, so a job of one part never leaves its thread.
class MathWorkers {
public:
    static MathWorkers& shared()
    {
        static MathWorkers* workers = new MathWorkers(std::max(0, availableCores() - 1));
        return *workers;
    }

    void run(int parts, const std::function<void(int)>& work)
    {
        std::unique_lock busy(m_jobMutex, std::try_to_lock);
        if (!busy.owns_lock() || m_threads.empty() || parts <= 1) {
            for (int part = 0; part < parts; ++part)
                work(part);
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_work = &work;
            m_parts = parts;
            m_next.store(0);
            m_done = 0;
            ++m_generation;
        }
        m_wake.notify_all();
        const int finished = takeParts(work, parts);
        std::unique_lock lock(m_mutex);
        m_done += finished;
        // A worker that took this job may still be leaving it: the job's function must outlive it.
        m_finished.wait(lock, [&] { return m_done == m_parts && m_active == 0; });
        m_work = nullptr;
    }

private:
    explicit MathWorkers(int count)
    {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { serve(); });
        for (std::thread& thread : m_threads)
            thread.detach();
    }

    int takeParts(const std::function<void(int)>& work, int parts)
    {
        int finished = 0;
        for (int part = m_next.fetch_add(1); part < parts; part = m_next.fetch_add(1)) {
            work(part);
            ++finished;
        }
        return finished;
    }

    void serve()
    {
        quint64 seen = 0;
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_generation != seen; });
            seen = m_generation;
            const std::function<void(int)>* work = m_work;
            const int parts = m_parts;
            if (!work)
                continue;
            ++m_active;
            lock.unlock();
            const int finished = takeParts(*work, parts);
            lock.lock();
            m_done += finished;
            --m_active;
            if (m_done == m_parts && m_active == 0)
                m_finished.notify_all();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_jobMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    const std::function<void(int)>* m_work = nullptr;
    int m_parts = 0;
    int m_done = 0;
    int m_active = 0;
    quint64 m_generation = 0;
    std::atomic<int> m_next{0};
};

} // namespace

void linear(const float* x, int rows, int in, const float* w, int out, const float* bias, float* y, int threads)
{
    chosenMathVariant().linear(x, rows, in, w, out, bias, y, threads);
}

PackedWeights packWeights(
    int out, int in, const std::function<void(int r, float* row)>& readRow, const float* bias, bool half)
{
    PackedWeights packed;
    packed.out = out;
    packed.in = in;
    const size_t panels = (size_t(std::max(out, 0)) + packedPanelWidth - 1) / packedPanelWidth;
    const size_t size = panels * size_t(std::max(in, 0)) * packedPanelWidth;
    if (half)
        packed.halfPanels.assign(size, 0);
    else
        packed.panels.assign(size, 0.0f);
    packed.bias.assign(panels * packedPanelWidth, 0.0f);
    std::vector<float> row(size_t(std::max(in, 0)));
    for (int r = 0; r < out; ++r) {
        readRow(r, row.data());
        const size_t column = size_t(r / packedPanelWidth) * in * packedPanelWidth + r % packedPanelWidth;
        for (int c = 0; c < in; ++c) {
            const size_t at = column + size_t(c) * packedPanelWidth;
            if (half)
                packed.halfPanels[at] = whisperkernels::toHalf(row[size_t(c)]);
            else
                packed.panels[at] = row[size_t(c)];
        }
    }
    if (bias)
        std::copy_n(bias, out, packed.bias.begin());
    return packed;
}

void packedLinear(const float* x, int rows, int xStride, const PackedWeights& w, float* y, int yStride,
    LinearEpilogue epilogue, int threads)
{
    chosenMathVariant().packedLinear(x, rows, xStride, w, y, yStride, epilogue, threads);
}

void attention(const AttentionInput& input, float* out, int outStride, int threads)
{
    chosenMathVariant().attention(input, out, outStride, threads);
}

void gelu(float* x, qsizetype count)
{
    chosenMathVariant().gelu(x, count);
}

void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y)
{
    chosenMathVariant().layerNorm(x, rows, width, gamma, beta, y);
}

QString instructionSet()
{
    return chosenMathVariant().name;
}

void parallelFor(int parts, const std::function<void(int part)>& work)
{
    MathWorkers::shared().run(parts, work);
}

int availableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, int(std::thread::hardware_concurrency()));
}

} // namespace orvix::whispermath
