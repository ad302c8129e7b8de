#pragma once

#include <QString>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace orvix::benchmarks {

// The middle value (the upper one of an even count); `values` must not be empty.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Each step with the median of its times, in the order the steps happen (by that median).
inline std::vector<std::pair<double, QString>> stepsByMedian(const std::map<QString, std::vector<double>>& steps)
{
    std::vector<std::pair<double, QString>> order;
    for (const auto& [step, times] : steps)
        order.emplace_back(median(times), step);
    std::sort(order.begin(), order.end());
    return order;
}

} // namespace orvix::benchmarks
