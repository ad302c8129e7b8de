/*
 * Runs the queued products together, giving each thread a share of every product, then empties the
 * queue and the rounded inputs for the next batch.
 */
#include "ProductGroup.h"

#include "KernelThreadPool.h"

#include <algorithm>

namespace orvix::kernels {

ProductGroup::ProductGroup(int threads) : m_threads(std::clamp(threads, 1, 64)) { }

void ProductGroup::runUnits(int part, int parts) const
{
    for (const Entry& entry : m_entries) {
        // Neighbouring parts share a boundary, so no unit is missed or repeated: 10 units in 4
        // parts give 0–2, 2–5, 5–7 and 7–10, ends excluded.
        const int first = int(qint64(entry.units) * part / parts);
        const int end = int(qint64(entry.units) * (part + 1) / parts);
        if (first < end)
            entry.rows(first, end);
    }
}

void ProductGroup::run()
{
    int units = 0;
    for (const Entry& entry : m_entries)
        units = std::max(units, entry.units);
    const int parts = std::min(m_threads, units);
    if (parts <= 1) {
        for (const Entry& entry : m_entries)
            entry.rows(0, entry.units);
    } else {
        auto part = [&](int index) { runUnits(index, parts); };
        KernelThreadPool::shared().run(parts, part);
    }
    m_entries.clear();
    m_inputs.clear();
    m_inputs16.clear();
}

} // namespace orvix::kernels
