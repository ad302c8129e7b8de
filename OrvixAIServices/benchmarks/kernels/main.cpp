// Figures for the development notes: the Whisper decoder's matrix-vector products per call, half, single and int8
// weights on every instruction path this processor offers, one and two threads, against Eigen's single-precision
// product; a decoder step's products for base from memory; the cost of handing a product's rows to the pool's
// threads against QThreadPool's; the encoder's self-attention over a 10 s and a 30 s window in floats and in 16-bit
// integers. Not a test. Run it pinned: taskset -c 12,13 orvix_kernels_benchmark

#include "RunStatistics.h"
#include "kernels/KernelDispatch.h"
#include "kernels/KernelPaths.h"
#include "kernels/KernelThreadPool.h"
#include "kernels/MatrixKernels.h"
#include "whisper/WhisperMath.h"

#include <Eigen/Core>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <sched.h>
#include <thread>
#include <vector>

using namespace orvix;
using namespace orvix::kernels;

namespace {

struct Shape {
    const char* name;
    int rows;
    int cols;
};

// Milliseconds per call: the median of repeated calls for at least a quarter of a second.
benchmarks::RunStatistics timeCalls(const std::function<void()>& call, double seconds = 0.25, int atLeast = 20)
{
    call();
    std::vector<double> runs;
    QElapsedTimer total;
    total.start();
    while (int(runs.size()) < atLeast || double(total.nsecsElapsed()) / 1e9 < seconds) {
        QElapsedTimer timer;
        timer.start();
        call();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return benchmarks::runStatistics(runs);
}

std::vector<float> randomFloats(std::size_t count, std::mt19937& generator)
{
    std::uniform_real_distribution<float> value(-0.1f, 0.1f);
    std::vector<float> values(count);
    for (float& v : values)
        v = value(generator);
    return values;
}

struct Weights {
    Shape shape;
    std::vector<float> f32;
    std::vector<quint16> f16;
    Int8Matrix int8;
    std::vector<float> bias;
};

Weights makeWeights(const Shape& shape, std::mt19937& generator)
{
    Weights weights{shape, randomFloats(std::size_t(shape.rows) * shape.cols, generator), {}, {}, {}};
    weights.f16.reserve(weights.f32.size());
    for (float v : weights.f32)
        weights.f16.push_back(toHalf(v));
    weights.int8 = quantizeInt8(weights.f32.data(), shape.rows, shape.cols);
    weights.bias = randomFloats(std::size_t(shape.rows), generator);
    return weights;
}

void eigenProduct(const Weights& w, const float* x, float* y)
{
    using RowMajor = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    const Eigen::Map<const RowMajor> matrix(w.f32.data(), w.shape.rows, w.shape.cols);
    const Eigen::Map<const Eigen::VectorXf> input(x, w.shape.cols);
    const Eigen::Map<const Eigen::VectorXf> bias(w.bias.data(), w.shape.rows);
    Eigen::Map<Eigen::VectorXf> output(y, w.shape.rows);
    output.noalias() = matrix * input;
    output += bias;
}

const char* eigenBuild()
{
#ifdef __AVX2__
    return "Eigen fp32 (built for AVX2+FMA)";
#else
    return "Eigen fp32 (built for the x86-64 baseline)";
#endif
}

void benchmarkShapes(const QList<Shape>& shapes, std::mt19937& generator)
{
    std::printf("\nper call, the same matrix again and again (so from cache where it fits): median ms (best)\n");
    for (const Shape& shape : shapes) {
        const Weights w = makeWeights(shape, generator);
        const std::vector<float> x = randomFloats(std::size_t(shape.cols), generator);
        std::vector<float> y(std::size_t(shape.rows));
        std::printf("%-22s %5d x %-5d\n", shape.name, shape.rows, shape.cols);
        for (InstructionSet set : availableInstructionSets()) {
            ForcedInstructionSet forced(set);
            for (int threads : {1, 2}) {
                const auto f16 = timeCalls([&] {
                    matVecF16(w.f16.data(), shape.rows, shape.cols, x.data(), w.bias.data(), y.data(), threads);
                });
                const auto f32 = timeCalls([&] {
                    matVecF32(w.f32.data(), shape.rows, shape.cols, x.data(), w.bias.data(), y.data(), threads);
                });
                const auto int8 = timeCalls([&] { matVecInt8(w.int8, x.data(), w.bias.data(), y.data(), threads); });
                std::printf("  %-14s %d thread%s  f16 %7.3f (%7.3f)  f32 %7.3f (%7.3f)  int8 %7.3f (%7.3f)\n",
                    qPrintable(instructionSetName(set)), threads, threads == 1 ? " " : "s", f16.p50, f16.best, f32.p50,
                    f32.best, int8.p50, int8.best);
            }
        }
        const auto eigen = timeCalls([&] { eigenProduct(w, x.data(), y.data()); });
        std::printf("  %-40s f32 %7.3f (%7.3f)\n", eigenBuild(), eigen.p50, eigen.best);
    }
}

// A decoder step for base from memory: the weight count of 2 x 6 x (4 x 512^2 + 2 x 512 x 2048) + 51865 x 512, each
// matrix its own, so that the step reads ~64 M weights as a real one does and no matrix is still in cache.
void benchmarkDecoderStep(std::mt19937& generator)
{
    QList<Shape> step;
    for (int block = 0; block < 12; ++block) {
        for (int i = 0; i < 4; ++i)
            step.append({"attention", 512, 512});
        step.append({"mlp up", 2048, 512});
        step.append({"mlp down", 512, 2048});
    }
    step.append({"logits", 51865, 512});
    std::vector<Weights> weights;
    for (const Shape& shape : step)
        weights.push_back(makeWeights(shape, generator));
    const std::vector<float> x = randomFloats(2048, generator);
    std::vector<float> y(51865);
    std::printf("\na base decoder step's products from memory (%lld matrices): median ms per step (best)\n",
        static_cast<long long>(step.size()));
    for (InstructionSet set : availableInstructionSets()) {
        ForcedInstructionSet forced(set);
        for (int threads : {1, 2}) {
            const auto f16 = timeCalls(
                [&] {
                    for (const Weights& w : weights)
                        matVecF16(w.f16.data(), w.shape.rows, w.shape.cols, x.data(), w.bias.data(), y.data(), threads);
                },
                1.0, 8);
            const auto f32 = timeCalls(
                [&] {
                    for (const Weights& w : weights)
                        matVecF32(w.f32.data(), w.shape.rows, w.shape.cols, x.data(), w.bias.data(), y.data(), threads);
                },
                1.0, 8);
            const auto int8 = timeCalls(
                [&] {
                    for (const Weights& w : weights)
                        matVecInt8(w.int8, x.data(), w.bias.data(), y.data(), threads);
                },
                1.0, 8);
            std::printf("  %-14s %d thread%s  f16 %7.2f (%7.2f)  f32 %7.2f (%7.2f)  int8 %7.2f (%7.2f)\n",
                qPrintable(instructionSetName(set)), threads, threads == 1 ? " " : "s", f16.p50, f16.best, f32.p50,
                f32.best, int8.p50, int8.best);
        }
    }
    const auto eigen = timeCalls(
        [&] {
            for (const Weights& w : weights)
                eigenProduct(w, x.data(), y.data());
        },
        1.0, 8);
    std::printf("  %-40s f32 %7.2f (%7.2f)\n", eigenBuild(), eigen.p50, eigen.best);
}

// Handing the second half of the rows to another thread: the pool of our own against QThreadPool, with no work
// (the overhead alone) and with a 512 x 512 half-precision product, back to back and after a pause of 2 ms
// (when the pool's threads have stopped spinning and sleep).
void benchmarkDispatch(std::mt19937& generator)
{
    const Weights w = makeWeights({"attention", 512, 512}, generator);
    const std::vector<float> x = randomFloats(512, generator);
    std::vector<float> y(512);
    const auto& kernels = paths::plainKernels();
    const auto f16 = availableInstructionSets().contains(InstructionSet::avx2FmaF16c)
#ifdef ORVIX_WHISPER_KERNELS_X86
        ? paths::avx2Kernels().f16
#else
        ? kernels.f16
#endif
        : kernels.f16;
    auto rows = [&](int part) {
        if (part == 0)
            f16(w.f16.data(), 512, x.data(), w.bias.data(), y.data(), 0, 256);
        else
            f16(w.f16.data(), 512, x.data(), w.bias.data(), y.data(), 256, 512);
    };
    auto nothing = [](int) {};
    QThreadPool qtPool;
    qtPool.setMaxThreadCount(1);
    auto withQtPool = [&](const std::function<void(int)>& work) {
        std::atomic<bool> done{false};
        qtPool.start([&] {
            work(1);
            done.store(true, std::memory_order_release);
        });
        work(0);
        while (!done.load(std::memory_order_acquire))
            std::this_thread::yield();
    };
    KernelThreadPool& pool = KernelThreadPool::shared();
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    std::printf("\nhanding half the rows to a second thread: median us per call (best)\n");
    const auto print = [](const char* what, const benchmarks::RunStatistics& s) {
        std::printf("  %-52s %8.1f (%8.1f)\n", what, s.p50 * 1000, s.best * 1000);
    };
    print("pool of our own, no work", timeCalls([&] { pool.run(2, nothing); }));
    print("QThreadPool, no work", timeCalls([&] { withQtPool(nothing); }));
    print("pool of our own, 512 x 512 f16", timeCalls([&] { pool.run(2, rows); }));
    print("QThreadPool, 512 x 512 f16", timeCalls([&] { withQtPool(rows); }));
    print("one thread, 512 x 512 f16", timeCalls([&] { rows(0), rows(1); }));
    std::vector<double> afterIdle;
    for (int i = 0; i < 50; ++i) {
        pause();
        QElapsedTimer timer;
        timer.start();
        pool.run(2, rows);
        afterIdle.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    print("pool of our own, 512 x 512 f16, each after 2 ms idle", benchmarks::runStatistics(afterIdle));
    afterIdle.clear();
    for (int i = 0; i < 50; ++i) {
        pause();
        QElapsedTimer timer;
        timer.start();
        withQtPool(rows);
        afterIdle.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    print("QThreadPool, 512 x 512 f16, each after 2 ms idle", benchmarks::runStatistics(afterIdle));
}

// base's encoder self-attention (8 heads of 64) over a 10 s and a 30 s window, its queries, keys and values column
// ranges of one buffer as the encoder's are: floats against 16-bit integers on each path, one and two threads.
void benchmarkAttention(std::mt19937& generator)
{
    constexpr int heads = 8, headDim = 64, width = heads * headDim;
    std::printf("\nbase's encoder self-attention: median ms per call (best)\n");
    for (const int positions : {500, 1500}) {
        std::vector<float> wide = randomFloats(std::size_t(positions) * 3 * width, generator);
        for (float& x : wide)
            x *= 3.0f;
        std::vector<float> out(std::size_t(positions) * width);
        for (InstructionSet set : availableInstructionSets()) {
            ForcedInstructionSet forced(set);
            for (int threads : {1, 2}) {
                whispermath::AttentionInput input{wide.data(), positions, 3 * width, wide.data() + width, 3 * width,
                    wide.data() + 2 * width, 3 * width, positions, heads, headDim};
                const auto floats
                    = timeCalls([&] { whispermath::attention(input, out.data(), width, threads); }, 1.0, 8);
                input.integers = true;
                const auto integers
                    = timeCalls([&] { whispermath::attention(input, out.data(), width, threads); }, 1.0, 8);
                std::printf("  %4d rows  %-14s %d thread%s  floats %7.2f (%7.2f)  integers %7.2f (%7.2f)  %.3f x\n",
                    positions, qPrintable(instructionSetName(set)), threads, threads == 1 ? " " : "s", floats.p50,
                    floats.best, integers.p50, integers.best, integers.p50 / floats.p50);
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::mt19937 generator(7);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    std::printf(
        "instruction set chosen: %s; cores allowed: %d\n", qPrintable(instructionSetName()), CPU_COUNT(&allowed));
    // Sections by name (dispatch, calls, step, attention); all of them without arguments.
    const QStringList sections = application.arguments().mid(1);
    const auto wanted = [&](const char* name) { return sections.isEmpty() || sections.contains(name); };
    if (wanted("dispatch"))
        benchmarkDispatch(generator);
    if (wanted("calls"))
        benchmarkShapes({{"base attention", 512, 512}, {"base mlp up", 2048, 512}, {"base mlp down", 512, 2048},
                            {"base logits", 51865, 512}, {"small attention", 768, 768}, {"small mlp up", 3072, 768},
                            {"small mlp down", 768, 3072}, {"small logits", 51865, 768}},
            generator);
    if (wanted("step"))
        benchmarkDecoderStep(generator);
    if (wanted("attention"))
        benchmarkAttention(generator);
    return 0;
}
