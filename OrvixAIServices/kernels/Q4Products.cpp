/*
 * Packs float weight rows into 4-bit panels and multiplies those panels by batches of float
 * vectors. `q4Panels` sizes zeroed storage, `quantizeQ4Rows` fits a scale, a minimum and levels to
 * each row's groups, and both `matMatQ4Panels` forms end in `productOn`. That function rounds the
 * vectors into the calling thread's buffers, then lets the chosen unit's row kernel read them
 * panel by panel. Writers and readers meet in `blockByte` and `scaleIndex`, so a change of layout
 * there must also be made in every row kernel.
 */
#include "Q4Products.h"

#include "Int8ProductPaths.h"
#include "KernelThreadPool.h"
#include "Q4ProductPaths.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace orvix::kernels {

namespace {

// Finds the byte, and which half of it, that holds the level of row r, column c. With two groups a
// row, row 17, column 37 lies in panel 1, group 1, chunk 1: block (1 × 2 + 1) × 4 = 12, byte 12 ×
// 64 + 4 + 1 = 773, high nibble.
std::size_t blockByte(const Q4Panels& w, int r, int c, bool& high)
{
    const int chunk = (c % Q4Panels::group) / 4;
    high = (chunk % 2) != 0;
    const std::size_t block
        = (std::size_t(r / Q4Panels::rowsPerPanel) * std::size_t(w.groups) + std::size_t(c / Q4Panels::group)) * 4
        + std::size_t(chunk / 2);
    return block * 64 + std::size_t(r % 16) * 4 + std::size_t(c % 4);
}

// Gives the place of the scale; the minimum of the same row and group is 16 further on. Row 17,
// column 37 with two groups a row gives 3 × 32 + 1 = 97, and 113 for its minimum.
std::size_t scaleIndex(const Q4Panels& w, int r, int c)
{
    return (std::size_t(r / Q4Panels::rowsPerPanel) * std::size_t(w.groups) + std::size_t(c / Q4Panels::group)) * 32
        + std::size_t(r % 16);
}

// A half whose five exponent bits are all set is an infinity or a NaN.
bool finiteHalf(quint16 half)
{
    return (half & 0x7c00) != 0x7c00;
}

// A group's levels for a half scale and minimum, each weight less the minimum times the scale's reciprocal clamped
// to [0, 15] and rounded to nearest, ties to even (adding and taking away 1.5 × 2²³ rounds a float of magnitude below
// 2²² so, in the default rounding mode, in the baseline's vectors where std::nearbyint is a call a weight), and their
// squared error.
float roundGroup(const float* w, int count, float scale, float minimum, float* levels)
{
    constexpr float rounding = 12582912.0f;
    // A scale of 0 has no reciprocal; 0 in its place sends each weight to level 0, so the group is
    // its minimum alone.
    const float reciprocal = scale != 0 ? 1.0f / scale : 0.0f;
    float error = 0;
    for (int c = 0; c < count; ++c) {
        // The clamp comes first, so the sum stays where the rounding trick holds, and the level
        // fits a nibble. With scale 0.5 and minimum -1, the weight 0.3 gives 2.6, so level 3,
        // which stands for 0.5.
        const float level = (std::clamp((w[c] - minimum) * reciprocal, 0.0f, 15.0f) + rounding) - rounding;
        levels[c] = level;
        const float miss = w[c] - (scale * level + minimum);
        error += miss * miss;
    }
    return error;
}

// The scale and minimum (in half) and levels of one group of `count` weights; false when the first pair lies past
// half's range.
bool quantizeGroup(const float* w, int count, quint16& scale, quint16& minimum, float* levels)
{
    float least = w[0], most = w[0];
    for (int c = 1; c < count; ++c) {
        least = std::min(least, w[c]);
        most = std::max(most, w[c]);
    }
    float trial[Q4Panels::group];
    // Negative means no pair is kept yet, so the first pair within half's range is taken whatever
    // its error.
    float bestError = -1;
    const auto tryPair = [&](float s, float m) {
        const quint16 halfScale = toHalf(s), halfMinimum = toHalf(m);
        if (!finiteHalf(halfScale) || !finiteHalf(halfMinimum))
            return false;
        // The error is measured with the pair as half holds it, since that is the pair the
        // products will use.
        const float error = roundGroup(w, count, fromHalf(halfScale), fromHalf(halfMinimum), trial);
        if (bestError < 0 || error < bestError) {
            bestError = error;
            scale = halfScale;
            minimum = halfMinimum;
            std::copy(trial, trial + count, levels);
            return true;
        }
        return false;
    };
    if (!tryPair((most - least) / 15.0f, least))
        return false;
    // The least-squares line through the levels kept: w ≈ s q + m.
    for (int pass = 0; pass < 3; ++pass) {
        // Levels 0 and 15 for weights -1 and 2 give sq = 15, sqq = 225, sw = 1, sqw = 30, so the
        // determinant is 2 × 225 - 225 = 225, s = (60 - 15) / 225 = 0.2 and m = (1 - 3) / 2 = -1.
        float sq = 0, sqq = 0, sw = 0, sqw = 0;
        for (int c = 0; c < count; ++c) {
            sq += levels[c];
            sqq += levels[c] * levels[c];
            sw += w[c];
            sqw += levels[c] * w[c];
        }
        const float n = float(count);
        const float determinant = n * sqq - sq * sq;
        // Equal levels throughout the group give a determinant of 0 and fix no line; the pair
        // already kept stands.
        if (!(determinant > 0))
            break;
        const float s = (n * sqw - sq * sw) / determinant;
        // A refit that is no better, or past half's range, ends the search without touching the
        // kept pair or levels.
        if (!(s > 0) || !tryPair(s, (sw - s * sq) / n))
            break;
    }
    return true;
}

} // namespace

int Q4Panels::level(int r, int c) const
{
    bool high = false;
    const quint8 byte = values[blockByte(*this, r, c, high)];
    return int(high ? byte >> 4 : byte & 0x0f);
}

float Q4Panels::scale(int r, int c) const
{
    return fromHalf(scales[scaleIndex(*this, r, c)]);
}

float Q4Panels::minimum(int r, int c) const
{
    return fromHalf(scales[scaleIndex(*this, r, c) + 16]);
}

// 20 rows of 40 columns make 2 panels of 2 groups: 2 × 2 × 4 × 64 = 1,024 bytes of levels and 128
// halves. The zeros matter, as `quantizeRowRange` never writes the padding.
Q4Panels q4Panels(int rows, int cols)
{
    if (rows < 0 || cols < 0)
        throw std::invalid_argument("4-bit panels need a shape of no negative size");
    Q4Panels p;
    p.rows = rows;
    p.cols = cols;
    p.groups = (cols + Q4Panels::group - 1) / Q4Panels::group;
    const std::size_t panels = std::size_t(p.panels());
    p.values.assign(panels * std::size_t(p.groups) * 4 * 64, quint8(0));
    p.scales.assign(panels * std::size_t(p.groups) * 32, 0);
    return p;
}

namespace {

// Rows [first, end) of a block whose first row is the panels' row `firstRow`. False when a group's scale or minimum
// lies past half's range.
bool quantizeRowRange(const float* w, int firstRow, int first, int end, Q4Panels& into)
{
    float levels[Q4Panels::group];
    bool fits = true;
    for (int i = first; i < end; ++i) {
        const int r = firstRow + i;
        const float* row = w + std::size_t(i) * std::size_t(into.cols);
        for (int g = 0; g < into.groups; ++g) {
            const int begin = g * Q4Panels::group;
            const int n = std::min(into.cols - begin, Q4Panels::group);
            quint16 scale = 0, minimum = 0;
            if (!quantizeGroup(row + begin, n, scale, minimum, levels)) {
                // One group that does not fit is zeroed and reported, while the remaining groups
                // are still quantised.
                fits = false;
                scale = minimum = 0;
                std::fill(levels, levels + n, 0.0f);
            }
            into.scales[scaleIndex(into, r, begin)] = scale;
            into.scales[scaleIndex(into, r, begin) + 16] = minimum;
            for (int c = 0; c < n; ++c) {
                bool high = false;
                quint8& byte = into.values[blockByte(into, r, begin + c, high)];
                const quint8 nibble = quint8(levels[c]);
                // Columns c and c + 4 can share a byte, so only this column's nibble is replaced,
                // which also lets a row be quantised again over old levels.
                byte = high ? quint8((byte & 0x0f) | (nibble << 4)) : quint8((byte & 0xf0) | nibble);
            }
        }
    }
    return fits;
}

} // namespace

bool quantizeQ4Rows(const float* w, int firstRow, int count, Q4Panels& into, int threads)
{
    if (firstRow < 0 || count < 0 || firstRow + count > into.rows)
        throw std::invalid_argument("4-bit rows past the panels' rows");
    // Whole panels to each part, so that no two threads write the same byte (a block holds 16 rows' nibbles).
    const int firstPanel = firstRow / Q4Panels::rowsPerPanel;
    const int endPanel = count > 0 ? (firstRow + count - 1) / Q4Panels::rowsPerPanel + 1 : firstPanel;
    const int panels = endPanel - firstPanel;
    const int parts = std::clamp(threads, 1, std::max(1, std::min(panels, 64)));
    // Chars, not bools: the parts write their own elements at the same time, and std::vector<bool>
    // would pack them into shared words.
    std::vector<char> fits(std::size_t(parts), 1);
    auto part = [&](int index) {
        // Rows 10 to 39 in two parts touch panels 0 to 2: part 0 takes panel 0, part 1 panels 1
        // and 2. Clipped and counted from `firstRow`, as `w` is, these are rows 0 to 5 and 6 to
        // 29.
        const int begin = (firstPanel + panels * index / parts) * Q4Panels::rowsPerPanel;
        const int end = (firstPanel + panels * (index + 1) / parts) * Q4Panels::rowsPerPanel;
        const int first = std::max(begin, firstRow) - firstRow;
        const int last = std::min(end, firstRow + count) - firstRow;
        fits[std::size_t(index)] = first < last ? quantizeRowRange(w, firstRow, first, last, into) : 1;
    };
    if (parts == 1)
        part(0);
    else
        KernelThreadPool::shared().run(parts, part);
    return std::all_of(fits.begin(), fits.end(), [](char f) { return f != 0; });
}

namespace q4paths {

// The portable kernel, and the plainest statement of the arithmetic. Std::fma rounds once for each
// multiply-add, so splitting it into a product and a sum could change the bits.
void plainRows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy)
{
    for (int t = 0; t < x.tokens; ++t) {
        const qint8* levels = x.levels + std::ptrdiff_t(t) * x.stride;
        const float* xScales = x.scales + std::ptrdiff_t(t) * w.groups;
        for (int panel = firstPanel; panel < endPanel; ++panel) {
            for (int i = 0; i < Q4Panels::rowsPerPanel; ++i) {
                const int r = panel * Q4Panels::rowsPerPanel + i;
                if (r >= w.rows)
                    break;
                const float* xSums = x.sums + std::ptrdiff_t(t) * w.groups;
                float total = 0, offsets = 0;
                for (int g = 0; g < w.groups; ++g) {
                    // At most 32 × 127 × 15 = 60,960 in size, so the conversion to float is exact.
                    qint32 sum = 0;
                    for (int c = g * Q4Panels::group; c < (g + 1) * Q4Panels::group; ++c)
                        sum += qint32(levels[c]) * qint32(w.level(r, c));
                    const quint16* halves = panelScales(w, panel) + 32 * g;
                    total = std::fma(float(sum), fromHalf(halves[i]) * xScales[g], total);
                    offsets = std::fma(fromHalf(halves[16 + i]), xSums[g], offsets);
                }
                y[std::ptrdiff_t(t) * ldy + r] = total + offsets;
            }
        }
    }
}

} // namespace q4paths

namespace {

struct UnitKernels {
    q4paths::PanelRows rows = q4paths::plainRows;
    int8paths::QuantizeGroups quantize = int8paths::quantizeGroups;
};

// A unit not listed, or any unit in a build without the x86 kernels, gets the portable pair from
// the defaults of `UnitKernels`.
UnitKernels kernelsFor(Int8DotUnit unit)
{
    switch (unit) {
#ifdef ORVIX_WHISPER_KERNELS_X86
    case Int8DotUnit::avx512Vnni:
        return {q4paths::avx512VnniRows, int8paths::avx512QuantizeGroups};
    case Int8DotUnit::avxVnni:
        return {q4paths::avxVnniRows, int8paths::avx2QuantizeGroups};
    case Int8DotUnit::avx2:
        return {q4paths::avx2Rows, int8paths::avx2QuantizeGroups};
#endif
    default:
        return {};
    }
}

// The calling thread's buffers for x's levels, scales and scaled sums: the parts on the pool's threads read them
// while the caller waits.
struct InputBuffers {
    std::vector<quint8, PanelAllocator<quint8>> levels;
    std::vector<float> scales;
    std::vector<float> sums;
};
// Must be called on the caller's thread: a pool thread would get its own, different buffers. They
// keep their capacity between calls.
InputBuffers& inputBuffers()
{
    thread_local InputBuffers buffers;
    return buffers;
}

void productOn(Int8DotUnit unit, const Q4Panels& w, const float* x, int tokens, float* y, int threads)
{
    if (int8paths::emptyProduct(w.rows, w.cols, tokens, y))
        return;
    const UnitKernels kernels = kernelsFor(unit);
    const std::size_t stride = std::size_t(w.paddedCols());
    const std::size_t groups = std::size_t(w.groups);
    InputBuffers& buffers = inputBuffers();
    buffers.levels.resize(std::size_t(tokens) * stride);
    buffers.scales.resize(std::size_t(tokens) * groups);
    buffers.sums.resize(std::size_t(tokens) * groups);
    for (int t = 0; t < tokens; ++t) {
        quint8* levels = buffers.levels.data() + std::size_t(t) * stride;
        kernels.quantize(x + std::ptrdiff_t(t) * w.cols, w.cols, Q4Panels::group, w.groups, false, levels,
            buffers.scales.data() + std::size_t(t) * groups);
        // Since w ≈ s q + m, a group's minimum needs only the sum of x's levels, found once for
        // all rows. The loop covers whole groups, so padded levels have to be 0. For q = 2, 4, s =
        // 0.25, m = -1, x levels 3, -1 and x scale 0.5: 2 × 0.125 - 1 × (2 × 0.5) = -0.75.
        for (std::size_t g = 0; g < groups; ++g) {
            qint32 sum = 0;
            for (std::size_t c = g * Q4Panels::group; c < (g + 1) * Q4Panels::group; ++c)
                sum += qint8(levels[c]);
            buffers.sums[std::size_t(t) * groups + g] = float(sum) * buffers.scales[std::size_t(t) * groups + g];
        }
    }
    const q4paths::Q4Input input{reinterpret_cast<const qint8*>(buffers.levels.data()), int(stride),
        buffers.scales.data(), buffers.sums.data(), tokens};
    const q4paths::PanelRows rows = kernels.rows;
    int8paths::runPanelPairs(
        w.panels(), threads, [&](int firstPanel, int endPanel) { rows(w, input, firstPanel, endPanel, y, w.rows); });
}

} // namespace

void matMatQ4Panels(const Q4Panels& w, const float* x, int tokens, float* y, int threads)
{
    productOn(activeInt8DotUnit(), w, x, tokens, y, threads);
}

void matMatQ4Panels(Int8DotUnit unit, const Q4Panels& w, const float* x, int tokens, float* y, int threads)
{
    // Checked here because `kernelsFor` would quietly answer an unlisted unit with the portable
    // kernels.
    int8paths::requireUnit(unit);
    productOn(unit, w, x, tokens, y, threads);
}

} // namespace orvix::kernels
