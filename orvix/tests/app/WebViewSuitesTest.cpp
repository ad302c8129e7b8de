#include "WebViewSuites.h"

#include <gtest/gtest.h>

#include <string_view>

using orvix::test::filterMaySelectSuites;

namespace {

// A process goes without the shared OpenGL context only when its filter names exact tests outside the listed
// suites: one wrongly read as such would crash in Qt WebEngine, one wrongly read the other way pays for the context.
TEST(WebViewSuitesTest, OnlyExactTestsOutsideTheListedSuitesGoWithoutTheSharedContext)
{
    struct Case {
        std::string_view filter;
        bool maySelect;
    };
    const Case cases[] = {
        {"HomeViewTest.ShowsTheGreeting", false}, // CTest's entry for one test
        {"HomeViewTest.A:ThemeTest.B", false}, // several exact tests
        {"Pre/SlicesTest.Case/1", false}, // a parameterised test
        {"NotesTest.ShowsThePage", true}, // a listed suite
        {"HomeViewTest.A:NotesTest.B", true}, // a listed suite after another
        {"Pre/NotesTest.Case/0", true}, // a listed suite with a prefix
        {"HomeViewTest.*", true}, // a pattern, as a private desktop's entry runs a suite
        {"HomeViewTest.Shows?", true},
        {"*", true},
        {"", true}, // no filter: the whole binary
        {"-HomeViewTest.*", true}, // everything but a suite
        {"HomeViewTest.A-NotesTest.B", false}, // what is left out is not run
        {"HomeViewTest", true}, // not a suite's test: read as anything
        {"HomeViewTest.A:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterMaySelectSuites(c.filter, {"NotesTest", "EditorTest"}), c.maySelect) << c.filter;
}

} // namespace
