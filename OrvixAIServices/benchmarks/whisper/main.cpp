// Figures for the development notes: the Whisper runtime's load time, encoder time for a 10 s window, time per
// decoder token, real-time factor over a long recording and resident memory, on a hub checkpoint's folder; and
// the word error rate on the LibriVox utterances. Not a test.
//
//   orvix_whisper_benchmark <model folder> [--f32-decoder] [--half-decoder] [--wide-logits] [--window <seconds>]
//                           [--long-minutes <m>] [--threads <n>] [--reference <fixture.json>] [--spoken]
//                           [--incremental] [--dictation] [--bounds] [--float-encoder] [--int8-encoder]
//                           [--integer-group <columns>] [--long-text <file>] [--float-decoder-input]
//                           [--float-convolutions] [--float-first-layer] [--float-attention] [--texts]
//                           [--encoder-rounds] [--paced-release <recording> [--paced-language <code>]]
//                           [--whole <recording>]
//
// The encoder's convolutions and layers are in 16-bit integers by default (WhisperModel::Options), with
// --int8-encoder in 8-bit ones, with --integer-group in groups of that many columns to a scale (0: one scale per
// output); --float-encoder keeps them in the floats' panels, for comparison, --float-convolutions the convolutions
// alone and --float-first-layer the first layer alone; --float-attention takes the encoder's self-attention in
// floats in place of 16-bit integers. The
// decoder's 8-bit products take each vector in 16-bit integers by default, with --float-decoder-input as floats.
//
// With --long-text, the long recording's segments are written to the file one a line with their times, so that
// two forms of the model can be compared token for token.
//
// With --spoken, the ten espeak-ng sentences of the shared speech fixtures (over a faint fixed-seed noise) are
// recognised too, and their word error rate printed apart from the LibriVox one's.
//
// With --dictation, only the longest LibriVox utterance is recognised after loading, and the peak resident size
// printed: what one dictation costs in memory from a fresh start.
//
// With --incremental, only the recognition fed as the audio arrives is measured: the LibriVox utterances (and
// a long dictation of them) fed in 20 ms pieces at several closing pauses, their word error against the whole
// recordings', where the last pause closed, how long its decoding took and what the release then waited. With
// --texts, each recognition's text is printed too, so that two windows' runs can be compared word for word.
//
// With --paced-release, only a recording fed as the microphone gives it (20 ms pieces at its own pace) to the
// recognition the application begins, with the application's options after the load's warm-up, and its finish at
// the recording's end are measured: three rounds, each without the draft as the voice ends and with it, the finish's
// time, its parts and its text (the language fixed, English unless --paced-language gives another).
//
// With --whole, only a recording recognised whole with the application's options is measured: its text and
// segments with their times (the language as --paced-language gives it), and fed at once with no drafts, to see what
// a window's end makes of it.
//
// With --reference, each utterance is also decoded as scripts/whisper-reference.py does (greedy, English, the
// full 30 s window) and its tokens compared with the fixture's.
//
// With --encoder-rounds, only the encoder over a 10 s window is timed, a round at a time as lines arrive on the
// standard input (the median of seven runs after one, printed as "encoder round <n>: p50 <ms> ms"), so that another
// engine's rounds can be interleaved with ours one for one on a machine whose speed changes from minute to minute.
//
// With --bounds, only the machine's limits and the model against them are measured, in the same run, on the
// model's threads: the FMA peak (a loop of independent 8-wide fused multiply-adds on each thread, and a large
// matrix product of ours for comparison, over weights as given and packed as the encoder's are), the integer
// products' own limit (a loop of 16-bit multiply-adds of pairs and their additions, from registers and fed as the
// integer tile feeds them, against which the integer product over the same shape is set), the memory
// bandwidth (a triad a = b + s·c over arrays far larger than the caches, counted as three arrays' bytes), then the
// encoder over 15 s and 10 s windows as fractions of its compute
// bound (its multiply-adds at the FMA peak; and, against the bound of the instructions its build takes, its integer
// products at their loop's rate and the rest at the float peak of the same width, the 512-bit FMA loop's where the
// processor has AVX-512 with VNNI) and a decoder step as a fraction of its bandwidth bound (the bytes of
// weights, cross-attention keys and values it reads, at the triad's rate); and a pass over several draft tokens
// against as many steps. Both limits change from minute to minute on a shared machine (the FMA loop alone halved
// between runs of a minute), so each encoder run is also set against the FMA loop run just before it, and each
// round of decoder steps against a triad just before it; the run's processor time against its threads' wall time
// and its preemptions say whether the cores were taken from it. The decoder's start (the window's keys and
// values) is timed too, and each window's encoding hashed, so that a change meant to keep the bits shows it did.

#include "HardwareBounds.h"
#include "RunStatistics.h"
#include "WhisperSpeechSamples.h"
#include "kernels/AttentionKernels.h"
#include "kernels/KernelDispatch.h"
#include "localbenchmark/TranscriptAccuracy.h"
#include "whisper/WhisperMath.h"
#include "whisper/WhisperSpeechModels.h"
#include "whisper/WhisperTranscriber.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

using namespace orvix;

namespace {

double whisperBenchmarkResidentMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double secondsOf(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

namespace {

#if defined(__x86_64__)

// The integer products' own limit, as the FMA loop is the floats': twelve sums of eight 32-bit lanes, each adding a
// multiply-add of 16-bit pairs (`vpmaddwd`, sixteen multiply-adds, then `vpaddd`) as the integer tile's do, from
// registers. Written out in assembly: with intrinsics GCC kept half the sums on the stack, and its value would have
// been the compiler's. The registers' values are whatever they hold (integer operations take the same time for any).
void whisperBoundsIntegerLoop(long iterations)
{
    asm volatile("1:\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm0, %%ymm0\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm1, %%ymm1\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm2, %%ymm2\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm3, %%ymm3\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm4, %%ymm4\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm5, %%ymm5\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm6, %%ymm6\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm7, %%ymm7\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm8, %%ymm8\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm9, %%ymm9\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm10, %%ymm10\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm11, %%ymm11\n\t"
                 "dec %[n]\n\t"
                 "jnz 1b\n\t"
                 "vzeroupper\n\t"
                 : [n] "+r"(iterations)
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                 "xmm12", "xmm13", "xmm14", "xmm15", "cc");
}

// The same twelve sums fed as the integer tile feeds them, two steps a turn as it is unrolled: each step two aligned
// loads of 16 outputs' pairs and six broadcasts of a row's pair from memory, over a group's 16 pairs (a 384 bytes, b
// 1 KB, in the first-level cache). Its rate against the loop's above is what those loads and broadcasts cost; the
// encoder's products, which convert a group's sums too, stay under it.
void whisperBoundsIntegerTileLoop(long groups, const qint16* a, const qint16* b)
{
    long steps = 0;
    asm volatile("2:\n\t"
                 "mov $8, %[steps]\n\t"
                 "1:\n\t"
                 "vmovdqa 0(%[b]), %%ymm13\n\t"
                 "vmovdqa 32(%[b]), %%ymm14\n\t"
                 "vpbroadcastd 0(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm0, %%ymm0\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm1, %%ymm1\n\t"
                 "vpbroadcastd 4(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm2, %%ymm2\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm3, %%ymm3\n\t"
                 "vpbroadcastd 8(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm4, %%ymm4\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm5, %%ymm5\n\t"
                 "vpbroadcastd 12(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm6, %%ymm6\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm7, %%ymm7\n\t"
                 "vpbroadcastd 16(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm8, %%ymm8\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm9, %%ymm9\n\t"
                 "vpbroadcastd 20(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm10, %%ymm10\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm11, %%ymm11\n\t"
                 "vmovdqa 64(%[b]), %%ymm13\n\t"
                 "vmovdqa 96(%[b]), %%ymm14\n\t"
                 "vpbroadcastd 24(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm0, %%ymm0\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm1, %%ymm1\n\t"
                 "vpbroadcastd 28(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm2, %%ymm2\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm3, %%ymm3\n\t"
                 "vpbroadcastd 32(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm4, %%ymm4\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm5, %%ymm5\n\t"
                 "vpbroadcastd 36(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm6, %%ymm6\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm7, %%ymm7\n\t"
                 "vpbroadcastd 40(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm8, %%ymm8\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm9, %%ymm9\n\t"
                 "vpbroadcastd 44(%[a]), %%ymm12\n\t"
                 "vpmaddwd %%ymm13, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm10, %%ymm10\n\t"
                 "vpmaddwd %%ymm14, %%ymm12, %%ymm15\n\t"
                 "vpaddd %%ymm15, %%ymm11, %%ymm11\n\t"
                 "add $48, %[a]\n\t"
                 "add $128, %[b]\n\t"
                 "dec %[steps]\n\t"
                 "jnz 1b\n\t"
                 "sub $384, %[a]\n\t"
                 "sub $1024, %[b]\n\t"
                 "dec %[n]\n\t"
                 "jnz 2b\n\t"
                 "vzeroupper\n\t"
                 : [n] "+r"(groups), [a] "+r"(a), [b] "+r"(b), [steps] "+r"(steps)
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                 "xmm12", "xmm13", "xmm14", "xmm15", "cc", "memory");
}

#endif

// Multiply-adds of the encoder over `frames` log-mel frames (half as many positions) as this model's shapes give
// them: the two convolutions', each layer's matrices' and each layer's attention's (its scores and value sums).
struct WhisperEncoderShapes {
    double convolutions = 0;
    double layerMatrices = 0;
    double layerAttention = 0;
};

WhisperEncoderShapes whisperEncoderShapes(const WhisperDimensions& d, int frames)
{
    const double p = frames / 2.0;
    const double w = d.modelWidth;
    return {double(frames) * d.melBins * 3 * w + p * w * 3 * w, 4 * p * w * w + 2 * p * w * d.encoderFeedForward,
        2 * p * p * w};
}

double whisperEncoderMultiplyAdds(const WhisperDimensions& d, int frames)
{
    const WhisperEncoderShapes shapes = whisperEncoderShapes(d, frames);
    return shapes.convolutions + d.encoderLayers * (shapes.layerMatrices + shapes.layerAttention);
}

// Those multiply-adds by the instructions that take them: the integer products (the convolutions and the layers'
// matrices that the model holds in integers, and the attention's scores and sums where it takes them in integers)
// and the rest in floats (the matrices left in panels, and the attention where it is in floats).
struct WhisperEncoderWork {
    double integer = 0;
    double floating = 0;
};

WhisperEncoderWork whisperEncoderWork(const WhisperModel& model, int frames)
{
    const WhisperDimensions& d = model.dimensions();
    const WhisperEncoderShapes shapes = whisperEncoderShapes(d, frames);
    const int integerLayers = model.integerEncoder() ? d.encoderLayers - (model.integerFirstLayer() ? 0 : 1) : 0;
    WhisperEncoderWork work;
    const bool integerAttention = model.integerAttention() && kernels::attendIntegersFunction() != nullptr;
    work.integer = (model.integerConvolutions() ? shapes.convolutions : 0) + integerLayers * shapes.layerMatrices
        + (integerAttention ? d.encoderLayers * shapes.layerAttention : 0);
    work.floating = whisperEncoderMultiplyAdds(d, frames) - work.integer;
    return work;
}

// The best of `runs` runs of the FMA loop on `threads` threads at once, in GFLOP/s (0 without AVX2 and FMA).
double measureFmaPeak(int threads, int runs, long iterations)
{
    double peak = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        std::vector<float> sink(size_t(threads), 0.0f);
        for (int run = 0; run < runs; ++run) {
            const double seconds = benchmarks::timedOnThreads(
                threads, [&](int t) { sink[size_t(t)] = benchmarks::fmaLoop(iterations); });
            peak = std::max(peak, 2.0 * 8 * 12 * double(iterations) * threads / seconds / 1e9);
        }
    }
#endif
    return peak;
}

// The best of `runs` runs of the integer loops above on `threads` threads at once, in GOP/s (a multiply-add counted
// as two, as the products are): the bare loop's and the one with the tile's loads and broadcasts (0 without AVX2).
std::pair<double, double> measureIntegerPeak(int threads, int runs, long iterations)
{
    double bare = 0;
    double tiled = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        std::vector<qint16, WhisperAlignedAllocator<qint16>> a(16 * 12), b(16 * 32);
        for (size_t i = 0; i < a.size(); ++i)
            a[i] = qint16(int(i % 7) - 3);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = qint16(int(i % 5) - 2);
        // A multiply-add of pairs is sixteen multiply-adds, two operations each; twelve a step.
        const double operations = 2.0 * 16 * 12 * double(iterations) * threads / 1e9;
        for (int run = 0; run < runs; ++run) {
            double seconds = benchmarks::timedOnThreads(threads, [&](int) { whisperBoundsIntegerLoop(iterations); });
            bare = std::max(bare, operations / seconds);
            seconds = benchmarks::timedOnThreads(
                threads, [&](int) { whisperBoundsIntegerTileLoop(iterations / 16, a.data(), b.data()); });
            tiled = std::max(tiled, operations / seconds);
        }
    }
#endif
    return {bare, tiled};
}

struct WhisperBenchmarkUsage {
    double cpuSeconds = 0;
    long preemptions = 0;
};

// The process's processor time (user and system) and involuntary context switches so far.
WhisperBenchmarkUsage whisperBenchmarkUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nivcsw};
}

// Bytes one decoder step reads: its matrices as the model holds them, the logits' matrix, the window's cross-
// attention keys and values and the self-attention cache of `length` tokens.
double whisperDecoderStepBytes(const WhisperModel& model, int positions, int length)
{
    const WhisperDimensions& d = model.dimensions();
    const double w = d.modelWidth;
    const double weightBytes = model.halfPrecisionDecoder() ? 2 : 4;
    const double elements = d.decoderLayers * (6 * w * w + 2 * w * d.decoderFeedForward);
    const double rows = d.decoderLayers * (7 * w + d.decoderFeedForward);
    // 8-bit matrices read a byte a weight and a float scale a row.
    const double matrices = model.int8Decoder() ? elements + 4 * rows : elements * weightBytes;
    const double logits = model.int8Logits() ? d.vocabularySize * (w + 4) : d.vocabularySize * w * weightBytes;
    // The window's keys and values in half precision, the tokens' in floats.
    const double attention = d.decoderLayers * (2.0 * positions * w * 2 + 2.0 * length * w * 4);
    return matrices + logits + attention;
}

// The utterances one after another, cut (or padded with zeros) to `samples`.
QList<float> whisperUtterancesRunTogether(const QList<test::WhisperUtterance>& utterances, qsizetype samples)
{
    QList<float> audio;
    for (const test::WhisperUtterance& utterance : utterances)
        audio.append(utterance.samples);
    audio.resize(samples);
    return audio;
}

// The encoder over a 10 s window, a round of seven runs after one for each line of the standard input.
void measureEncoderRounds(const WhisperModel& model, const QList<test::WhisperUtterance>& utterances)
{
    const QList<float> audio = whisperUtterancesRunTogether(utterances, 160000);
    const int frames = 1000;
    const std::vector<float> mel = model.frontEnd().compute(audio.constData(), 160000, frames, model.threads());
    std::printf("encoder rounds ready\n");
    std::fflush(stdout);
    char line[256];
    QElapsedTimer timer;
    for (int round = 0; std::fgets(line, sizeof line, stdin) != nullptr; ++round) {
        std::vector<double> runs;
        for (int run = 0; run < 8; ++run) {
            timer.restart();
            const std::vector<float> encoded = model.encode(mel, frames);
            if (run > 0)
                runs.push_back(secondsOf(timer));
        }
        std::printf("encoder round %d: p50 %.1f ms\n", round, 1000 * benchmarks::runStatistics(runs).p50);
        std::fflush(stdout);
    }
}

void measureBounds(const std::shared_ptr<const WhisperModel>& model, const QList<test::WhisperUtterance>& utterances)
{
    const int threads = model->threads();
    QElapsedTimer timer;
    // The FMA peak: the best of five runs of the loop on every thread at once.
    const double peak = measureFmaPeak(threads, 5, 40'000'000);
    // A large product of ours (the encoder's feed-forward shape over a 30 s window), for comparison.
    const WhisperDimensions& d = model->dimensions();
    const int rows = 1500, in = d.modelWidth, out = d.encoderFeedForward;
    std::vector<float> x(size_t(rows) * in, 0.5f), w(size_t(out) * in, 0.25f), y(size_t(rows) * out);
    double gemm = 0;
    for (int run = 0; run < 5; ++run) {
        timer.restart();
        whispermath::linear(x.data(), rows, in, w.data(), out, nullptr, y.data(), threads);
        gemm = std::max(gemm, 2.0 * rows * in * out / secondsOf(timer) / 1e9);
    }
    // The same product over weights packed beforehand, as the encoder's are.
    const whispermath::PackedWeights packed = whispermath::packWeights(
        out, in, [&](int r, float* row) { std::copy_n(&w[size_t(r) * in], in, row); }, nullptr);
    double packedGemm = 0;
    for (int run = 0; run < 5; ++run) {
        timer.restart();
        whispermath::packedLinear(x.data(), rows, in, packed, y.data(), out, {}, threads);
        packedGemm = std::max(packedGemm, 2.0 * rows * in * out / secondsOf(timer) / 1e9);
    }
    // And over the same weights in integers (the integer encoder's products, in its form and groups), in
    // multiply-adds counted as two.
    const whispermath::PackedWeights packedInt8 = whispermath::packWeights(
        out, in, [&](int r, float* row) { std::copy_n(&w[size_t(r) * in], in, row); }, nullptr,
        model->int8EncoderWeights() ? whispermath::PackedPrecision::int8 : whispermath::PackedPrecision::int16, 0,
        model->integerEncoderGroup());
    double int8Gemm = 0;
    for (int run = 0; run < 5; ++run) {
        timer.restart();
        whispermath::packedLinear(x.data(), rows, in, packedInt8, y.data(), out, {}, threads);
        int8Gemm = std::max(int8Gemm, 2.0 * rows * in * out / secondsOf(timer) / 1e9);
    }
    // The triad over 3 × 96 MB: the median of seven runs.
    const size_t count = size_t(24) << 20;
    std::vector<float> a(count, 0.0f), b(count, 1.0f), c(count, 2.0f);
    const auto triadOnce = [&] {
        const double seconds = benchmarks::timedOnThreads(threads, [&](int t) {
            const size_t begin = count * size_t(t) / size_t(threads);
            const size_t end = count * size_t(t + 1) / size_t(threads);
#if defined(__x86_64__)
            if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
                benchmarks::triad(a.data() + begin, b.data() + begin, c.data() + begin, end - begin);
                return;
            }
#endif
            for (size_t i = begin; i < end; ++i)
                a[i] = b[i] + 3.0f * c[i];
        });
        return 3.0 * 4 * double(count) / seconds / 1e9;
    };
    std::vector<double> triads;
    for (int run = 0; run < 7; ++run)
        triads.push_back(triadOnce());
    const benchmarks::RunStatistics triad = benchmarks::runStatistics(triads);
    std::printf("bounds on %d threads: FMA peak %.0f GFLOP/s (our product %dx%dx%d: %.0f GFLOP/s, %.0f %% of it; over "
                "packed weights %.0f GFLOP/s, %.0f %%; over integer weights %.0f GOP/s, %.0f %%); triad p50 %.1f GB/s "
                "(%.1f-%.1f)\n",
        threads, peak, rows, in, out, gemm, peak > 0 ? 100 * gemm / peak : 0, packedGemm,
        peak > 0 ? 100 * packedGemm / peak : 0, int8Gemm, peak > 0 ? 100 * int8Gemm / peak : 0, triad.p50, triad.best,
        triad.worst);
    const auto [integerPeak, integerTilePeak] = measureIntegerPeak(threads, 5, 40'000'000);
    // The VNNI build's integer products have a limit of their own.
    double vnniPeak = 0;
    if (kernels::hasAvx512Vnni()) {
        const long iterations = 40'000'000;
        for (int run = 0; run < 5; ++run)
            vnniPeak = std::max(vnniPeak,
                2.0 * 32 * 12 * double(iterations) * threads / 1e9
                    / benchmarks::timedOnThreads(threads, [&](int) { benchmarks::vnniPairsLoop(iterations); }));
    }
    std::printf("integer bounds on %d threads: multiply-adds of pairs %.0f GOP/s (%.2f x the FMA peak), with the "
                "tile's loads and broadcasts %.0f GOP/s; our integer product %.0f %% of the first, %.0f %% of the "
                "second\n",
        threads, integerPeak, peak > 0 ? integerPeak / peak : 0, integerTilePeak,
        integerPeak > 0 ? 100 * int8Gemm / integerPeak : 0, integerTilePeak > 0 ? 100 * int8Gemm / integerTilePeak : 0);
    // The VNNI build's float tiles and attention take 512-bit multiply-adds, with a peak of their own too.
    double widePeak = 0;
    if (vnniPeak > 0) {
        const long iterations = 40'000'000;
        for (int run = 0; run < 5; ++run)
            widePeak = std::max(widePeak,
                2.0 * 16 * 12 * double(iterations) * threads / 1e9
                    / benchmarks::timedOnThreads(threads, [&](int) { benchmarks::wideFmaLoop(iterations); }));
        std::printf("VNNI bound on %d threads: multiply-adds of pairs %.0f GOP/s (%.2f x the FMA peak); our integer "
                    "product (%s) %.0f %% of it; 512-bit FMA peak %.0f GFLOP/s (%.2f x)\n",
            threads, vnniPeak, peak > 0 ? vnniPeak / peak : 0, qPrintable(whispermath::instructionSet()),
            100 * int8Gemm / vnniPeak, widePeak, peak > 0 ? widePeak / peak : 0);
    }
    // The encoder's bound by the instructions its build takes: the integer products at their loop's rate (VNNI's,
    // else the pairs' above), the rest at the float peak of the same build (512 bits with VNNI, else the FMA loop).
    const double integerRate = vnniPeak > 0 ? vnniPeak : integerPeak;
    const double floatRate = widePeak > 0 ? widePeak : peak;

    // The encoder over a 15 s and a 10 s window (the front end apart), the median of five after a warm-up; the
    // decoder below reads the 10 s window's encoding.
    const QList<float> audio = whisperUtterancesRunTogether(utterances, 240000);
    std::vector<float> encoded;
    int frames = 0;
    for (const int seconds : {15, 10}) {
        frames = 100 * seconds;
        const std::vector<float> mel = model->frontEnd().compute(audio.constData(), 16000 * seconds, frames, threads);
        const double flops = 2 * whisperEncoderMultiplyAdds(d, frames);
        const WhisperEncoderWork work = whisperEncoderWork(*model, frames);
        const double instructionBound = integerRate > 0 && floatRate > 0
            ? 2 * work.integer / integerRate / 1e9 + 2 * work.floating / floatRate / 1e9
            : 0;
        std::vector<double> encoderRuns;
        std::vector<double> encoderFractions;
        for (int run = 0; run < 6; ++run) {
            // Whether a slow run is the machine or the code: the FMA loop just before it (the cores' speed at that
            // moment), the processor time the run took of its threads' wall time, and the times the system took a
            // core from it.
            const double momentPeak = measureFmaPeak(threads, 1, 4'000'000);
            const WhisperBenchmarkUsage before = whisperBenchmarkUsage();
            timer.restart();
            encoded = model->encode(mel, frames);
            const double seconds = secondsOf(timer);
            const WhisperBenchmarkUsage after = whisperBenchmarkUsage();
            if (run > 0) {
                encoderRuns.push_back(seconds);
                if (momentPeak > 0)
                    encoderFractions.push_back(flops / seconds / 1e9 / momentPeak);
            }
            std::printf("  encoder run %d: %.1f ms, %.0f %% of the FMA loop just before (%.0f GFLOP/s); processor "
                        "time %.0f %% of %d threads' wall time, %ld preemptions\n",
                run, seconds * 1000, momentPeak > 0 ? 100 * flops / seconds / 1e9 / momentPeak : 0, momentPeak,
                100 * (after.cpuSeconds - before.cpuSeconds) / (seconds * threads), threads,
                after.preemptions - before.preemptions);
        }
        const benchmarks::RunStatistics encoder = benchmarks::runStatistics(encoderRuns);
        // The encoding's bytes hashed (FNV-1a), so that a change meant to keep the bits shows that it did.
        quint64 hash = 14695981039346656037ull;
        for (const unsigned char byte :
            QByteArrayView(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size() * sizeof(float)))) {
            hash = (hash ^ byte) * 1099511628211ull;
        }
        std::printf("encoder, %d s window: p50 %.1f ms, %.1f GFLOP: %.0f GFLOP/s, %.0f %% of the FMA peak (its bound "
                    "%.1f ms); against the FMA loop just before each run: median %.0f %%; output hash %016llx\n",
            seconds, encoder.p50 * 1000, flops / 1e9, flops / encoder.p50 / 1e9,
            peak > 0 ? 100 * flops / encoder.p50 / 1e9 / peak : 0, peak > 0 ? flops / peak / 1e6 : 0,
            100 * benchmarks::runStatistics(encoderFractions).p50, static_cast<unsigned long long>(hash));
        if (instructionBound > 0)
            std::printf("encoder, %d s window, against the bound of its instructions (%.1f GOP of integer products at "
                        "%.0f GOP/s, %.1f GFLOP of floats at %.0f GFLOP/s): %.1f ms, %.0f %%\n",
                seconds, 2 * work.integer / 1e9, integerRate, 2 * work.floating / 1e9, floatRate,
                instructionBound * 1000, 100 * instructionBound / encoder.p50);
    }

    // Decoder steps over that encoding after a start sequence, and passes of several tokens over the same.
    const QList<int> text = model->tokenizer().encode(QStringLiteral(
        " He was not an ill disposed young man, unless to be rather cold hearted and rather selfish is to be ill "
        "disposed. But he was, in general, well respected; for he conducted himself with propriety in the "
        "discharge of his ordinary duties."));
    const int tokens = int(std::min<qsizetype>(48, text.size()));
    // The window's keys and values for the decoder, made once per window: the median of five after one.
    std::unique_ptr<WhisperModel::DecoderState> state = model->startDecoding(encoded);
    std::vector<double> startRuns;
    for (int run = 0; run < 5; ++run) {
        timer.restart();
        model->startDecoding(*state, encoded);
        startRuns.push_back(secondsOf(timer));
    }
    const double crossFlops = 2.0 * 2 * d.decoderLayers * double(frames / 2) * d.modelWidth * d.modelWidth;
    const double start = benchmarks::runStatistics(startRuns).p50;
    std::printf("decoder's start over the 10 s window (its keys and values): p50 %.1f ms, %.2f GFLOP: %.0f GFLOP/s\n",
        start * 1000, crossFlops / 1e9, crossFlops / start / 1e9);
    model->step(*state, model->rules().startOfTranscriptToken);
    // Rounds of the triad once and the steps, each round's steps against the triad just before them: the
    // machine's bandwidth changes from minute to minute with other work.
    const double bytes = whisperDecoderStepBytes(*model, frames / 2, 1 + tokens / 2);
    std::vector<double> stepRuns;
    std::vector<double> stepFractions;
    for (int round = 0; round < 5; ++round) {
        const double momentTriad = triadOnce();
        model->rewind(*state, 1);
        std::vector<double> roundRuns;
        for (int i = 0; i < tokens; ++i) {
            timer.restart();
            model->step(*state, text[i]);
            roundRuns.push_back(secondsOf(timer));
        }
        stepRuns.insert(stepRuns.end(), roundRuns.begin(), roundRuns.end());
        const double roundStep = benchmarks::runStatistics(roundRuns).p50;
        stepFractions.push_back(bytes / (momentTriad * 1e9) / roundStep);
        std::printf("  decoder round %d: step p50 %.2f ms, %.0f %% of the triad just before (%.1f GB/s)\n", round,
            roundStep * 1000, 100 * stepFractions.back(), momentTriad);
    }
    const benchmarks::RunStatistics step = benchmarks::runStatistics(stepRuns);
    const double bound = bytes / (triad.p50 * 1e9);
    std::printf("decoder step, 10 s window: p50 %.2f ms, %.0f MB read: %.1f GB/s, %.0f %% of the triad's rate (its "
                "bound %.2f ms); against the triad just before each round: median %.0f %%\n",
        step.p50 * 1000, bytes / 1e6, bytes / step.p50 / 1e9, 100 * bound / step.p50, bound * 1000,
        100 * benchmarks::runStatistics(stepFractions).p50);
    std::vector<float> logits(size_t(tokens) * size_t(d.vocabularySize));
    for (const int count : {4, 8, 16, 32}) {
        if (count > tokens)
            break;
        std::vector<double> passRuns;
        for (int run = 0; run < 5; ++run) {
            model->rewind(*state, 1);
            timer.restart();
            model->steps(*state, text.constData(), count, logits.data());
            passRuns.push_back(secondsOf(timer));
        }
        const double pass = benchmarks::runStatistics(passRuns).p50;
        std::printf("  a pass over %2d draft tokens: %.1f ms, %.2f ms a token (%.1fx faster than steps)\n", count,
            pass * 1000, pass * 1000 / count, step.p50 * count / pass);
    }
}

// A recording fed as the microphone gives it (20 ms pieces, at its pace) to the recognition the application begins,
// with the application's options, after the load's warm-up; then its finish, as at a release right after its end.
void measurePacedRelease(
    const std::shared_ptr<const WhisperModel>& model, const QString& file, const QString& language, int rounds)
{
    WhisperSpeechModels models(model, whisperApplicationOptions(model->rules()));
    models.warmUp();
    const QList<float> samples = readAudioFileAs16kMono(file);
    const OnDeviceRecognitionOptions fixed{{}, language, {}};
    // Each round twice, without the draft as the voice ends and with it.
    for (int round = 1; round <= 2 * rounds; ++round) {
        WhisperIncrementalPacing pacing;
        if (round % 2 == 1)
            pacing.voiceEndDraftSeconds = 0;
        const std::unique_ptr<WhisperIncrementalRecognition> recognition
            = models.beginWhisperRecognition(fixed, pacing);
        QElapsedTimer clock;
        clock.start();
        double behind = 0;
        for (qsizetype at = 0; at < samples.size(); at += 320) {
            const qint64 due = qint64(double(at) / 16.0 * 1e3); // the piece's end, in microseconds
            const qint64 now = clock.nsecsElapsed() / 1000;
            if (now < due)
                QThread::usleep(quint64(due - now));
            else
                behind = std::max(behind, double(now - due) / 1e3);
            recognition->append(samples.constData() + at, std::min<qsizetype>(320, samples.size() - at));
        }
        QElapsedTimer timer;
        timer.start();
        const OnDeviceRecognition result = recognition->finish();
        std::printf("round %d (%s the draft as the voice ends): finish %.1f ms, at most %.0f ms behind the audio, %d "
                    "drafts; %s\n    %s\n",
            (round + 1) / 2, round % 2 == 1 ? "without" : "with", secondsOf(timer) * 1000, behind,
            recognition->work().hypotheses, qPrintable(result.timings), qPrintable(result.text));
    }
}

// A recording recognised whole with the application's options, untimed as the application reads it and timed as
// a recognition fed as recorded reads its pending audio (one window): its segments, their times, the time taken.
void measureWhole(const std::shared_ptr<const WhisperModel>& model, const QString& file, const QString& language)
{
    WhisperSpeechModels models(model, whisperApplicationOptions(model->rules()));
    const QList<float> samples = readAudioFileAs16kMono(file);
    for (const bool timed : {false, true}) {
        WhisperDecodingOptions options = models.decodingOptions({{}, language, {}});
        options.timestamps = timed;
        options.singleWindow = timed;
        QElapsedTimer timer;
        timer.start();
        const WhisperTranscript transcript = WhisperTranscriber(model).transcribe(samples, options);
        std::printf("%.2f s recognised whole%s in %.0f ms, %d windows:\n", samples.size() / 16000.0,
            timed ? ", timed in one window" : "", secondsOf(timer) * 1000, transcript.windows);
        for (const WhisperSegment& segment : transcript.segments)
            std::printf("  %6.2f-%6.2f %s\n", segment.start, segment.end, qPrintable(segment.text));
    }
    // Fed at once with no drafts, as the release benchmark decodes a saved recording again.
    WhisperIncrementalRecognition::Pacing noDrafts;
    noDrafts.hypothesisSeconds = 0;
    const std::unique_ptr<WhisperIncrementalRecognition> fed
        = models.beginWhisperRecognition({{}, language, {}}, noDrafts);
    fed->append(samples.constData(), samples.size());
    const OnDeviceRecognition result = fed->finish();
    std::printf("fed at once, %d committed: %s\n", fed->work().commits, qPrintable(result.text));
    for (const LocalStreamingTokenTiming& word : result.tokenTimings.value_or(QList<LocalStreamingTokenTiming>()))
        std::printf("%s@%.2f ", qPrintable(word.token), word.startTime);
    std::printf("\n");
}

} // namespace

// The recognition fed in 20 ms pieces at each closing pause, against the whole recordings.
void measureIncremental(const std::shared_ptr<const WhisperModel>& model, const WhisperDecodingOptions& options,
    const QList<test::WhisperUtterance>& utterances, bool texts)
{
    const auto print = [texts](const char* what, qsizetype index, const QString& text) {
        if (texts)
            std::printf("    %s %lld: %s\n", what, qlonglong(index), qPrintable(text));
    };
    WhisperSpeechModels models(model, options);
    const OnDeviceRecognitionOptions english{{}, QStringLiteral("en"), {}};
    QList<float> longDictation;
    QStringList longReferences;
    for (int round = 0; round < 2; ++round) {
        for (const test::WhisperUtterance& utterance : utterances) {
            longDictation.append(utterance.samples);
            longDictation.append(QList<float>(8000, 0.0f));
            longReferences.append(utterance.reference);
        }
    }
    longDictation.append(QList<float>(16000, 0.0f));
    const auto feed = [](WhisperIncrementalRecognition& recognition, const QList<float>& samples, double& finishMs) {
        for (qsizetype at = 0; at < samples.size(); at += 320)
            recognition.append(samples.constData() + at, std::min<qsizetype>(320, samples.size() - at));
        QElapsedTimer timer;
        timer.start();
        const OnDeviceRecognition result = recognition.finish();
        finishMs = secondsOf(timer) * 1000;
        return result;
    };
    QStringList references, whole;
    double wholeSeconds = 0;
    for (const test::WhisperUtterance& utterance : utterances) {
        QList<float> dictation = utterance.samples;
        dictation.append(QList<float>(16000, 0.0f));
        QElapsedTimer timer;
        timer.start();
        whole.append(models.recognize(dictation, english).text);
        wholeSeconds += secondsOf(timer);
        print("whole", whole.size(), whole.last());
        references.append(utterance.reference);
    }
    std::printf("whole recordings (each + 1 s quiet): WER %.1f %%, %.0f ms each on average\n",
        100 * TranscriptAccuracy::wordErrorRate(whole.join(u' '), references.join(u' ')),
        1000 * wholeSeconds / double(utterances.size()));
    // Whole recordings of 15 to 30 s (the first utterances, 0.5 s apart): over a window of their length, as
    // recognize reads them, and over the full window.
    for (qsizetype count = 3; count <= utterances.size(); ++count) {
        QList<float> recording;
        QStringList said;
        for (qsizetype i = 0; i < count; ++i) {
            recording.append(utterances[i].samples);
            recording.append(QList<float>(8000, 0.0f));
            said.append(utterances[i].reference);
        }
        WhisperDecodingOptions full = options;
        full.minimumWindowSeconds = 30;
        WhisperSpeechModels fullWindow(model, full);
        const QString own = models.recognize(recording, english).text;
        const QString overFull = fullWindow.recognize(recording, english).text;
        std::printf("%.1f s recording whole: WER %.1f %% over its own window, %.1f %% over the full one\n",
            recording.size() / 16000.0, 100 * TranscriptAccuracy::wordErrorRate(own, said.join(u' ')),
            100 * TranscriptAccuracy::wordErrorRate(overFull, said.join(u' ')));
        print("own window, utterances", count, own);
        print("full window, utterances", count, overFull);
    }
    for (double pause : {0.3, 0.4, 0.5}) {
        WhisperIncrementalPacing pacing;
        pacing.closingSilenceSeconds = pause;
        QStringList fed;
        std::vector<double> finishes, closes, advances, released;
        double work = 0, audio = 0;
        for (const test::WhisperUtterance& utterance : utterances) {
            QList<float> dictation = utterance.samples;
            dictation.append(QList<float>(16000, 0.0f));
            const std::unique_ptr<WhisperIncrementalRecognition> recognition
                = models.beginWhisperRecognition(english, pacing);
            double finishMs = 0;
            const OnDeviceRecognition result = feed(*recognition, dictation, finishMs);
            fed.append(result.text);
            finishes.push_back(finishMs);
            closes.push_back(1000.0 * double(recognition->work().lastAdvanceEnd - utterance.samples.size()) / 16000);
            advances.push_back(recognition->work().lastAdvanceSeconds * 1000);
            work += result.processingTime;
            audio += result.duration;
            // Released in the middle of the last word: everything since the committed point is decoded then.
            const std::unique_ptr<WhisperIncrementalRecognition> early
                = models.beginWhisperRecognition(english, pacing);
            double releasedMs = 0;
            const QString releasedText = feed(*early, utterance.samples, releasedMs).text;
            released.push_back(releasedMs);
            print("fed", fed.size(), fed.last());
            print("mid-word", fed.size(), releasedText);
        }
        const benchmarks::RunStatistics finish = benchmarks::runStatistics(finishes);
        const benchmarks::RunStatistics close = benchmarks::runStatistics(closes);
        const benchmarks::RunStatistics advance = benchmarks::runStatistics(advances);
        const benchmarks::RunStatistics cut = benchmarks::runStatistics(released);
        const std::unique_ptr<WhisperIncrementalRecognition> longRecognition
            = models.beginWhisperRecognition(english, pacing);
        double longFinishMs = 0;
        const OnDeviceRecognition longResult = feed(*longRecognition, longDictation, longFinishMs);
        std::printf("pause %.1f s: WER %.1f %%; last pause closed %.0f-%.0f ms after the audio, its decoding "
                    "p50 %.0f ms (max %.0f); finish after the pause p50 %.1f ms (max %.1f), mid-word p50 %.0f ms (max "
                    "%.0f); decoding %.2f s per s of audio\n",
            pause, 100 * TranscriptAccuracy::wordErrorRate(fed.join(u' '), references.join(u' ')), close.best,
            close.worst, advance.p50, advance.worst, finish.p50, finish.worst, cut.p50, cut.worst, work / audio);
        std::printf("  %.0f s dictation: WER %.1f %%, %d windows, %d commits, finish %.1f ms, decoding %.2f s per s\n",
            longResult.duration, 100 * TranscriptAccuracy::wordErrorRate(longResult.text, longReferences.join(u' ')),
            longRecognition->work().decodes, longRecognition->work().commits, longFinishMs,
            longResult.processingTime / longResult.duration);
        print("dictation", 1, longResult.text);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr,
            "usage: orvix_whisper_benchmark <model folder> [--f32-decoder] [--window <s>] "
            "[--long-minutes <m>] [--threads <n>]\n");
        return 2;
    }
    const QString folder = arguments[1];
    WhisperModel::Options modelOptions;
    WhisperDecodingOptions options;
    options.language = QStringLiteral("en");
    double longMinutes = 10;
    QString referencePath;
    QString longTextPath;
    bool incremental = false;
    bool spoken = false;
    bool dictationOnly = false;
    bool bounds = false;
    bool texts = false;
    bool encoderRounds = false;
    QString pacedRelease;
    QString wholeRecording;
    QString pacedLanguage = QStringLiteral("en");
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        if (arguments[i] == u"--f32-decoder")
            modelOptions.halfPrecisionDecoder = false;
        else if (arguments[i] == u"--int8-encoder")
            modelOptions.integerEncoder = modelOptions.int8EncoderWeights = true;
        else if (arguments[i] == u"--float-encoder")
            modelOptions.integerEncoder = false;
        else if (arguments[i] == u"--float-first-layer")
            modelOptions.integerFirstLayer = false;
        else if (arguments[i] == u"--float-convolutions")
            modelOptions.integerConvolutions = false;
        else if (arguments[i] == u"--float-attention")
            modelOptions.integerAttention = false;
        else if (arguments[i] == u"--integer-group" && i + 1 < arguments.size())
            modelOptions.integerEncoderGroup = arguments[++i].toInt();
        else if (arguments[i] == u"--half-decoder")
            modelOptions.int8Decoder = false;
        else if (arguments[i] == u"--wide-logits")
            modelOptions.int8Logits = false;
        else if (arguments[i] == u"--float-decoder-input")
            modelOptions.int16DecoderInput = false;
        else if (arguments[i] == u"--window" && i + 1 < arguments.size())
            options.minimumWindowSeconds = arguments[++i].toDouble();
        else if (arguments[i] == u"--long-minutes" && i + 1 < arguments.size())
            longMinutes = arguments[++i].toDouble();
        else if (arguments[i] == u"--threads" && i + 1 < arguments.size())
            modelOptions.threads = arguments[++i].toInt();
        else if (arguments[i] == u"--incremental")
            incremental = true;
        else if (arguments[i] == u"--long-text" && i + 1 < arguments.size())
            longTextPath = arguments[++i];
        else if (arguments[i] == u"--reference" && i + 1 < arguments.size())
            referencePath = arguments[++i];
        else if (arguments[i] == u"--spoken")
            spoken = true;
        else if (arguments[i] == u"--dictation")
            dictationOnly = true;
        else if (arguments[i] == u"--bounds")
            bounds = true;
        else if (arguments[i] == u"--texts")
            texts = true;
        else if (arguments[i] == u"--encoder-rounds")
            encoderRounds = true;
        else if (arguments[i] == u"--paced-release" && i + 1 < arguments.size())
            pacedRelease = arguments[++i];
        else if (arguments[i] == u"--whole" && i + 1 < arguments.size())
            wholeRecording = arguments[++i];
        else if (arguments[i] == u"--paced-language" && i + 1 < arguments.size())
            pacedLanguage = arguments[++i];
    }

    QElapsedTimer timer;
    timer.start();
    std::shared_ptr<const WhisperModel> model;
    try {
        model = WhisperModel::load(folder, modelOptions);
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const double loadSeconds = secondsOf(timer);
    std::printf("model %s: width %d, %d+%d layers, %s encoder, %s attention, %s decoder, %s logits, %d threads, %s\n",
        qPrintable(QDir(folder).dirName()), model->dimensions().modelWidth, model->dimensions().encoderLayers,
        model->dimensions().decoderLayers,
        model->integerEncoder()
            ? qPrintable(QStringLiteral("%1 (group %2, %3)")
                             .arg(model->int8EncoderWeights() ? "int8" : "int16")
                             .arg(model->integerEncoderGroup())
                             .arg(model->integerConvolutions()
                                     ? (model->integerFirstLayer() ? "every product" : "convolutions, layer 1 on")
                                     : model->integerFirstLayer() ? "layer 0 on"
                                                                  : "layer 1 on"))
            : modelOptions.halfPrecisionEncoder ? "f16"
                                                : "f32",
        model->integerAttention() ? "int16" : "f32",
        model->int8Decoder()                ? (model->int16DecoderInput() ? "int8 (x in int16)" : "int8")
            : model->halfPrecisionDecoder() ? "f16"
                                            : "f32",
        model->int8Logits() ? "int8" : "decoder's", model->threads(), qPrintable(whispermath::instructionSet()));
    std::printf("load %.0f ms, resident %.0f MB, peak %.0f MB\n", loadSeconds * 1000,
        whisperBenchmarkResidentMegabytes("VmRSS:"), whisperBenchmarkResidentMegabytes("VmHWM:"));

    if (!wholeRecording.isEmpty()) {
        measureWhole(model, wholeRecording, pacedLanguage);
        return 0;
    }
    if (!pacedRelease.isEmpty()) {
        measurePacedRelease(model, pacedRelease, pacedLanguage, 3);
        return 0;
    }
    const QList<test::WhisperUtterance> utterances = test::whisperLibriVoxUtterances();
    if (dictationOnly) {
        // What a dictation costs in memory from a fresh start: the longest utterance, whole, then the peak.
        const auto longest = std::max_element(
            utterances.begin(), utterances.end(), [](const test::WhisperUtterance& a, const test::WhisperUtterance& b) {
                return a.samples.size() < b.samples.size();
            });
        const WhisperTranscript transcript = WhisperTranscriber(model).transcribe(longest->samples, options);
        std::printf("dictation of %.1f s: WER %.1f %%, resident %.0f MB, peak %.0f MB\n",
            longest->samples.size() / 16000.0,
            100 * TranscriptAccuracy::wordErrorRate(transcript.text, longest->reference),
            whisperBenchmarkResidentMegabytes("VmRSS:"), whisperBenchmarkResidentMegabytes("VmHWM:"));
        return 0;
    }
    if (incremental) {
        measureIncremental(model, options, utterances, texts);
        std::printf("after the dictations: resident %.0f MB, peak %.0f MB\n",
            whisperBenchmarkResidentMegabytes("VmRSS:"), whisperBenchmarkResidentMegabytes("VmHWM:"));
        return 0;
    }
    if (bounds) {
        measureBounds(model, utterances);
        return 0;
    }
    if (encoderRounds) {
        measureEncoderRounds(*model, utterances);
        return 0;
    }
    const WhisperTranscriber transcriber(model);

    // The encoder over a 10 s window (and the full one), the first run left out as the warm-up.
    const QList<float> tenSeconds = whisperUtterancesRunTogether(utterances, 160000);
    for (int frames : {1000, 3000}) {
        std::vector<double> encoderRuns;
        std::vector<float> encoded;
        for (int run = 0; run < 4; ++run) {
            timer.restart();
            const std::vector<float> mel
                = model->frontEnd().compute(tenSeconds.constData(), tenSeconds.size(), frames, model->threads());
            encoded = model->encode(mel, frames);
            if (run > 0)
                encoderRuns.push_back(secondsOf(timer) * 1000);
        }
        const benchmarks::RunStatistics encoder = benchmarks::runStatistics(encoderRuns);
        std::printf(
            "front end + encoder, %d s window: p50 %.1f ms (best %.1f)\n", frames / 100, encoder.p50, encoder.best);

        // Decoder steps over that encoding: the start sequence, then 100 tokens of ordinary text.
        const std::unique_ptr<WhisperModel::DecoderState> state = model->startDecoding(encoded);
        const QList<int> text = model->tokenizer().encode(QStringLiteral(
            " He was not an ill disposed young man, unless to be rather cold hearted and rather selfish is to be ill "
            "disposed. But he was, in general, well respected; for he conducted himself with propriety in the "
            "discharge of his ordinary duties. Had he married a more amiable woman, he might have been made still more "
            "respectable than he was; he might even have been made amiable himself."));
        std::vector<double> stepRuns;
        model->step(*state, model->rules().startOfTranscriptToken);
        for (int token : text.mid(0, 100)) {
            timer.restart();
            model->step(*state, token);
            stepRuns.push_back(secondsOf(timer) * 1000);
        }
        const benchmarks::RunStatistics steps = benchmarks::runStatistics(stepRuns);
        std::printf("decoder step over a %d s window: p50 %.2f ms, p95 %.2f ms (%zu steps)\n", frames / 100, steps.p50,
            steps.p95, steps.runs);
    }

    if (!referencePath.isEmpty()) {
        QFile fixture(referencePath);
        if (!fixture.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(referencePath));
            return 1;
        }
        WhisperDecodingOptions greedy = options;
        greedy.temperatures = {0.0};
        int same = 0;
        const QJsonArray clips = QJsonDocument::fromJson(fixture.readAll()).object().value("clips").toArray();
        for (const QJsonValue& clip : clips) {
            QList<int> expected;
            for (const QJsonValue& token : clip.toObject().value("tokens").toArray())
                expected.append(token.toInt());
            for (const test::WhisperUtterance& utterance : utterances) {
                if (utterance.file != clip.toObject().value("file").toString())
                    continue;
                const QList<int> tokens = transcriber
                                              .decodeWindow(utterance.samples.constData(), utterance.samples.size(),
                                                  2 * model->dimensions().sourcePositions, false, greedy, 0)
                                              .tokens;
                same += tokens == expected;
                if (tokens != expected)
                    std::printf("  %s differs: %s\n", qPrintable(utterance.file),
                        qPrintable(model->tokenizer().decode(tokens)));
            }
        }
        std::printf("tokens as the reference's on %d of %lld utterances\n", same, qlonglong(clips.size()));
    }

    // Word error on the LibriVox utterances, each alone.
    double errors = 0;
    double words = 0;
    for (const test::WhisperUtterance& utterance : utterances) {
        timer.restart();
        const WhisperTranscript transcript = transcriber.transcribe(utterance.samples, options);
        const double seconds = secondsOf(timer);
        const double rate = TranscriptAccuracy::wordErrorRate(transcript.text, utterance.reference);
        const double count = double(utterance.reference.split(u' ', Qt::SkipEmptyParts).size());
        errors += rate * count;
        words += count;
        std::printf("  %.2f s audio in %.0f ms, WER %.1f %%: %s\n", utterance.samples.size() / 16000.0, seconds * 1000,
            rate * 100, qPrintable(transcript.text));
    }
    std::printf("LibriVox word error rate: %.1f %% (%.0f words)\n", words > 0 ? 100 * errors / words : 0, words);
    if (spoken) {
        const QTemporaryDir sentences;
        const QString manifest = test::writeSpeechFixtureManifests(sentences.path()).spoken;
        QFile file(manifest);
        if (manifest.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            std::fputs("the spoken sentences could not be made (espeak-ng, sox)\n", stderr);
            return 1;
        }
        double spokenErrors = 0;
        double spokenWords = 0;
        // Audio paths are relative to the manifest's folder.
        for (const QJsonValue& item : QJsonDocument::fromJson(file.readAll()).object().value("items").toArray()) {
            const QString reference = item.toObject().value("referenceText").toString();
            const WhisperTranscript transcript = transcriber.transcribe(
                readAudioFileAs16kMono(QDir(sentences.path()).filePath(item.toObject().value("audioPath").toString())),
                options);
            const double rate = TranscriptAccuracy::wordErrorRate(transcript.text, reference);
            const double count = double(reference.split(u' ', Qt::SkipEmptyParts).size());
            spokenErrors += rate * count;
            spokenWords += count;
            std::printf("  spoken, WER %.1f %%: %s\n", rate * 100, qPrintable(transcript.text));
        }
        std::printf("spoken sentences' word error rate: %.1f %% (%.0f words)\n",
            spokenWords > 0 ? 100 * spokenErrors / spokenWords : 0, spokenWords);
    }

    // What the first window says of speech over silence, noise and the utterances, for the guards' bounds.
    {
        const auto noise
            = [](float level, qsizetype count, bool brown) { return test::whisperTestNoise(level, count, brown, 11); };
        QList<std::pair<QString, QList<float>>> probes{{"hiss 0.003", noise(0.003f, 80000, false)},
            {"white 0.1", noise(0.1f, 80000, false)}, {"white 0.01", noise(0.01f, 80000, false)},
            {"rumble 0.05", noise(0.05f, 128000, true)}};
        for (const test::WhisperUtterance& utterance : utterances)
            probes.append({utterance.reference.left(20), utterance.samples});
        WhisperDecodingOptions probe = options;
        for (const auto& [name, samples] : probes) {
            const WhisperWindowDecoding window = transcriber.decodeWindow(samples.constData(), samples.size(),
                WhisperTranscriber::windowFrames(samples.size(), probe, 2 * model->dimensions().sourcePositions), false,
                probe, 0);
            std::printf("  %-22s no speech %.3f, log prob %.2f, temperature %.1f: %s\n", qPrintable(name),
                window.noSpeechProbability, window.averageLogProbability, window.temperature,
                qPrintable(model->tokenizer().decode(window.tokens)));
        }
    }

    std::printf("resident before the long recording %.0f MB, peak %.0f MB\n",
        whisperBenchmarkResidentMegabytes("VmRSS:"), whisperBenchmarkResidentMegabytes("VmHWM:"));

    // A long recording: the utterances over and over with a second of quiet between them.
    if (longMinutes > 0) {
        QList<float> recording;
        QStringList references;
        const qsizetype target = qsizetype(longMinutes * 60 * 16000);
        recording.reserve(target + 16000 * 60);
        // Whole utterances only, so that the reference is exact.
        while (recording.size() < target) {
            for (const test::WhisperUtterance& utterance : utterances) {
                recording.append(utterance.samples);
                recording.append(QList<float>(16000, 0.0f));
                references.append(utterance.reference);
            }
        }
        timer.restart();
        const WhisperTranscript transcript = transcriber.transcribe(recording, options);
        const double seconds = secondsOf(timer);
        const double minutes = recording.size() / 16000.0 / 60;
        std::printf("%.1f min recording: %.1f s, real-time factor %.3f, %lld segments, %d tokens, WER %.1f %%\n",
            minutes, seconds, seconds / (minutes * 60), qlonglong(transcript.segments.size()), transcript.decodedTokens,
            100 * TranscriptAccuracy::wordErrorRate(transcript.text, references.join(u' ')));
        if (!longTextPath.isEmpty()) {
            // Its segments, one a line with their times, to set one form of the model against another.
            QFile out(longTextPath);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(longTextPath));
                return 1;
            }
            for (const WhisperSegment& segment : transcript.segments)
                out.write(QStringLiteral("%1 %2 %3\n")
                              .arg(segment.start, 0, 'f', 2)
                              .arg(segment.end, 0, 'f', 2)
                              .arg(segment.text)
                              .toUtf8());
        }
    }
    std::printf("resident %.0f MB, peak %.0f MB\n", whisperBenchmarkResidentMegabytes("VmRSS:"),
        whisperBenchmarkResidentMegabytes("VmHWM:"));
    return 0;
}
