#pragma once

// The kernels of each integer unit behind Q4Products.h, and what they share.

#include "KernelPaths.h"
#include "Q4Products.h"

#include <algorithm>

namespace orvix::kernels::q4paths {

// x rounded group by group (32 columns), the vectors one after another `stride` bytes apart: signed levels, each
// group's scale, and each group's scale times the sum of its levels, which the weights' minimum multiplies (the
// units multiply the weights' unsigned nibbles by the signed levels).
struct Q4Input {
    const qint8* levels = nullptr;
    int stride = 0;
    const float* scales = nullptr; // tokens × groups
    const float* sums = nullptr; // tokens × groups
    int tokens = 0;
};

// The results of panels [firstPanel, endPanel) for every vector of x, y[t × ldy + r].
using PanelRows = void (*)(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy);

void plainRows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy);
#ifdef ORVIX_WHISPER_KERNELS_X86
void avx2Rows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy);
void avxVnniRows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy);
void avx512VnniRows(const Q4Panels& w, const Q4Input& x, int firstPanel, int endPanel, float* y, int ldy);
#endif

// Where a panel's blocks and halves start (per group 16 scales, then 16 minimums).
inline const quint8* panelValues(const Q4Panels& w, int panel)
{
    return w.values.data() + std::size_t(panel) * std::size_t(w.groups) * 4 * 64;
}
inline const quint16* panelScales(const Q4Panels& w, int panel)
{
    return w.scales.data() + std::size_t(panel) * std::size_t(w.groups) * 32;
}

// A panel's 16 results for one vector, written where the panel has rows.
inline void storePanel(const float* sums, int panel, int rows, float* y)
{
    const int first = panel * Q4Panels::rowsPerPanel;
    const int count = std::min(Q4Panels::rowsPerPanel, rows - first);
    for (int i = 0; i < count; ++i)
        y[first + i] = sums[i];
}

} // namespace orvix::kernels::q4paths
