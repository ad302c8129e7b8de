#include "WhisperMath.h"

#include "WhisperMathVariants.h"
#include "kernels/AttentionKernels.h"
#include "kernels/KernelDispatch.h"
#include "kernels/KernelThreadPool.h"
#include "kernels/MatrixKernels.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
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
            return kernels::hasAvx512Vnni() ? avx512VnniVariant() : avx2Variant();
#endif
        return genericVariant();
    }();
    return variant;
}

} // namespace

void linear(const float* x, int rows, int in, const float* w, int out, const float* bias, float* y, int threads)
{
    chosenMathVariant().linear(x, rows, in, w, out, bias, y, threads);
}

int int8ActivationLevelsBound(int in, int weightLevels)
{
    const qint64 pairs = std::max<qint64>(1, (qint64(in) + 1) / 2);
    // Each pair of products is one 32-bit lane of the 16-bit multiply-add, and the lanes' sums add up to in
    // products of the weights' levels and the activations'.
    return int(
        std::clamp<qint64>(std::numeric_limits<qint32>::max() / (2 * pairs * std::max(weightLevels, 1)), 1, 32767));
}

int int16WeightLevels(int columns)
{
    const qint64 pairs = std::max<qint64>(1, (qint64(columns) + 1) / 2);
    const qint64 most = std::numeric_limits<qint32>::max();
    qint64 levels = std::min<qint64>(32767, qint64(std::sqrt(double(most) / double(2 * pairs))) + 1);
    while (levels > 1 && 2 * pairs * levels * levels > most)
        --levels;
    return int(levels);
}

PackedWeights packWeights(int out, int in, const std::function<void(int r, float* row)>& readRow, const float* bias,
    PackedPrecision precision, int activationLevels, int int8Group)
{
    PackedWeights packed;
    packed.out = out;
    packed.in = in;
    const size_t panels = (size_t(std::max(out, 0)) + packedPanelWidth - 1) / packedPanelWidth;
    const size_t size = panels * size_t(std::max(in, 0)) * packedPanelWidth;
    const size_t pairs = (size_t(std::max(in, 0)) + 1) / 2;
    // One group of every column when there are no groups.
    const int group = int8Group > 0 ? std::min(int8Group, std::max(in, 1)) : std::max(in, 1);
    const size_t groups = (size_t(std::max(in, 0)) + group - 1) / group;
    const bool integer = precision == PackedPrecision::int8 || precision == PackedPrecision::int16;
    const int weightLevels = precision == PackedPrecision::int16 ? int16WeightLevels(group) : 127;
    if (integer) {
        if (int8Group < 0 || int8Group == 1 || int8Group > 256 || (int8Group & (int8Group - 1)) != 0)
            throw std::invalid_argument("packWeights: integer group out of range");
        // The integers are summed over a group at a time.
        const int bound = int8ActivationLevelsBound(group, weightLevels);
        if (activationLevels == 0)
            activationLevels = bound;
        if (activationLevels < 1 || activationLevels > bound)
            throw std::invalid_argument("packWeights: activation levels out of range");
        if (precision == PackedPrecision::int16)
            packed.int16Panels.assign(panels * pairs * 2 * packedPanelWidth, 0);
        else
            packed.int8Panels.assign(panels * pairs * 2 * packedPanelWidth, 0);
        packed.weightLevels = weightLevels;
        packed.int8Scales.assign(panels * (int8Group > 0 ? std::max<size_t>(groups, 1) : 1) * packedPanelWidth, 0.0f);
        packed.activationLevels = activationLevels;
        packed.int8Group = int8Group;
    } else if (precision == PackedPrecision::f16) {
        packed.halfPanels.assign(size, 0);
    } else {
        packed.panels.assign(size, 0.0f);
    }
    packed.bias.assign(panels * packedPanelWidth, 0.0f);
    std::vector<float> row(size_t(std::max(in, 0)));
    for (int r = 0; r < out; ++r) {
        readRow(r, row.data());
        if (integer) {
            const float top = float(weightLevels);
            bool finite = true;
            for (float value : row)
                finite = finite && std::isfinite(value);
            // Pair c / 2 of panel r / 16: output r % 16's two weights.
            const size_t base
                = size_t(r / packedPanelWidth) * pairs * 2 * packedPanelWidth + size_t(r % packedPanelWidth) * 2;
            for (size_t g = 0; g < groups; ++g) {
                const int begin = int(g) * group;
                const int end = std::min(in, begin + group);
                float largest = 0.0f;
                for (int c = begin; c < end; ++c)
                    largest = std::max(largest, std::fabs(row[size_t(c)]));
                // A checkpoint's NaN or infinity makes the output NaN, every group of it, as the floats' sums would,
                // and no integer.
                const float scale = finite ? largest / top : std::numeric_limits<float>::quiet_NaN();
                const size_t scaleAt = int8Group > 0
                    ? (size_t(r / packedPanelWidth) * groups + g) * packedPanelWidth + size_t(r % packedPanelWidth)
                    : size_t(r);
                packed.int8Scales[scaleAt] = scale;
                for (int c = begin; c < end; ++c) {
                    const float q
                        = std::clamp(finite && scale > 0.0f ? std::nearbyint(row[size_t(c)] / scale) : 0.0f, -top, top);
                    const size_t at = base + size_t(c / 2) * 2 * packedPanelWidth + size_t(c % 2);
                    if (precision == PackedPrecision::int16)
                        packed.int16Panels[at] = qint16(q);
                    else
                        packed.int8Panels[at] = qint8(q);
                }
            }
            continue;
        }
        const size_t column = size_t(r / packedPanelWidth) * in * packedPanelWidth + r % packedPanelWidth;
        for (int c = 0; c < in; ++c) {
            const size_t at = column + size_t(c) * packedPanelWidth;
            if (precision == PackedPrecision::f16)
                packed.halfPanels[at] = kernels::toHalf(row[size_t(c)]);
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

void attention(const AttentionInput& s, float* out, int outStride, int threads)
{
    if (s.qRows <= 0 || s.heads <= 0 || s.headDim <= 0)
        return;
    // Chosen here, on the caller's thread, whose instruction path a test or benchmark may have forced.
    const kernels::AttendFunction attend = kernels::attendFunction();
    const kernels::AttendIntegersFunction attendIntegers
        = s.integers && !s.packedKeys && !s.halfValues ? kernels::attendIntegersFunction() : nullptr;
    const bool integers = attendIntegers != nullptr;
    const auto part = [&](int head, int begin, int count) {
        const qsizetype column = qsizetype(head) * s.headDim;
        const qsizetype valuesAt = s.valuesHeadStride > 0 ? qsizetype(head) * s.valuesHeadStride : column;
        if (integers) {
            kernels::IntegerAttentionHead h;
            h.q = s.q + qsizetype(begin) * s.qStride + column;
            h.qStride = s.qStride;
            h.rows = count;
            h.k = s.k + column;
            h.kStride = s.kStride;
            h.v = s.v + valuesAt;
            h.vStride = s.vStride;
            h.kvRows = s.kvRows;
            h.headDim = s.headDim;
            h.out = out + qsizetype(begin) * outStride + column;
            h.outStride = outStride;
            attendIntegers(h);
            return;
        }
        kernels::AttentionHead h;
        h.q = s.q + qsizetype(begin) * s.qStride + column;
        h.qStride = s.qStride;
        h.rows = count;
        h.kvRows = s.kvRows;
        h.headDim = s.headDim;
        h.out = out + qsizetype(begin) * outStride + column;
        h.outStride = outStride;
        h.valueStride = s.vStride;
        if (s.halfValues) {
            h.values = s.halfValues + valuesAt;
            h.halfValues = true;
        } else if (s.valuesHeadStride > 0 || s.vStride == s.headDim) {
            h.values = s.v + valuesAt;
        } else {
            // Rows of values for the part, side by side: as column ranges of wide rows, a tile's rows fall into the
            // same few sets of the first-level cache and push each other out.
            thread_local std::vector<float> values;
            values.resize(size_t(s.kvRows) * size_t(s.headDim));
            for (int row = 0; row < s.kvRows; ++row)
                std::copy_n(
                    s.v + qsizetype(row) * s.vStride + column, s.headDim, values.data() + qsizetype(row) * s.headDim);
            h.values = values.data();
            h.valueStride = s.headDim;
        }
        if (s.packedKeys) {
            h.halfKeys = s.halfKeys;
            h.keys = s.halfKeys ? static_cast<const void*>(
                         static_cast<const quint16*>(s.packedKeys) + qsizetype(head) * s.packedHeadStride)
                                : static_cast<const void*>(
                                    static_cast<const float*>(s.packedKeys) + qsizetype(head) * s.packedHeadStride);
            attend(h);
            return;
        }
        // Keys as rows: this head's packed for the part (a few hundred kilobytes at most, kept by the thread).
        thread_local std::vector<float> packed;
        packed.resize(size_t(kernels::packedAttentionKeysSize(s.kvRows, s.headDim)));
        kernels::packAttentionKeys(s.k + column, s.kvRows, s.kStride, s.headDim, packed.data());
        h.keys = packed.data();
        attend(h);
    };
    // A decoder's single query over a long window still reads megabytes of keys and values: worth splitting.
    const double work = double(s.qRows) * s.kvRows * s.headDim * s.heads;
    if (work < (s.qRows == 1 ? 2e5 : 2e6) || threads <= 1) {
        for (int head = 0; head < s.heads; ++head)
            part(head, 0, s.qRows);
        return;
    }
    // Parts of heads × bands of query rows, enough of them to keep every thread busy.
    const int bands = std::max(1, std::min(s.qRows, (2 * threads + s.heads - 1) / s.heads));
    const int band = (s.qRows + bands - 1) / bands;
    const auto task = [&](int index) {
        const int head = index / bands;
        const int begin = (index % bands) * band;
        const int count = std::min(s.qRows, begin + band) - begin;
        if (count > 0)
            part(head, begin, count);
    };
    // A task's bits do not depend on the thread that computes it.
    const int tasks = s.heads * bands;
    parallelFor(tasks, std::min(threads, tasks), task);
}

void gelu(float* x, qsizetype count)
{
    chosenMathVariant().gelu(x, count);
}

void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y)
{
    chosenMathVariant().layerNorm(x, rows, width, gamma, beta, y);
}

void layerNorm(const float* x, int rows, int width, const float* gamma, const float* beta, float* y, int threads)
{
    // A share a thread; a few rows' norms are not worth handing to the threads.
    const int parts = qsizetype(rows) * width < 16384 ? 1 : std::min(threads, rows);
    if (parts <= 1) {
        layerNorm(x, rows, width, gamma, beta, y);
        return;
    }
    const int share = (rows + parts - 1) / parts;
    parallelFor(parts, parts, [&](int part) {
        const int first = part * share;
        const int count = std::min(share, rows - first);
        if (count > 0)
            layerNorm(x + qsizetype(first) * width, count, width, gamma, beta, y + qsizetype(first) * width);
    });
}

QString instructionSet()
{
    return chosenMathVariant().name;
}

void parallelFor(int parts, const std::function<void(int part)>& work)
{
    static const int cores = availableCores();
    parallelFor(parts, std::min(parts, cores), work);
}

void parallelFor(int parts, int threads, const std::function<void(int part)>& work)
{
    constexpr int mostShares = 64;
    threads = std::min({threads, parts, mostShares});
    if (threads <= 1) {
        for (int part = 0; part < parts; ++part)
            work(part);
        return;
    }
    // Each thread takes the parts of a contiguous share in turn, then any left in the others', so a thread another
    // process slows takes fewer. Contiguous shares keep the caller and the pool's thread on the same rows from one
    // product to the next, which then finds its rows in the caches of the core that wrote them.
    struct alignas(64) Share {
        std::atomic<int> next{0};
        int end = 0;
    };
    std::array<Share, mostShares> shares;
    for (int share = 0; share < threads; ++share) {
        shares[share].next.store(int(qint64(share) * parts / threads), std::memory_order_relaxed);
        shares[share].end = int(qint64(share + 1) * parts / threads);
    }
    auto take = [&](int share) {
        for (int k = 0; k < threads; ++k) {
            Share& from = shares[(share + k) % threads];
            for (int part = from.next.fetch_add(1); part < from.end; part = from.next.fetch_add(1))
                work(part);
        }
    };
    kernels::KernelThreadPool::shared().run(threads, take);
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
