#pragma once

// The parts of a GoogleTest filter ("Suite.Test:Other.*-Excluded.*") that say which tests run.

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace orvix::test {

// The filter's positive patterns, in order, empty ones left out; what follows the first '-' is what is left out
// of them, never a test that runs.
inline std::vector<std::string_view> positiveFilterPatterns(std::string_view filter)
{
    std::vector<std::string_view> patterns;
    std::string_view rest = filter.substr(0, filter.find('-'));
    while (!rest.empty()) {
        const std::size_t end = rest.find(':');
        if (const std::string_view pattern = rest.substr(0, end); !pattern.empty())
            patterns.push_back(pattern);
        if (end == std::string_view::npos)
            break;
        rest = rest.substr(end + 1);
    }
    return patterns;
}

// The suite a positive pattern selects tests of: its part before the dot, without a parameterised suite's prefix
// or a typed suite's type index ("Suite" of "Suite.Test", "Suite.*", "Prefix/Suite.Case/1", "Suite/0.Case" and
// "Prefix/Suite/1.Case"); empty where the pattern could select a test of any suite (a wildcard before the dot, or
// no dot).
inline std::string_view suiteOfFilterPattern(std::string_view pattern)
{
    const std::size_t dot = pattern.find('.');
    if (dot == std::string_view::npos)
        return {};
    std::string_view suite = pattern.substr(0, dot);
    if (suite.find_first_of("*?") != std::string_view::npos)
        return {};
    if (const std::size_t slash = suite.rfind('/');
        slash != std::string_view::npos && suite.find_first_not_of("0123456789", slash + 1) == std::string_view::npos)
        suite = suite.substr(0, slash);
    if (const std::size_t slash = suite.rfind('/'); slash != std::string_view::npos)
        suite = suite.substr(slash + 1);
    return suite;
}

// The suites of the tests a filter selects, one for each of its positive patterns; none where a pattern could
// select a test of any suite, or where `exactTestsOnly` and a pattern is not one test's whole name (a wildcard after
// the dot too), and none for a filter without a positive pattern, which runs the whole binary.
inline std::optional<std::vector<std::string_view>> suitesOfFilter(std::string_view filter, bool exactTestsOnly)
{
    const std::vector<std::string_view> patterns = positiveFilterPatterns(filter);
    if (patterns.empty())
        return std::nullopt;
    std::vector<std::string_view> suites;
    for (const std::string_view pattern : patterns) {
        const std::string_view suite = suiteOfFilterPattern(pattern);
        if (suite.empty() || (exactTestsOnly && pattern.find_first_of("*?") != std::string_view::npos))
            return std::nullopt;
        suites.push_back(suite);
    }
    return suites;
}

// Whether one of `suites` is among `named`.
inline bool namesAnyOf(const std::vector<std::string_view>& suites, std::initializer_list<std::string_view> named)
{
    return std::any_of(suites.begin(), suites.end(),
        [&](std::string_view suite) { return std::find(named.begin(), named.end(), suite) != named.end(); });
}

} // namespace orvix::test
