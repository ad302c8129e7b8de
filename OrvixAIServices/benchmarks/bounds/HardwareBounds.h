#pragma once

// The processor's limits, measured by loops of the instructions the kernels take, for the benchmarks that read their
// figures against them (Whisper's and the language model's `--bounds`); in a header, as the benchmarks' sources
// beside their main.cpp would join the library. Not a test.
//
// Each compute loop keeps twelve independent sums from registers, `iterations` times: 12 × 8 fused multiply-adds of
// floats (AVX2 and FMA), 12 × 16 in 512-bit registers (AVX-512), 12 × 32 multiply-adds of 16-bit pairs (AVX-512 VNNI
// `vpdpwssd`) and 12 × 64 of bytes (`vpdpbusd`) a turn, each only where the processor has its instructions.

#include <QElapsedTimer>

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvix::benchmarks {

#if defined(__x86_64__)
// The wide loop's factor and term: values that stay finite however many times the sums take them.
inline const float wideFactor = 0.999999f;
const float wideTerm = 1e-7f;

// Twelve independent accumulators, each a local of its own so that even an unoptimised build keeps them in
// registers: enough multiply-adds in flight for two FMA units of latency four or five.
inline __attribute__((target("avx2,fma"))) float fmaLoop(long iterations)
{
    __m256 s0 = _mm256_set1_ps(0.0f), s1 = _mm256_set1_ps(0.1f), s2 = _mm256_set1_ps(0.2f), s3 = _mm256_set1_ps(0.3f),
           s4 = _mm256_set1_ps(0.4f), s5 = _mm256_set1_ps(0.5f), s6 = _mm256_set1_ps(0.6f), s7 = _mm256_set1_ps(0.7f),
           s8 = _mm256_set1_ps(0.8f), s9 = _mm256_set1_ps(0.9f), s10 = _mm256_set1_ps(1.0f), s11 = _mm256_set1_ps(1.1f);
    const __m256 a = _mm256_set1_ps(0.999999f);
    const __m256 b = _mm256_set1_ps(1e-7f);
    for (long n = 0; n < iterations; ++n) {
        s0 = _mm256_fmadd_ps(s0, a, b);
        s1 = _mm256_fmadd_ps(s1, a, b);
        s2 = _mm256_fmadd_ps(s2, a, b);
        s3 = _mm256_fmadd_ps(s3, a, b);
        s4 = _mm256_fmadd_ps(s4, a, b);
        s5 = _mm256_fmadd_ps(s5, a, b);
        s6 = _mm256_fmadd_ps(s6, a, b);
        s7 = _mm256_fmadd_ps(s7, a, b);
        s8 = _mm256_fmadd_ps(s8, a, b);
        s9 = _mm256_fmadd_ps(s9, a, b);
        s10 = _mm256_fmadd_ps(s10, a, b);
        s11 = _mm256_fmadd_ps(s11, a, b);
    }
    const __m256 total = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)),
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(s4, s5), _mm256_add_ps(s6, s7)),
            _mm256_add_ps(_mm256_add_ps(s8, s9), _mm256_add_ps(s10, s11))));
    float lanes[8];
    _mm256_storeu_ps(lanes, total);
    return lanes[0];
}

// Twelve sums of an AVX-512 VNNI multiply-add (`op`: the sums of zmm0 to zmm11 take zmm12's lanes by zmm13's and
// zmm14's in turn), from registers, whose values are whatever they hold: integer operations take the same time for
// any.
#define ORVIX_BOUNDS_TWELVE(op)                                                                                 \
    op " %%zmm13, %%zmm12, %%zmm0\n\t" op " %%zmm14, %%zmm12, %%zmm1\n\t" op " %%zmm13, %%zmm12, %%zmm2\n\t" op \
       " %%zmm14, %%zmm12, %%zmm3\n\t" op " %%zmm13, %%zmm12, %%zmm4\n\t" op " %%zmm14, %%zmm12, %%zmm5\n\t" op \
       " %%zmm13, %%zmm12, %%zmm6\n\t" op " %%zmm14, %%zmm12, %%zmm7\n\t" op " %%zmm13, %%zmm12, %%zmm8\n\t" op \
       " %%zmm14, %%zmm12, %%zmm9\n\t" op " %%zmm13, %%zmm12, %%zmm10\n\t" op " %%zmm14, %%zmm12, %%zmm11\n\t"
#define ORVIX_BOUNDS_VNNI_LOOP(op)                                                                                   \
    asm volatile("1:\n\t" ORVIX_BOUNDS_TWELVE(op) "dec %[n]\n\t"                                                     \
                                                  "jnz 1b\n\t"                                                       \
                                                  "vzeroupper\n\t"                                                   \
                 : [n] "+r"(iterations)                                                                              \
                 :                                                                                                   \
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", \
                 "xmm12", "xmm13", "xmm14", "cc")

// 16-bit pairs (`vpdpwssd`, each lane two products), as the Whisper encoder's integer tiles keep them.
inline void vnniPairsLoop(long iterations)
{
    ORVIX_BOUNDS_VNNI_LOOP("vpdpwssd");
}

// Bytes (`vpdpbusd`, each lane four products of unsigned by signed bytes), as the 8-bit products keep them.
inline void vnniBytesLoop(long iterations)
{
    ORVIX_BOUNDS_VNNI_LOOP("vpdpbusd");
}

#undef ORVIX_BOUNDS_VNNI_LOOP
#undef ORVIX_BOUNDS_TWELVE

// Twelve sums of 16-lane fused multiply-adds, the FMA loop's in AVX-512's registers: the float peak of the build
// whose float tiles and attention take them (the VNNI build); only where the processor has AVX-512.
inline void wideFmaLoop(long iterations)
{
    asm volatile("vbroadcastss %[a], %%zmm12\n\t"
                 "vbroadcastss %[b], %%zmm13\n\t"
                 "vmovaps %%zmm13, %%zmm0\n\t"
                 "vmovaps %%zmm13, %%zmm1\n\t"
                 "vmovaps %%zmm13, %%zmm2\n\t"
                 "vmovaps %%zmm13, %%zmm3\n\t"
                 "vmovaps %%zmm13, %%zmm4\n\t"
                 "vmovaps %%zmm13, %%zmm5\n\t"
                 "vmovaps %%zmm13, %%zmm6\n\t"
                 "vmovaps %%zmm13, %%zmm7\n\t"
                 "vmovaps %%zmm13, %%zmm8\n\t"
                 "vmovaps %%zmm13, %%zmm9\n\t"
                 "vmovaps %%zmm13, %%zmm10\n\t"
                 "vmovaps %%zmm13, %%zmm11\n\t"
                 "1:\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm0\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm1\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm2\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm3\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm4\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm5\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm6\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm7\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm8\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm9\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm10\n\t"
                 "vfmadd132ps %%zmm12, %%zmm13, %%zmm11\n\t"
                 "dec %[n]\n\t"
                 "jnz 1b\n\t"
                 "vzeroupper\n\t"
                 : [n] "+r"(iterations)
                 : [a] "m"(wideFactor), [b] "m"(wideTerm)
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                 "xmm12", "xmm13", "cc");
}

// The triad eight floats at a time (the scalar loop of a build at -O1 would measure the core, not the memory).
inline __attribute__((target("avx2,fma"))) void triad(float* a, const float* b, const float* c, size_t count)
{
    const __m256 scale = _mm256_set1_ps(3.0f);
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(a + i, _mm256_fmadd_ps(scale, _mm256_loadu_ps(c + i), _mm256_loadu_ps(b + i)));
    for (; i < count; ++i)
        a[i] = b[i] + 3.0f * c[i];
}

// Reads `count` floats with eight independent sums of eight lanes: what the memory gives a reader alone.
inline __attribute__((target("avx2,fma"))) float readAll(const float* x, size_t count)
{
    __m256 s[8];
    for (__m256& sum : s)
        sum = _mm256_setzero_ps();
    size_t i = 0;
    for (; i + 64 <= count; i += 64)
        for (int k = 0; k < 8; ++k)
            s[k] = _mm256_add_ps(s[k], _mm256_loadu_ps(x + i + 8 * size_t(k)));
    float lanes[8];
    _mm256_storeu_ps(lanes,
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(s[0], s[1]), _mm256_add_ps(s[2], s[3])),
            _mm256_add_ps(_mm256_add_ps(s[4], s[5]), _mm256_add_ps(s[6], s[7]))));
    float total = lanes[0];
    for (; i < count; ++i)
        total += x[i];
    return total;
}
#endif

// Runs work(thread) on `threads` threads started together, and gives the seconds until the last ended.
inline double timedOnThreads(int threads, const std::function<void(int)>& work)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            work(t);
        });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    QElapsedTimer timer;
    timer.start();
    go.store(true);
    for (std::thread& thread : running)
        thread.join();
    return double(timer.nsecsElapsed()) / 1e9;
}

#if defined(__x86_64__)
// Seven reads of a 512 MB array by readAll, split in equal parts over `threads` threads: each one's GB/s.
inline std::vector<double> readingRates(int threads)
{
    const size_t count = size_t(128) << 20;
    std::vector<float> x(count, 1.0f), sink(static_cast<size_t>(threads));
    std::vector<double> reads;
    for (int run = 0; run < 7; ++run) {
        const double seconds = timedOnThreads(threads, [&](int t) {
            const size_t begin = count * size_t(t) / size_t(threads);
            const size_t end = count * size_t(t + 1) / size_t(threads);
            sink[size_t(t)] = readAll(x.data() + begin, end - begin);
        });
        reads.push_back(double(count) * sizeof(float) / seconds / 1e9);
    }
    return reads;
}
#endif

} // namespace orvix::benchmarks
