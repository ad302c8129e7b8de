// Figures for the development notes: the Whisper decoder's matrix-vector products per call, half, single and int8
// weights on every instruction path this processor offers, one and two threads, against Eigen's single-precision
// product; a decoder step's products for base from memory; the cost of handing a product's rows to the pool's
// threads against QThreadPool's; the encoder's self-attention over a 10 s and a 30 s window in floats and in 16-bit
// integers; with `llama` (only when named), an int8 decoding step of SmolLM2-1.7B's shape from memory against the
// same cores' read loop. Not a test. Run it pinned: taskset -c 12,13 orvix_kernels_benchmark

#include "HardwareBounds.h"
#include "RunStatistics.h"
#include "kernels/Int8Products.h"
#include "kernels/KernelDispatch.h"
#include "kernels/KernelPaths.h"
#include "kernels/KernelThreadPool.h"
#include "kernels/MatrixKernels.h"
#include "kernels/ProductGroup.h"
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

// An int8 matrix of random levels and scales (what a product costs does not depend on the values): with
// `halfScales`, scales that IEEE half holds, for the panels.
Int8Matrix randomInt8(int rows, int cols, int group, bool halfScales, std::mt19937& generator)
{
    Int8Matrix w;
    w.rows = rows;
    w.cols = cols;
    w.group = group;
    w.values.resize(qsizetype(rows) * cols);
    std::uniform_int_distribution<int> level(-127, 127);
    for (qint8& v : w.values)
        v = qint8(level(generator));
    w.scales.resize(qsizetype(rows) * w.scalesPerRow());
    std::uniform_real_distribution<float> scale(1e-4f, 1e-2f);
    for (float& s : w.scales)
        s = halfScales ? fromHalf(toHalf(scale(generator))) : scale(generator);
    return w;
}

// The reading loop of the language model's benchmark on `threads` threads: the median of seven reads of 512 MB.
double readLoopGBs(int threads)
{
#if defined(__x86_64__)
    return benchmarks::runStatistics(benchmarks::readingRates(threads)).p50;
#else
    return 0;
#endif
}

// A decoding step's products of an int8 language model of SmolLM2-1.7B's shape from memory, in the model's forms
// (llama/): per layer the query and the MLP's down projection by x in floats (groups of 64), the key, value and
// up projections in panels of groups of 16 and the output and gate projections in groups of 64, the query, key
// and value together and the gate and up together; then the logits by x in floats. Each kind of product is also
// timed alone over every layer, against the same cores' reading loop: GB/s of weights and scales.
void benchmarkLlamaStep(std::mt19937& generator, int layers)
{
    constexpr int hidden = 2048, inner = 8192, vocabulary = 49152, threads = 2;
    struct Layer {
        Int8Matrix query, down;
        Int8Panels key, value, output, gate, up;
    };
    std::vector<Layer> model(static_cast<size_t>(layers));
    for (Layer& layer : model) {
        layer.query = randomInt8(hidden, hidden, 64, false, generator);
        layer.down = randomInt8(hidden, inner, 64, false, generator);
        layer.key = packInt8Panels(randomInt8(hidden, hidden, 16, true, generator));
        layer.value = packInt8Panels(randomInt8(hidden, hidden, 16, true, generator));
        layer.output = packInt8Panels(randomInt8(hidden, hidden, 64, true, generator));
        layer.gate = packInt8Panels(randomInt8(inner, hidden, 64, true, generator));
        layer.up = packInt8Panels(randomInt8(inner, hidden, 16, true, generator));
    }
    const Int8Matrix logits = randomInt8(vocabulary, hidden, 64, false, generator);
    const auto rowsBytes = [](const Int8Matrix& w) { return double(w.values.size()) + 4.0 * double(w.scales.size()); };
    // A panel holds 16 rows of each group in 16 × group bytes and 16 half scales.
    const auto panelBytes
        = [](int rows, int cols, int group) { return double(rows) * cols + 2.0 * rows * ((cols + group - 1) / group); };
    double floatBytes = rowsBytes(logits), panelsBytes = 0;
    for (const Layer& layer : model) {
        floatBytes += rowsBytes(layer.query) + rowsBytes(layer.down);
        panelsBytes += 2 * panelBytes(hidden, hidden, 16) + panelBytes(hidden, hidden, 64)
            + panelBytes(inner, hidden, 64) + panelBytes(inner, hidden, 16);
    }
    const std::vector<float> x = randomFloats(inner, generator);
    std::vector<float> q(hidden), k(hidden), v(hidden), o(hidden), g(inner), u(inner), d(hidden), y(vocabulary);
    const auto step = [&] {
        ProductGroup together(threads);
        for (const Layer& layer : model) {
            together.addInt8(layer.query, x.data(), 1, q.data());
            together.addInt8Panels(layer.key, x.data(), 1, k.data());
            together.addInt8Panels(layer.value, x.data(), 1, v.data());
            together.run();
            matMatInt8Panels(layer.output, x.data(), 1, o.data(), threads);
            together.addInt8Panels(layer.gate, x.data(), 1, g.data());
            together.addInt8Panels(layer.up, x.data(), 1, u.data());
            together.run();
            matVecInt8(layer.down, x.data(), nullptr, d.data(), threads);
        }
        matVecInt8(logits, x.data(), nullptr, y.data(), threads);
    };
    const auto floatInput = [&] {
        for (const Layer& layer : model) {
            matVecInt8(layer.query, x.data(), nullptr, q.data(), threads);
            matVecInt8(layer.down, x.data(), nullptr, d.data(), threads);
        }
        matVecInt8(logits, x.data(), nullptr, y.data(), threads);
    };
    const auto panels = [&] {
        for (const Layer& layer : model) {
            matMatInt8Panels(layer.key, x.data(), 1, k.data(), threads);
            matMatInt8Panels(layer.value, x.data(), 1, v.data(), threads);
            matMatInt8Panels(layer.output, x.data(), 1, o.data(), threads);
            matMatInt8Panels(layer.gate, x.data(), 1, g.data(), threads);
            matMatInt8Panels(layer.up, x.data(), 1, u.data(), threads);
        }
    };
    // The same bytes read by the reading loop, matrix by matrix in the step's order, each split in halves between
    // the pool's two threads: what the memory gives the step's pattern with no arithmetic.
    std::vector<std::pair<const void*, size_t>> pieces;
    for (const Layer& layer : model) {
        pieces.emplace_back(layer.query.values.data(), size_t(layer.query.values.size()));
        for (const Int8Panels* w : {&layer.key, &layer.value, &layer.output, &layer.gate, &layer.up})
            pieces.emplace_back(w->values.data(), w->values.size());
        pieces.emplace_back(layer.down.values.data(), size_t(layer.down.values.size()));
    }
    pieces.emplace_back(logits.values.data(), size_t(logits.values.size()));
    double readBytes = 0;
    for (const auto& piece : pieces)
        readBytes += double(piece.second);
    float readSinks[threads] = {};
    const auto readPieces = [&] {
        for (const auto& [data, bytes] : pieces) {
            const auto* floats = static_cast<const float*>(data);
            const size_t count = bytes / sizeof(float);
            auto half = [&](int part) {
#if defined(__x86_64__)
                const size_t begin = count * size_t(part) / threads, end = count * size_t(part + 1) / threads;
                readSinks[part] += benchmarks::readAll(floats + begin, end - begin);
#endif
            };
            KernelThreadPool::shared().run(threads, half);
        }
    };
    std::printf("\nan int8 decoding step of SmolLM2-1.7B's shape, %d layers, from memory, 2 threads: %.0f MB "
                "(%.0f by x in floats, %.0f in panels)\n",
        layers, (floatBytes + panelsBytes) / 1e6, floatBytes / 1e6, panelsBytes / 1e6);
    const auto print = [](const char* what, const benchmarks::RunStatistics& s, double bytes, double read) {
        std::printf("  %-26s %7.2f ms (best %7.2f)  %5.1f GB/s, %3.0f %% of the read loop\n", what, s.p50, s.best,
            bytes / s.p50 / 1e6, 100.0 * bytes / s.p50 / 1e6 / read);
    };
    {
        // What the kernels do apart from memory: a 256 x 2048 matrix (512 KB) from the second-level cache, one thread.
        const Int8Matrix small = randomInt8(256, hidden, 64, false, generator);
        const Int8Panels smallPanels = packInt8Panels(randomInt8(256, hidden, 16, true, generator));
        const auto f = timeCalls([&] { matVecInt8(small, x.data(), nullptr, y.data(), 1); }, 0.3, 50);
        const auto p = timeCalls([&] { matMatInt8Panels(smallPanels, x.data(), 1, y.data(), 1); }, 0.3, 50);
        std::printf("  from the second-level cache, one thread: x in floats %.1f GB/s, panels %.1f GB/s\n",
            rowsBytes(small) / f.p50 / 1e6, panelBytes(256, hidden, 16) / p.p50 / 1e6);
    }
    // Each kind of call in turn, one call at a time, so that a change of the machine's load reaches them alike.
    const auto timed = [](const std::function<void()>& f) {
        QElapsedTimer timer;
        timer.start();
        f();
        return double(timer.nsecsElapsed()) / 1e6;
    };
    for (int round = 0; round < 3; ++round) {
        const double read = readLoopGBs(threads);
        std::vector<double> whole, floats, panel, reading;
        for (int i = 0; i < 25; ++i) {
            whole.push_back(timed(step));
            floats.push_back(timed(floatInput));
            panel.push_back(timed(panels));
            reading.push_back(timed(readPieces));
        }
        std::printf("  round %d: read loop %.1f GB/s\n", round + 1, read);
        print("whole step", benchmarks::runStatistics(whole), floatBytes + panelsBytes, read);
        print("x in floats alone", benchmarks::runStatistics(floats), floatBytes, read);
        print("panels alone", benchmarks::runStatistics(panel), panelsBytes, read);
        print("the weights read alone", benchmarks::runStatistics(reading), readBytes, read);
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
    // Sections by name (dispatch, calls, step, attention, llama); all but llama without arguments.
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
    // Not among the sections run without arguments: it holds a model's weights (some 950 MB).
    if (sections.contains("llama"))
        benchmarkLlamaStep(generator, 12);
    return 0;
}
