// The 8-bit panels by x in 16-bit levels (Int8Products.h): x's rounding, the plain rows every unit agrees with, and
// the choice of a unit's rows.

#include "Int8ProductPaths.h"
#include "Int8Products.h"
#include "KernelDispatch.h"
#include "ProductGroup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvix::kernels {

int panelInt16Levels(int group)
{
    const qint64 most = std::numeric_limits<qint32>::max() / (255 * qint64(std::max(group, 1)));
    return int(std::clamp<qint64>(most, 1, 32767));
}

namespace int8paths {

void quantizeGroups16(
    const float* x, int cols, int group, int groups, int levels, qint16* q, float* scales, qint32* corrections)
{
    const float top = float(levels);
    for (int g = 0; g < groups; ++g) {
        const int begin = g * group;
        const int end = std::min(cols, begin + group);
        float largest = 0;
        bool finite = true;
        for (int c = begin; c < end; ++c) {
            const float magnitude = std::fabs(x[c]);
            finite = finite && magnitude <= std::numeric_limits<float>::max();
            largest = std::max(largest, magnitude);
        }
        qint16* out = q + begin;
        std::fill(out, out + group, qint16(0));
        corrections[g] = 0;
        if (!finite || !(largest > 0)) {
            scales[g] = finite ? 0.0f : std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        const float prescale = largest < 0x1p-100f ? 0x1p64f : 1.0f;
        const float multiplier = float(double(levels) / (double(largest) * double(prescale)));
        // Adding and taking away 1.5 × 2²³ rounds to nearest, ties to even, as std::nearbyint does in the default
        // rounding mode (the values are clamped to the levels first, which are integers).
        constexpr float rounding = 12582912.0f;
        qint32 sum = 0;
        for (int c = begin; c < end; ++c) {
            const float scaled = std::clamp((x[c] * prescale) * multiplier, -top, top);
            const qint16 level = qint16((scaled + rounding) - rounding);
            out[c - begin] = level;
            sum += level;
        }
        scales[g] = largest / top;
        corrections[g] = 128 * sum;
    }
}

// One row of one vector: each group's integer sum of the signed weights by the levels, then its multiply-add.
void plainRows16(const Int8Panels& w, const PanelInput16& x, int firstPanel, int endPanel, float* y, int ldy)
{
    const int group = w.group;
    for (int t = 0; t < x.tokens; ++t) {
        const qint16* levels = x.levels + std::ptrdiff_t(t) * x.stride;
        const float* xScales = x.scales + std::ptrdiff_t(t) * w.groups;
        for (int panel = firstPanel; panel < endPanel; ++panel) {
            for (int i = 0; i < Int8Panels::rowsPerPanel; ++i) {
                const int r = panel * Int8Panels::rowsPerPanel + i;
                if (r >= w.rows)
                    break;
                float total = 0;
                for (int g = 0; g < w.groups; ++g) {
                    qint32 sum = 0;
                    for (int c = g * group; c < (g + 1) * group; ++c)
                        sum += qint32(levels[c]) * qint32(w.value(r, c));
                    total = std::fma(float(sum), w.scale(r, g * group) * xScales[g], total);
                }
                y[std::ptrdiff_t(t) * ldy + r] = total;
            }
        }
    }
}

} // namespace int8paths

namespace {

// AVX-VNNI has no rows of its own here: its 256-bit `vpdpwssd` would save one addition of `vpmaddwd`'s three steps.
int8paths::PanelRows16 rowsFor(Int8DotUnit unit)
{
    switch (unit) {
#ifdef ORVIX_WHISPER_KERNELS_X86
    case Int8DotUnit::avx512Vnni:
        return int8paths::avx512VnniRows16;
    case Int8DotUnit::avxVnni:
    case Int8DotUnit::avx2:
        return int8paths::avx2Rows16;
#endif
    default:
        return int8paths::plainRows16;
    }
}

// x's levels, scales and corrections for `tokens` vectors, `stride` levels apart.
void roundInput16(
    const Int8Panels& w, const float* x, int tokens, int threads, qint16* levels, float* scales, qint32* corrections)
{
    const int count = panelInt16Levels(w.group);
    const std::size_t stride = std::size_t(w.paddedCols());
    const std::size_t groups = std::size_t(w.groups);
    int8paths::roundInShares(tokens, threads, [&](int firstToken, int endToken) {
        for (int t = firstToken; t < endToken; ++t)
            int8paths::quantizeGroups16(x + std::ptrdiff_t(t) * w.cols, w.cols, w.group, w.groups, count,
                levels + std::size_t(t) * stride, scales + std::size_t(t) * groups,
                corrections + std::size_t(t) * groups);
    });
}

void productOn16(Int8DotUnit unit, const Int8Panels& w, const float* x, int tokens, float* y, int threads)
{
    if (int8paths::emptyProduct(w.rows, w.cols, tokens, y))
        return;
    int8paths::runPanelProduct<qint16>(
        w, tokens, threads, y,
        [&](qint16* levels, float* scales, qint32* corrections) {
            roundInput16(w, x, tokens, threads, levels, scales, corrections);
        },
        rowsFor(unit));
}

} // namespace

void matMatInt8PanelsInt16(const Int8Panels& w, const float* x, int tokens, float* y, int threads)
{
    productOn16(activeInt8DotUnit(), w, x, tokens, y, threads);
}

void matMatInt8PanelsInt16(Int8DotUnit unit, const Int8Panels& w, const float* x, int tokens, float* y, int threads)
{
    int8paths::requireUnit(unit);
    productOn16(unit, w, x, tokens, y, threads);
}

void ProductGroup::addInt8PanelsInt16(const Int8Panels& w, const float* x, int tokens, float* y)
{
    if (int8paths::emptyProduct(w.rows, w.cols, tokens, y))
        return;
    // The levels are the same on every unit.
    const PanelInput<qint16>& in
        = panelInput<qint16>(m_inputs16, w, x, tokens, 0, [&](qint16* levels, float* scales, qint32* corrections) {
              roundInput16(w, x, tokens, m_threads, levels, scales, corrections);
          });
    addPanels(w, rowsFor(activeInt8DotUnit()),
        int8paths::PanelInput16{in.levels.data(), w.paddedCols(), in.scales.data(), in.corrections.data(), tokens}, y);
}

} // namespace orvix::kernels
