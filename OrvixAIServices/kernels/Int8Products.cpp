/*
 * Rounds weights to 8 bits, lays them out in panels, and multiplies them by vectors rounded the
 * same way, on whichever integer unit is asked for or active. Weights go through
 * quantizeInt8HalfScales and then packInt8Panels, which refuses scales that a half cannot hold.
 * Each product picks a unit's row kernel and quantiser together, rounds x into levels, scales and
 * corrections, and only then runs the rows over the panels. The plain kernels here serve as the
 * fallback, and their order of float operations is the one the vector kernels have to match bit
 * for bit.
 */
#include "Int8Products.h"

#include "Int8ProductPaths.h"
#include "KernelDispatch.h"
#include "KernelThreadPool.h"
#include "ProductGroup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#ifdef ORVIX_WHISPER_KERNELS_X86
#include <cpuid.h>
#endif

namespace orvix::kernels {

namespace int8paths {

// Reads x up to `cols` but writes `groups * group` levels, so q needs room for the last group's
// padding too.
void quantizeGroups(const float* x, int cols, int group, int groups, bool offset, quint8* q, float* scales)
{
    for (int g = 0; g < groups; ++g) {
        const int begin = g * group;
        const int end = std::min(cols, begin + group);
        float largest = 0;
        bool finite = true;
        for (int c = begin; c < end; ++c) {
            const float magnitude = std::fabs(x[c]);
            // Tracked apart from the maximum because std::max keeps its first argument when the
            // second is NaN, so a NaN would leave no trace in `largest`.
            finite = finite && magnitude <= std::numeric_limits<float>::max();
            largest = std::max(largest, magnitude);
        }
        quint8* out = q + begin;
        // A group of zeros takes scale 0, which also avoids dividing by zero in the multiplier. A
        // group with a NaN or infinity gets zero levels and a NaN scale: the integer sum is then
        // 0, but 0 times NaN still turns the whole result into NaN.
        if (!finite || !(largest > 0)) {
            std::fill(out, out + group, quint8(offset ? 128 : 0));
            scales[g] = finite ? 0.0f : std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        const float prescale = groupPrescale(largest);
        const float multiplier = groupMultiplier(largest, prescale);
        for (int c = begin; c < end; ++c) {
            // The brackets matter: for a largest magnitude of 2^-140 the prescale and multiplier
            // together would be 127 × 2^140, past float's range, while applied in turn both steps
            // stay finite. With a largest of 2, an x of -1 gives -63.5, which rounds to the even
            // -64 and is stored as byte 192, or as 64 with the offset.
            const int level = int(std::clamp(std::nearbyint((x[c] * prescale) * multiplier), -127.0f, 127.0f));
            out[c - begin] = quint8(offset ? level + 128 : level & 0xff);
        }
        std::fill(out + (end - begin), out + group, quint8(offset ? 128 : 0));
        // Taken from the unscaled maximum, since the prescale cancels out of the levels.
        scales[g] = largest / 127.0f;
    }
}

// One row of one vector: each group's integer sum, then its multiply-add. The reference every unit agrees with.
void plainRows(const Int8Panels& w, const PanelInput& x, int firstPanel, int endPanel, float* y, int ldy)
{
    // The corrections go unused here: w.value() already takes the 128 off each weight, so the sums
    // come out signed.
    const int group = w.group;
    for (int t = 0; t < x.tokens; ++t) {
        const qint8* levels = reinterpret_cast<const qint8*>(x.levels + std::ptrdiff_t(t) * x.stride);
        const float* xScales = x.scales + std::ptrdiff_t(t) * w.groups;
        for (int panel = firstPanel; panel < endPanel; ++panel) {
            for (int i = 0; i < Int8Panels::rowsPerPanel; ++i) {
                const int r = panel * Int8Panels::rowsPerPanel + i;
                // The last panel may hold fewer than 16 real rows, and y has no room for the
                // padding ones.
                if (r >= w.rows)
                    break;
                float total = 0;
                for (int g = 0; g < w.groups; ++g) {
                    qint32 sum = 0;
                    for (int c = g * group; c < (g + 1) * group; ++c)
                        sum += qint32(levels[c]) * qint32(w.value(r, c));
                    // The two scales are multiplied first and the sum is fused in after, group by
                    // group. Another grouping or order would round differently and part from the
                    // vector kernels' bits.
                    const float scale = w.scale(r, g * group) * xScales[g];
                    total = std::fma(float(sum), scale, total);
                }
                y[std::ptrdiff_t(t) * ldy + r] = total;
            }
        }
    }
}

void requireUnit(Int8DotUnit unit)
{
    if (!availableInt8DotUnits().contains(unit))
        throw std::invalid_argument("this processor has no " + int8DotUnitName(unit).toStdString() + " unit");
}

} // namespace int8paths

namespace {

bool hasAvxVnni()
{
#ifdef ORVIX_WHISPER_KERNELS_X86
    // No ceiling counts as the highest set. Any ceiling ordered below avx512Vnni hides AVX-VNNI,
    // even where the processor has it.
    if (instructionSetCeiling().value_or(InstructionSet::avx512Vnni) < InstructionSet::avx512Vnni)
        return false;
    // __get_cpuid_count returns 0 when the processor lacks the leaf, and the && then leaves EAX
    // out of the answer.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // CPUID leaf 7, sub-leaf 1: EAX bit 4.
    return __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) && (eax & (1u << 4));
#else
    return false;
#endif
}

bool unitAllowedBy(Int8DotUnit unit, InstructionSet set)
{
    // The AVX-512 set admits every unit below it as well, and a set not named here admits plain
    // alone. AVX-VNNI needs its own processor check because neither set implies it.
    switch (unit) {
    case Int8DotUnit::avx512Vnni:
        return set == InstructionSet::avx512Vnni;
    case Int8DotUnit::avxVnni:
        return (set == InstructionSet::avx512Vnni || set == InstructionSet::avx2FmaF16c) && hasAvxVnni();
    case Int8DotUnit::avx2:
        return set == InstructionSet::avx512Vnni || set == InstructionSet::avx2FmaF16c;
    case Int8DotUnit::plain:
        return true;
    }
    return false;
}

// A unit's kernels: its rows and its quantiser.
struct UnitKernels {
    // These defaults are what kernelsFor returns as `{}`, so they must stay a pair that runs on
    // any processor.
    int8paths::PanelRows rows = int8paths::plainRows;
    int8paths::QuantizeGroups quantize = int8paths::quantizeGroups;
};

UnitKernels kernelsFor(Int8DotUnit unit)
{
    switch (unit) {
#ifdef ORVIX_WHISPER_KERNELS_X86
    case Int8DotUnit::avx512Vnni:
        return {int8paths::avx512VnniRows, int8paths::avx512QuantizeGroups};
    case Int8DotUnit::avxVnni:
        return {int8paths::avxVnniRows, int8paths::avx2QuantizeGroups};
    case Int8DotUnit::avx2:
        return {int8paths::avx2Rows, int8paths::avx2QuantizeGroups};
#endif
    // Also where every unit lands in a build without the x86 kernels.
    default:
        return {};
    }
}

} // namespace

std::optional<Int8Matrix> quantizeInt8HalfScales(const float* weights, int rows, int cols, int group)
{
    if (group <= 0 || group % 16 != 0)
        throw std::invalid_argument("8-bit panels need groups of a positive multiple of 16 columns");
    Int8Matrix matrix;
    matrix.rows = std::max(rows, 0);
    matrix.cols = std::max(cols, 0);
    matrix.group = group;
    const int perRow = matrix.scalesPerRow();
    matrix.values.resize(qsizetype(matrix.rows) * matrix.cols);
    matrix.scales.resize(qsizetype(matrix.rows) * perRow);
    // A group's weights (those that are not finite as 0), and a candidate scale's levels.
    const std::size_t span = static_cast<std::size_t>(group);
    // `levels` and `best` trade places when a candidate wins, so nothing is allocated or copied
    // per group.
    std::vector<float> kept(span), levels(span), best(span);
    for (int r = 0; r < matrix.rows; ++r) {
        const float* row = weights + std::ptrdiff_t(r) * matrix.cols;
        qint8* values = matrix.values.data() + qsizetype(r) * matrix.cols;
        for (int g = 0; g < perRow; ++g) {
            const int begin = g * group;
            const int n = std::min(matrix.cols, begin + group) - begin;
            float largest = 0;
            for (int c = 0; c < n; ++c) {
                kept[std::size_t(c)] = std::isfinite(row[begin + c]) ? row[begin + c] : 0.0f;
                largest = std::max(largest, std::fabs(kept[std::size_t(c)]));
            }
            // An exponent of all ones marks infinity: the largest magnitude over 127 rounded past
            // the biggest half, 65504, and the whole matrix is given up.
            const quint16 nearest = toHalf(largest / 127.0f);
            if ((nearest & 0x7c00) == 0x7c00)
                return std::nullopt;
            // Zeros are written before the scale is tested, so that leaving early still gives a
            // complete group.
            std::fill(values + begin, values + begin + n, qint8(0));
            matrix.scales[qsizetype(r) * perRow + g] = 0;
            if (!(fromHalf(nearest) > 0))
                continue;
            // The nearest half and the halves either side of it, whichever errs least in the sum of squares.
            double bestError = -1;
            // For positive halves, neighbouring bit patterns are neighbouring values. `nearest` is
            // at least 1 here, so taking 1 away cannot wrap; the ends, 0 below and infinity above,
            // are skipped in the loop.
            for (const quint16 half : {nearest, quint16(nearest - 1), quint16(nearest + 1)}) {
                const float scale = fromHalf(half);
                if (!(scale > 0) || (half & 0x7c00) == 0x7c00)
                    continue;
                // Adding and taking away 1.5 × 2²³ rounds to nearest, ties to even, as std::nearbyint does in the
                // default rounding mode, in vectors rather than a call a weight.
                constexpr float rounding = 12582912.0f;
                // The sum stays between 2²³ and 2²⁴, where floats are 1 apart, so the addition
                // itself rounds. A weight of 1.25 over a scale of 0.5 is 2.5, and comes out as the
                // even 2. Simplifying the expression algebraically would lose the rounding.
                for (int c = 0; c < n; ++c)
                    levels[std::size_t(c)]
                        = (std::clamp(kept[std::size_t(c)] / scale, -127.0f, 127.0f) + rounding) - rounding;
                // The squares summed in 16 lanes (columns apart by 16), then the lanes in order.
                double lanes[16] = {};
                // A fixed lane for each column keeps the order of additions, and so the error's
                // bits and the choice of scale, the same whether or not the loop runs in vectors.
                for (int c = 0; c < n; c += 16)
                    for (int lane = 0; lane < 16 && c + lane < n; ++lane) {
                        const double miss = double(kept[std::size_t(c + lane)])
                            - double(scale) * double(levels[std::size_t(c + lane)]);
                        lanes[lane] += miss * miss;
                    }
                double error = 0;
                for (const double lane : lanes)
                    error += lane;
                // A negative bestError means no candidate yet. The strict comparison lets
                // `nearest`, tried first, win ties.
                if (bestError >= 0 && !(error < bestError))
                    continue;
                bestError = error;
                matrix.scales[qsizetype(r) * perRow + g] = scale;
                std::swap(levels, best);
            }
            // `best` is always filled by now: `nearest` is above 0 and finite, so at least that
            // candidate was measured.
            for (int c = 0; c < n; ++c)
                values[begin + c] = qint8(best[std::size_t(c)]);
        }
    }
    return matrix;
}

Int8Panels packInt8Panels(const Int8Matrix& w)
{
    // The group is tested first, so scalesPerRow() is reached only with a positive one.
    if (w.group <= 0 || w.group % 16 != 0 || w.rows < 0 || w.cols < 0 || w.values.size() != qsizetype(w.rows) * w.cols
        || w.scales.size() != qsizetype(w.rows) * w.scalesPerRow())
        throw std::invalid_argument("8-bit panels need an int8 matrix with groups whose lists match its shape");
    Int8Panels p;
    p.rows = w.rows;
    p.cols = w.cols;
    p.group = w.group;
    p.groups = w.cols > 0 ? w.scalesPerRow() : 0;
    const std::size_t panels = std::size_t(p.panels());
    const std::size_t padded = std::size_t(p.paddedCols());
    // The padding's weights are 0, raised by 128.
    p.values.assign(panels * padded * 16, quint8(128));
    // Padding rows keep scale 0, so whatever a kernel computes for them is 0 before it is dropped.
    p.scales.assign(panels * std::size_t(p.groups) * 16, 0);
    for (int r = 0; r < w.rows; ++r) {
        const std::size_t panel = std::size_t(r / 16);
        const std::size_t lane = std::size_t(r % 16);
        const qint8* row = w.values.constData() + qsizetype(r) * w.cols;
        // With 32 padded columns, row 17 and column 6 fall in panel 1, lane 1: block 1 × 32 / 4 +
        // 1 = 9, then byte 9 × 64 + 1 × 4 + 2 = 582.
        for (int c = 0; c < w.cols; ++c)
            p.values[(panel * padded / 4 + std::size_t(c / 4)) * 64 + lane * 4 + std::size_t(c % 4)]
                = quint8(int(row[c]) + 128);
        for (int g = 0; g < p.groups; ++g) {
            const float scale = w.scales[qsizetype(r) * p.groups + g];
            const quint16 half = toHalf(scale);
            // Infinity survives the round trip and equals itself, so it needs the second test; a
            // NaN already fails the first, being unequal to itself.
            if (fromHalf(half) != scale || (half & 0x7c00) == 0x7c00)
                throw std::invalid_argument("8-bit panels need scales that half precision holds exactly");
            p.scales[(panel * std::size_t(p.groups) + std::size_t(g)) * 16 + lane] = half;
        }
    }
    return p;
}

QList<Int8DotUnit> availableInt8DotUnits()
{
    QList<Int8DotUnit> units;
    const QList<InstructionSet> sets = availableInstructionSets();
    // Listed in order of preference, which callers see as the order of the result.
    for (Int8DotUnit unit : {Int8DotUnit::avx512Vnni, Int8DotUnit::avxVnni, Int8DotUnit::avx2, Int8DotUnit::plain}) {
        if (unitAllowedBy(unit, sets.first()))
            units.append(unit);
    }
    return units;
}

Int8DotUnit activeInt8DotUnit()
{
    // Asks for the calling thread's set, so the choice has to be made before work is handed to the
    // pool.
    const InstructionSet set = activeInstructionSet();
    for (Int8DotUnit unit : {Int8DotUnit::avx512Vnni, Int8DotUnit::avxVnni, Int8DotUnit::avx2}) {
        if (unitAllowedBy(unit, set))
            return unit;
    }
    return Int8DotUnit::plain;
}

QString int8DotUnitName(Int8DotUnit unit)
{
    switch (unit) {
    case Int8DotUnit::avx512Vnni:
        return QStringLiteral("avx512-vnni");
    case Int8DotUnit::avxVnni:
        return QStringLiteral("avx-vnni");
    case Int8DotUnit::avx2:
        return QStringLiteral("avx2");
    case Int8DotUnit::plain:
        break;
    }
    return QStringLiteral("plain");
}

namespace {

// x's levels for the panels, a group's scale, and what the weights' raise by 128 adds to each group's sum (taken back
// in the kernels): 128 times the sum of the group's levels.
void roundPanelInput(const UnitKernels& kernels, const Int8Panels& w, const float* x, int tokens, int threads,
    quint8* levels, float* scales, qint32* corrections)
{
    const std::size_t stride = std::size_t(w.paddedCols());
    const std::size_t groups = std::size_t(w.groups);
    // Each share writes only its own vectors' rows of the three buffers, so the threads need no
    // lock.
    int8paths::roundInShares(tokens, threads, [&](int firstToken, int endToken) {
        for (int t = firstToken; t < endToken; ++t) {
            quint8* row = levels + std::size_t(t) * stride;
            // Rounded without the offset: the bytes hold signed levels in two's complement, which
            // is why the sum below reads them back as qint8.
            kernels.quantize(x + std::ptrdiff_t(t) * w.cols, w.cols, w.group, w.groups, false, row,
                scales + std::size_t(t) * groups);
            for (std::size_t g = 0; g < groups; ++g) {
                qint32 sum = 0;
                for (std::size_t c = g * std::size_t(w.group); c < (g + 1) * std::size_t(w.group); ++c)
                    sum += qint8(row[c]);
                // A level of 2 by a weight of 5 is computed as 2 × 133 = 266, and the correction
                // of 128 × 2 = 256 brings it back to 10. Padding levels are 0 and add nothing.
                corrections[std::size_t(t) * groups + g] = 128 * sum;
            }
        }
    });
}

void productOn(Int8DotUnit unit, const Int8Panels& w, const float* x, int tokens, float* y, int threads)
{
    // Settled before any buffer is sized; with no columns, y is still filled with zeros.
    if (int8paths::emptyProduct(w.rows, w.cols, tokens, y))
        return;
    const UnitKernels kernels = kernelsFor(unit);
    int8paths::runPanelProduct<quint8>(
        w, tokens, threads, y,
        [&](quint8* levels, float* scales, qint32* corrections) {
            roundPanelInput(kernels, w, x, tokens, threads, levels, scales, corrections);
        },
        kernels.rows);
}

} // namespace

void matMatInt8Panels(const Int8Panels& w, const float* x, int tokens, float* y, int threads)
{
    productOn(activeInt8DotUnit(), w, x, tokens, y, threads);
}

void matMatInt8Panels(Int8DotUnit unit, const Int8Panels& w, const float* x, int tokens, float* y, int threads)
{
    // Checked before anything else, so an unavailable unit throws even for an empty product and
    // leaves y untouched.
    int8paths::requireUnit(unit);
    productOn(unit, w, x, tokens, y, threads);
}

void ProductGroup::addInt8Panels(const Int8Panels& w, const float* x, int tokens, float* y)
{
    if (int8paths::emptyProduct(w.rows, w.cols, tokens, y))
        return;
    // Read once, so that the quantiser and the row kernel come from the same unit.
    const Int8DotUnit unit = activeInt8DotUnit();
    const UnitKernels kernels = kernelsFor(unit);
    // The key and value projections read the same x in the same groups: it is rounded once for both.
    const PanelInput<quint8>& in = panelInput<quint8>(
        m_inputs, w, x, tokens, int(unit), [&](quint8* levels, float* scales, qint32* corrections) {
            roundPanelInput(kernels, w, x, tokens, m_threads, levels, scales, corrections);
        });
    // The stride has to be the padded width that roundPanelInput used to place the vectors, not
    // w.cols.
    addPanels(w, kernels.rows,
        int8paths::PanelInput{in.levels.data(), w.paddedCols(), in.scales.data(), in.corrections.data(), tokens}, y);
}

} // namespace orvix::kernels
