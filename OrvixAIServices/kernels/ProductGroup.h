#pragma once

// Several matrix products run in one hand-out to the pool's threads. A decoding step of the language model is some
// two hundred products of 20–100 µs, and each one alone ends with its caller waiting for the slowest thread; the
// products that read the same input (the attention's query, key and value projections, the MLP's gate and up ones)
// can go together, so the step waits once for them instead of once each. Each product is computed by the same
// kernel, over the same rows and in the same order, as alone: every result has the bits that product's own call
// (matVecF16, matVecInt8, matMatF16, matMatInt8, matMatInt8Panels) gives it, on any number of threads.

#include "AlignedAllocator.h"
#include "Int8Products.h"
#include "MatrixKernels.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

namespace orvix::kernels {

class ProductGroup {
public:
    explicit ProductGroup(int threads);

    // y = W x for `tokens` vectors one after another, `rows` results each (no bias). With one vector, the
    // matrix–vector product's kernel; with several, the several-vector one. The group keeps the pointers: x, y and
    // the matrix must outlive run(), and y must not be another product's input.
    void addF16(const quint16* weights, int rows, int cols, const float* x, int tokens, float* y);
    void addInt8(const Int8Matrix& w, const float* x, int tokens, float* y);
    // x is rounded to the panels' groups here, on the calling thread (once for products of the same x and group).
    void addInt8Panels(const Int8Panels& w, const float* x, int tokens, float* y);
    // The same by x in 16-bit levels (matMatInt8PanelsInt16), rounded here once for products of the same x and group.
    void addInt8PanelsInt16(const Int8Panels& w, const float* x, int tokens, float* y);

    // Runs every product added since the last run and returns when all are done. The calling thread's instruction
    // path and integer unit, as they were when each product was added, are the ones its parts take.
    void run();

private:
    // A product's rows in units of its kernels' widest step (4 rows, or a pair of 16-row panels). Each thread takes
    // an equal share of every product's units: the kernels differ in speed a byte (a prompt's float-input products
    // are compute-bound, the integer panels are not), so shares cut by bytes across products left one thread waiting.
    struct Entry {
        int units = 0;
        std::function<void(int firstUnit, int endUnit)> rows;
    };
    // x rounded for the panels of one group width, to 8-bit levels (bytes) or 16-bit ones.
    template <typename Level>
    struct PanelInput {
        const float* x = nullptr;
        int cols = 0;
        int group = 0;
        int tokens = 0;
        int unit = 0;
        std::vector<Level, AlignedAllocator<Level>> levels;
        std::vector<float> scales;
        std::vector<qint32> corrections;
    };

    // x's rounding for w's groups on `unit`: the one made already for the same x, group and unit, or a new one that
    // `round(levels, scales, corrections)` fills.
    template <typename Level, typename Round>
    static const PanelInput<Level>& panelInput(
        std::deque<PanelInput<Level>>& inputs, const Int8Panels& w, const float* x, int tokens, int unit, Round&& round)
    {
        const auto same = [&](const PanelInput<Level>& in) {
            return in.x == x && in.cols == w.cols && in.group == w.group && in.tokens == tokens && in.unit == unit;
        };
        const auto found = std::find_if(inputs.begin(), inputs.end(), same);
        if (found != inputs.end())
            return *found;
        PanelInput<Level>& in = inputs.emplace_back();
        in.x = x;
        in.cols = w.cols;
        in.group = w.group;
        in.tokens = tokens;
        in.unit = unit;
        in.levels.resize(std::size_t(tokens) * std::size_t(w.paddedCols()));
        in.scales.resize(std::size_t(tokens) * std::size_t(w.groups));
        in.corrections.resize(std::size_t(tokens) * std::size_t(w.groups));
        round(in.levels.data(), in.scales.data(), in.corrections.data());
        return in;
    }

    // w's product over a rounding of x by `rows(w, input, firstPanel, endPanel, y, ldy)`, in pairs of panels.
    template <typename Rows, typename Input>
    void addPanels(const Int8Panels& w, Rows rows, const Input& input, float* y)
    {
        const int panels = w.panels();
        const Int8Panels* matrix = &w;
        m_entries.push_back({(panels + 1) / 2,
            [=](int first, int end) { rows(*matrix, input, 2 * first, std::min(panels, 2 * end), y, matrix->rows); }});
    }

    void runUnits(int part, int parts) const;

    int m_threads = 1;
    std::vector<Entry> m_entries;
    std::deque<PanelInput<quint8>> m_inputs;
    std::deque<PanelInput<qint16>> m_inputs16;
};

} // namespace orvix::kernels
