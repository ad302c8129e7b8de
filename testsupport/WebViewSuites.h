#pragma once

// Whether a test process of the application's or the kit's tests must make Qt's shared OpenGL context, which Qt
// WebEngine needs before the application object exists (Qt::AA_ShareOpenGLContexts). The application object then
// makes that context in its constructor: on the test desktop (Mesa's software renderer) that loads LLVM and takes
// about 0.1 s of processor time, half of what an empty start of those binaries costs, and CTest starts a process
// per entry. Only the suites that load a web view need it, so a process that runs none of them goes without; one
// whose filter could select any test (a whole binary, a pattern) makes it as the application does. Without the
// context Qt WebEngine says it "seems to be initialized from a plugin" and crashes in QOpenGLContext::format() once
// it makes its profile, so a suite missing from the list fails; a run that loaded the engine's library without
// showing a page fails at its end (WebEngineLoadedWithoutSharedContext).

#include "TestFilterPatterns.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvix::test {

// Whether a GoogleTest filter ("Suite.Test:Other.Test-Excluded.*") may select a test of one of `webViewSuites`.
// Only a filter that names each test it runs exactly, as CTest's entries do, is known not to: an empty
// filter, a pattern ("Suite.*", as the entries that run a suite in a desktop of its own use) or a name without a
// suite may select any test. A parameterised suite is named without its prefix ("Prefix/Suite").
inline bool filterMaySelectSuites(std::string_view filter, std::initializer_list<std::string_view> webViewSuites)
{
    const std::optional<std::vector<std::string_view>> suites = suitesOfFilter(filter, true);
    return !suites || namesAnyOf(*suites, webViewSuites);
}

// Fails the run when Qt WebEngine's library was loaded in a process that did not make the shared context: its
// pages would have run in an engine set up otherwise than the application's, and the suite belongs in the list.
class WebEngineLoadedWithoutSharedContext final : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
            return;
        if (void* engine = ::dlopen("libQt6WebEngineCore.so.6", RTLD_LAZY | RTLD_NOLOAD)) {
            ::dlclose(engine);
            ADD_FAILURE() << "A test of this run loaded Qt WebEngine without Qt's shared OpenGL context: name its "
                             "suite among the suites that show web views (testsupport/WebViewSuites.h)";
        }
    }
};

// Called after InitGoogleTest (which leaves the filter in GoogleTest's flags) and before the application object:
// says whether to make the shared context and, when not, checks at the end that no test needed it.
inline bool mayShowWebViews(std::initializer_list<std::string_view> webViewSuites)
{
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filterMaySelectSuites(filter, webViewSuites))
        return true;
    ::testing::AddGlobalTestEnvironment(new WebEngineLoadedWithoutSharedContext);
    return false;
}

} // namespace orvix::test
