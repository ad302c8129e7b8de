// Figures for the development notes: the on-device language model's prompt speed (tokens a second through the
// matrix products) and decoding time (milliseconds a token through the matrix–vector products) for a model
// folder, beside a memory-bandwidth triad and a large several-vector product on the same cores in the same run,
// so that a figure can be read against what those cores can stream and compute at the time. Not a test.
//   orvix_llama_benchmark MODEL_FOLDER [--cores 12,13] [--weights int8|f16|both] [--prompt 256] [--decode 64]

#include "RunStatistics.h"
#include "llama/LlamaModel.h"
#include "whisper/kernels/KernelThreadPool.h"
#include "whisper/kernels/WhisperKernels.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <cstdio>
#include <random>
#include <sched.h>
#include <vector>

using namespace orvix;

namespace {

double llamaBenchSeconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// STREAM's triad, a = b + s c over arrays far past the caches, split over the threads: GB/s of the three arrays.
double triadBandwidth(int threads)
{
    const size_t count = size_t(32) << 20; // 128 MB each
    std::vector<float> a(count), b(count, 1.0f), c(count, 2.0f);
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto part = [&](int index) {
            const size_t begin = count * size_t(index) / size_t(threads);
            const size_t end = count * size_t(index + 1) / size_t(threads);
            for (size_t i = begin; i < end; ++i)
                a[i] = b[i] + 0.5f * c[i];
        };
        whisperkernels::KernelThreadPool::shared().run(threads, part);
        runs.push_back(3.0 * double(count) * sizeof(float) / llamaBenchSeconds(timer) / 1e9);
    }
    return benchmarks::runStatistics(runs).p50;
}

// A 2048 × 2048 matrix times 64 vectors: GFLOP/s (two per multiply-add).
double gemmRate(bool half, int threads)
{
    const int rows = 2048, cols = 2048, tokens = 64;
    std::mt19937 generator(112);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> weights(size_t(rows) * cols), x(size_t(tokens) * cols), y(size_t(tokens) * rows);
    for (float& w : weights)
        w = value(generator);
    for (float& v : x)
        v = value(generator);
    const whisperkernels::Int8Matrix int8 = whisperkernels::quantizeInt8(weights.data(), rows, cols);
    std::vector<quint16> f16;
    for (float w : weights)
        f16.push_back(whisperkernels::toHalf(w));
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (half)
            whisperkernels::matMatF16(f16.data(), rows, cols, x.data(), tokens, y.data(), threads);
        else
            whisperkernels::matMatInt8(int8, x.data(), tokens, y.data(), threads);
        runs.push_back(2.0 * rows * cols * tokens / llamaBenchSeconds(timer) / 1e9);
    }
    return benchmarks::runStatistics(runs).p50;
}

QList<int> benchPrompt(const LlamaModel& model, int length)
{
    const QString text = QStringLiteral("The committee met on Tuesday to review the budget for the coming year, "
                                        "and after a long discussion of the costs of travel, equipment and rent, "
                                        "it agreed to meet again in 14 days. ");
    QList<int> ids;
    while (ids.size() < length)
        ids.append(model.tokenizer().encode(text));
    return ids.mid(0, length);
}

void benchModel(
    const QString& folder, LlamaLoadOptions::Weights weights, int threads, int promptLength, int decodeLength)
{
    QElapsedTimer loading;
    loading.start();
    const auto model = LlamaModel::load(folder, {.weights = weights, .threads = threads});
    const double loadSeconds = llamaBenchSeconds(loading);
    const char* weightsName = weights == LlamaLoadOptions::Weights::int8 ? "int8" : "f16";
    const QList<int> prompt = benchPrompt(*model, promptLength);

    std::vector<double> prefill;
    for (int run = 0; run < 3; ++run) {
        LlamaModel::State state;
        QElapsedTimer timer;
        timer.start();
        model->forward(state, prompt);
        prefill.push_back(promptLength / llamaBenchSeconds(timer));
    }
    // Decoding after a short prompt, greedy, whatever the model says (the stop token is not looked for).
    LlamaModel::State state;
    QList<float> logits = model->forward(state, prompt.mid(0, 32));
    std::vector<double> steps;
    for (int i = 0; i < decodeLength; ++i) {
        const int token = int(std::max_element(logits.cbegin(), logits.cend()) - logits.cbegin());
        QElapsedTimer timer;
        timer.start();
        logits = model->forward(state, {token});
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const auto decode = benchmarks::runStatistics(steps);
    const auto fill = benchmarks::runStatistics(prefill);
    std::printf("%-24s %-5s load %.2f s | prefill %d tokens: %.0f tokens/s (best %.0f) | decode: %.2f ms/token "
                "(p95 %.2f, best %.2f)\n",
        qPrintable(folder.section(u'/', -1, -1)), weightsName, loadSeconds, promptLength, fill.p50, fill.worst,
        decode.p50, decode.p95, decode.best);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString folder;
    QList<int> cores;
    QString coreList = QStringLiteral("(any)");
    QString weights = QStringLiteral("both");
    int promptLength = 256;
    int decodeLength = 64;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == u"--cores" && !arguments.isEmpty()) {
            coreList = arguments.first();
            for (const QString& core : arguments.takeFirst().split(u','))
                cores.append(core.toInt());
        } else if (arguments.isEmpty() && argument.startsWith(u"--")) {
            folder.clear();
            break;
        } else if (argument == u"--weights") {
            weights = arguments.takeFirst();
        } else if (argument == u"--prompt") {
            promptLength = std::max(1, arguments.takeFirst().toInt());
        } else if (argument == u"--decode") {
            decodeLength = std::max(1, arguments.takeFirst().toInt());
        } else {
            folder = argument;
        }
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr,
            "usage: orvix_llama_benchmark MODEL_FOLDER [--cores A,B] [--weights int8|f16|both] "
            "[--prompt N] [--decode N]\n");
        return 2;
    }
    // Pinned before the pool's threads start, so that they inherit the same cores.
    if (!cores.isEmpty()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int core : cores)
            CPU_SET(core, &set);
        if (sched_setaffinity(0, sizeof(set), &set) != 0) {
            std::perror("sched_setaffinity");
            return 1;
        }
    }
    const int threads = cores.isEmpty() ? 1 : int(cores.size());
    std::printf("%d thread(s) on cores %s, %s\n", threads, qPrintable(coreList),
        qPrintable(whisperkernels::instructionSetName()));
    std::printf("triad: %.1f GB/s | 2048 x 2048 x 64 products: int8 %.1f GFLOP/s, f16 %.1f GFLOP/s\n",
        triadBandwidth(threads), gemmRate(false, threads), gemmRate(true, threads));
    try {
        if (weights != u"f16")
            benchModel(folder, LlamaLoadOptions::Weights::int8, threads, promptLength, decodeLength);
        if (weights != u"int8")
            benchModel(folder, LlamaLoadOptions::Weights::f16, threads, promptLength, decodeLength);
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("triad after: %.1f GB/s\n", triadBandwidth(threads));
    return 0;
}
