#include "SceneGraphSuites.h"
#include "WebViewSuites.h"

#include <gtest/gtest.h>

#include <string_view>

using orvix::test::filterMaySelectSuites;
using orvix::test::filterSelectsOnlySuitesOutside;

namespace {

// Each filter with both readings of it against the listed suites "NotesTest" and "EditorTest": whether the
// process may select a test of theirs (so makes the web views' shared context), and whether every test it may
// select is of a named suite outside them (so draws as the application does). The first is asked of exact tests,
// the second of suites, so a pattern after the dot parts them.
struct FilterCase {
    std::string_view filter;
    bool maySelectListed;
    bool onlyNamedOthers;
};
constexpr FilterCase filterCases[] = {
    {"HomeViewTest.ShowsTheGreeting", false, true}, // CTest's entry for one test
    {"HomeViewTest.A:ThemeTest.B", false, true}, // several exact tests
    {"Pre/SlicesTest.Case/1", false, true}, // a parameterised test
    {"NotesTest.ShowsThePage", true, false}, // a listed suite
    {"HomeViewTest.A:NotesTest.B", true, false}, // a listed suite after another
    {"Pre/NotesTest.Case/0", true, false}, // a listed suite with a prefix
    {"NotesTest/1.Case", true, false}, // a typed suite's test
    {"Pre/NotesTest/0.Case", true, false}, // a typed suite's with a prefix
    {"TypedTest/0.Case", false, true}, // another typed suite's
    {"HomeViewTest.*", true, true}, // a pattern, as a private desktop's entry runs a suite
    {"ScreenFittingTest.*:OrvixAppTest.Window*", true, true}, // several suites, patterns after the dot
    {"HomeViewTest.*:NotesTest.*", true, false},
    {"HomeViewTest.Shows?", true, true},
    {"Home*.A", true, false}, // a pattern before the dot may name any suite
    {"*", true, false},
    {"", true, false}, // no filter: the whole binary
    {"-HomeViewTest.*", true, false}, // everything but a suite
    {"HomeViewTest.A-NotesTest.B", false, true}, // what is left out is not run
    {"HomeViewTest", true, false}, // not a suite's test: read as anything
    {"HomeViewTest.A:", false, true},
};

// A process goes without the shared OpenGL context only when its filter names exact tests outside the listed
// suites: one wrongly read as such would crash in Qt WebEngine, one wrongly read the other way pays for the context.
TEST(WebViewSuitesTest, OnlyExactTestsOutsideTheListedSuitesGoWithoutTheSharedContext)
{
    for (const FilterCase& c : filterCases)
        EXPECT_EQ(filterMaySelectSuites(c.filter, {"NotesTest", "EditorTest"}), c.maySelectListed) << c.filter;
}

// A process draws as the application does only when every test its filter may select is of a named suite outside
// those that test what OpenGL draws: one wrongly read as such would fail that suite's tests, drawn in software; one
// wrongly read the other way only pays for the software rasteriser.
TEST(SceneGraphSuitesTest, OnlyTestsOfNamedSuitesOutsideTheOpenGLOnesDrawAsTheApplicationDoes)
{
    for (const FilterCase& c : filterCases)
        EXPECT_EQ(filterSelectsOnlySuitesOutside(c.filter, {"NotesTest", "EditorTest"}), c.onlyNamedOthers) << c.filter;
}

} // namespace
