/*
 * Multiplies half-float, float and int8 matrices by one or several vectors. A product first checks
 * its shape and settles the cases with nothing to multiply, then picks a table of row kernels for
 * the calling thread's instruction set, and last splits the rows in blocks over the shared pool.
 * The choice of path rests on the processor, on a cap from the environment and on a thread-local
 * override, all compared through the order of the InstructionSet values. The ProductGroup methods
 * make the same checks and choice but store the work in blocks instead of running it.
 */
#include "MatrixKernels.h"

#include "HalfBits.h"
#include "KernelDispatch.h"
#include "KernelPaths.h"
#include "KernelThreadPool.h"
#include "ProductGroup.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#ifdef ORVIX_WHISPER_KERNELS_X86
#include <cpuid.h>
#endif

namespace orvix::kernels {
namespace {

// More parts than this only add waiting: the products are limited by memory long before.
constexpr int maximumKernelParts = 64;
// Rows go to threads in blocks of the kernels' four-row step, so a row is computed the same way however many
// threads there are.
constexpr int kernelRowBlock = 4;

// The integer value of the InstructionSet forced on this thread, or -1 for none. Pool threads have
// their own copy, still -1, so the kernels have to be looked up on the caller's thread before rows
// are handed out.
thread_local int forcedKernelSet = -1;

} // namespace

// Compares whole names, case included: "sse2" matches and "SSE2" does not. Null and the empty
// string match no path and give no cap.
std::optional<InstructionSet> instructionSetCeilingNamed(const char* name)
{
    if (!name)
        return std::nullopt;
    for (InstructionSet set :
        {InstructionSet::avx512Vnni, InstructionSet::avx2FmaF16c, InstructionSet::sse2, InstructionSet::plain}) {
        if (instructionSetName(set) == QLatin1String(name))
            return set;
    }
    return std::nullopt;
}

std::optional<InstructionSet> instructionSetCeiling()
{
    static const std::optional<InstructionSet> ceiling = [] {
        const char* name = std::getenv("ORVIX_KERNEL_PATH");
        // An unset variable arrives as null. Both it and an empty value leave the dispatch
        // uncapped without the warning, which is kept for text that matches no name.
        const std::optional<InstructionSet> named = instructionSetCeilingNamed(name);
        // A misspelt cap would measure the widest path while seeming to measure another.
        if (name && *name && !named)
            qWarning("ORVIX_KERNEL_PATH=%s names no instruction path (avx2-fma-f16c-avx512vnni, avx2-fma-f16c, "
                     "sse2, plain): nothing is capped",
                name);
        return named;
    }();
    return ceiling;
}

bool hasAvx512Vnni()
{
#ifdef ORVIX_WHISPER_KERNELS_X86
    // Without a cap, value_or gives the widest path and the test passes. A cap of avx2FmaF16c
    // compares as narrower, so the answer is false before the processor is asked.
    if (instructionSetCeiling().value_or(InstructionSet::avx512Vnni) < InstructionSet::avx512Vnni)
        return false;
    // Fills the feature data the checks read, in case a static initializer calls this before the
    // compiler runtime's own constructor has run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512vnni");
#else
    return false;
#endif
}

namespace {

InstructionSet detectedInstructionSet()
{
#ifdef ORVIX_WHISPER_KERNELS_X86
    static const InstructionSet detected = [] {
        __builtin_cpu_init();
        // __builtin_cpu_supports also checks that the system saves the AVX registers; clang has no "f16c" name
        // for it, so that bit comes from CPUID itself.
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // __get_cpuid returns 0 when the processor lacks the leaf; ecx is then not looked at and
        // F16C counts as absent.
        const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_F16C);
        // The AVX2 path needs all three features, and the AVX-512 one is considered only on top of
        // them. SSE2 is the floor because every x86-64 processor has it.
        const InstructionSet hardware = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c
            ? (hasAvx512Vnni() ? InstructionSet::avx512Vnni : InstructionSet::avx2FmaF16c)
            : InstructionSet::sse2;
        // The cap can only narrow: on a processor with AVX2, a cap of sse2 gives sse2, while a cap
        // of avx512Vnni still gives avx2FmaF16c. This relies on the enum running from narrowest to
        // widest.
        return std::min(hardware, instructionSetCeiling().value_or(hardware));
    }();
    return detected;
#else
    return InstructionSet::plain;
#endif
}

// In a build without the x86 kernels the vector cases are compiled out, so any value ends at the
// plain table.
const paths::RowKernels& kernelsFor(InstructionSet set)
{
    switch (set) {
#ifdef ORVIX_WHISPER_KERNELS_X86
    case InstructionSet::avx512Vnni:
        return paths::avx512VnniKernels();
    case InstructionSet::avx2FmaF16c:
        return paths::avx2Kernels();
    case InstructionSet::sse2:
        return paths::sse2Kernels();
#endif
    default:
        return paths::plainKernels();
    }
}

// Splits [0, rows) into up to `threads` runs of whole row blocks and calls rows(begin, end) for each.
template <typename Rows>
void splitKernelRows(int rows, int threads, const Rows& rowsOf)
{
    // Rounded up, so that a last block of fewer than four rows still counts: 10 rows make 3
    // blocks.
    const int blocks = (rows + kernelRowBlock - 1) / kernelRowBlock;
    // Callers must have dealt with rows <= 0 already: with no blocks the upper bound would be 0,
    // below the lower one, which std::clamp does not allow. Limiting parts to the number of blocks
    // also leaves no part empty, and a thread count of 0 or less becomes 1.
    const int parts = std::clamp(threads, 1, std::min(blocks, maximumKernelParts));
    if (parts == 1) {
        rowsOf(0, rows);
        return;
    }
    auto part = [&](int index) {
        // Computed in 64 bits, as blocks × index could overflow an int. With 10 rows, 3 blocks and
        // 2 parts, the first part gets rows [0, 4) and the second [4, 10), its end cut from 12 to
        // the real row count.
        const int begin = int(qint64(blocks) * index / parts) * kernelRowBlock;
        const int end = std::min(rows, int(qint64(blocks) * (index + 1) / parts) * kernelRowBlock);
        rowsOf(begin, end);
    };
    // run() returns only when every part is done, which is what lets the lambdas hold the caller's
    // locals by reference.
    KernelThreadPool::shared().run(parts, part);
}

// True means y is already complete and the caller must return. Without columns each sum is empty,
// so a row's result is its bias, or 0. A false result also assures splitKernelRows of at least one
// row.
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

// The several-vector products' results when there is nothing to multiply: none, or zeros without columns.
bool fillTokensWithoutProducts(int tokens, int rows, int cols, float* y)
{
    if (tokens <= 0 || rows <= 0)
        return true;
    if (cols > 0)
        return false;
    // The output is one dense block, since the several-vector products here place the results of
    // successive vectors exactly `rows` apart. The count is widened before multiplying so that it
    // cannot overflow an int.
    std::fill(y, y + std::ptrdiff_t(tokens) * rows, 0.0f);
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
    // Looked up before the split because the forced set is thread-local: inside the lambda, a pool
    // thread would see its own value and might take another path than its caller.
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

// Symmetric quantization: each group's largest magnitude maps to 127. With a largest of 2.54 the
// scale is 0.02, so 1.0 is stored as 50 and -2.54 as -127. The value -128 is never produced, and
// int16InputLevels counts on that in its bound of 127 per weight.
Int8Matrix quantizeInt8(const float* weights, int rows, int cols, int group)
{
    if (group < 0 || group % 16 != 0)
        throw std::invalid_argument("an int8 group that is not a multiple of 16 columns");
    Int8Matrix matrix;
    matrix.rows = std::max(rows, 0);
    matrix.cols = std::max(cols, 0);
    matrix.group = group;
    // A group of 0 makes the whole row one span with one scale.
    const int span = group > 0 ? group : std::max(matrix.cols, 1);
    const int perRow = matrix.scalesPerRow();
    // Groups whose scale is 0 are skipped below without being written, so they depend on the zeros
    // that resize gives new elements.
    matrix.values.resize(qsizetype(matrix.rows) * matrix.cols);
    matrix.scales.resize(qsizetype(matrix.rows) * perRow);
    for (int r = 0; r < matrix.rows; ++r) {
        const float* row = paths::rowStart(weights, matrix.cols, r);
        // A weight that is not finite (a damaged download) counts as 0: converting NaN to an integer is
        // undefined, and an infinity would make the row's scale infinite and every other weight 0.
        const auto finite = [row](int c) { return std::isfinite(row[c]) ? row[c] : 0.0f; };
        for (int g = 0; g < perRow; ++g) {
            const int begin = g * span;
            // The last group may be short: 40 columns in groups of 16 end with columns [32, 40).
            const int end = std::min(matrix.cols, begin + span);
            float largest = 0;
            for (int c = begin; c < end; ++c)
                largest = std::max(largest, std::fabs(finite(c)));
            // A group of zeros keeps the scale 0 and zeros, rather than dividing by it.
            const float scale = largest / 127.0f;
            matrix.scales[qsizetype(r) * perRow + g] = scale;
            // Also catches a largest magnitude so small that dividing it by 127 underflows to 0.
            if (!(scale > 0))
                continue;
            qint8* values = matrix.values.data() + qsizetype(r) * matrix.cols;
            // The clamp matters when the scale is subnormal and therefore coarse: a largest value
            // of 190 times the smallest subnormal gives a scale of 1 such unit, and the quotient
            // 190 would not fit a qint8.
            for (int c = begin; c < end; ++c)
                values[c] = qint8(std::clamp(std::nearbyint(finite(c) / scale), -127.0f, 127.0f));
        }
    }
    return matrix;
}

namespace {

// The kernels walk raw pointers by these counts alone, so a list that is too short would be read
// past its end. Negative counts and bad groups are refused before scalesPerRow() is asked.
void requireInt8Shape(const Int8Matrix& w)
{
    if (w.rows < 0 || w.cols < 0 || w.group < 0 || w.group % 16 != 0 || w.values.size() != qsizetype(w.rows) * w.cols
        || w.scales.size() != qsizetype(w.rows) * w.scalesPerRow())
        throw std::invalid_argument("an int8 matrix whose values or scales do not match its rows and columns");
}

// Refuses a matrix whose lists do not have its shape; true when there is nothing to multiply (zeros written where
// there are no columns).
bool int8TokensWithoutProducts(const Int8Matrix& w, int tokens, float* y)
{
    // Comes before the empty case, so a malformed matrix is refused even when there are no tokens.
    requireInt8Shape(w);
    return fillTokensWithoutProducts(tokens, w.rows, w.cols, y);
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
    // A single scale per row can be applied to the finished sum. With several scales in a row,
    // each weight has to be scaled before summing, hence the separate kernel.
    if (w.group > 0) {
        splitKernelRows(w.rows, threads,
            [&](int begin, int end) { kernels.int8Grouped(values, scales, w.group, w.cols, x, bias, y, begin, end); });
        return;
    }
    splitKernelRows(
        w.rows, threads, [&](int begin, int end) { kernels.int8(values, scales, w.cols, x, bias, y, begin, end); });
}

// Up to 516 columns the full 32767 levels fit; 517 columns allow 32706 and 1280 allow 13210, so
// wider matrices round x more coarsely. Zero columns are treated as one to avoid dividing by zero.
int int16InputLevels(int cols)
{
    // A row's sum is at most 127 × levels × cols in magnitude, which must stay within 32 bits.
    const qint64 bound = std::numeric_limits<qint32>::max() / (127 * qint64(std::max(cols, 1)));
    return int(std::min<qint64>(std::numeric_limits<qint16>::max(), bound));
}

namespace {

void requireInt16Input(const Int8Matrix& w)
{
    requireInt8Shape(w);
    // The integer sum covers a whole row and is multiplied by one scale at the end, so scales that
    // change within the row could not be applied.
    if (w.group > 0)
        throw std::invalid_argument("16-bit input to an int8 matrix with a scale per group of columns");
    // Above 16909320 columns not even one level fits, and the scale would be a division by zero.
    if (w.cols > 0 && int16InputLevels(w.cols) < 1)
        throw std::invalid_argument("16-bit input to an int8 matrix of more columns than 32-bit sums hold");
}

// x rounded to 16-bit levels by the path's kernels; its scale (NaN when x holds a NaN or an infinity, 0 for zeros).
double roundToInt16(const paths::RowKernels& kernels, const float* x, int cols, qint16* q)
{
    const float largest = kernels.largestMagnitude(x, cols);
    paths::Int16Scaling scaling;
    scaling.levels = int16InputLevels(cols);
    if (!(largest > 0) || std::isinf(largest)) {
        // With all levels 0 each row's sum is 0, and the returned scale decides the result: 0 ×
        // NaN makes every row NaN, so bad input stays visible, while 0 × 0 leaves just the bias or
        // 0.
        std::fill(q, q + cols, qint16(0));
        return std::isinf(largest) ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    }
    // Below 2^-100 the multiplier would pass the largest float: x is first scaled up by 2^64, exactly.
    const double prescaled = largest < 0x1p-100f ? 0x1p64 : 1.0;
    scaling.prescale = float(prescaled);
    // With a largest magnitude of 2 and 32767 levels the multiplier is 16383.5, so -1 becomes
    // -16383.5 and rounds to the even -16384. For the smallest subnormal, 2^-149, the prescale
    // raises it to 2^-85 and the multiplier stays below 2^100.
    scaling.multiplier = float(scaling.levels / (double(largest) * prescaled));
    kernels.roundInt16(x, cols, scaling, q);
    // Taken from the unscaled magnitude: the prescale is already cancelled in the multiplier and
    // must not appear here again.
    return double(largest) / scaling.levels;
}

// The calling thread's buffer for x's levels: the parts on the pool's threads read it while the caller waits.
std::vector<qint16>& int16InputBuffer(std::size_t size)
{
    thread_local std::vector<qint16> buffer;
    // The buffer only grows, and each product on this thread overwrites it, so a pointer into it
    // holds only until the next request.
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer;
}

} // namespace

void matVecInt8Int16(const Int8Matrix& w, const float* x, const float* bias, float* y, int threads)
{
    requireInt16Input(w);
    if (fillWithoutColumns(w.rows, w.cols, bias, y))
        return;
    const paths::RowKernels& kernels = kernelsFor(activeInstructionSet());
    qint16* levels = int16InputBuffer(std::size_t(w.cols)).data();
    // x is rounded once, on the caller, before the split; the parts then share the levels and only
    // read them.
    const double xScale = roundToInt16(kernels, x, w.cols, levels);
    const qint8* values = w.values.constData();
    const float* scales = w.scales.constData();
    splitKernelRows(w.rows, threads,
        [&](int begin, int end) { kernels.int8Int16(values, scales, w.cols, levels, xScale, bias, y, begin, end); });
}

void matMatInt8Int16(const Int8Matrix& w, const float* x, int tokens, float* y, int threads)
{
    requireInt16Input(w);
    if (fillTokensWithoutProducts(tokens, w.rows, w.cols, y))
        return;
    const paths::RowKernels& kernels = kernelsFor(activeInstructionSet());
    qint16* levels = int16InputBuffer(std::size_t(tokens) * w.cols).data();
    thread_local std::vector<double> xScales;
    xScales.resize(std::size_t(tokens));
    // Each vector gets its own scale, so one with a large value does not coarsen the others, and a
    // NaN in one spoils that vector's results alone.
    for (int t = 0; t < tokens; ++t)
        xScales[std::size_t(t)]
            = roundToInt16(kernels, x + std::ptrdiff_t(t) * w.cols, w.cols, levels + std::ptrdiff_t(t) * w.cols);
    const qint8* values = w.values.constData();
    const float* scales = w.scales.constData();
    // The pointer is needed because xScales is thread-local: named inside the lambda, it would
    // mean the pool thread's own vector, not the one filled here.
    const double* tokenScales = xScales.data();
    splitKernelRows(w.rows, threads, [&](int begin, int end) {
        kernels.int8Int16Tokens(values, scales, w.cols, levels, tokenScales, tokens, y, w.rows, begin, end);
    });
}

void matMatF16(const quint16* weights, int rows, int cols, const float* x, int tokens, float* y, int threads)
{
    if (fillTokensWithoutProducts(tokens, rows, cols, y))
        return;
    const auto f16 = kernelsFor(activeInstructionSet()).f16Tokens;
    // Parts divide the rows, not the vectors: each computes its rows for all tokens and writes row
    // r of token t to y[t × rows + r]. With 8 rows, row 3 of token 2 lands in y[19].
    splitKernelRows(rows, threads, [&](int begin, int end) { f16(weights, cols, x, tokens, y, rows, begin, end); });
}

void matMatInt8(const Int8Matrix& w, const float* x, int tokens, float* y, int threads)
{
    if (int8TokensWithoutProducts(w, tokens, y))
        return;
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

// These strings are also the values ORVIX_KERNEL_PATH is matched against, and the warning in
// instructionSetCeiling() lists them, so a renamed path has to change there too.
QString instructionSetName(InstructionSet set)
{
    switch (set) {
    case InstructionSet::avx512Vnni:
        return QStringLiteral("avx2-fma-f16c-avx512vnni");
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
    // Every path up to the detected one (capped by ORVIX_KERNEL_PATH), each running on what the wider ones need.
    QList<InstructionSet> sets;
    for (InstructionSet set :
        {InstructionSet::avx512Vnni, InstructionSet::avx2FmaF16c, InstructionSet::sse2, InstructionSet::plain}) {
        // Plain is the lowest value, so it passes whatever was detected and the list is never
        // empty.
        if (set <= detectedInstructionSet())
            sets.append(set);
    }
    return sets;
}

InstructionSet activeInstructionSet()
{
    return forcedKernelSet >= 0 ? InstructionSet(forcedKernelSet) : detectedInstructionSet();
}

// The previous choice is saved before the check. If the constructor throws, the thread's choice is
// unchanged and no destructor runs to restore it.
ForcedInstructionSet::ForcedInstructionSet(InstructionSet set) : m_previous(forcedKernelSet)
{
    // Running instructions the processor lacks would stop the process.
    if (!availableInstructionSets().contains(set))
        throw std::invalid_argument(
            "this processor cannot run the instruction set " + instructionSetName(set).toStdString());
    forcedKernelSet = int(set);
}

ForcedInstructionSet::~ForcedInstructionSet()
{
    // Brings back an outer forced set, or -1 for the detected one. Nested objects must therefore
    // end in reverse order, on the thread that made them.
    forcedKernelSet = m_previous;
}

// Stores the product as a count of four-row units and a function over a range of them. Only
// pointers are copied, so weights, x and y must stay valid until the entry has run. The kernel is
// fixed now, by the adding thread's instruction set; empty products write their zeros at once and
// add no entry.
void ProductGroup::addF16(const quint16* weights, int rows, int cols, const float* x, int tokens, float* y)
{
    if (fillTokensWithoutProducts(tokens, rows, cols, y))
        return;
    const paths::RowKernels& kernels = kernelsFor(activeInstructionSet());
    const int units = (rows + kernelRowBlock - 1) / kernelRowBlock;
    // Turns a unit's index into its first row, and the end index into the row count: for 10 rows,
    // units 0 to 3 give 0, 4, 8 and 10.
    const auto rowsOf = [rows](int unit) { return std::min(rows, unit * kernelRowBlock); };
    if (tokens == 1) {
        const auto f16 = kernels.f16;
        m_entries.push_back(
            {units, [=](int first, int end) { f16(weights, cols, x, nullptr, y, rowsOf(first), rowsOf(end)); }});
        return;
    }
    const auto f16 = kernels.f16Tokens;
    m_entries.push_back(
        {units, [=](int first, int end) { f16(weights, cols, x, tokens, y, rows, rowsOf(first), rowsOf(end)); }});
}

// The entry points into the matrix's own lists, so w must outlive it and must not be resized or
// changed before it runs. A wrong shape throws here, not when the work is run.
void ProductGroup::addInt8(const Int8Matrix& w, const float* x, int tokens, float* y)
{
    if (int8TokensWithoutProducts(w, tokens, y))
        return;
    const paths::RowKernels& kernels = kernelsFor(activeInstructionSet());
    const qint8* values = w.values.constData();
    const float* scales = w.scales.constData();
    // Copied into locals because the closures capture by value: naming w inside them would copy
    // the whole matrix object.
    const int rows = w.rows;
    const int cols = w.cols;
    const int group = w.group;
    const int units = (rows + kernelRowBlock - 1) / kernelRowBlock;
    const auto rowsOf = [rows](int unit) { return std::min(rows, unit * kernelRowBlock); };
    // The four lambdas have different types; std::function gives them the single type the entry
    // needs.
    std::function<void(int, int)> work;
    if (tokens == 1 && group > 0) {
        const auto int8 = kernels.int8Grouped;
        work
            = [=](int first, int end) { int8(values, scales, group, cols, x, nullptr, y, rowsOf(first), rowsOf(end)); };
    } else if (tokens == 1) {
        const auto int8 = kernels.int8;
        work = [=](int first, int end) { int8(values, scales, cols, x, nullptr, y, rowsOf(first), rowsOf(end)); };
    } else if (group > 0) {
        const auto int8 = kernels.int8GroupedTokens;
        work = [=](int first, int end) {
            int8(values, scales, group, cols, x, tokens, y, rows, rowsOf(first), rowsOf(end));
        };
    } else {
        const auto int8 = kernels.int8Tokens;
        work = [=](int first, int end) { int8(values, scales, cols, x, tokens, y, rows, rowsOf(first), rowsOf(end)); };
    }
    m_entries.push_back({units, std::move(work)});
}

} // namespace orvix::kernels
