#pragma once

// Percentiles of a benchmark's runs, shared by every benchmark executable so that a p95 means the same
// thing in each of them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

namespace orvix::benchmarks {

// The nearest-rank percentile: the smallest run that at least the fraction `p` of the runs do not exceed
// (p 0.5 is the lower middle of an even count, p 1 the worst). 0 for no runs.
template <typename Values>
double percentile(const Values& values, double p)
{
    std::vector<double> sorted(std::begin(values), std::end(values));
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    const double rank = std::ceil(p * double(sorted.size()));
    const auto index = std::size_t(std::clamp(rank - 1, 0.0, double(sorted.size() - 1)));
    return sorted[index];
}

struct RunStatistics {
    std::size_t runs = 0;
    double best = 0;
    double p50 = 0;
    double p95 = 0;
    double worst = 0;
};

template <typename Values>
RunStatistics runStatistics(const Values& values)
{
    std::vector<double> sorted(std::begin(values), std::end(values));
    if (sorted.empty())
        return {};
    std::sort(sorted.begin(), sorted.end());
    return {sorted.size(), sorted.front(), percentile(sorted, 0.5), percentile(sorted, 0.95), sorted.back()};
}

} // namespace orvix::benchmarks
