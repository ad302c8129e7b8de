/*
 * Multiplies a weight matrix held as half floats, floats or int8 by one vector or by several, and
 * makes the int8 form from floats. A product first settles the shapes that leave nothing to sum,
 * then picks its row kernel for the calling thread's instruction set, and last splits the rows
 * into parts that may run on the shared pool. Parts write separate rows of y, so they need no
 * lock. The instruction set is the one detected on the processor unless a ForcedInstructionSet on
 * the calling thread overrides it.
 */
#include "WhisperKernels.h"

#include "HalfBits.h"
#include "KernelThreadPool.h"
#include "WhisperKernelPaths.h"
#include "WhisperKernelsDispatch.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#ifdef ORVIX_WHISPER_KERNELS_X86
#include <cpuid.h>
#endif

namespace orvix::whisperkernels {
namespace {

// More parts than this only add waiting: the products are limited by memory long before.
constexpr int maximumKernelParts = 64;
// Rows go to threads in blocks of the kernels' four-row step, so a row is computed the same way however many
// threads there are.
constexpr int kernelRowBlock = 4;

// -1 means no override, because 0 is already InstructionSet::plain. The value is per thread, so a
// pool thread does not see its caller's choice; products must read it before they split their
// rows.
thread_local int forcedKernelSet = -1;

// The detection runs once, on the first call; the initialisation of the static is thread-safe.
InstructionSet detectedInstructionSet()
{
#ifdef ORVIX_WHISPER_KERNELS_X86
    static const InstructionSet detected = [] {
        __builtin_cpu_init();
        // __builtin_cpu_supports also checks that the system saves the AVX registers; clang has no "f16c" name
        // for it, so that bit comes from CPUID itself.
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C);
        // All three are required together, since the AVX2 functions are compiled for avx2, fma and
        // f16c at once.
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c)
            return InstructionSet::avx2FmaF16c;
        return InstructionSet::sse2;
    }();
    return detected;
#else
    return InstructionSet::plain;
#endif
}

const paths::RowKernels& kernelsFor(InstructionSet set)
{
    switch (set) {
#ifdef ORVIX_WHISPER_KERNELS_X86
    case InstructionSet::avx2FmaF16c:
        return paths::avx2Kernels();
    case InstructionSet::sse2:
        return paths::sse2Kernels();
#endif
    // Without the x86 kernels the cases above are compiled out, and any set ends here.
    default:
        return paths::plainKernels();
    }
}

// Splits [0, rows) into up to `threads` runs of whole row blocks and calls rows(begin, end) for each.
template <typename Rows>
void splitKernelRows(int rows, int threads, const Rows& rowsOf)
{
    // Rounds up, so a last block may be short: 10 rows make 3 blocks. Callers return early for
    // rows <= 0, and must: 0 blocks would give the clamp below an upper bound under its lower one,
    // which is undefined.
    const int blocks = (rows + kernelRowBlock - 1) / kernelRowBlock;
    const int parts = std::clamp(threads, 1, std::min(blocks, maximumKernelParts));
    if (parts == 1) {
        rowsOf(0, rows);
        return;
    }
    auto part = [&](int index) {
        // For 10 rows and 2 parts, the 3 blocks split as [0, 4) and [4, 10): the second end is 12,
        // cut to rows. One part's end is the next one's begin by the same formula, so no row is
        // missed or done twice. The product is taken in 64 bits because blocks * index can exceed
        // an int.
        const int begin = int(qint64(blocks) * index / parts) * kernelRowBlock;
        const int end = std::min(rows, int(qint64(blocks) * (index + 1) / parts) * kernelRowBlock);
        rowsOf(begin, end);
    };
    KernelThreadPool::shared().run(parts, part);
}

// Returns true when the product is finished and the caller must stop. A sum over no columns is 0,
// so each row of y is then its bias, or 0 without one; with no rows y is not touched.
bool fillWithoutColumns(int rows, int cols, const float* bias, float* y)
{
    if (rows <= 0)
        return true;
    if (cols > 0)
        return false;
    for (int r = 0; r < rows; ++r)
        y[r] = bias ? bias[r] : 0.0f;
    return true;
}

} // namespace

quint16 toHalf(float value)
{
    return halfbits::floatToHalf(value);
}

float fromHalf(quint16 value)
{
    return halfbits::halfToFloat(value);
}

void matVecF16(const quint16* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads)
{
    if (fillWithoutColumns(rows, cols, bias, y))
        return;
    // Looked up here rather than inside the lambda, which may run on a pool thread where
    // forcedKernelSet is not the caller's.
    const auto f16 = kernelsFor(activeInstructionSet()).f16;
    splitKernelRows(rows, threads, [&](int begin, int end) { f16(weights, cols, x, bias, y, begin, end); });
}

void matVecF32(const float* weights, int rows, int cols, const float* x, const float* bias, float* y, int threads)
{
    if (fillWithoutColumns(rows, cols, bias, y))
        return;
    const auto f32 = kernelsFor(activeInstructionSet()).f32;
    splitKernelRows(rows, threads, [&](int begin, int end) { f32(weights, cols, x, bias, y, begin, end); });
}

// Each group of columns in a row gets the scale largest / 127, and a weight is stored as the
// nearest whole multiple of it. With a largest magnitude of 1.27 the scale is 0.01, so 0.5 is
// stored as 50 and -1.27 as -127.
Int8Matrix quantizeInt8(const float* weights, int rows, int cols, int group)
{
    // The AVX2 kernel applies one scale to eight weights at a time, so a group may not end inside
    // such a run. 0 passes the check and makes the whole row one group.
    if (group < 0 || group % 16 != 0)
        throw std::invalid_argument("an int8 group that is not a multiple of 16 columns");
    Int8Matrix matrix;
    matrix.rows = std::max(rows, 0);
    matrix.cols = std::max(cols, 0);
    matrix.group = group;
    const int span = group > 0 ? group : std::max(matrix.cols, 1);
    const int perRow = matrix.scalesPerRow();
    matrix.values.resize(qsizetype(matrix.rows) * matrix.cols);
    matrix.scales.resize(qsizetype(matrix.rows) * perRow);
    for (int r = 0; r < matrix.rows; ++r) {
        const float* row = paths::rowStart(weights, matrix.cols, r);
        // A weight that is not finite (a damaged download) counts as 0: converting NaN to an integer is
        // undefined, and an infinity would make the row's scale infinite and every other weight 0.
        const auto finite = [row](int c) { return std::isfinite(row[c]) ? row[c] : 0.0f; };
        for (int g = 0; g < perRow; ++g) {
            const int begin = g * span;
            const int end = std::min(matrix.cols, begin + span);
            float largest = 0;
            for (int c = begin; c < end; ++c)
                largest = std::max(largest, std::fabs(finite(c)));
            // A group of zeros keeps the scale 0 and zeros, rather than dividing by it.
            const float scale = largest / 127.0f;
            matrix.scales[qsizetype(r) * perRow + g] = scale;
            // The scale is stored before this test, so a skipped group still has its entry.
            // Weights so small that largest / 127 underflows to 0 are skipped as well.
            if (!(scale > 0))
                continue;
            qint8* values = matrix.values.data() + qsizetype(r) * matrix.cols;
            // The clamp matters for subnormal scales, which are rounded coarsely: a largest weight
            // of 190 smallest steps gives a scale of 1 step and a quotient of 190, outside qint8.
            for (int c = begin; c < end; ++c)
                values[c] = qint8(std::clamp(std::nearbyint(finite(c) / scale), -127.0f, 127.0f));
        }
    }
    return matrix;
}

namespace {

// The kernels index raw pointers, so a wrong size would have them read past the arrays. Negative
// dimensions are refused first, because two of them would multiply to a plausible positive size.
void requireInt8Shape(const Int8Matrix& w)
{
    if (w.rows < 0 || w.cols < 0 || w.group < 0 || w.group % 16 != 0 || w.values.size() != qsizetype(w.rows) * w.cols
        || w.scales.size() != qsizetype(w.rows) * w.scalesPerRow())
        throw std::invalid_argument("an int8 matrix whose values or scales do not match its rows and columns");
}

} // namespace

void matVecInt8(const Int8Matrix& w, const float* x, const float* bias, float* y, int threads)
{
    requireInt8Shape(w);
    if (fillWithoutColumns(w.rows, w.cols, bias, y))
        return;
    const paths::RowKernels& kernels = kernelsFor(activeInstructionSet());
    const qint8* values = w.values.constData();
    const float* scales = w.scales.constData();
    // With groups the scale changes along the row and has to go into the sum; without them one
    // scale per row is enough.
    if (w.group > 0) {
        splitKernelRows(w.rows, threads,
            [&](int begin, int end) { kernels.int8Grouped(values, scales, w.group, w.cols, x, bias, y, begin, end); });
        return;
    }
    splitKernelRows(
        w.rows, threads, [&](int begin, int end) { kernels.int8(values, scales, w.cols, x, bias, y, begin, end); });
}

// Vector t starts at x + t * cols, and its result for row r goes to y[t * rows + r]: with 3 rows,
// vector 1 and row 2 give y[5]. There is no bias here.
void matMatF16(const quint16* weights, int rows, int cols, const float* x, int tokens, float* y, int threads)
{
    if (tokens <= 0 || rows <= 0)
        return;
    if (cols <= 0) {
        std::fill(y, y + std::ptrdiff_t(tokens) * rows, 0.0f);
        return;
    }
    const auto f16 = kernelsFor(activeInstructionSet()).f16Tokens;
    splitKernelRows(rows, threads, [&](int begin, int end) { f16(weights, cols, x, tokens, y, rows, begin, end); });
}

void matMatInt8(const Int8Matrix& w, const float* x, int tokens, float* y, int threads)
{
    // Checked before the early returns, so a malformed matrix throws even when there is nothing to
    // compute.
    requireInt8Shape(w);
    if (tokens <= 0 || w.rows == 0)
        return;
    if (w.cols == 0) {
        std::fill(y, y + std::ptrdiff_t(tokens) * w.rows, 0.0f);
        return;
    }
    const paths::RowKernels& kernels = kernelsFor(activeInstructionSet());
    const qint8* values = w.values.constData();
    const float* scales = w.scales.constData();
    if (w.group > 0) {
        splitKernelRows(w.rows, threads, [&](int begin, int end) {
            kernels.int8GroupedTokens(values, scales, w.group, w.cols, x, tokens, y, w.rows, begin, end);
        });
        return;
    }
    splitKernelRows(w.rows, threads,
        [&](int begin, int end) { kernels.int8Tokens(values, scales, w.cols, x, tokens, y, w.rows, begin, end); });
}

QString instructionSetName()
{
    return instructionSetName(activeInstructionSet());
}

QString instructionSetName(InstructionSet set)
{
    switch (set) {
    case InstructionSet::avx2FmaF16c:
        return QStringLiteral("avx2-fma-f16c");
    case InstructionSet::sse2:
        return QStringLiteral("sse2");
    case InstructionSet::plain:
        break;
    }
    return QStringLiteral("plain");
}

QList<InstructionSet> availableInstructionSets()
{
    QList<InstructionSet> sets;
    if (detectedInstructionSet() == InstructionSet::avx2FmaF16c)
        sets.append(InstructionSet::avx2FmaF16c);
#ifdef ORVIX_WHISPER_KERNELS_X86
    sets.append(InstructionSet::sse2);
#endif
    sets.append(InstructionSet::plain);
    return sets;
}

InstructionSet activeInstructionSet()
{
    return forcedKernelSet >= 0 ? InstructionSet(forcedKernelSet) : detectedInstructionSet();
}

// The old value is saved before the check, and a refused set throws before forcedKernelSet
// changes. The destructor does not run then, so the thread keeps its earlier choice.
ForcedInstructionSet::ForcedInstructionSet(InstructionSet set) : m_previous(forcedKernelSet)
{
    // Running instructions the processor lacks would stop the process.
    if (!availableInstructionSets().contains(set))
        throw std::invalid_argument(
            "this processor cannot run the instruction set " + instructionSetName(set).toStdString());
    forcedKernelSet = int(set);
}

// Must run on the thread that constructed the object, and nested objects must end in reverse
// order, or a stale choice is put back.
ForcedInstructionSet::~ForcedInstructionSet()
{
    forcedKernelSet = m_previous;
}

} // namespace orvix::whisperkernels
