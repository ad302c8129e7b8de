#pragma once

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace orvix {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// The standard library offers std::source_location only to compilers with its builtin, which clang 14 (the fuzz
// build's compiler) lacks; the same information from the builtins it has.
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
        const char* function = __builtin_FUNCTION(), unsigned line = __builtin_LINE()) noexcept
    {
        SourceLocation location;
        location.m_file = file;
        location.m_function = function;
        location.m_line = line;
        return location;
    }
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr const char* function_name() const noexcept { return m_function; }
    constexpr unsigned line() const noexcept { return m_line; }
    constexpr unsigned column() const noexcept { return 0; }

private:
    const char* m_file = "";
    const char* m_function = "";
    unsigned m_line = 0;
};
#endif

} // namespace orvix
