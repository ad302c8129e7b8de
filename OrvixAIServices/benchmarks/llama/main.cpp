// Figures for the development notes: the on-device language model's prompt speed (tokens a second through the
// matrix products), decoding time (milliseconds a token through the matrix–vector products), a pass of several
// positions with every position's logits (as a draft is verified) and resident memory
// with a long context for a model folder, beside a memory-bandwidth triad and a large several-vector product on
// the same cores in the same run, so that each figure is printed as a ratio to what those cores could stream and
// compute at the time. With --check-reference, the model's outputs against a reference fixture of
// scripts/reference/smollm2-reference.py instead (for checkpoints too large for the tests). Not a test.
//   orvix_llama_benchmark MODEL_FOLDER [--cores 12,13] [--weights int8|f16|q4|both] [--prompt 256] [--decode 64]
//       [--memory 4096] [--cache f32|f16] [--bounds]
//   orvix_llama_benchmark MODEL_FOLDER --check-reference FIXTURE.json [--cores 12,13] [--weights int8|f16|q4|both]
//       [--cache f32|f16]
// With --bounds, the same cores' float multiply-add, byte dot-product and memory-read loops (HardwareBounds.h) are
// measured first and the prompt's and decoding's rates read against them too.

#include "HardwareBounds.h"
#include "RunStatistics.h"
#include "kernels/Int8Products.h"
#include "kernels/KernelDispatch.h"
#include "kernels/KernelThreadPool.h"
#include "kernels/MatrixKernels.h"
#include "llama/LlamaModel.h"
#include "llama/LlamaReferenceCheck.h"
#include "llama/LlamaTokenizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <optional>
#include <random>
#include <sched.h>
#include <vector>

using namespace orvix;

namespace {

// How every model this run loads keeps its keys and values (--cache).
LlamaLoadOptions::KeyValues benchKeyValues = LlamaLoadOptions{}.keyValues;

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
        kernels::KernelThreadPool::shared().run(threads, part);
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
    const kernels::Int8Matrix int8 = kernels::quantizeInt8(weights.data(), rows, cols);
    std::vector<quint16> f16;
    for (float w : weights)
        f16.push_back(kernels::toHalf(w));
    std::vector<double> runs;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (half)
            kernels::matMatF16(f16.data(), rows, cols, x.data(), tokens, y.data(), threads);
        else
            kernels::matMatInt8(int8, x.data(), tokens, y.data(), threads);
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

// What the cores gave around the model's runs: the best of the triads (the strictest reading of a decode
// figure) and the product of the weights' kind.
struct CoreRates {
    double triadGBs = 0;
    double productGFlops = 0;
    // With --bounds: the same cores' loops (0 where the processor lacks the instructions): fused multiply-adds of
    // floats (512-bit where there is AVX-512), multiply-adds of bytes (AVX-512 VNNI), and reading memory alone.
    double fmaGFlops = 0;
    double int8GOps = 0;
    double readGBs = 0;
};

// The loops of HardwareBounds.h on `threads` threads: the best of five runs of each compute loop, the median of
// seven reads of a 512 MB array.
CoreRates measureBounds(int threads)
{
    CoreRates rates;
#if defined(__x86_64__)
    const long iterations = 40'000'000;
    const bool avx512 = kernels::hasAvx512Vnni();
    for (int run = 0; run < 5; ++run) {
        if (avx512) {
            rates.fmaGFlops = std::max(rates.fmaGFlops,
                2.0 * 16 * 12 * double(iterations) * threads / 1e9
                    / benchmarks::timedOnThreads(threads, [&](int) { benchmarks::wideFmaLoop(iterations); }));
            rates.int8GOps = std::max(rates.int8GOps,
                2.0 * 64 * 12 * double(iterations) * threads / 1e9
                    / benchmarks::timedOnThreads(threads, [&](int) { benchmarks::vnniBytesLoop(iterations); }));
        } else if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
            std::vector<float> sink(static_cast<size_t>(threads));
            rates.fmaGFlops = std::max(rates.fmaGFlops,
                2.0 * 8 * 12 * double(iterations) * threads / 1e9 / benchmarks::timedOnThreads(threads, [&](int t) {
                    sink[size_t(t)] = benchmarks::fmaLoop(iterations);
                }));
        }
    }
    if (__builtin_cpu_supports("avx2"))
        rates.readGBs = benchmarks::runStatistics(benchmarks::readingRates(threads)).p50;
#endif
    return rates;
}

// Kilobytes resident now (VmRSS) and at most so far (VmHWM).
std::pair<qint64, qint64> residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    qint64 now = 0, peak = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "VmRSS:")
                now = parts[1].toLongLong();
            if (parts.size() >= 2 && parts[0] == "VmHWM:")
                peak = parts[1].toLongLong();
        }
    }
    return {now, peak};
}

// Where the resident memory lies now, in 1,000 KiB: anonymous and file-backed pages (/proc/self/status), the
// checkpoint's mapped files (.safetensors in /proc/self/smaps), and the allocator's heap: in use, free but still
// held, and its own mappings of large blocks (mallinfo2). Gives the anonymous resident memory, KiB.
qint64 printResidentBreakdown(const char* when)
{
    qint64 anonymous = 0, file = 0, peak = 0, now = 0, checkpoint = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "RssAnon:")
                anonymous = parts[1].toLongLong();
            else if (parts[0] == "RssFile:")
                file = parts[1].toLongLong();
            else if (parts[0] == "VmHWM:")
                peak = parts[1].toLongLong();
            else if (parts[0] == "VmRSS:")
                now = parts[1].toLongLong();
        }
    }
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (maps.open(QIODevice::ReadOnly)) {
        bool inCheckpoint = false;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            if (!line.isEmpty() && !line.contains(':'))
                continue;
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 5 && parts[0].contains('-'))
                inCheckpoint = parts.size() >= 6 && parts.last().endsWith(".safetensors");
            else if (inCheckpoint && parts.size() >= 2 && parts[0] == "Rss:")
                checkpoint += parts[1].toLongLong();
        }
    }
    const struct mallinfo2 heap = mallinfo2();
    std::printf("  resident %s: %.1f (peak %.1f): anonymous %.1f, file-backed %.1f (the checkpoint's %.1f); heap in "
                "use %.1f, free but held %.1f, large blocks mapped %.1f\n",
        when, double(now) / 1e3, double(peak) / 1e3, double(anonymous) / 1e3, double(file) / 1e3,
        double(checkpoint) / 1e3, double(heap.uordblks) / 1024e3, double(heap.fordblks) / 1024e3,
        double(heap.hblkhd) / 1024e3);
    return anonymous;
}

// The arithmetic of a prompt of `length` tokens: two operations per weight of every layer's matrices per token,
// the attention's scores and weighted values (2 × 2 × head width × visible positions per head and token), and the
// logits of the last token.
double prefillFlops(const LlamaConfig& c, int length)
{
    const double kv = double(c.keyValueHeads) * c.headDimension;
    const double perLayer = 2.0 * double(c.hiddenSize) * (2.0 * c.hiddenSize + 2.0 * kv + 3.0 * c.intermediateSize);
    const double attention = 4.0 * c.headDimension * c.attentionHeads * (double(length) * (length + 1) / 2);
    return c.layers * (perLayer * length + attention) + 2.0 * double(c.vocabularySize) * c.hiddenSize;
}

const char* barVerdict(bool met)
{
    return met ? "met" : "MISSED";
}

void benchModel(const QString& folder, LlamaLoadOptions::Weights weights, int threads, int promptLength,
    int decodeLength, int memoryLength, const CoreRates& rates)
{
    {
        // Reading tokenizer.json as a JSON document takes several times the tokenizer's own memory in small blocks,
        // freed once it is read: their pages should go back to the system, not stay resident under the weights
        // (SmolLM3's: about 28 MB held, 140 MB when the pages were kept). The sanitizers' allocators never give
        // pages back, so this is measured here rather than in the tests.
        malloc_trim(0);
        const qint64 before = printResidentBreakdown("before the tokenizer's read");
        const LlamaTokenizer tokenizer = LlamaTokenizer::load(folder);
        const qint64 grown = printResidentBreakdown("after the tokenizer's read, the tokenizer held") - before;
        std::printf("  tokenizer bar: the read left %.1f MiB more anonymous memory resident (bar < 64): %s\n",
            double(grown) / 1024, barVerdict(grown < 64 * 1024));
    }
    malloc_trim(0);
    QElapsedTimer loading;
    loading.start();
    const auto model = LlamaModel::load(folder, {.weights = weights, .keyValues = benchKeyValues, .threads = threads});
    const double loadSeconds = llamaBenchSeconds(loading);
    const qint64 residentLoadedKb = residentKilobytes().first;
    printResidentBreakdown("when loaded");
    const char* weightsName = weights == LlamaLoadOptions::Weights::int8 ? "int8"
        : weights == LlamaLoadOptions::Weights::q4                       ? "q4"
                                                                         : "f16";
    const QList<int> prompt = benchPrompt(*model, promptLength);

    std::vector<double> prefill;
    for (int run = 0; run < 3; ++run) {
        LlamaModel::State state;
        QElapsedTimer timer;
        timer.start();
        model->forward(state, prompt);
        prefill.push_back(promptLength / llamaBenchSeconds(timer));
    }
    // Decoding after a short prompt, greedy, whatever the model says (the stop token is not looked for). Its state
    // is let go before the long context, whose resident memory is that of one sequence: it held a cache block per
    // layer (48 MB of the 1.7B's) beside the long one's.
    std::vector<double> steps;
    {
        LlamaModel::State state;
        QList<float> logits = model->forward(state, prompt.mid(0, 32));
        for (int i = 0; i < decodeLength; ++i) {
            const int token = int(std::max_element(logits.cbegin(), logits.cend()) - logits.cbegin());
            QElapsedTimer timer;
            timer.start();
            logits = model->forward(state, {token});
            steps.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    const auto decode = benchmarks::runStatistics(steps);
    const auto fill = benchmarks::runStatistics(prefill);
    // A pass of several positions after the 32-token prompt with every position's logits, as a draft is verified:
    // the state cut back after each, so every pass sees the same cache.
    std::printf("%-24s %-5s pass after 32 positions, every position's logits, median of 16 (ms):",
        qPrintable(folder.section(u'/', -1, -1)), weightsName);
    for (const int positions : {1, 2, 3, 4, 6, 8, 11}) {
        LlamaModel::State passState;
        model->forward(passState, prompt.mid(0, 32));
        std::vector<double> passes;
        for (int run = 0; run < 16; ++run) {
            QElapsedTimer timer;
            timer.start();
            model->forward(passState, prompt.mid(32, positions), true);
            passes.push_back(double(timer.nsecsElapsed()) / 1e6);
            passState.truncate(32);
        }
        std::printf(" %d: %.2f", positions, benchmarks::runStatistics(passes).p50);
    }
    std::printf("\n");
    std::printf("%-24s %-5s load %.2f s | prefill %d tokens: %.0f tokens/s (best %.0f) | decode: %.2f ms/token "
                "(p95 %.2f, best %.2f)\n",
        qPrintable(folder.section(u'/', -1, -1)), weightsName, loadSeconds, promptLength, fill.p50, fill.worst,
        decode.p50, decode.p95, decode.best);

    const LlamaModel::WeightBytes bytes = model->weightBytes();
    const double streamMs = double(bytes.decodeStep) / (rates.triadGBs * 1e9) * 1e3;
    std::printf("  decode bar: %.1f MB a step (every layer's matrices with their scales and norms, the final norm "
                "and the whole logits matrix; the 32-position cache not counted) at %.1f GB/s = %.2f ms; "
                "%.2f ms/token is %.2f x that (bar <= 1.4): %s\n",
        double(bytes.decodeStep) / 1e6, rates.triadGBs, streamMs, decode.p50, decode.p50 / streamMs,
        barVerdict(decode.p50 <= 1.4 * streamMs));
    const double flops = prefillFlops(model->config(), promptLength);
    const double prefillGFlops = flops * fill.p50 / promptLength / 1e9;
    std::printf("  prefill bar: %.1f GFLOP a %d-token prompt (matrices, attention, last logits) at %.0f tokens/s "
                "= %.1f GFLOP/s, %.0f %% of the product's %.1f GFLOP/s (bar >= 50 %%): %s\n",
        flops / 1e9, promptLength, fill.p50, prefillGFlops, 100 * prefillGFlops / rates.productGFlops,
        rates.productGFlops, barVerdict(prefillGFlops >= 0.5 * rates.productGFlops));
    if (rates.readGBs > 0) {
        const double readRate = double(bytes.decodeStep) / (decode.p50 / 1e3) / 1e9;
        std::printf("  against the cores' loops: decoding reads %.1f GB/s, %.0f %% of the read loop's %.1f GB/s (bar "
                    ">= 80 %%): %s\n",
            readRate, 100 * readRate / rates.readGBs, rates.readGBs, barVerdict(readRate >= 0.8 * rates.readGBs));
    }
    if (rates.int8GOps > 0)
        std::printf("  against the cores' loops: the prompt's %.1f GOP/s are %.0f %% of the byte dot-product loop's "
                    "%.0f GOP/s (bar >= 40 %%): %s; %.0f %% of the float loop's %.0f GFLOP/s\n",
            prefillGFlops, 100 * prefillGFlops / rates.int8GOps, rates.int8GOps,
            barVerdict(prefillGFlops >= 0.4 * rates.int8GOps), 100 * prefillGFlops / rates.fmaGFlops, rates.fmaGFlops);
    else if (rates.fmaGFlops > 0)
        std::printf("  against the cores' loops: the prompt's %.1f GFLOP/s are %.0f %% of the float loop's %.0f "
                    "GFLOP/s (no byte dot-product instructions here)\n",
            prefillGFlops, 100 * prefillGFlops / rates.fmaGFlops, rates.fmaGFlops);
    if (memoryLength <= 0)
        return;
    // Resident while warm: a context of memoryLength positions computed (the first prompt once more, then the
    // bench text), a few tokens decoded after it.
    LlamaModel::State context;
    QElapsedTimer timer;
    timer.start();
    model->forward(context, benchPrompt(*model, memoryLength - 8));
    const double longPrefill = (memoryLength - 8) / llamaBenchSeconds(timer);
    // The resident memory once the context has memoryLength positions; the steps go on to as many as decoding
    // after the short prompt takes (the median of 8 moved by half from run to run on a shared machine).
    std::vector<double> longSteps;
    std::pair<qint64, qint64> warmKb;
    for (int i = 0; i < std::max(8, decodeLength) && context.length() < model->config().maximumPositions; ++i) {
        if (i == 8) {
            warmKb = residentKilobytes();
            printResidentBreakdown("with the long context");
        }
        QElapsedTimer step;
        step.start();
        model->forward(context, {prompt[i % prompt.size()]});
        longSteps.push_back(double(step.nsecsElapsed()) / 1e6);
    }
    if (longSteps.size() <= 8)
        warmKb = residentKilobytes();
    const auto [residentKb, peakKb] = warmKb;
    const qint64 cacheBytes = model->keyValueBytes(memoryLength);
    const double bound = 1.2 * double(bytes.held + cacheBytes);
    std::printf("  memory bar: resident %.0f MB (%.0f MB when loaded; peak %.0f MB) warm at %d positions (a %d-token "
                "prompt at %.1f "
                "tokens/s); weights %.0f MB + cache %.0f MB, x 1.2 = %.0f MB; ratio %.2f (bar <= 1.2): %s\n",
        double(residentKb) / 1e3, double(residentLoadedKb) / 1e3, double(peakKb) / 1e3, memoryLength, memoryLength - 8,
        longPrefill, double(bytes.held) / 1e6, double(cacheBytes) / 1e6, bound / 1e6,
        double(residentKb) * 1e3 / double(bytes.held + cacheBytes), barVerdict(double(residentKb) * 1e3 <= bound));
    std::printf("  decoding after those %d positions: %.2f ms/token (median of %zu)\n", memoryLength - 8,
        benchmarks::runStatistics(longSteps).p50, longSteps.size());
}

// The largest difference between the model's logits and the reference's top five before its first reply tokens.
double largestFirstStepDifference(const LlamaModel& model, const test::LlamaReference& reference)
{
    const qsizetype vocabulary = model.config().vocabularySize;
    double largest = 0;
    for (const test::LlamaReferencePrompt& prompt : reference.prompts) {
        LlamaModel::State state;
        const QList<float> logits = model.forward(state, prompt.sequence(), true);
        for (int step = 0; step < prompt.firstSteps.size(); ++step) {
            const float* row = logits.constData() + (prompt.promptTokens.size() - 1 + step) * vocabulary;
            const test::LlamaReferenceStep& top = prompt.firstSteps[step];
            for (int i = 0; i < top.tokens.size(); ++i)
                largest = std::max(largest, std::fabs(double(row[top.tokens[i]]) - top.logits[i]));
        }
    }
    return largest;
}

// A reference fixture, its model and revision printed; nothing (said on stderr) when it cannot be read.
std::optional<test::LlamaReference> readReference(const QString& fixture)
{
    QFile file(fixture);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fixture));
        return std::nullopt;
    }
    auto reference = decodeJson<test::LlamaReference>(file.readAll());
    std::printf("reference %s (%s), %lld prompts\n", qPrintable(reference.model), qPrintable(reference.revision),
        qlonglong(reference.prompts.size()));
    return reference;
}

// The log-softmax of the logits after every position of the reference's sequence, teacher-forced.
std::vector<float> teacherForcedLogProbabilities(const LlamaModel& model, const test::LlamaReferencePrompt& prompt)
{
    LlamaModel::State state;
    const QList<float> logits = model.forward(state, prompt.sequence(), true);
    const qsizetype vocabulary = model.config().vocabularySize;
    std::vector<float> out(logits.cbegin(), logits.cend());
    for (qsizetype at = 0; at + vocabulary <= qsizetype(out.size()); at += vocabulary) {
        float* row = out.data() + at;
        const float top = *std::max_element(row, row + vocabulary);
        double sum = 0;
        for (qsizetype i = 0; i < vocabulary; ++i)
            sum += std::exp(double(row[i]) - top);
        const double shift = double(top) + std::log(sum);
        for (qsizetype i = 0; i < vocabulary; ++i)
            row[i] = float(double(row[i]) - shift);
    }
    return out;
}

// KL(p ‖ q) at each position of two models' teacher-forced log-probabilities over the same sequence.
std::vector<double> klDivergences(const std::vector<float>& p, const std::vector<float>& q, qsizetype vocabulary)
{
    std::vector<double> out;
    for (qsizetype at = 0; at + vocabulary <= qsizetype(std::min(p.size(), q.size())); at += vocabulary) {
        double d = 0;
        for (qsizetype i = 0; i < vocabulary; ++i)
            d += std::exp(double(p[at + i])) * (double(p[at + i]) - double(q[at + i]));
        out.push_back(d);
    }
    return out;
}

// The checks of the hub tests over a reference fixture: half-precision greedy replies token for token, the
// half-precision logits before the first reply tokens, and the 8-bit weights' teacher-forced argmax.
int checkReference(const QString& folder, const QString& fixture, int threads, const QString& weights)
{
    const std::optional<test::LlamaReference> read = readReference(fixture);
    if (!read)
        return 1;
    const test::LlamaReference& reference = *read;
    const bool checkHalf = weights != u"int8", checkInt8 = weights != u"f16";
    int greedyEqual = 0;
    // Half precision's next-token log-probabilities over each reference sequence, teacher-forced, which int8's
    // divergence is measured from.
    QList<std::vector<float>> halfLogProbabilities;
    // One model at a time: a 3B checkpoint's half and int8 weights together are 9.6 GB.
    if (checkHalf) {
        const auto half = LlamaModel::load(
            folder, {.weights = LlamaLoadOptions::Weights::f16, .keyValues = benchKeyValues, .threads = threads});
        for (const test::LlamaReferencePrompt& prompt : reference.prompts)
            halfLogProbabilities.append(teacherForcedLogProbabilities(*half, prompt));
        for (const test::LlamaReferencePrompt& prompt : reference.prompts) {
            const LlamaGenerationResult reply = test::llamaGreedyReply(*half, prompt);
            const QList<int> expected = test::llamaReferenceReply(prompt);
            const bool equal = reply.tokens == expected;
            greedyEqual += equal;
            std::printf("  f16 greedy %-18s %lld of %lld reply tokens in common: %s\n", qPrintable(prompt.name),
                qlonglong(test::llamaCommonPrefix(reply.tokens, expected)), qlonglong(expected.size()),
                equal ? "equal" : "DIFFERENT");
        }
        const double largestLogitDifference = largestFirstStepDifference(*half, reference);
        std::printf("f16: %d of %lld greedy replies equal; largest difference of the first steps' top logits %.4f\n",
            greedyEqual, qlonglong(reference.prompts.size()), largestLogitDifference);
    }
    if (!checkInt8)
        return greedyEqual == reference.prompts.size() ? 0 : 3;
    const auto int8 = LlamaModel::load(
        folder, {.weights = LlamaLoadOptions::Weights::int8, .keyValues = benchKeyValues, .threads = threads});
    std::printf("int8: kept in half besides the last two layers: %s\n",
        qPrintable(
            int8->sinkHalfMatrices().isEmpty() ? QStringLiteral("nothing") : int8->sinkHalfMatrices().join(u", ")));
    test::LlamaTopOneAgreement total;
    int replyPositions = 0, replyAgreeing = 0;
    double divergenceSum = 0, worstDivergence = 0;
    qsizetype divergencePositions = 0;
    for (qsizetype index = 0; index < reference.prompts.size(); ++index) {
        const test::LlamaTopOneAgreement agreement = test::llamaTeacherForcedAgreement(*int8, reference.prompts[index]);
        const test::LlamaReferencePrompt& prompt = reference.prompts[index];
        if (checkHalf) {
            const std::vector<double> divergences = klDivergences(halfLogProbabilities[index],
                teacherForcedLogProbabilities(*int8, prompt), int8->config().vocabularySize);
            for (const double d : divergences) {
                divergenceSum += d;
                worstDivergence = std::max(worstDivergence, d);
            }
            divergencePositions += qsizetype(divergences.size());
        }
        // The positions that predict the reply's tokens, after the prompt's last one.
        const int first = int(prompt.promptTokens.size()) - 1;
        const int count = int(prompt.generatedTokens.size());
        const int missed = int(std::count_if(agreement.differing.begin(), agreement.differing.end(),
            [&](int position) { return position >= first && position < first + count; }));
        replyPositions += count;
        replyAgreeing += count - missed;
        std::printf("  int8 teacher-forced %-18s %d of %d positions (%d of %d reply tokens)\n", qPrintable(prompt.name),
            agreement.agreeing, agreement.positions, count - missed, count);
        for (qsizetype i = 0; i < agreement.differing.size(); ++i)
            std::printf("    differs after position %d (of the prompt's %lld), where the reference leads by %.4f\n",
                agreement.differing[i], qlonglong(prompt.promptTokens.size()), agreement.referenceMargins[i]);
        total.add(agreement);
    }
    std::printf("int8: top-1 agreement %.2f %% over %d positions (bar >= 98 %%: %s); %.2f %% over the %d that "
                "predict reply tokens; largest difference of the first steps' top logits %.3f\n",
        100 * total.fraction(), total.positions, barVerdict(total.fraction() >= 0.98),
        100.0 * replyAgreeing / std::max(1, replyPositions), replyPositions,
        largestFirstStepDifference(*int8, reference));
    if (divergencePositions > 0)
        std::printf(
            "int8 from f16: next-token divergence (Kullback-Leibler) mean %.3g, worst %.3g over %lld positions\n",
            divergenceSum / double(divergencePositions), worstDivergence, qlonglong(divergencePositions));
    return (!checkHalf || greedyEqual == reference.prompts.size()) && total.fraction() >= 0.98 ? 0 : 3;
}

// The 4-bit weights over a reference fixture: their teacher-forced argmax against the publisher's and against our
// half-precision weights' over the same sequences, and their greedy replies against the publisher's.
int checkQ4Reference(const QString& folder, const QString& fixture, int threads)
{
    const std::optional<test::LlamaReference> read = readReference(fixture);
    if (!read)
        return 1;
    const test::LlamaReference& reference = *read;
    const auto argmaxes = [](const LlamaModel& model, const test::LlamaReferencePrompt& prompt) {
        LlamaModel::State state;
        const QList<float> logits = model.forward(state, prompt.sequence(), true);
        const qsizetype vocabulary = model.config().vocabularySize;
        QList<int> tops;
        for (qsizetype at = 0; at + vocabulary <= logits.size(); at += vocabulary)
            tops.append(int(std::max_element(logits.constData() + at, logits.constData() + at + vocabulary)
                - (logits.constData() + at)));
        return tops;
    };
    // One model at a time.
    QList<QList<int>> halfTops;
    {
        const auto half = LlamaModel::load(
            folder, {.weights = LlamaLoadOptions::Weights::f16, .keyValues = benchKeyValues, .threads = threads});
        for (const test::LlamaReferencePrompt& prompt : reference.prompts)
            halfTops.append(argmaxes(*half, prompt));
    }
    const auto q4 = LlamaModel::load(
        folder, {.weights = LlamaLoadOptions::Weights::q4, .keyValues = benchKeyValues, .threads = threads});
    std::printf("q4: %.0f MB of weights; kept in half: %s\n", double(q4->weightBytes().held) / 1e6,
        qPrintable(q4->sinkHalfMatrices().isEmpty() ? QStringLiteral("nothing") : q4->sinkHalfMatrices().join(u", ")));
    test::LlamaTopOneAgreement publisher;
    int halfAgreeing = 0, halfPositions = 0, greedyEqual = 0;
    for (qsizetype i = 0; i < reference.prompts.size(); ++i) {
        const test::LlamaReferencePrompt& prompt = reference.prompts[i];
        const test::LlamaTopOneAgreement agreement = test::llamaTeacherForcedAgreement(*q4, prompt);
        publisher.add(agreement);
        const QList<int> tops = argmaxes(*q4, prompt);
        int same = 0;
        for (qsizetype p = 0; p < tops.size() && p < halfTops[i].size(); ++p)
            same += tops[p] == halfTops[i][p];
        halfAgreeing += same;
        halfPositions += int(tops.size());
        const LlamaGenerationResult reply = test::llamaGreedyReply(*q4, prompt);
        const QList<int> expected = test::llamaReferenceReply(prompt);
        greedyEqual += reply.tokens == expected;
        std::printf("  q4 %-18s teacher-forced %d of %d positions as the publisher's, %d as f16's; greedy %lld of %lld "
                    "reply tokens in common\n",
            qPrintable(prompt.name), agreement.agreeing, agreement.positions, same,
            qlonglong(test::llamaCommonPrefix(reply.tokens, expected)), qlonglong(expected.size()));
    }
    std::printf("q4: top-1 agreement with the publisher %.2f %% over %d positions, with our f16 %.2f %% over %d; %d of "
                "%lld greedy replies the publisher's; largest difference of the first steps' top logits %.3f\n",
        100 * publisher.fraction(), publisher.positions, 100.0 * halfAgreeing / std::max(1, halfPositions),
        halfPositions, greedyEqual, qlonglong(reference.prompts.size()), largestFirstStepDifference(*q4, reference));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A line at a time, so that a long run's log shows how far it has come.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList arguments = app.arguments().mid(1);
    QString folder;
    QList<int> cores;
    QString coreList = QStringLiteral("(any)");
    QString weights = QStringLiteral("both");
    int promptLength = 256;
    int decodeLength = 64;
    int memoryLength = 4096;
    QString fixture;
    bool bounds = false;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == u"--bounds") {
            bounds = true;
        } else if (argument == u"--cores" && !arguments.isEmpty()) {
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
        } else if (argument == u"--cache") {
            benchKeyValues
                = arguments.takeFirst() == u"f16" ? LlamaLoadOptions::KeyValues::f16 : LlamaLoadOptions::KeyValues::f32;
        } else if (argument == u"--memory") {
            memoryLength = std::max(0, arguments.takeFirst().toInt());
        } else if (argument == u"--check-reference") {
            fixture = arguments.takeFirst();
        } else {
            folder = argument;
        }
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr,
            "usage: orvix_llama_benchmark MODEL_FOLDER [--cores A,B] [--weights int8|f16|q4|both] "
            "[--prompt N] [--decode N] [--memory N] [--cache f32|f16] [--bounds]\n"
            "       orvix_llama_benchmark MODEL_FOLDER --check-reference FIXTURE [--cores A,B] "
            "[--weights int8|f16|q4|both] [--cache f32|f16]\n");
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
    // The path and the integer unit the products take, which ORVIX_KERNEL_PATH may have capped.
    std::printf("%d thread(s) on cores %s, %s, 8-bit products on %s%s\n", threads, qPrintable(coreList),
        qPrintable(kernels::instructionSetName()), qPrintable(kernels::int8DotUnitName(kernels::activeInt8DotUnit())),
        kernels::instructionSetCeiling() ? " (capped by ORVIX_KERNEL_PATH)" : "");
    if (!fixture.isEmpty()) {
        try {
            if (weights == u"q4")
                return checkQ4Reference(folder, fixture, threads);
            return checkReference(folder, fixture, threads, weights);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
    }
    const double triad = triadBandwidth(threads);
    const double int8Rate = gemmRate(false, threads);
    const double halfRate = gemmRate(true, threads);
    std::printf("triad: %.1f GB/s | 2048 x 2048 x 64 products: int8 %.1f GFLOP/s, f16 %.1f GFLOP/s\n", triad, int8Rate,
        halfRate);
    // The triad once more first, so that each model's decode reads against the better of two.
    const double triadBefore = std::max(triad, triadBandwidth(threads));
    CoreRates limits;
    if (bounds) {
        limits = measureBounds(threads);
        // Without VNNI there is no byte dot-product instruction to time: said so, rather than a rate of 0.
        const QByteArray dots = limits.int8GOps > 0 ? QByteArray::number(limits.int8GOps, 'f', 0) + " GOP/s"
                                                    : QByteArray("none (no VNNI)");
        std::printf("bounds on %d threads: float multiply-adds %.0f GFLOP/s, byte dot products %s, reading %.1f GB/s\n",
            threads, limits.fmaGFlops, dots.constData(), limits.readGBs);
    }
    try {
        limits.triadGBs = triadBefore;
        if (weights == u"q4") {
            limits.productGFlops = int8Rate;
            benchModel(
                folder, LlamaLoadOptions::Weights::q4, threads, promptLength, decodeLength, memoryLength, limits);
        }
        if (weights != u"f16" && weights != u"q4") {
            limits.productGFlops = int8Rate;
            benchModel(
                folder, LlamaLoadOptions::Weights::int8, threads, promptLength, decodeLength, memoryLength, limits);
        }
        if (weights != u"int8" && weights != u"q4") {
            limits.productGFlops = halfRate;
            benchModel(
                folder, LlamaLoadOptions::Weights::f16, threads, promptLength, decodeLength, memoryLength, limits);
        }
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::printf("triad after: %.1f GB/s | products after: int8 %.1f GFLOP/s, f16 %.1f GFLOP/s\n",
        triadBandwidth(threads), gemmRate(false, threads), gemmRate(true, threads));
    return 0;
}
