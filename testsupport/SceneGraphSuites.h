#pragma once

// How a test process of the application's or the kit's tests draws its windows. The application chooses its
// renderer at start (useSceneGraphRendererForThisMachine): on a machine whose OpenGL could only be Mesa's software
// rasteriser, as on the test desktop, Qt Quick draws in software itself. A process whose tests are all known, by
// their suites, draws the same way, so that the windows the tests drive are drawn as a user of this machine has
// them (and without the rasteriser, which took some 40 % of a desktop test's processor time); the suites that test
// what OpenGL draws keep Qt's own choice. So does a run that may select a test of any suite (the whole binary, a
// pattern before the dot), which would hold those suites' tests too, and every run in a Wayland session, whose tests
// drive the panels on layer surfaces: those are drawn through OpenGL, as on a Wayland desktop with a graphics card.

#include "SceneGraphRenderer.h"
#include "TestFilterPatterns.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace orvix::test {

// Whether every test a GoogleTest filter may select is of a suite it names ("Suite.Test", "Suite.*") outside
// `suites`.
inline bool filterSelectsOnlySuitesOutside(std::string_view filter, std::initializer_list<std::string_view> suites)
{
    const std::optional<std::vector<std::string_view>> selected = suitesOfFilter(filter, false);
    return selected && !namesAnyOf(*selected, suites);
}

// Called after InitGoogleTest (which leaves the filter in GoogleTest's flags), before prepareWebEngineEnvironment()
// and the application object, as the application calls it.
inline void drawAsTheApplicationDoes(std::initializer_list<std::string_view> openGLSuites)
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && filterSelectsOnlySuitesOutside(GTEST_FLAG_GET(filter), openGLSuites))
        useSceneGraphRendererForThisMachine();
}

} // namespace orvix::test
