#include "SceneGraphSuites.h"
#include "WebViewSuites.h"

#include <gtest/gtest.h>

#include <string_view>

using orvix::test::filterMaySelectSuites;
using orvix::test::filterSelectsOnlySuitesOutside;

namespace {

struct FilterCase {
    std::string_view filter;
    bool expected;
};

// A process goes without the shared OpenGL context only when its filter names exact tests outside the listed
// suites: one wrongly read as such would crash in Qt WebEngine, one wrongly read the other way pays for the context.
TEST(WebViewSuitesTest, OnlyExactTestsOutsideTheListedSuitesGoWithoutTheSharedContext)
{
    const FilterCase cases[] = {
        {"HomeViewTest.ShowsTheGreeting", false}, // CTest's entry for one test
        {"HomeViewTest.A:ThemeTest.B", false}, // several exact tests
        {"Pre/SlicesTest.Case/1", false}, // a parameterised test
        {"NotesTest.ShowsThePage", true}, // a listed suite
        {"HomeViewTest.A:NotesTest.B", true}, // a listed suite after another
        {"Pre/NotesTest.Case/0", true}, // a listed suite with a prefix
        {"NotesTest/1.Case", true}, // a typed suite's test
        {"Pre/NotesTest/0.Case", true}, // a typed suite's with a prefix
        {"TypedTest/0.Case", false}, // another typed suite's
        {"HomeViewTest.*", true}, // a pattern, as a private desktop's entry runs a suite
        {"HomeViewTest.Shows?", true},
        {"*", true},
        {"", true}, // no filter: the whole binary
        {"-HomeViewTest.*", true}, // everything but a suite
        {"HomeViewTest.A-NotesTest.B", false}, // what is left out is not run
        {"HomeViewTest", true}, // not a suite's test: read as anything
        {"HomeViewTest.A:", false},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(filterMaySelectSuites(c.filter, {"NotesTest", "EditorTest"}), c.expected) << c.filter;
}

// A process draws as the application does only when every test its filter may select is of a named suite outside
// those that test what OpenGL draws: one wrongly read as such would fail that suite's tests, drawn in software; one
// wrongly read the other way only pays for the software rasteriser.
TEST(SceneGraphSuitesTest, OnlyTestsOfNamedSuitesOutsideTheOpenGLOnesDrawAsTheApplicationDoes)
{
    const FilterCase cases[] = {
        {"HomeViewTest.ShowsTheGreeting", true}, // CTest's entry for one test
        {"HomeViewTest.*", true}, // a private desktop's entry, which runs a suite
        {"ScreenFittingTest.*:OrvixAppTest.Window*", true}, // several suites, patterns after the dot
        {"Pre/SlicesTest.Case/1", true}, // a parameterised test
        {"LayerTest.DrawsTheShadow", false}, // a suite that tests what OpenGL draws
        {"HomeViewTest.*:LayerTest.*", false}, // one among others
        {"Pre/LayerTest.Case/0", false}, // with a prefix
        {"LayerTest/2.Case", false}, // a typed suite's test
        {"TypedTest/0.Case", true}, // another typed suite's
        {"Home*.A", false}, // a pattern before the dot may name any suite
        {"*", false},
        {"", false}, // no filter: the whole binary
        {"-HomeViewTest.*", false}, // everything but a suite
        {"HomeViewTest.A-LayerTest.B", true}, // what is left out is not run
        {"HomeViewTest", false}, // not a suite's test: read as anything
        {"HomeViewTest.A:", true},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(filterSelectsOnlySuitesOutside(c.filter, {"LayerTest", "ShaderTest"}), c.expected) << c.filter;
}

} // namespace
